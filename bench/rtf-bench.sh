#!/usr/bin/env bash
# Converts the generated Word document of 2,500, 5,000 and 10,000 paragraphs to RTF with
# marlet, and the 5,000-paragraph one with pandoc and LibreOffice headless (when they are
# installed), on the same machine in the same run: wall time and peak memory of each.
# usage: bench/rtf-bench.sh [path to marlet]
set -euo pipefail
cd "$(dirname "$0")/.."
marlet=${1:-build/bin/marlet}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config"

# One line: tool, paragraphs, seconds of wall time, peak resident memory in MiB.
measure() {
  local tool=$1 size=$2; shift 2
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || { echo "$tool $size failed"; return; }
  read -r secs kib <"$work/time"
  printf '%-12s %6s paragraphs  %7.2f s  %7.1f MiB\n' "$tool" "$size" "$secs" "$(echo "$kib / 1024" | bc -l)"
}

for n in 2500 5000 10000; do
  mkdir -p "$work/$n"
  python3 bench/make-word-doc.py "$n" "$work/$n/doc.docx"
  measure marlet "$n" "$marlet" "$work/$n/doc.docx"
  [ -s "$work/$n/doc.rtf" ] || echo "marlet wrote no RTF for $n paragraphs"
done
if command -v pandoc >/dev/null; then
  measure pandoc 5000 pandoc -s "$work/5000/doc.docx" -o "$work/5000/pandoc.rtf"
fi
if command -v soffice >/dev/null; then
  mkdir -p "$work/lo"
  # The first start makes the private profile; the measured run finds it made.
  soffice "-env:UserInstallation=file://$work/lo-profile" --headless --norestore --convert-to rtf \
    --outdir "$work/lo" "$work/2500/doc.docx" >/dev/null 2>&1 || true
  measure libreoffice 5000 soffice "-env:UserInstallation=file://$work/lo-profile" --headless --norestore \
    --convert-to rtf --outdir "$work/lo" "$work/5000/doc.docx"
fi

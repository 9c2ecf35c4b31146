#!/usr/bin/env bash
# Converts the generated Word documents of the import benchmark (1,250, 2,500 and 5,000
# paragraphs: mixed runs, a table every 50 paragraphs, list items, footnotes) to RTF with
# marlet, and the 5,000-paragraph one with pandoc and LibreOffice headless when they are
# installed, on the same machine in the same run: wall time and peak memory of each.
# usage: bench/rtf-bench.sh   (builds build-bench, a Release build with the benchmarks)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMARLET_TESTS=OFF -DMARLET_BENCH=ON >/dev/null
cmake --build build-bench -j 6 --target marlet bench_WordBench >/dev/null
marlet=build-bench/bin/marlet
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config"

# The import benchmark writes its documents into MARLET_BENCH_KEEP.
MARLET_BENCH_KEEP="$work/docs" MARLET_RESOURCES="$PWD/resources" build-bench/bin/bench_WordBench \
  --benchmark_filter=BM_ParseDocumentXml --benchmark_min_time=0.01 >/dev/null 2>&1

# One line: tool, paragraphs, seconds of wall time, peak resident memory in MiB.
measure() {
  local tool=$1 size=$2; shift 2
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || { echo "$tool $size failed"; return; }
  read -r secs kib <"$work/time"
  printf '%-12s %6s paragraphs  %7.2f s  %7.1f MiB\n' "$tool" "$size" "$secs" "$(echo "$kib / 1024" | bc -l)"
}

for n in 1250 2500 5000; do
  mkdir -p "$work/$n"
  cp "$work/docs/paragraphs$n.docx" "$work/$n/doc.docx"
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
    --outdir "$work/lo" "$work/1250/doc.docx" >/dev/null 2>&1 || true
  measure libreoffice 5000 soffice "-env:UserInstallation=file://$work/lo-profile" --headless --norestore \
    --convert-to rtf --outdir "$work/lo" "$work/5000/doc.docx"
fi

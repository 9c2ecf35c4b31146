#!/usr/bin/env bash
# Builds the program, converts the sample document and the sample workbook in a scratch
# folder and prints what it wrote: the document's RTF, then the CSV of each sheet.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/sample.docx examples/sample.xlsx "$work/"
build/bin/marlet "$work/sample.docx" "$work/sample.xlsx"
echo "== sample.rtf"
cat "$work/sample.rtf"
echo
# A workbook of several sheets becomes a folder named like the output (sample.csv/) that
# holds one file per sheet.
find "$work" -name '*.csv' -type f | sort | while read -r csv; do
  echo "== ${csv#"$work"/}"
  cat "$csv"
done

#!/usr/bin/env bash
# Builds the program, converts the sample workbook in a scratch folder and prints the CSV.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/sample.xlsx "$work/"
build/bin/marlet "$work/sample.xlsx"
# A workbook of several sheets becomes a folder named like the output (sample.csv/) that
# holds one file per sheet.
find "$work" -name '*.csv' -type f | sort | while read -r csv; do
  echo "== ${csv#"$work"/}"
  cat "$csv"
done

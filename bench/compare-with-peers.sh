#!/usr/bin/env bash
# Times the command line on the generated workbooks of 100,000, 1,000,000 and 4,000,000 cells
# (the workbook benchmark makes them): wall time and peak memory, beside the floors (inflating
# the sheet part; a SAX2 parse that does nothing) and beside LibreOffice headless, ssconvert
# and xlsx2csv where they are installed. Nothing is installed. Run it on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARLET_BENCH=ON -DMARLET_TESTS=OFF >/dev/null
cmake --build build-bench -j 4 --target marlet bench_WorkbookBench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/books" "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" LC_ALL=C
# Results are not opened afterwards while timing.
export MARLET_TEST=1

echo "Generating the workbooks and timing the floors:"
MARLET_BENCH_KEEP="$work/books" build-bench/bin/bench_WorkbookBench \
  --benchmark_filter='^(InflateSheet|InflateAndSaxParseSheet|ScanSheet)/' 2>/dev/null |
  grep -E '^(InflateSheet|InflateAndSaxParseSheet|ScanSheet)' || true

measure() { # command... : "seconds/megabytes" of one run
  if /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@" >/dev/null 2>&1; then
    awk '{ printf "%.2fs/%dMB", $1, $2 / 1024 }' "$work/time.txt"
  else
    echo failed
  fi
}

# LibreOffice's first start makes its private profile: that start is not timed.
lo_profile="-env:UserInstallation=file://$work/lo-profile"
if command -v soffice >/dev/null && [ -f "$work/books/cells100000.xlsx" ]; then
  soffice "$lo_profile" --headless --norestore --convert-to csv --outdir "$work/lo-warm" \
    "$work/books/cells100000.xlsx" >/dev/null 2>&1 || true
fi

printf '\n%-10s %16s %16s %16s %16s\n' cells marlet libreoffice ssconvert xlsx2csv
for cells in 100000 1000000 4000000; do
  book="$work/books/cells$cells.xlsx"
  [ -f "$book" ] || continue
  run="$work/run$cells"
  mkdir -p "$run"
  cp "$book" "$run/"
  ours=$(measure build-bench/bin/marlet "$run/cells$cells.xlsx")
  lo=- ss=- x2=-
  if command -v soffice >/dev/null; then
    lo=$(measure soffice "$lo_profile" --headless --norestore --convert-to csv --outdir "$run/lo" "$book")
  fi
  if command -v ssconvert >/dev/null; then ss=$(measure ssconvert "$book" "$run/ss.csv"); fi
  if command -v xlsx2csv >/dev/null; then x2=$(measure xlsx2csv "$book" "$run/x2.csv"); fi
  printf '%-10s %16s %16s %16s %16s\n' "$cells" "$ours" "$lo" "$ss" "$x2"
done

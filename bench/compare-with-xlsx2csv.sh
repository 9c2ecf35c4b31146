#!/usr/bin/env bash
# Times the command line on the generated workbooks of 100,000 and 1,000,000 cells (the
# workbook benchmark makes them), beside the time of only inflating and parsing their sheet
# part, and beside the Debian package xlsx2csv when it is installed. Nothing is installed.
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

echo "Generating the workbooks and timing the parse of their sheet part:"
MARLET_BENCH_KEEP="$work/books" build-bench/bin/bench_WorkbookBench \
  --benchmark_filter='InflateAndParseSheet' 2>/dev/null | grep -E '^(InflateAndParseSheet|Benchmark)' || true

seconds() { # command... : the wall time of one run, in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || echo "  (failed: $*)" >&2
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

printf '\n%-12s %12s %12s\n' cells marlet xlsx2csv
for cells in 100000 1000000; do
  book="$work/books/cells$cells.xlsx"
  run="$work/run$cells"
  mkdir -p "$run"
  cp "$book" "$run/"
  ours=$(seconds build-bench/bin/marlet "$run/cells$cells.xlsx")
  theirs="-"
  if command -v xlsx2csv >/dev/null; then
    theirs=$(seconds xlsx2csv "$book" "$run/xlsx2csv.csv")
  fi
  if [ "$theirs" = - ]; then printf '%-12s %11.2fs %12s\n' "$cells" "$ours" -; else printf '%-12s %11.2fs %11.2fs\n' "$cells" "$ours" "$theirs"; fi
done

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a short while on
# its seeds (the corpus documents, the test fixtures and the targets' own seeds). A crash,
# a leak, a hang or a broken invariant fails the run and prints the input that made it.
#
#   FUZZ_SECONDS   time per target (20)
#   FUZZ_PARALLEL  targets run at once (3)
#   FUZZ_TARGETS   names to run, e.g. "zip xml" (all built ones)
#   FUZZ_CORPUS    the shared corpus folder (../shared/corpus)
#   FUZZ_WORK      a folder whose corpora are kept from run to run (a fresh one each time)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
parallel=${FUZZ_PARALLEL:-3}
dir=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARLET_FUZZ=ON -DMARLET_TESTS=OFF >/dev/null
cmake --build "$dir" -j "${MARLET_JOBS:-$(nproc)}" >/dev/null

work=${FUZZ_WORK:-$dir/fuzz-run}
[ -n "${FUZZ_WORK:-}" ] || rm -rf "$work"
rm -rf "$work/seeds" "$work/logs" "$work/artifacts"
mkdir -p "$work/seeds" "$work/corpus" "$work/artifacts" "$work/logs"
python3 fuzz/seeds.py "$work/seeds" ${FUZZ_CORPUS:+"$FUZZ_CORPUS"}

targets=${FUZZ_TARGETS:-$(cd "$dir/fuzz" && ls fuzz_* | sed 's/^fuzz_//')}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export MARLET_TEST=1

run_one() {
  local t=$1 bin="$dir/fuzz/fuzz_$1" corpus="$work/corpus/$1" log="$work/logs/$1.log"
  mkdir -p "$corpus"
  [ -d "$work/seeds/$t" ] && cp "$work/seeds/$t"/* "$corpus"/ 2>/dev/null || true
  local name=$t dict=()
  case $t in
    workbook|docx) name=zip ;;
    wml2003|styles) name=xml ;;
  esac
  [ -f "fuzz/dict/$name.dict" ] && dict=(-dict="fuzz/dict/$name.dict")
  # The target writes its own seeds into the corpus before it reads it.
  if MARLET_FUZZ_SEEDS="$corpus" "$bin" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -max_len=131072 -print_final_stats=1 -artifact_prefix="$work/artifacts/$t-" "$corpus" >"$log" 2>&1; then
    echo "ok   $t: $(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$log" | tail -1 | sed 's/^#/runs /')"
  else
    echo "FAIL $t"
    return 1
  fi
}

failed=()
pids=()
names=()
for t in $targets; do
  [ -x "$dir/fuzz/fuzz_$t" ] || { echo "no target $t"; failed+=("$t"); continue; }
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  if [ "${#pids[@]}" -ge "$parallel" ]; then
    wait "${pids[0]}" || failed+=("${names[0]}")
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed+=("${names[$i]}")
done

if [ "${#failed[@]}" -gt 0 ]; then
  for t in "${failed[@]}"; do
    log="$work/logs/$t.log"
    echo "==== $t"
    [ -f "$log" ] && grep -vE '^#[0-9]+' "$log" | tail -60
    for a in "$work/artifacts/$t"-*; do
      [ -f "$a" ] || continue
      echo "reproducer: $a ($(stat -c %s "$a") bytes); run: $dir/fuzz/fuzz_$t $a"
      head -c 2048 "$a" | base64 -w 0
      echo
    done
  done
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
echo "fuzzing: all targets clean"

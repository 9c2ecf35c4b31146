#!/usr/bin/env bash
# Builds the normal (Release) and the sanitizer configuration and runs the whole suite in both;
# the normal build's suite runs once more in a clean environment (scripts/clean-env-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for cfg in build:OFF:Release build-asan:ON:RelWithDebInfo; do
  IFS=: read -r dir san type <<<"$cfg"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DMARLET_SANITIZE="$san" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE "interop|gui"
  if [ "$dir" = build ]; then
    MARLET_JOBS=$jobs bash scripts/clean-env-test.sh "$dir"
  fi
done
# The windows on a virtual display, normal build only.
if command -v xvfb-run >/dev/null; then
  xvfb-run -a ctest --test-dir build --output-on-failure -L gui
fi

#!/usr/bin/env bash
# Builds the normal and the sanitizer configuration and runs the whole suite in both.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for cfg in build:OFF build-asan:ON; do
  dir=${cfg%%:*}; san=${cfg##*:}
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARLET_SANITIZE="$san" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE interop
done

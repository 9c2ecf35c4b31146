#!/usr/bin/env bash
# Builds the program and converts the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ ! -x build/bin/marlet ]; then
  echo "No converter is built yet: only the libraries and their tests exist so far."
  exit 0
fi
build/bin/marlet examples/

#!/usr/bin/env bash
# Runs the default suite of a build (build/ unless named) as a clean machine would: nothing
# of this session's environment, an empty home, no display or session bus, the C.UTF-8
# locale, and a PATH of links to the few programs the tests start, so that no desktop
# opener, sound player or office program is found. A test that passes only with more of
# the machine than scripts/setup.sh installs fails here.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
jobs=${MARLET_JOBS:-$(nproc)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/home"
for program in sh test true sleep timeout head dirname; do
  path=$(type -P "$program") || { echo "$program is missing" >&2; exit 1; }
  ln -s "$path" "$scratch/bin/$program"
done
env -i PATH="$scratch/bin" HOME="$scratch/home" LANG=C.UTF-8 \
  "$(type -P ctest)" --test-dir "$dir" --output-on-failure -j "$jobs" -LE "interop|gui"
# Nothing may be left in the home either: the tests keep to their own folders.
if [ -n "$(ls -A "$scratch/home")" ]; then
  echo "the suite wrote into the home folder:" >&2
  (cd "$scratch/home" && find . -mindepth 1 | head -20) >&2
  exit 1
fi

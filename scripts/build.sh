#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures and builds the project in DIR. The options are
# applied every time, so run.sh and test.sh can share a build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
elif [ $# -gt 0 ]; then
  cmake -S . -B "$dir" "$@" >/dev/null
fi
cmake --build "$dir" -j "$(nproc)"

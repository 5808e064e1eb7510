#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test through ctest: once in the normal build,
# once in a build with AddressSanitizer and UndefinedBehaviorSanitizer; then fuzzes the receive
# path for a minute. GPSWISP_SKIP_SANITIZE=1 skips the last two, GPSWISP_SKIP_FUZZ=1 the last.
# Most tests wait for a receiver on a pseudo-terminal rather than compute, so ctest runs six at
# a time even on two cores.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
scripts/build.sh build -DGPSWISP_TESTS=ON -DGPSWISP_BENCH=ON
(cd build && ctest --output-on-failure -j 6 --timeout 600)
if [ "${GPSWISP_SKIP_SANITIZE:-0}" != 1 ]; then
  scripts/build.sh build-asan -DGPSWISP_SANITIZE=ON -DGPSWISP_TESTS=ON -DGPSWISP_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
  (cd build-asan && ctest --output-on-failure -j 6 --timeout 900)
fi
# A short libFuzzer run over the receive path (clang build in build-fuzz/).
if [ "${GPSWISP_SKIP_SANITIZE:-0}" != 1 ] && [ "${GPSWISP_SKIP_FUZZ:-0}" != 1 ]; then
  scripts/fuzz.sh 60
fi

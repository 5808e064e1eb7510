#!/usr/bin/env bash
# fuzz.sh [SECONDS] [libFuzzer options...]: builds build-fuzz/ (clang, libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs the receive-path fuzz target for SECONDS (default 60).
# The run starts from a copy of fuzz/corpus in build-fuzz/corpus-run (the committed seeds never
# grow); what it finds is written to build-fuzz/artifacts/. Exits non-zero when libFuzzer
# reports a crash, a sanitizer report, a leak or a time-out.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
dir=build-fuzz
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DGPSWISP_FUZZ=ON >/dev/null
fi
cmake --build "$dir" -j "$(nproc)"

rm -rf "$dir/corpus-run"
mkdir -p "$dir/corpus-run" "$dir/artifacts"
cp fuzz/corpus/* "$dir/corpus-run/"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
"$dir/fuzz/fuzz_receive_path" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=16384 -dict=fuzz/receive_path.dict -artifact_prefix="$dir/artifacts/" \
  -print_final_stats=1 "$@" "$dir/corpus-run" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz.sh: libFuzzer stopped with status $status; inputs are in $dir/artifacts/." >&2
  echo "fuzz.sh: keep each one as a regression case in tests/data/fuzz-regressions/." >&2
fi
exit "$status"

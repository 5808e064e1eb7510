#!/usr/bin/env bash
# The window's cost on a busy receiver: gpswisp (offscreen) connected to the simulated receiver
# at 921600 baud, 10 epochs a second, every constellation; reports the window process's CPU use
# and its resident memory at the start and the end of the run.
#
#   bench/bench_window.sh [SECONDS]   (default 60; run 600 or more for the memory figure)
#
# Needs a build in build/ (./run.sh or ./test.sh makes one). The first 5 s (start and
# identification) are left out of the CPU figure.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
tmp=$(mktemp -d)
trap 'kill $sim $gui 2>/dev/null || true; rm -rf "$tmp"' EXIT
build/gpswisp-sim --family generic --baud 921600 --rate 10 --link "$tmp/gps" > /dev/null &
sim=$!
for _ in $(seq 50); do [ -e "$tmp/gps" ] && break; sleep 0.1; done
QT_QPA_PLATFORM=offscreen build/gpswisp --port "$tmp/gps" --baud 921600 --settings "$tmp/w.ini" \
  --screenshot "$tmp/window.png" --screenshot-delay $(( (seconds + 2) * 1000 )) 2> /dev/null &
gui=$!
tck=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$gui/stat"; }
rss() { awk '/VmRSS/ {print $2}' "/proc/$gui/status"; }
sleep 5
c0=$(cpu); t0=$(date +%s.%N); r0=$(rss)
sleep "$((seconds - 5))"
c1=$(cpu); t1=$(date +%s.%N); r1=$(rss)
wait $gui || true
awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v tck="$tck" -v r0="$r0" -v r1="$r1" \
    -v s="$seconds" 'BEGIN {
  printf "window on a 10 Hz, 921600-baud, all-constellation receiver for %d s\n", s
  printf "CPU      : %.1f%% of one core (goal: under 5%%)\n", 100 * (c1 - c0) / tck / (t1 - t0)
  printf "resident : %.1f MB after 5 s, %.1f MB at the end\n", r0 / 1024, r1 / 1024
}'

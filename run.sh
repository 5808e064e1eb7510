#!/usr/bin/env bash
# Installs what is needed, builds, and starts GPSWisp connected to the simulated receiver.
# Extra arguments go to the program, e.g. ./run.sh --simulate ublox
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh build -DGPSWISP_TESTS=OFF -DGPSWISP_BENCH=OFF
if [ $# -eq 0 ]; then set -- --simulate mtk; fi
exec build/gpswisp "$@"

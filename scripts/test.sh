#!/usr/bin/env bash
# Every test: the unit tests under AddressSanitizer + UndefinedBehaviorSanitizer (debug preset)
# and in the release build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=${JOBS:-$(nproc)}  # JOBS=4 bash scripts/test.sh on a shared machine
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
# Every fuzz target for a bounded time (about 4 minutes in all).
bash scripts/fuzz.sh 45

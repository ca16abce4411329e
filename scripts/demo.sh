#!/usr/bin/env bash
# The main job: build the release preset (library, tool, demo run), then show the demo run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=${JOBS:-$(nproc)}  # JOBS=4 bash scripts/demo.sh on a shared machine
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
demo=build/release/demo/Demo.raw
./build/release/tools/plraw info "$demo"
./build/release/tools/plraw export "$demo" -o build/release/demo/Demo.mzML --quiet --force
echo "Converted to build/release/demo/Demo.mzML"

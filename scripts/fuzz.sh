#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan), writes the seed corpora with synth and runs
# every target for a bounded time: bash scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# Fails on any crash, leak, timeout, out-of-memory or sanitizer report, and on any input that
# holds more heap than a small multiple of its size (fuzz_common.h, HeapBudget). Inputs are at
# most 64 KiB, so no single allocation may reach 64 MiB (-malloc_limit_mb).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_directory fuzz_function fuzz_header fuzz_stats fuzz_traces fuzz_export)

jobs=${JOBS:-$(nproc)}  # JOBS=4 bash scripts/fuzz.sh on a shared machine
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
build=build/fuzz
rm -rf "$build/seeds"
"$build/fuzz/plraw_make_seeds" "$build/seeds"

status=0
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  corpus="$build/corpus/$name"
  mkdir -p "$corpus" "$build/artifacts/$name"
  cp -n "$build/seeds/$name"/* "$corpus"/ 2>/dev/null || true
  echo "== $target (${seconds}s)"
  if ! "$build/fuzz/$target" "$corpus" -dict=fuzz/plraw.dict -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=64 -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name/" 2> "$build/$target.log"; then
    echo "$target FAILED; see $build/$target.log and $build/artifacts/$name/"
    tail -n 60 "$build/$target.log"
    status=1
  fi
  grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb" "$build/$target.log" | sed "s/^/  /" || true
done
exit $status

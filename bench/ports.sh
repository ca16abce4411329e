#!/usr/bin/env bash
# The portable decoders' cost: the decoding benchmarks (decode.raw, one function per data type)
# and `plraw export` of decode.raw, natively with the AVX2 build (build/bench) beside the build
# without AVX2 (-DPLRAW_AVX2=OFF, build/bench-portable), and the ARM64 build under qemu-aarch64
# (build/bench-arm64; for a sense of the portable path, not a target: qemu translates every
# instruction). Writes the "Other processors" section of bench/RESULTS.md.
#
#   bash bench/ports.sh            (after bench/run.sh, which builds build/bench and the data)
#
# Environment: PLRAW_BENCH_DATA (default build/bench-data), PLRAW_BENCH_JOBS (default 4).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
source bench/lib.sh
data=${PLRAW_BENCH_DATA:-$root/build/bench-data}
jobs=${PLRAW_BENCH_JOBS:-4}
logs=$root/build/bench/bench-logs
mkdir -p "$logs"
say() { printf 'ports: %s\n' "$*" >&2; }
[ -f "$data/manifest.txt" ] || { say "no benchmark data in $data: run bench/run.sh first"; exit 1; }

targets=(plraw_bench plraw)
configure() {  # BUILD_DIR ARGS...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLRAW_BUILD_BENCH=ON \
    -DPLRAW_BUILD_TESTS=OFF -DPLRAW_BUILD_PYTHON=OFF -DPLRAW_BUILD_SERVE=OFF "$@" \
    >"$logs/ports-configure.log" 2>&1
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}" >"$logs/ports-build.log" 2>&1
}
say "building the AVX2, the portable and the ARM64 benchmarks"
cmake --preset bench >"$logs/ports-configure.log" 2>&1
cmake --build --preset bench -j "$jobs" --target "${targets[@]}" >"$logs/ports-build.log" 2>&1
configure build/bench-portable -DPLRAW_AVX2=OFF
arm64=false
if command -v aarch64-linux-gnu-g++ >/dev/null && command -v qemu-aarch64 >/dev/null &&
  [ -e /usr/lib/aarch64-linux-gnu/libbenchmark.so ] && [ -e /usr/lib/aarch64-linux-gnu/libz.so.1 ] &&
  bash scripts/cross-deps.sh linux-arm64 &&
  configure build/bench-arm64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-linux-arm64.cmake" \
    -DZLIB_LIBRARY=/usr/lib/aarch64-linux-gnu/libz.so.1 -DZLIB_INCLUDE_DIR=/usr/include; then
  arm64=true
else
  say "no ARM64 build (needs g++-aarch64-linux-gnu, qemu-user, libbenchmark-dev:arm64, zlib1g:arm64)"
fi

decode() {  # NAME RUNNER... -> figures in $logs/ports-NAME.txt
  local name=$1
  shift
  "$@" --data="$data" --figures="$logs/ports-$name.txt" --benchmark_filter='^decode' \
    --benchmark_color=false >"$logs/ports-$name.log" 2>&1
}
seconds() {  # REPEATS THREADS RUNNER... -> best wall time of `plraw export decode.raw`
  local repeats=$1 threads=$2 best=""
  shift 2
  for _ in $(seq "$repeats"); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" export "$data/decode.raw" -o "$logs/ports-export.mzML" --quiet --force --threads "$threads"
    t1=$(date +%s%N)
    best=$(awk -v a="$best" -v b="$(((t1 - t0) / 1000000))" 'BEGIN {
      print (a == "" || b < a) ? b : a }')
  done
  awk -v ms="$best" 'BEGIN { printf "%.2f", ms / 1000 }'
  sha1sum <"$logs/ports-export.mzML" | cut -c1-40 >>"$logs/ports-export-digests.txt"
}
say "decoding"
decode avx2 build/bench/bench/plraw_bench
decode portable build/bench-portable/bench/plraw_bench
$arm64 && decode arm64 qemu-aarch64 build/bench-arm64/bench/plraw_bench
say "exports"
rm -f "$logs/ports-export-digests.txt"
declare -A export_s
export_s[avx2_8]=$(seconds 3 8 build/bench/tools/plraw)
export_s[portable_8]=$(seconds 3 8 build/bench-portable/tools/plraw)
export_s[avx2_1]=$(seconds 3 1 build/bench/tools/plraw)
export_s[portable_1]=$(seconds 3 1 build/bench-portable/tools/plraw)
if $arm64; then
  export_s[arm64_8]=$(seconds 1 8 qemu-aarch64 build/bench-arm64/tools/plraw)
  export_s[arm64_1]=$(seconds 1 1 qemu-aarch64 build/bench-arm64/tools/plraw)
fi
rm -f "$logs/ports-export.mzML"
builds=$(sort -u "$logs/ports-export-digests.txt" | wc -l)
same=$([ "$builds" = 1 ] && echo "All these exports wrote the same bytes." ||
  echo "THE EXPORTS DIFFER ($builds different files).")

figure() { awk -v n="$2" -F': ' '$1 == n { print $2 }' "$logs/ports-$1.txt" 2>/dev/null || true; }
section=$logs/ports-section.md
{
  echo "<!-- ports:begin (bench/ports.sh writes this section) -->"
  echo "## Other processors"
  echo
  echo "Written by \`bench/ports.sh\` on $(date -u '+%Y-%m-%d') at $(git rev-parse --short HEAD)" \
    "(load average $(awk '{ print $1 }' /proc/loadavg) at the end: figures of a shared machine)."
  echo "Decoding: ns per stored point to buffer each function of decode.raw (one per data type;"
  echo "the calibrated rows are types 1 and 9 with their calibration). AVX2 is the x86-64 build,"
  echo "which picks its AVX2 decoders at run time; portable is the same machine with"
  echo "\`-DPLRAW_AVX2=OFF\`, the code every other processor runs; ARM64 is the cross build under"
  echo "qemu-aarch64 on this machine (for a sense only: every instruction is translated)."
  echo
  echo "| data type | AVX2 | portable | portable / AVX2 | ARM64 (qemu) |"
  echo "|---|---|---|---|---|"
  for key in dt0 dt1 dt2 dt3 dt4 dt5 dt6 dt7 dt8 dt9 dt11 dt12 dt13 calibrated calibrated_dt9; do
    case $key in
      calibrated) name=calibrated_decode_ns_per_point label="1, calibrated" ;;
      calibrated_dt9) name=calibrated_decode_ns_per_point_dt9 label="9, calibrated" ;;
      *) name=decode_ns_per_point_$key label=${key#dt} ;;
    esac
    a=$(figure avx2 "$name") p=$(figure portable "$name") r=$(figure arm64 "$name")
    ratio=$(awk -v a="$a" -v p="$p" 'BEGIN { if (a + 0 > 0) printf "%.2f", p / a; else print "n/a" }')
    echo "| $label | $a | $p | $ratio | ${r:-n/a} |"
  done | tee "$logs/ports-rows.md"
  echo
  echo "The portable decoders take $(awk -F'|' '$5 + 0 > 0 { r = $5 + 0;
    if (lo == "" || r < lo) lo = r; if (r > hi) hi = r } END { printf "%.2f to %.2f", lo, hi }' \
    "$logs/ports-rows.md") times the AVX2 ones' time per point. The export's time goes mostly"
  echo "to compression, base64 and SHA-1, where the portable build loses only the base64 loop's"
  echo "AVX2 (libdeflate chooses its own code at run time)."
  echo
  points=$(awk '$1 == "decode.raw" { s += $6 } END { printf "%.1f", s / 1e6 }' "$data/manifest.txt")
  echo "\`plraw export\` of decode.raw ($(du -sh "$data/decode.raw" | cut -f1)B, every data type, $points M"
  echo "points) to indexed mzML, seconds (best of three natively, one run under qemu). $same"
  echo
  echo "| threads | AVX2 | portable | ARM64 (qemu) |"
  echo "|---|---|---|---|"
  echo "| 8 | ${export_s[avx2_8]} | ${export_s[portable_8]} | ${export_s[arm64_8]:-n/a} |"
  echo "| 1 | ${export_s[avx2_1]} | ${export_s[portable_1]} | ${export_s[arm64_1]:-n/a} |"
  echo "<!-- ports:end -->"
} >"$section"
write_section ports "$section"
say "bench/RESULTS.md: Other processors"

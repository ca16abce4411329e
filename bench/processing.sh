#!/usr/bin/env bash
# Processing at conversion, measured end to end (medians of three runs of the command line):
#
#  - `plraw export --centroid --threads 1` of a synthetic profile run (plraw_bench_picking's run
#    of 2,000 survey scans, as bench/picking.sh writes it) beside `plraw export --threads 1` of
#    the same run followed by OpenMS PeakPickerHiRes (default parameters) on that export;
#  - `--centroid` on the big benchmark run (bench/run.sh's, plraw_bench_gen) with the default
#    threads, beside the plain export;
#  - the gzip export (`-o OUT.mzML.gz`) with 8 threads beside the plain export with 8 threads.
#
#   bash bench/processing.sh [DATADIR]
#
# DATADIR holds the benchmark runs of plraw_bench_gen (default build/bench-data, generated when
# missing). Prints one "name: value" line per figure and writes the "Processing at conversion"
# section of bench/RESULTS.md (between its markers; appended when it has none).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
data=${1:-${PLRAW_BENCH_DATA:-$root/build/bench-data}}
say() { printf 'processing: %s\n' "$*" >&2; }
source bench/lib.sh

bench_start processing plraw_bench_picking plraw_bench_gen plraw
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }
# The median wall time of three runs of a command, in seconds.
median3() {
    local times=()
    for _ in 1 2 3; do
        local t0 t1
        t0=$(date +%s%N)
        "$@" >>"$logs/commands.log" 2>&1
        t1=$(date +%s%N)
        times+=($((t1 - t0)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk 'NR == 2 { printf "%.2f\n", $1 / 1e9 }'
}

# ---- picking: the profile run ----------------------------------------------------------------
say "the profile run: --centroid against the plain export and PeakPickerHiRes"
"$bin/plraw_bench_picking" write "$work" 2000
run=$work/profile.raw
add profile_run_mb "$(du -sm "$run" | cut -f1)"
add export_centroid_s_1 "$(median3 "$plraw" export "$run" -o "$work/centroid.mzML" --centroid \
    --threads 1 --quiet --force)"
add export_plain_s_1 "$(median3 "$plraw" export "$run" -o "$work/profile.mzML" --threads 1 \
    --quiet --force)"
add peakpickerhires_s "$(median3 PeakPickerHiRes -in "$work/profile.mzML" \
    -out "$work/openms.mzML")"
add plain_plus_peakpickerhires_s "$(awk -v a="$(figure export_plain_s_1)" \
    -v b="$(figure peakpickerhires_s)" 'BEGIN { printf "%.2f\n", a + b }')"
add centroid_vs_peakpickerhires "$(ratio "$(figure export_centroid_s_1)" \
    "$(figure peakpickerhires_s)")"
# Part of every mzML export, whatever the options: the SHA-1 of the run's files (the mzML's
# sourceFile checksums), on the run's own thread with --threads 1.
add source_sha1_s "$(median3 openssl sha1 "$run"/*)"
add profile_mzml_mb "$(du -m "$work/profile.mzML" | cut -f1)"
add centroid_mzml_mb "$(du -m "$work/centroid.mzML" | cut -f1)"
rm -rf "$work"/*

# ---- the big run: --centroid and gzip --------------------------------------------------------
if [ ! -d "$data/big.raw" ]; then
    say "generating the benchmark runs into $data"
    mkdir -p "$data"
    "$bin/plraw_bench_gen" "$data" 2>"$logs/generate.log"
fi
big=$data/big.raw
add big_run_mb "$(du -sm "$big" | cut -f1)"
say "the big run: plain and --centroid with the default threads"
add big_plain_s "$(median3 "$plraw" export "$big" -o "$work/big.mzML" --quiet --force)"
add big_centroid_s "$(median3 "$plraw" export "$big" -o "$work/big-centroid.mzML" --centroid \
    --quiet --force)"
add big_centroid_ratio "$(ratio "$(figure big_centroid_s)" "$(figure big_plain_s)")"
say "the big run: plain and gzip with 8 threads"
add big_plain_s_8 "$(median3 "$plraw" export "$big" -o "$work/big.mzML" --threads 8 --quiet \
    --force)"
add big_gzip_s_8 "$(median3 "$plraw" export "$big" -o "$work/big.mzML.gz" --threads 8 --quiet \
    --force)"
add big_gzip_ratio "$(ratio "$(figure big_gzip_s_8)" "$(figure big_plain_s_8)")"
add big_mzml_mb "$(du -m "$work/big.mzML" | cut -f1)"
add big_gzip_mb "$(du -m "$work/big.mzML.gz" | cut -f1)"
rm -rf "$work"

cat "$figures"

# ---- the section of bench/RESULTS.md ---------------------------------------------------------
section=$logs/section.md
{
    echo "<!-- processing:begin (bench/processing.sh writes this section) -->"
    echo "## Processing at conversion"
    echo
    echo "Written by \`bench/processing.sh\` on $(date -u +%Y-%m-%d) at $(git rev-parse --short HEAD),"
    echo "$(nproc) processors (a machine shared with other work: medians of three runs)."
    echo
    echo "| figure | seconds | goal |"
    echo "|---|---|---|"
    echo "| profile run ($(figure profile_run_mb) MB, 2,000 scans): \`plraw export --centroid --threads 1\` | $(figure export_centroid_s_1) | |"
    echo "| the same run: \`plraw export --threads 1\` (profile mzML, $(figure profile_mzml_mb) MB) | $(figure export_plain_s_1) | |"
    echo "| PeakPickerHiRes on that export | $(figure peakpickerhires_s) | |"
    echo "| \`--centroid\` export / PeakPickerHiRes | $(figure centroid_vs_peakpickerhires) | ≤ 0.10 |"
    echo "| big run ($(figure big_run_mb) MB): plain export, default threads | $(figure big_plain_s) | |"
    echo "| big run: \`--centroid\`, default threads | $(figure big_centroid_s) | |"
    echo "| \`--centroid\` / plain | $(figure big_centroid_ratio) | ≤ 1.20 |"
    echo "| big run: plain export, 8 threads ($(figure big_mzml_mb) MB) | $(figure big_plain_s_8) | |"
    echo "| big run: \`-o OUT.mzML.gz\`, 8 threads ($(figure big_gzip_mb) MB) | $(figure big_gzip_s_8) | |"
    echo "| gzip / plain | $(figure big_gzip_ratio) | ≤ 1.50 |"
    echo
    echo "The centroided profile run is $(figure centroid_mzml_mb) MB of mzML. PeakPickerHiRes's time"
    echo "is its own, on top of the $(figure export_plain_s_1) s of the plain export it reads"
    echo "($(figure plain_plus_peakpickerhires_s) s for the two steps). Of the \`--centroid\` export's"
    echo "$(figure export_centroid_s_1) s, $(figure source_sha1_s) s are the SHA-1 of the run's files that every"
    echo "mzML export computes for its sourceFile checksums (OpenSSL's SHA-1, which the export uses, of the same files); the rest"
    echo "is reading, picking and encoding."
    echo "<!-- processing:end -->"
} >"$section"
write_section processing "$section"
say "bench/RESULTS.md: Processing at conversion section written"

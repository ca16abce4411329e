#!/usr/bin/env bash
# The peak picker beside OpenMS PeakPickerHiRes (default parameters) on synthetic profile runs
# with known peaks: quality against the truth, and speed. Prints one "name: value" line per
# figure (appended to FIGURES when given) and writes the "Peak picking" section of
# bench/RESULTS.md (between its markers; appended when it has none). bench/run.sh runs it last.
#
#   bash bench/picking.sh [FIGURES]
#
# Quality: plraw_bench_picking writes a run of 300 survey scans (R = 20000, six samples per
# width, noise sd 10, isotope envelopes, doublets, low peaks, stretches of noise) and its truth;
# `plraw export` writes its profile mzML, PeakPickerHiRes picks that, plraw_bench_picking picks
# the run itself (the library's Gaussian fit, and the same peaks placed by a spline's maximum and
# by a plain parabola); bench/picking.py scores all four against the truth.
# Speed: the picker alone (plraw_bench_picker, one thread); on a run of 2,000 such scans, the
# plain export with one thread, PeakPickerHiRes on that export, and reading every scan with and
# without picking.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
out=${1:-}
say() { printf 'picking: %s\n' "$*" >&2; }
source bench/lib.sh

bench_start picking plraw_bench_picking plraw_bench_picker plraw
mkdir -p "$work/speed"
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", b - a }'; }

# ---- quality ---------------------------------------------------------------------------------
say "writing the quality run and picking it"
"$bin/plraw_bench_picking" write "$work" 300
"$plraw" export "$work/profile.raw" -o "$work/profile.mzML" --quiet
PeakPickerHiRes -in "$work/profile.mzML" -out "$work/openms.mzML" >"$logs/peakpicker.log" 2>&1
"$bin/plraw_bench_picking" pick "$work/profile.raw" "$work"
/usr/bin/python3 bench/picking.py "$work/truth.tsv" plraw="$work/gaussian.tsv" \
    spline="$work/spline.tsv" parabola="$work/parabola.tsv" openms="$work/openms.mzML" \
    >>"$figures"
add "picking_true_peaks_10sd" "$(awk -F'\t' 'NR > 1 && $3 >= 10 * $5' "$work/truth.tsv" | wc -l)"

# ---- speed -----------------------------------------------------------------------------------
say "the picker alone"
"$bin/plraw_bench_picker" --benchmark_min_time=1 --benchmark_format=json \
    >"$logs/picker.json" 2>"$logs/picker.log"
rate() { /usr/bin/python3 -c 'import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b["name"] == sys.argv[2]: print("%.0f" % (b["points_per_s"] / 1e6))' "$logs/picker.json" "$1"; }
add picker_mpoints_per_s "$(rate picker/zero_suppressed)"
add "detail picker_whole_grid_mpoints_per_s" "$(rate picker/whole_grid)"

say "the speed run: export, PeakPickerHiRes, reads"
"$bin/plraw_bench_picking" write "$work/speed" 2000
t0=$(now)
"$plraw" export "$work/speed/profile.raw" -o "$work/speed/profile.mzML" --threads 1 --quiet
t1=$(now)
PeakPickerHiRes -in "$work/speed/profile.mzML" -out "$work/speed/openms.mzML" \
    >"$logs/peakpicker-speed.log" 2>&1
t2=$(now)
add "speed_run_mb" "$(du -sm "$work/speed/profile.raw" | cut -f1)"
add "export_plain_s_1" "$(seconds "$t0" "$t1")"
add "peakpickerhires_s" "$(seconds "$t1" "$t2")"
"$bin/plraw_bench_picking" time "$work/speed/profile.raw" 2>/dev/null | sed 's/^/speed_run_/' >>"$figures"
rm -rf "$work/speed"

cat "$figures"
[ -n "$out" ] && cat "$figures" >>"$out"

# ---- the section of bench/RESULTS.md ---------------------------------------------------------
row() { # label figure-stem
    printf '| %s | %s | %s | %s | %s |\n' "$1" "$(figure "picking_$2_plraw")" \
        "$(figure "picking_$2_spline")" "$(figure "picking_$2_parabola")" \
        "$(figure "picking_$2_openms")"
}
section=$logs/section.md
{
    echo "<!-- picking:begin (bench/picking.sh writes this section) -->"
    echo "## Peak picking"
    echo
    echo "Written by \`bench/picking.sh\` on $(date -u +%Y-%m-%d) at $(git rev-parse --short HEAD)."
    echo "A synthetic run of 300 profile survey scans (R = 20000 sampled six times per width, noise"
    echo "sd 10 counts, isotope envelopes, resolvable doublets, low peaks, stretches of noise;"
    echo "$(figure picking_true_peaks_10sd) true peaks of height ≥ 10 noise sd). The first three"
    echo "columns are the same peaks (the library's \`CentroidSpectrum\` decides which maxima are"
    echo "peaks) placed three ways: the library's weighted Gaussian fit, the maximum of a natural"
    echo "cubic spline through the peak's samples, the vertex of the parabola through the top three"
    echo "intensities. The last is OpenMS PeakPickerHiRes with its default parameters on"
    echo "\`plraw export\`'s profile mzML of the same run. A peak is found when a centroid lies within"
    echo "half its width; m/z and height errors are those of the nearest centroid of each found peak."
    echo
    echo "| figure | plraw (Gaussian fit) | spline maximum | parabola | PeakPickerHiRes |"
    echo "|---|---|---|---|---|"
    row "recall of true peaks ≥ 10 sd" recall
    row "precision of centroids > 3 sd" precision
    row "median \\|m/z error\\| (ppm)" mz_median_ppm
    row "95th percentile \\|m/z error\\| (ppm)" mz_p95_ppm
    row "median relative height error" height_median
    row "centroids per scan" centroids
    echo
    echo "Speed, one thread: the picker alone $(figure picker_mpoints_per_s) M profile points/s on"
    echo "zero-suppressed survey scans ($(figure "detail picker_whole_grid_mpoints_per_s") M/s on"
    echo "scans of the whole grid with noise everywhere; \`plraw_bench_picker\`). On a run of 2,000"
    echo "such scans ($(figure speed_run_points) points, $(figure speed_run_mb) MB):"
    echo "\`plraw export --threads 1\` to profile mzML $(figure export_plain_s_1) s, PeakPickerHiRes on"
    echo "that file $(figure peakpickerhires_s) s; reading every scan $(figure speed_run_read_s) s"
    echo "with \`readSpectrum\`, $(figure speed_run_read_centroids_s) s with \`readCentroids\`"
    echo "($(figure speed_run_centroids) centroids)."
    echo "<!-- picking:end -->"
} >"$section"
write_section picking "$section"
say "bench/RESULTS.md: Peak picking section written"

#!/usr/bin/env bash
# Writes bench/RESULTS.md (to stdout) from the figures of one bench/run.sh run.
#   write_results.sh FIGURES MANIFEST ELAPSED_SECONDS
set -euo pipefail
figures=$1
manifest=$2
elapsed=$3

figure() { awk -v n="$1" -F': ' '$1 == n { print $2 }' "$figures"; }

declare -A target=(
    [open_ratio]="≤ 2" [spectra_ratio]="≤ 2" [xic100_ratio]="≤ 1.3"
    [xic_peak_rss_ratio]="≤ 1.1" [export_ratio]="≤ 1.5" [report_s]="≤ 5" [report_mb]="≤ 3")
declare -A meaning=(
    [open_ratio]="Opening the 1,000,000-scan run (load.raw) divided by reading its index file's bytes into memory. What the load adds to the bare read: decoding the 22-byte records (read in blocks of 4096) into one entry per scan."
    [spectra_ratio]="Reading all 50,000 spectra of big.raw's data type 1 function one \`readSpectrum\` call each, divided by streaming that function's data file through a 1 MiB buffer (page cache warm). Includes one file open per call, decoding, calibration with lock mass and temperature correction, and the copy into the caller's vectors."
    [decode_ns_per_point_dt0]="Nanoseconds per stored point to buffer a whole function of this data type (decode.raw, no calibration): read, decode, plausibility test, store."
    [calibrated_decode_ns_per_point]="The same for data type 1 with a third-order calibration, a per-scan lock mass and temperature correction from the statistics."
    [calibrated_decode_ns_per_point_dt9]="The same for data type 9 with a third-order square-root-form calibration and the corrections."
    [xic100_ratio]="\`ReadMultipleMassChromatograms\` with 100 masses divided by \`ReadMassChromatogram\` with one, on big.raw's data type 1 function: what each further mass costs on top of decoding the function."
    [xic_peak_rss_ratio]="Growth of the resident memory during one mass chromatogram of the largest function (peak during the call minus resident before it, measured in a process of its own) divided by that function's decoded size at 8 bytes per stored point."
    [follow_reopen_ms]="Milliseconds for the look of a \`PellarinRawFollower\` that finds 1,000 new scans appended to the 1,000,000-scan run (load.raw copied, its index grown from 999,000 records): listing the directory, re-opening it and picking the new scans."
    [follow_reopen_ratio]="That look divided by a plain open of the whole run: near 1 while the re-open loads the whole run again (the load sequence reads every index record of a fresh cluster)."
    [tic_us]="Microseconds for the TIC chromatogram of the 1,000,000-scan function (copied from the in-memory index)."
    [instructions_per_point_dt1]="Instructions per stored point to buffer calibrated data type 1 (callgrind, small.raw): the cost of passes 1 to 3 minus the cost of pass 1, so the opening is not counted. Stable on noisy machines."
    [instructions_per_point_dt9]="The same for calibrated data type 9 (square-root form)."
    [export_ratio]="\`plraw export\` of big.raw's data type 1 function to mzML divided by zlib (default level) of the same m/z and intensity arrays alone."
    [report_s]="Seconds for \`plraw report\` of the 1,000,000-scan run (load.raw: one MRM function of 4 transitions), best of three: opening the run, TIC and BPI from the index, the apex spectrum, all four transition traces (every scan read), the reduction of each series to 2,000 columns and the page."
    [report_mb]="Size of that page in MiB, uPlot embedded: every series of a million points reduced to at most 4,000."
    [batch_xic_runs_per_s_1]="Runs per second of \`plraw.batch.xic\` (two masses, every function) over 100 small runs (two functions of 40 scans each), one worker in the calling process; the DataFrame built included."
    [batch_xic_runs_per_s_all]="The same with one worker process per processor (the pool plraw.batch keeps between calls, already started; the first call is a detail)."
)
describe() {
    case $1 in
        decode_ns_per_point_dt*) [ "$1" = decode_ns_per_point_dt0 ] && echo "${meaning[$1]}" ||
            echo "As for data type 0." ;;
        *) echo "${meaning[$1]:-}" ;;
    esac
}

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
memory=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)

cat <<EOF
# Benchmark results

Written by \`bash bench/run.sh\` (do not edit by hand): the figures of its last run.

- Run: $(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit, ${elapsed} s for the whole command.
- Machine: $(nproc) processors, ${cpu:-unknown CPU}, ${memory} of memory.
- Build: the \`bench\` preset (RelWithDebInfo). Ratios are measured side by side in one run;
  times are wall-clock with the page cache warm.

## Figures

| Figure | Value | Target | What it says |
|---|---|---|---|
EOF
grep -v '^detail ' "$figures" | while IFS= read -r line; do
    name=${line%%: *}
    value=${line#*: }
    echo "| \`$name\` | $value | ${target[$name]:-} | $(describe "$name") |"
done

cat <<'EOF'

## Details

The measurements behind the ratios and the analysis runs (`plraw_bench` names in brackets):

| Name | Value | What it is |
|---|---|---|
EOF
declare -A detail=(
    [open_ms]="open the 1M-scan run (open/load_run)"
    [index_bytes_ms]="read its index file into memory (floor/load_index_bytes)"
    [index_seek_per_record_ms]="the library's index record reader over that index, one seek and one 22-byte read per record, into new entries (analysis/load_index_seek_per_record)"
    [index_sequential_reads_ms]="the same reads without the seeks: the stream already stands at each record (analysis/load_index_sequential_reads)"
    [index_whole_file_ms]="one read of the whole file, then the library's record decoder per record (analysis/load_index_whole_file)"
    [spectra_ms]="all 50,000 spectra by readSpectrum (spectra/big_dt1)"
    [data_bytes_ms]="stream the data file (floor/big_dt1_data_bytes)"
    [blocks_open_per_scan_ms]="the record-block reads of those 50,000 spectra alone, with a file open and close per scan as readSpectrum does (analysis/big_dt1_blocks_open_per_scan)"
    [blocks_one_open_ms]="the same reads with one open for all scans (analysis/big_dt1_blocks_one_open)"
    [xic1_ms]="one mass chromatogram of the data type 1 function (xic/big_dt1_1_mass)"
    [xic100_ms]="100 mass chromatograms in one call (xic/big_dt1_100_masses)"
    [streaming_xic1_ms]="one mass chromatogram scan by scan through one reused slot with the library's own per-scan steps (analysis/big_dt1_streaming_xic_1_mass)"
    [streaming_xic100_ms]="the same with 100 masses (analysis/big_dt1_streaming_xic_100_masses)"
    [streaming_xic100_differing_values]="values of those 100 traces that differ in any bit from ReadMultipleMassChromatograms"
    [streaming_xic_peak_rss_ratio]="xic_peak_rss_ratio of the scan-by-scan chromatogram"
    [mrm_all_ms]="all MRM traces of the 200-transition function (mrm/big_dt2_all)"
    [mrm_transitions]="traces returned by it"
    [zlib_arrays_s]="zlib of every spectrum's two 32-bit arrays (floor/big_dt1_zlib_arrays; run only beside the export)"
    [export_s]="plraw export of that function to mzML"
    [report_static_mb]="size in MiB of the same report with the static SVG pictures (no uPlot)"
    [report_uplot]="uPlot was not installed: report_mb is the static page"
    [export_shared_block_mzml_mb]="peak resident MB of plraw export of shared-block.raw (256 index records naming one block of 524,288 points) to mzML, default blocks"
    [export_shared_block_mgf_mb]="the same to MGF"
    [export_largest_scans_mb]="peak resident MB of plraw export of largest-scans.raw (64 index records of 4,194,303 points on one sparse 8 MB data file) to mzML"
    [export_many_scans_mb]="peak resident MB of plraw export of many-scans.raw (1,000,000 scans: 500,000 MS scans of 4 points, 500,000 MRM scans of 4 channels) to mzML"
    [export_many_scans_no_chromatograms_mb]="the same with --no-chromatograms"
    [batch_workers]="worker processes of batch_xic_runs_per_s_all (one per processor)"
    [batch_runs]="runs of the batch study"
    [batch_rows]="rows of its long table"
    [batch_xic_1_ms_per_run]="milliseconds per run with one worker (open, chromatograms, rows)"
    [batch_xic_first_call_s]="the first call with the pool: starting the fork server and the worker processes included"
    [table_xic_runs_per_s_1]="plraw table --xic over the same runs with -j 1 (C++, output to /dev/null)"
    [table_xic_runs_per_s_all]="the same with one thread per processor"
    [xic_rss_before_mb]="resident memory before the mass chromatogram"
    [xic_rss_peak_mb]="peak resident memory during it"
    [xic_decoded_mb]="decoded size of the function at 8 bytes per stored point"
    [calibrate_plain_long_double_ns_per_point]="FunctionCalibration::calibrateExtended per mass, plain form of order 3 (Horner in extended precision alone) (calibrate/plain_long_double)"
    [calibrate_plain_double_ns_per_point]="the same steps in double precision, inline (calibrate/plain_double)"
    [calibrate_plain_filtered_ns_per_point]="FunctionCalibration::calibrate, what decoding uses: double precision with an error bound, falling back to extended precision where the float is not decided (calibrate/plain_filtered)"
    [calibrate_plain_checked]="masses compared: every float from 50 to 2000, with the function's c1 and with a lock-mass c1 (calibrate/plain_check_all_floats)"
    [calibrate_plain_filtered_differing]="of those, calibrate() results that differ in any bit from calibrateExtended()"
    [calibrate_plain_double_differing]="of those, plain double results that differ from calibrate() (no guarantee for other coefficients)"
    [calibrate_root_long_double_ns_per_point]="as above, square-root form of order 3"
    [calibrate_root_double_ns_per_point]="as above, square-root form"
    [calibrate_root_filtered_ns_per_point]="as above, square-root form"
    [calibrate_root_checked]="as above, square-root form"
    [calibrate_root_filtered_differing]="as above, square-root form"
    [calibrate_root_double_differing]="as above, square-root form"
)
grep '^detail ' "$figures" | while IFS= read -r line; do
    line=${line#detail }
    name=${line%%: *}
    value=${line#*: }
    echo "| \`$name\` | $value | ${detail[$name]:-} |"
done

cat <<'EOF'

## Data

Generated once by `plraw_bench_gen` (kept in the cache folder). Stored points are the index's
point counts; the calibrated functions carry a third-order calibration and statistics with lock
mass and temperature correction on every scan.

| Run | Function | Data type | Calibrated | Scans | Stored points | Data file MB |
|---|---|---|---|---|---|---|
EOF
awk '!/^#/ { printf "| %s | %d | %d | %s | %d | %d | %.1f |\n", $1, $2, $3,
    ($4 == 1 ? "yes" : "no"), $5, $6, $7 / 1e6 }' "$manifest"

# ---- what stands in the way (computed from the figures above) ---------------------------------
num() { local v; v=$(figure "$1"); [ -z "$v" ] || [ "$v" = n/a ] && echo "" || echo "$v"; }
calc() { awk "BEGIN { printf \"%.${2:-0}f\", $1 }"; }
d() { num "detail $1"; }
open_ms=$(d open_ms) seq_ms=$(d index_sequential_reads_ms) whole_ms=$(d index_whole_file_ms)
bytes_ms=$(d index_bytes_ms) spectra_ms=$(d spectra_ms) data_ms=$(d data_bytes_ms)
per_scan=$(d blocks_open_per_scan_ms) one_open=$(d blocks_one_open_ms)
xic1=$(d xic1_ms) xic100=$(d xic100_ms) s1=$(d streaming_xic1_ms) s100=$(d streaming_xic100_ms)
ld=$(d calibrate_plain_long_double_ns_per_point) fd=$(d calibrate_plain_filtered_ns_per_point)
rld=$(d calibrate_root_long_double_ns_per_point) rfd=$(d calibrate_root_filtered_ns_per_point)
dec1=$(num decode_ns_per_point_dt1) cal1=$(num calibrated_decode_ns_per_point)
dec9=$(num decode_ns_per_point_dt9) cal9=$(num calibrated_decode_ns_per_point_dt9)

echo
echo "## What stands in the way"
echo
echo "Computed from the figures above; each names the measured cost of one rule of the reading"
echo "algorithms and what a change that keeps every result bit-identical would give."
echo
if [ -n "$open_ms" ] && [ -n "$seq_ms" ] && [ -n "$whole_ms" ] && [ -n "$bytes_ms" ]; then
    echo "- Opening: the ${open_ms} ms open reads the index in blocks of 4096 records (one seek per"
    echo "  function); the benchmark's own record-by-record decoding takes ~${seq_ms} ms and its"
    echo "  whole-file decoding ~${whole_ms} ms (~$(calc "$whole_ms / $bytes_ms") times the bare read). What remains is"
    echo "  making one 48-byte polymorphic entry per scan, which the index's data model asks for."
fi
if [ -n "$spectra_ms" ] && [ -n "$per_scan" ] && [ -n "$one_open" ] && [ -n "$data_ms" ]; then
    echo "- Spectra: the file open and close per readSpectrum call cost $(calc "$per_scan - $one_open") ms"
    echo "  of the ${spectra_ms} ms ($(calc "100 * ($per_scan - $one_open) / $spectra_ms")%); the open per call"
    echo "  alone is $(calc "($per_scan - $one_open) / $data_ms" 1) times the data file's read time."
fi
if [ -n "$dec1" ] && [ -n "$cal1" ] && [ -n "$ld" ] && [ -n "$fd" ]; then
    echo "- Calibration: it adds $(calc "$cal1 - $dec1" 1) ns per point to data type 1 ($dec1 → $cal1) and"
    echo "  $(calc "$cal9 - $dec9" 1) to data type 9 ($dec9 → $cal9). Horner in extended precision alone takes"
    echo "  $ld ns (plain) and $rld ns (square-root form) per mass; calibrate(), which decides in double"
    echo "  with an error bound and which decoding uses, $fd and $rfd ns; of $(d calibrate_plain_checked) + $(d calibrate_root_checked) masses checked,"
    echo "  $(d calibrate_plain_filtered_differing) + $(d calibrate_root_filtered_differing) differ in any bit."
fi
if [ -n "$xic1" ] && [ -n "$xic100" ] && [ -n "$s1" ] && [ -n "$s100" ]; then
    echo "- Mass chromatograms: 99 more masses cost $(calc "$xic100 - $xic1") ms in the library, which sums"
    echo "  every mass while a scan is in cache; the benchmark's own scan-by-scan loop over the same"
    echo "  buffered scans takes $(calc "$s100 - $s1") ms for them (same sums, same order, same floats)."
fi

#!/usr/bin/env bash
# Writes bench/RESULTS.md (to stdout) from the figures of one bench/run.sh run.
#   write_results.sh FIGURES MANIFEST ELAPSED_SECONDS [SOURCE]
# SOURCE says where the figures come from (default: the last run), e.g. the median of several
# runs merged into one FIGURES file.
set -euo pipefail
figures=$1
manifest=$2
elapsed=$3
source=${4:-the figures of its last run}

figure() { awk -v n="$1" -F': ' '$1 == n { print $2 }' "$figures"; }

declare -A target=(
    [open_ratio]="≤ 1.5" [spectra_ratio]="≤ 4" [readspectrum_call_us]="≤ 3"
    [calibrated_decode_ns_per_point]="≤ 4" [calibrated_decode_ns_per_point_dt9]="≤ 4"
    [xic100_ratio]="≤ 1.1" [xic1_decode_ratio]="≤ 1.5"
    [xic_peak_rss_ratio]="≤ 1.1" [export_ratio]="≤ 1.5" [report_s]="≤ 5" [report_mb]="≤ 3"
    [block_spectra_ratio]="≤ 1.5" [parallel_spectra_speedup_8]="≥ 6"
    [python_scans_overhead_us]="≤ 1" [export_s_8]="≤ 3 (1 GB)" [numpress_size_ratio]="≤ 0.5")
for t in 0 1 2 3 4 5 6 7 8 9 11 12 13; do target[decode_ns_per_point_dt$t]="≤ 2.5"; done
declare -A meaning=(
    [open_ratio]="Opening the 1,000,000-scan run (load.raw) divided by reading its index file's bytes into memory. What the load adds to the bare read: decoding the 22-byte records (read in blocks of 4096) into one entry per scan, made block by block in one array."
    [spectra_ratio]="Reading all 50,000 spectra of big.raw's data type 1 function one \`readSpectrum\` call each, divided by streaming that function's data file through a 1 MiB buffer (page cache warm). Includes one open, one positioned read and one close per call, decoding, calibration with lock mass and temperature correction, and the copy into the caller's vectors."
    [readspectrum_call_us]="Microseconds per \`readSpectrum\` call on scans of one point (calls.raw): the fixed cost of a call."
    [xic1_decode_ratio]="\`ReadMassChromatogram\` with one mass divided by buffering (decoding) the same function alone."
    [decode_ns_per_point_dt0_2cores]="The decoding figures again with the benchmark bound to two processors (\`taskset\`), for comparison with a smaller machine."
    [decode_ns_per_point_dt0]="Nanoseconds per stored point to buffer a whole function of this data type (decode.raw, no calibration): read, decode, plausibility test, store."
    [calibrated_decode_ns_per_point]="The same for data type 1 with a third-order calibration, a per-scan lock mass and temperature correction from the statistics."
    [calibrated_decode_ns_per_point_dt9]="The same for data type 9 with a third-order square-root-form calibration and the corrections."
    [xic100_ratio]="\`ReadMultipleMassChromatograms\` with 100 masses divided by \`ReadMassChromatogram\` with one, on big.raw's data type 1 function: what each further mass costs on top of decoding the function."
    [xic_peak_rss_ratio]="Growth of the resident memory during one mass chromatogram of the largest function (peak during the call minus resident before it, measured in a process of its own) divided by that function's decoded size at 8 bytes per stored point."
    [follow_reopen_ms]="Milliseconds for the look of a \`PellarinRawFollower\` that finds 1,000 new scans appended to the 1,000,000-scan run (a copy of load.raw): listing the directory, reading the 1,000 new index records into the loaded directory and handing out the new scans. The look before it made room for the index to grow (\`follow_first_growth_ms\` below)."
    [follow_reopen_ratio]="That look divided by opening the whole run (\`open_ratio\`'s numerator), which is what a look would cost if it re-opened the directory."
    [tic_us]="Microseconds for the TIC chromatogram of the 1,000,000-scan function (copied from the in-memory index)."
    [instructions_per_point_dt1]="Instructions per stored point to buffer calibrated data type 1 (callgrind, small.raw): the cost of passes 1 to 3 minus the cost of pass 1, so the opening is not counted. Stable on noisy machines."
    [instructions_per_point_dt9]="The same for calibrated data type 9 (square-root form)."
    [export_ratio]="\`plraw export\` of big.raw's data type 1 function to mzML divided by zlib (default level) of the same m/z and intensity arrays alone."
    [report_s]="Seconds for \`plraw report\` of the 1,000,000-scan run (load.raw: one MRM function of 4 transitions), best of three: opening the run, TIC and BPI from the index, the apex spectrum, all four transition traces (every scan read), the reduction of each series to 2,000 columns and the page."
    [report_mb]="Size of that page in MiB, uPlot embedded: every series of a million points reduced to at most 4,000."
    [block_spectra_ratio]="Every spectrum of big.raw's data type 1 function through \`PellarinRawSpectrumBlockReader\` (one buffering per block of about 4 MiB of records, spectra handed out in place), divided by streaming the function's data file; median of 7 passes against the stream's time."
    [parallel_spectra_speedup_8]="The same read on one thread divided by the same scans split into 8 contiguous ranges, each read by a thread with its own \`PellarinRawReader\` (medians of 7 passes)."
    [python_scans_overhead_us]="Microseconds per scan of Python's \`run.scans\` over the C++ block reader reading the same ranges of 64 scans, on the 1,000,000 scans of 4 points of load.raw (where what is left per scan is the hand-over: a tuple and two arrays taken over without a copy); median of five alternating pairs of passes."
    [export_s_1]="Seconds for \`plraw export\` of the whole big.raw (every function, 1.0 GB of scan data) to indexed mzML with \`--threads 1\`, median of three."
    [export_s_8]="The same with \`--threads 8\`: workers decode (each through its own reader) and encode, a thread of its own writes and hashes the output while the next block is made, the source files are hashed in parallel."
    [export_floor_s]="libdeflate (level 6, as the export) of every scan's 32-bit m/z and intensity arrays of every function of big.raw, one thread, compression alone (floor/big_libdeflate_arrays, median of three)."
    [numpress_size_ratio]="Size of the \`--numpress\` export of the whole big.raw (m/z numpress linear, intensities pic or slof, each followed by zlib) divided by the size of the default zlib export."
    [batch_xic_runs_per_s_1]="Runs per second of \`plraw.batch.xic\` (two masses, every function) over 100 small runs (two functions of 40 scans each), one worker in the calling process; the DataFrame built included."
    [batch_xic_runs_per_s_all]="The same with one worker process per processor (the pool plraw.batch keeps between calls, already started; the first call is a detail)."
)
describe() {
    case $1 in
        decode_ns_per_point_dt0_2cores) echo "${meaning[$1]}" ;;
        *_2cores) echo "As above, two processors." ;;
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

Written by \`bash bench/run.sh\` (do not edit by hand): ${source}.

- Run: $(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit, ${elapsed} s for the whole command.
- Machine: $(nproc) processors, ${cpu:-unknown CPU}, ${memory} of memory.
- Build: the \`bench\` preset (RelWithDebInfo). Ratios are measured side by side in one run;
  times are wall-clock with the page cache warm. The machine is shared with other work while
  the benchmarks run (load average $(awk '{ print $1 }' /proc/loadavg) at the end of this run): the
  block reader, export and Python figures are medians of several passes.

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
    [follow_first_growth_ms]="a follower's first look that takes in 1,000 new scans of the 1M-scan run: it copies the loaded index into room for a quarter more scans, once per quarter of growth (analysis/follow_load_run_first_growth_1000)"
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
    [buffer_big_dt1_ms]="buffering (decoding) every scan of that function alone (buffer/big_dt1)"
    [call_system_calls_us]="open, fstat, one positioned 2-byte read and close of that data file, per call (analysis/one_point_call_system_calls)"
    [one_point_calls_ms]="10,000 readSpectrum calls on one-point scans (spectra/one_point_calls)"
    [entries_first_touch_ms]="making 1,000,000 index entries in fresh memory, without decoding (analysis/load_entries_first_touch)"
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
    [block_spectra_ms]="every spectrum of the data type 1 function through the block reader, one thread (spectra_blocks/big_dt1, median)"
    [block_spectra_8_threads_ms]="the same in 8 ranges on 8 threads, each with its own reader (spectra_blocks/big_dt1_8_threads, median)"
    [data_bytes_median_ms]="the stream of that data file, the median used by block_spectra_ratio"
    [python_scans_us]="run.scans per scan on load.raw, last pass (Python)"
    [cpp_block_scans_us]="the block reader per scan on the same ranges, last pass (C++)"
    [export_zlib_mb]="size in MiB of the zlib export of the whole big.raw"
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
first_touch=$(d entries_first_touch_ms) calls=$(num readspectrum_call_us) buf=$(d buffer_big_dt1_ms)
dec2=$(num decode_ns_per_point_dt2) dec11=$(num decode_ns_per_point_dt11)
if [ -n "$open_ms" ] && [ -n "$bytes_ms" ] && [ -n "$first_touch" ]; then
    echo "- Opening: of the ${open_ms} ms open, making the 1,000,000 entries of 48 bytes in fresh"
    echo "  memory takes ${first_touch} ms by itself (analysis/load_entries_first_touch: the page"
    echo "  faults and the kernel's zeroing of 48 MB, $(calc "$first_touch / $bytes_ms" 1) times the bare read of the"
    echo "  22 MB index); a profile of the open puts about 70% of its time in the kernel, almost all"
    echo "  of it faulting in that array. The entry class keeps its fields and its table, so the"
    echo "  array cannot shrink; huge pages were tried (madvise) and not granted on this machine."
fi
sys_us=$(d call_system_calls_us)
if [ -n "$calls" ] && [ -n "$sys_us" ]; then
    echo "- Call cost: of the ${calls} µs of a readSpectrum call on a one-point scan, its four system"
    echo "  calls (open, fstat for the regular-file check and the length bound, the positioned read,"
    echo "  close) take ${sys_us} µs on this machine by themselves; the library's own work is the"
    echo "  remaining $(calc "$calls - $sys_us" 2) µs. The open and close per call stay (callers and runs being acquired"
    echo "  rely on them), so the system calls set the floor here."
fi
if [ -n "$spectra_ms" ] && [ -n "$data_ms" ] && [ -n "$cal1" ]; then
    echo "- Spectra: at ${cal1} ns per calibrated point (the decode figure of the same data type,"
    echo "  reading included), decoding the function's 118,892,808 points accounts for about"
    echo "  $(calc "118892808 * $cal1 / 1e6") ms of the ${spectra_ms} ms; the rest, about $(calc "$spectra_ms - 118892808 * $cal1 / 1e6") ms, is the 50,000 calls' own"
    echo "  cost (${calls:-n/a} µs each on one-point scans, mostly system calls) and the copies into the"
    echo "  caller's vectors. Streaming the bytes alone takes ${data_ms} ms: the decoding holds the ratio."
fi
if [ -n "$dec2" ] && [ -n "$dec11" ]; then
    echo "- Channel data (data types 2 and 11, 32 points per scan): ${dec2} and ${dec11} ns per point"
    echo "  are $(calc "32 * $dec2") and $(calc "32 * $dec11") ns per scan, the cost of a scan that does not depend on its"
    echo "  points. The channels of a scan are sorted by mass once per buffering (a scan whose masses"
    echo "  are the last sorted scan's, bit for bit, takes its order); what remains per scan is mostly"
    echo "  allocation: the slot's masses, intensities and (MRM functions) daughter masses, kept until the"
    echo "  buffering is released, and the record block, released after decoding: about 38% of the"
    echo "  instructions of buffering data type 2 (callgrind)."
fi
if [ -n "$dec1" ] && [ -n "$cal1" ] && [ -n "$ld" ] && [ -n "$fd" ]; then
    echo "- Calibration: it adds $(calc "$cal1 - $dec1" 1) ns per point to data type 1 ($dec1 → $cal1) and"
    echo "  $(calc "$cal9 - $dec9" 1) to data type 9 ($dec9 → $cal9). Horner in extended precision alone takes"
    echo "  $ld ns (plain) and $rld ns (square-root form) per mass; calibrate() per point, $fd and $rfd ns;"
    echo "  decoding evaluates the error bound over whole spans (AVX2 here). Of $(d calibrate_plain_checked) + $(d calibrate_root_checked) masses"
    echo "  checked, $(d calibrate_plain_filtered_differing) + $(d calibrate_root_filtered_differing) differ in any bit. What remains per point is decoding"
    echo "  the record and the plausibility walk, a serial chain (each point is tested against the"
    echo "  last kept mass) that no vector loop can take."
fi
if [ -n "$xic1" ] && [ -n "$xic100" ] && [ -n "$buf" ]; then
    echo "- Mass chromatograms: one mass costs ${xic1} ms against ${buf} ms for decoding the function"
    echo "  alone; 99 more masses cost $(calc "$xic100 - $xic1") ms, found from the previous window's bounds in"
    echo "  each ascending scan and summed in the same order as one mass alone (same floats)."
fi
block_ms=$(d block_spectra_ms) block8_ms=$(d block_spectra_8_threads_ms) data_med=$(d data_bytes_median_ms)
e1=$(num export_s_1) e8=$(num export_s_8) floor=$(num export_floor_s)
load=$(awk '{ print $1 }' /proc/loadavg 2>/dev/null || echo "")
if [ -n "$block_ms" ] && [ -n "$data_med" ] && [ -n "$cal1" ]; then
    echo "- Block reader: ${block_ms} ms for the function against ${data_med} ms for its bytes; at"
    echo "  ${cal1} ns per calibrated point the decoding alone is about $(calc "118892808 * $cal1 / 1e6") ms of it, so"
    echo "  block_spectra_ratio is the decode figure's, not the reader's: the block reader itself adds"
    echo "  one buffering per block (about 4 MiB of records) and a look-up per spectrum."
fi
if [ -n "$block_ms" ] && [ -n "$block8_ms" ]; then
    echo "- Eight readers: $(calc "$block_ms / $block8_ms" 1) times one on this machine of $(nproc) processors, shared with other"
    echo "  work (load average ${load:-n/a} when the results were written; between 2.8 and 5.0 in"
    echo "  runs an hour apart). The readers share nothing in the library; eight separate processes"
    echo "  reading the whole function at once each took 1.06 to 1.2 times one process alone (a"
    echo "  check by hand with plraw_bench_probe block-spectra), so within one process something"
    echo "  still shared (the allocator or the process's memory map, not measured further) costs"
    echo "  the rest. The figure is the median of seven passes."
fi
if [ -n "$e1" ] && [ -n "$e8" ] && [ -n "$floor" ]; then
    echo "- Export: ${e1} s on one thread against the ${floor} s of compressing its arrays alone plus"
    echo "  the decoding; ${e8} s with 8 threads ($(calc "$e1 / $e8" 1) times faster). What stays on one thread is"
    echo "  hashing the source files (the largest data file by itself) before the first spectrum,"
    echo "  and the end (chromatograms, index, checksum); writing and hashing the output runs on a"
    echo "  thread of its own beside the workers."
fi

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
    [open_ratio]="Opening the 1,000,000-scan run (load.raw) divided by reading its index file's bytes into memory. What the load adds to the bare read: decoding the 22-byte records (read in blocks of 4096) into one entry per scan, each entry made with its record decoded into it, in one array (on 2 MiB pages where the kernel grants them)."
    [open_ratio_fresh_memory]="The same open divided by reading the index file into fresh memory (analysis/load_index_bytes_fresh_memory, 4 KiB pages as a first read in a process gets them): the floor above reads into a vector that the heap serves from memory already faulted in after its first iterations, while the open's entries are fresh memory every time. The two measured alike."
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
    [numpress_size_ratio]="Size of the \`--numpress\` export of the whole big.raw (m/z numpress linear, whole-number intensities linear at fixed point 1 or pic, other intensities slof, each followed by zlib) divided by the size of the default zlib export."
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
    [entries_first_touch_large_ms]="the same entries made as the load makes them: one large block on 2 MiB pages where granted (analysis/load_entries_first_touch_large_block)"
    [index_bytes_fresh_ms]="read the index file into fresh memory, its page faults included (analysis/load_index_bytes_fresh_memory)"
    [call_open_close_us]="the open and close of that data file alone, per call (analysis/one_point_call_open_close)"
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
    [block_spectra_other_thread_ms]="the one-thread read on a thread other than the process's first, as every worker's (analysis/big_dt1_blocks_other_thread, median)"
    [parallel_thread_cpu_min_ms]="processor time of the fastest of the eight threads for its eighth of the scans (fastest pass)"
    [parallel_thread_cpu_max_ms]="that of the slowest thread, for the same number of scans"
    [parallel_thread_wall_max_ms]="wall time of the slowest thread: close to its processor time, it ran all along"
    [export_fixed_s]="plraw export of big.raw's smallest function alone with 8 threads: every source file hashed, the run opened and planned, the end written (median of three)"
    [export_output_write_s]="writing the whole 8-thread export's bytes to a new file in 1 MiB writes (dd, median of three)"
    [export_output_sha1_s]="SHA-1 of the whole export's bytes (openssl dgst, median of three)"
    [python_scans_us]="run.scans per scan on load.raw, last pass (Python)"
    [cpp_block_scans_us]="the block reader per scan on the same ranges, last pass (C++)"
    [export_zlib_mb]="size in MiB of the zlib export of the whole big.raw"
    [numpress_arrays_ratio]="the base64 arrays of the numpress export divided by those of the zlib export (the sum of their encodedLength)"
    [export_text_mb]="MiB of the zlib export outside its base64 arrays: the document's text"
    [numpress_text_mb]="the same of the numpress export (its arrays' compression terms are longer)"
    [export_arrays_mb]="MiB of base64 arrays in the zlib export"
    [zlib_mz_bytes_per_point]="base64 bytes per spectrum point of the zlib export's m/z arrays"
    [zlib_intensity_bytes_per_point]="the same of its intensity arrays"
    [numpress_mz_bytes_per_point]="the numpress export's m/z arrays (linear, followed by zlib)"
    [numpress_intensity_bytes_per_point]="the numpress export's intensity arrays (before whole-number intensities took linear prediction: 2.46, in pic)"
    [export_decode_s]="every spectrum of every function of big.raw through the block reader on one thread, no encoding (floor/big_decode_all_functions, median of three): the decode time of export_s_1's target"
    [export_step_decode_s]="the export's steps on one thread timed one by one over the spectra of functions 1 to 3 (analysis/big_export_steps): decoding through the block reader"
    [export_step_deflate_s]="the zlib streams of the two 32-bit arrays (as export_floor_s, in the same pass)"
    [export_step_base64_s]="their base64 text"
    [export_step_output_sha1_s]="SHA-1 of that text, as the output's checksum takes it"
    [export_step_source_sha1_s]="SHA-1 of every file of the run (the source file checksums)"
    [batch_workers]="worker processes of batch_xic_runs_per_s_all (one per processor)"
    [batch_runs]="runs of the batch study"
    [batch_rows]="rows of its long table"
    [batch_xic_1_ms_per_run]="milliseconds per run with one worker (open, chromatograms, rows)"
    [batch_xic_first_call_s]="the first call with the pool: starting the fork server and the worker processes included"
    [table_xic_runs_per_s_1]="plraw table --xic over the same runs with -j 1 (C++, output to /dev/null)"
    [table_xic_runs_per_s_all]="the same with one thread per processor"
    [xic_sums1_ms]="the window sums of one mass alone over the buffered function, without its buffering (plraw_bench_probe xic-sums, median of five)"
    [xic_sums100_ms]="the same for the 100 masses"
    [xic_rss_before_mb]="resident memory before the mass chromatogram"
    [xic_rss_peak_mb]="peak resident memory during it"
    [xic_decoded_mb]="decoded size of the function at 8 bytes per stored point"
    [calibrate_plain_long_double_ns_per_point]="FunctionCalibration::calibrateExtended per mass, plain form of order 3 (Horner in extended precision alone) (calibrate/plain_long_double)"
    [calibrate_plain_double_ns_per_point]="the same steps in double precision, inline (calibrate/plain_double)"
    [calibrate_plain_filtered_ns_per_point]="FunctionCalibration::calibrate, what decoding uses: double precision with an error bound, falling back to extended precision where the float is not decided (calibrate/plain_filtered)"
    [calibrate_plain_checked]="masses compared: every float from 50 to 2000, with the function's c1 and with a lock-mass c1 (calibrate/plain_check_all_floats)"
    [calibrate_plain_filtered_differing]="of those, calibrate() results that differ in any bit from calibrateExtended()"
    [calibrate_plain_array_differing]="of those, calibrateMasses() results (the array form decoding uses, blocks of 65,536 masses) that differ in any bit from calibrateExtended()"
    [calibrate_plain_double_differing]="of those, plain double results that differ from calibrate() (no guarantee for other coefficients)"
    [calibrate_root_long_double_ns_per_point]="as above, square-root form of order 3"
    [calibrate_root_double_ns_per_point]="as above, square-root form"
    [calibrate_root_filtered_ns_per_point]="as above, square-root form"
    [calibrate_root_checked]="as above, square-root form"
    [calibrate_root_filtered_differing]="as above, square-root form"
    [calibrate_root_array_differing]="as above, square-root form"
    [decode_traffic_ns_per_point_dt1]="nanoseconds per stored point to read the data type 1 function's data file through a 256 KiB window, copy it on as decoding copies records, and write 8 bytes of arrays per point, without decoding (analysis/decode_traffic/dt1)"
    [decode_traffic_ns_per_point_dt0]="the same for data type 0"
    [decode_traffic_ns_per_point_dt3]="the same for data type 3"
    [decode_traffic_ns_per_point_dt4]="the same for data type 4"
    [decode_traffic_ns_per_point_dt5]="the same for data type 5"
    [decode_traffic_ns_per_point_dt6]="the same for data type 6"
    [decode_traffic_ns_per_point_dt7]="the same for data type 7"
    [decode_traffic_ns_per_point_dt8]="the same for data type 8"
    [decode_traffic_ns_per_point_dt9]="the same for data type 9"
    [decode_traffic_ns_per_point_dt12]="the same for data type 12, 9 bytes of arrays per point"
    [decode_traffic_ns_per_point_dt13]="the same for data type 13, 18 bytes of arrays per point"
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
echo "algorithms and what a change that keeps every result bit-identical would give. Figures said"
echo "to be measured by hand were measured once, on 2026-12-24, on a machine of this kind on which the"
echo "same benchmarks ran 2 to 3 times slower (open_ms 13.0, decode_ns_per_point_dt1 2.19,"
echo "export_s_8 4.72): their proportions hold, not their values."
echo
first_touch=$(d entries_first_touch_ms) calls=$(num readspectrum_call_us) buf=$(d buffer_big_dt1_ms)
dec2=$(num decode_ns_per_point_dt2) dec11=$(num decode_ns_per_point_dt11)
large=$(d entries_first_touch_large_ms) fresh_ms=$(d index_bytes_fresh_ms)
if [ -n "$open_ms" ] && [ -n "$bytes_ms" ] && [ -n "$large" ] && [ -n "$fresh_ms" ]; then
    echo "- Opening: ${open_ms} ms against the floor's ${bytes_ms} ms, which reads the 22 MB index into"
    echo "  heap memory that comes back already faulted in after its first iterations; read into fresh"
    echo "  memory, as by a first open in a process, the same read takes ${fresh_ms} ms"
    echo "  (open_ratio_fresh_memory: $(num open_ratio_fresh_memory)). The open reads through one reused 90 KB buffer (its read"
    echo "  costs about the floor) and makes 1,000,000 entries of 48 bytes in fresh memory: making them"
    echo "  alone takes ${large} ms on 2 MiB pages (analysis/load_entries_first_touch_large_block, mostly"
    echo "  the kernel's zeroing of 48 MB) against ${first_touch:-n/a} ms on 4 KiB pages, one fault per 4 KiB at"
    echo "  about 3.4 µs each (by hand). Reading and making the entries are"
    echo "  $(calc "($bytes_ms + $large) / $bytes_ms" 2) times the floor before one record is decoded: 1.5 cannot be had while"
    echo "  the entry keeps its fields and table pointer (48 bytes) and its memory is fresh. Opened in a"
    echo "  process of its own (30 runs, by hand), the median was 14.0 ms (at most 57.2) against 44.6 ms"
    echo "  (at most 58.6) with 4 KiB pages: the slow opens are those whose 2 MiB pages the host had"
    echo "  not backed yet, whose first touch costs what 4 KiB pages cost."
fi
sys_us=$(d call_system_calls_us) oc_us=$(d call_open_close_us)
if [ -n "$calls" ] && [ -n "$sys_us" ] && [ -n "$oc_us" ]; then
    echo "- Call cost: of the ${calls} µs of a readSpectrum call on a one-point scan, its four system"
    echo "  calls (open, fstat, the positioned read, close) take ${sys_us} µs on this machine, the open"
    if awk "BEGIN { exit !($sys_us > 3) }"; then
        echo "  and close alone ${oc_us} µs (analysis/one_point_call_open_close): the system calls alone pass"
        echo "  the 3 µs target before anything is decoded;"
    elif awk "BEGIN { exit !($calls <= 3) }"; then
        echo "  and close alone ${oc_us} µs (analysis/one_point_call_open_close): the call meets the 3 µs target"
        echo "  here, where on a machine whose system calls take more than 3 µs (5.80 µs on the slower one,"
        echo "  by hand) no call can;"
    else
        echo "  and close alone ${oc_us} µs (analysis/one_point_call_open_close), which leave"
        echo "  $(calc "3 - $sys_us" 2) µs of the 3 µs target;"
    fi
    echo "  the library's own work is the remaining $(calc "$calls - $sys_us" 2) µs (2,105"
    echo "  instructions per call by callgrind, 4,519 before the data file's name was kept between calls"
    echo "  and calibrations made only for scans that need one). The open and close per call stay"
    echo "  (callers and runs being acquired rely on them). The fstat stays too: of the four it alone tells"
    echo "  a regular file from a device (a positioned read of /dev/zero or of a block device succeeds as"
    echo "  one of a file does, where a directory or a FIFO would show in the read's error), and its"
    echo "  length bounds a damaged point count before anything is allocated."
fi
if [ -n "$spectra_ms" ] && [ -n "$data_ms" ] && [ -n "$cal1" ] && [ -n "$sys_us" ]; then
    echo "- Spectra: at ${cal1} ns per calibrated point (the decode figure of the same data type,"
    echo "  reading included), decoding the function's 118,892,808 points accounts for about"
    echo "  $(calc "118892808 * $cal1 / 1e6") ms of the ${spectra_ms} ms; the 50,000 calls' system calls, about"
    echo "  $(calc "50000 * $sys_us / 1000") ms more (${sys_us} µs each), leaving $(calc "$spectra_ms - 118892808 * $cal1 / 1e6 - 50000 * $sys_us / 1000") ms for the copies into the caller's"
    echo "  vectors and the rest of the calls' own work."
    echo "  Streaming the bytes alone takes ${data_ms} ms, so a ratio of 4 leaves $(calc "4 * $data_ms" 0) ms: after the"
    echo "  system calls that is $(calc "(4 * $data_ms - 50000 * $sys_us / 1000) * 1e6 / 118892808" 2) ns per point for reading, decoding and calibrating,"
    echo "  below even the decode targets (4 ns calibrated gives $(calc "(50000 * $sys_us / 1000 + 118892808 * 4 / 1e6) / $data_ms" 1) times the stream)."
fi
if [ -n "$dec2" ] && [ -n "$dec11" ]; then
    # Slot storage and the channel scans (measured by hand: callgrind and perf on
    # plraw_bench_probe decode decode.raw, three passes minus one).
    echo "- Channel data (data types 2 and 11, 32 points per scan; page faults, instruction counts and"
    echo "  profile shares by hand): ${dec2} and ${dec11} ns per point"
    echo "  are $(calc "32 * $dec2") and $(calc "32 * $dec11") ns per scan. The slots of a buffering now take their arrays"
    echo "  from chunks of 1 MiB that the function keeps for its next buffering (only what that one uses"
    echo "  is kept), and the slot array is kept too: no allocation per slot, and a buffering like the"
    echo "  last touches no fresh page (decode.raw data type 1: about 3,860 page faults per buffering"
    echo "  before, 28 after; big.raw's data type 1 function, 951 MB of slots: 233,000 per buffering"
    echo "  before, none after the first, whose 240,000 stay: a first buffering in a process still pays"
    echo "  about 3.4 µs per 4 KiB of decoded points). Instructions per scan (callgrind) before -> after:"
    echo "  data type 2 2,879 -> 1,278, data type 11 2,232 -> 1,198. Of the time that is left (perf) the"
    echo "  point loop is about a quarter; the sort by mass about a third (the 32 channels come in"
    echo "  acquisition order: the memo gives the order and the sorted masses and daughter masses, but"
    echo "  the intensities are permuted in every scan, a gather of 32 values with its copy); the rest is"
    echo "  the scan's own bookkeeping (slot set-up, storage, the window look-up, the statistics look-up,"
    echo "  about a quarter) and the kernel's copy of the file (6%)."
    if awk "BEGIN { exit !($dec2 > 2.5 || $dec11 > 2.5) }"; then
        echo "  2.5 ns per point is 80 ns per scan, of which the point loop and the sort alone take about"
        echo "  $(calc "32 * $dec2 * 0.58") (their share of ${dec2}), leaving about $(calc "80 - 32 * $dec2 * 0.58") for the read and the bookkeeping,"
        echo "  which take about $(calc "32 * $dec2 * 0.32") now."
    else
        echo "  Both are within 2.5 ns per point (80 ns per scan) on this machine."
    fi
    echo "  The block reader keeps an allocation"
    echo "  per slot: TakeArrays hands the slot's own arrays over (the same pointers), which storage shared"
    echo "  by the slots cannot give."
fi
if [ -n "$dec1" ] && [ -n "$cal1" ] && [ -n "$ld" ] && [ -n "$fd" ]; then
    echo "- Calibration: it adds $(calc "$cal1 - $dec1" 1) ns per point to data type 1 ($dec1 → $cal1) and"
    echo "  $(calc "$cal9 - $dec9" 1) to data type 9 ($dec9 → $cal9). Horner in extended precision alone takes"
    echo "  $ld ns (plain) and $rld ns (square-root form) per mass; calibrate() per point, $fd and $rfd ns;"
    echo "  decoding evaluates the error bound over whole spans (AVX2 here). Of $(d calibrate_plain_checked) + $(d calibrate_root_checked) masses"
    echo "  checked, $(d calibrate_plain_filtered_differing) + $(d calibrate_root_filtered_differing) differ in any bit. What remains per point: next paragraph."
fi
# Per-point decoding: instruction counts measured by hand (callgrind), the floors by
# analysis/decode_traffic.
dec12=$(num decode_ns_per_point_dt12) dec13=$(num decode_ns_per_point_dt13)
dec8=$(num decode_ns_per_point_dt8) t12=$(d decode_traffic_ns_per_point_dt12)
t13=$(d decode_traffic_ns_per_point_dt13) t9=$(d decode_traffic_ns_per_point_dt9)
t8=$(d decode_traffic_ns_per_point_dt8) t1=$(d decode_traffic_ns_per_point_dt1)
echo "- Per-point decoding: records are decoded straight into the scan's arrays (from a typed copy"
echo "  of their words, or their packed fields first, so that every layout's loop vectorises; data"
echo "  type 1's fields by byte shuffles; AVX2 chosen at run time), the plausibility test runs over a"
echo "  pass without the point-to-point chain and walks in place only where a point drops; the"
echo "  calibration's error bound is one per span of 256 masses. Instructions per stored point"
echo "  (callgrind, plraw_bench_probe decode on decode.raw, three passes minus one), at commit 21ea5bc"
echo "  -> now: dt0 27.2 -> 4.8, dt1 44.9 -> 8.0, dt3 21.7 -> 3.8, dt4 29.6 -> 7.2, dt5 30.6 -> 10.2,"
echo "  dt8 43.4 -> 8.4, dt9 48.2 -> 9.0, dt12 36.4 -> 8.2, dt13 96.6 -> 14.2, calibrated dt1"
echo "  63.6 -> 17.4, calibrated dt9 71.1 -> 21.5."
if [ -n "$t13" ] && [ -n "$t12" ] && [ -n "$dec13" ] && [ -n "$dec12" ]; then
    echo "  What is left is mostly memory traffic: reading the data file through the read-ahead window"
    echo "  and writing the decoded arrays without decoding anything (analysis/decode_traffic: 8 bytes"
    echo "  of arrays per point, 9 with point flags, 18 with the accurate-mass values) takes ${t13} ns per"
    echo "  point for data type 13 (decode ${dec13}), ${t12} for 12 (decode ${dec12}), ${t8:-n/a} for 8 (decode"
    echo "  ${dec8:-n/a}), ${t9:-n/a} for 9 and ${t1:-n/a} for 1 (the other data types in the details)."
    if awk "BEGIN { exit !($t13 > 2.0) }"; then
        echo "  Data type 13 has little room under 2.5 ns while it keeps six arrays per point: its"
        echo "  traffic alone is ${t13} ns."
    else
        echo "  Every data type's traffic is well under 2.5 ns per point on this machine; data type 13,"
        echo "  with six arrays per point, has the least room ($(calc "2.5 - $t13" 2) ns)."
    fi
    echo "  Calibrated data type 9 adds one square root per mass in double (the bound's square-root"
    echo "  form) to the span filter, about a third of its time in a profile (perf, by hand)."
fi
if [ -n "$xic1" ] && [ -n "$xic100" ] && [ -n "$buf" ]; then
    # The search variants were measured by hand with plraw_bench_probe xic-sums, the branch
    # counts with callgrind --branch-sim=yes.
    s1=$(d xic_sums1_ms) s100=$(d xic_sums100_ms)
    echo "- Mass chromatograms: one mass costs ${xic1} ms against ${buf} ms for decoding the function"
    echo "  alone; 99 more masses cost $(calc "$xic100 - $xic1") ms, found from the previous window's bounds in"
    echo "  each ascending scan and summed in the same order as one mass alone (same floats). The sums"
    echo "  alone over the buffered function (plraw_bench_probe xic-sums) take ${s1:-n/a} ms for one mass and"
    [ -n "$s1" ] && [ -n "$s100" ] &&
        echo "  ${s100} ms for 100: about $(calc "($s100 - $s1) * 1e6 / 99 / 50000" 0) ns per further window and scan, spent in the" ||
        echo "  (not measured) for 100, spent in the"
    echo "  galloping search for each bound from the last one: about 125 instructions and 1.6"
    echo "  mispredicted branches per window and scan (callgrind's branch simulation, by hand), the"
    echo "  gallop's exit depending on the data. Measured by hand in the same probe and slower: a"
    echo "  count of the next 32 masses at once before galloping (240 ms), a count over every 32nd mass"
    echo "  then 32 masses (340-400 ms), a bisection of the whole scan without branches (480 ms),"
    echo "  one without branches inside the galloped range (220-230 ms), and the gallop's first seven tests"
    echo "  made at once (210-220 ms against 170-180 ms in the same minutes); each window over groups of"
    echo "  16 scans in turn, so that the branches go alike from scan to scan, changed nothing; and on"
    echo "  2027-01-01 each bound searched first at the same window's bound in the scan before (159 ms"
    echo "  against 117 ms: in these runs a scan's points do not fall where the last scan's did, the"
    echo "  guess being 64 positions off on average and right for 13 % of the bounds), or at the place"
    echo "  the scan's mean spacing gives, searched without branches over the 16 positions around it"
    echo "  (156 ms against 117 ms). Of the"
    echo "  sums of one mass, the"
    echo "  test that the scan's masses ascend (a read of every mass from memory) is most. With the"
    echo "  decoding as fast as it now is, 1.1 leaves about $(calc "($xic1) * 0.1") ms for 99 masses, about"
    echo "  $(calc "($xic1) * 0.1 * 1e6 / 99 / 50000" 0) ns per window and scan: half of what the search costs."
fi
block_ms=$(d block_spectra_ms) block8_ms=$(d block_spectra_8_threads_ms) data_med=$(d data_bytes_median_ms)
e1=$(num export_s_1) e8=$(num export_s_8) floor=$(num export_floor_s)
load=$(awk '{ print $1 }' /proc/loadavg 2>/dev/null || echo "")
other_ms=$(d block_spectra_other_thread_ms) cpu_min=$(d parallel_thread_cpu_min_ms)
cpu_max=$(d parallel_thread_cpu_max_ms) wall_max=$(d parallel_thread_wall_max_ms)
if [ -n "$block_ms" ] && [ -n "$data_med" ] && [ -n "$cal1" ]; then
    echo "- Block reader: ${block_ms} ms for the function against ${data_med} ms for its bytes; at"
    echo "  ${cal1} ns per calibrated point the decoding alone is about $(calc "118892808 * $cal1 / 1e6") ms of it, so"
    echo "  block_spectra_ratio is the decode figure's, not the reader's: the block reader itself adds"
    echo "  one buffering per block (about 4 MiB of records) into the last block's slots and arrays"
    echo "  (kept where they hold the new scans, at most about twice their points) and a look-up per"
    echo "  spectrum; nothing is copied."
fi
if [ -n "$block_ms" ] && [ -n "$block8_ms" ]; then
    echo "- Eight readers: $(calc "$block_ms / $block8_ms" 1) times one on this machine of $(nproc) processors, shared with other"
    echo "  work (load average ${load:-n/a} when the results were written). What eight threads of one"
    echo "  process shared was glibc's allocator: every thread but the first allocates from an arena of"
    echo "  its own, which hands freed memory back to the kernel (madvise, mprotect) as soon as a block's"
    echo "  arrays were freed, so each block faulted its arrays in again: the one-thread read took (by"
    echo "  hand) 1550 ms on such a thread against 780 ms on the first, before the decoding got faster (692,859 page faults in two passes"
    echo "  against 57,000 with trimming turned off by GLIBC_TUNABLES, which gave the same 780 ms)."
    echo "  Blocks now decode into the last block's arrays; the read on another thread takes ${other_ms:-n/a} ms."
    if [ -n "$cpu_min" ] && [ -n "$cpu_max" ]; then
        echo "  What is left is the machine's: in the fastest pass the eight threads needed between"
        echo "  ${cpu_min} and ${cpu_max} ms of processor time for the same number of scans, and the slowest one's"
        echo "  wall time (${wall_max} ms) is its processor time, so it was slowed while running, not kept"
        echo "  waiting; eight times the fastest thread's time ($(calc "8 * $cpu_min") ms) is $(calc "8 * $cpu_min / $block_ms" 2) times the one-thread"
        echo "  figure, with page faults (about 600 a thread and pass) and system calls no longer part of"
        echo "  it. Eight separate processes each reading the whole function at once slow down as much:"
        echo "  422 to 589 ms a pass against 408 to 440 ms for one process alone (by hand, with the"
        echo "  reader of this benchmark), so the threads now meet what processes meet, the processors'"
        echo "  shared cache and memory and the other work on them, not anything the process shares."
        echo "  Eight threads as fast as the fastest"
        echo "  would give $(calc "$block_ms / $cpu_min" 1). The figure is the median of seven passes."
        awk "BEGIN { exit !($block_ms / $block8_ms >= 6) }" &&
            echo "  In this run the target of 6 is met."
    fi
fi
# The export's bytes on one thread and the numpress size (encoding functions).
dec_s=$(d export_decode_s) st_def=$(d export_step_deflate_s) st_b64=$(d export_step_base64_s)
st_out=$(d export_step_output_sha1_s) st_src=$(d export_step_source_sha1_s)
fixed=$(d export_fixed_s) owrite=$(d export_output_write_s) osha=$(d export_output_sha1_s)
if [ -n "$e1" ] && [ -n "$floor" ] && [ -n "$dec_s" ]; then
    echo "- One thread's export: ${e1} s against $(calc "1.3 * $floor + $dec_s" 2) s (1.3 x ${floor} s of compression plus ${dec_s} s"
    echo "  of decoding every function). Besides compression and decoding it spends, timed step by"
    echo "  step in analysis/big_export_steps: base64 ${st_b64:-n/a} s (24 bytes a step in AVX2), SHA-1 of the output"
    echo "  ${st_out:-n/a} s and of the source files ${st_src:-n/a} s (OpenSSL with the SHA instructions: neither can"
    echo "  be cut on one thread). The 32-bit arrays are"
    echo "  compressed straight from the decoded floats, the compression and text buffers keep their"
    echo "  size between spectra, and one thread decodes through the block reader as the workers do."
    echo "  Writing the 1.4 GB takes ${owrite:-n/a} s by itself (export_output_write_s): this kernel prepares every"
    echo "  page it hands out to the page cache (init_on_alloc: in a profile of one export on 2027-01-01,"
    echo "  12 % of the samples, about 1.7 s, are that preparation under write()). Those steps with the"
    echo "  compression and the decoding are $(calc "${floor} + ${dec_s} + ${st_b64:-0} + ${st_out:-0} + ${st_src:-0} + ${owrite:-0}" 2) s, so 1.3 times the compression"
    echo "  would leave $(calc "1.3 * $floor + $dec_s - (${floor} + ${dec_s} + ${st_b64:-0} + ${st_out:-0} + ${st_src:-0} + ${owrite:-0})" 2) s for the document's text and everything else; the"
    echo "  compression itself is fixed by the byte-identical output (libdeflate level 6)."
fi
np_ratio=$(num numpress_size_ratio) np_arrays=$(d numpress_arrays_ratio) text_mb=$(d export_text_mb)
np_text_mb=$(d numpress_text_mb) arrays_mb=$(d export_arrays_mb) np_mz=$(d numpress_mz_bytes_per_point)
np_int=$(d numpress_intensity_bytes_per_point)
if [ -n "$np_ratio" ] && [ -n "$np_arrays" ] && [ -n "$np_text_mb" ] && [ -n "$arrays_mb" ]; then
    echo "- Numpress: the file is ${np_ratio} of the zlib export, its arrays ${np_arrays} of the zlib export's"
    echo "  arrays. The document's text is in both files (${text_mb} MiB in the zlib export, ${np_text_mb} MiB with the"
    echo "  numpress terms), so half the zlib size needs the arrays at"
    echo "  $(calc "(0.5 * ($text_mb + $arrays_mb) - $np_text_mb) / $arrays_mb" 3) of the zlib export's. They are at what the data holds: whole-number"
    echo "  intensities (every function of big.raw but the centroid one) are exact in linear"
    echo "  prediction at fixed point 1 (${np_int:-n/a} base64 bytes a point, 2.46 in pic before), m/z is kept"
    echo "  within 2^-24 of the largest value, one 32-bit float spacing there (${np_mz:-n/a} bytes a point)."
    echo "  The rest would take m/z within 2^-20 of the largest (0.58 bytes a point in a sample of"
    echo "  every 25th scan: 1.9e-3 at m/z 2000, coarser than the 1/1024 steps data type 1 stores) or"
    echo "  lossy intensities; the export keeps both."
fi
if [ -n "$e1" ] && [ -n "$e8" ] && [ -n "$floor" ]; then
    echo "- Export: ${e1} s on one thread against the ${floor} s of compressing its arrays alone plus"
    echo "  the decoding; ${e8} s with 8 threads ($(calc "$e1 / $e8" 1) times faster). A timeline of one 8-thread export"
    echo "  (by hand, 4.0 s in all on the slower machine): the run opened and planned by"
    echo "  60 ms and the workers' readers (opened at once, on their threads) by 110 ms, while the"
    echo "  source files are hashed from the start, largest first, in 64 KiB reads (1 MiB reads took"
    echo "  1.5 times as long), until 520 to 600 ms (the 594 MB data file of"
    echo "  function 1 alone on one thread: SHA-1 is serial, and the header lists the hashes, so no"
    echo "  spectrum is written before them); then 3.2 to 3.3 s of blocks, in which the workers stood"
    echo "  idle at the ends of blocks for 80 ms each (250 to 280 ms before the pieces took each function's"
    echo "  scans whole and the scans were encoded one by one) and the writer thread was busy for"
    echo "  2.4 to 2.5 s (writing 2.2 to 2.4 s, the output's SHA-1 beside it 1.0 s, which came on top"
    echo "  before); the end (chromatograms, index, checksum) 0.2 s. Measured side by side, three"
    echo "  pairs on the same commit without and with these changes: 5.19 to 5.34 s against 4.54 to"
    echo "  4.77 s, bytes identical."
    echo "  The output reaches the file in writes of about a megabyte: written a scan's text at a"
    echo "  time (two writes of a few kilobytes), the system calls and the file system's work per call"
    echo "  were a third of the writing's time (by hand)."
    if [ -n "$fixed" ] && [ -n "$owrite" ] && [ -n "$osha" ]; then
        echo "  What no worker can take: the export of the smallest function alone takes ${fixed} s (the"
        echo "  hashing, opening, planning and end of the whole run); writing the output's bytes takes"
        echo "  ${owrite} s by themselves on this machine's disk cache and their SHA-1 ${osha} s, which the writer"
        echo "  thread and a hashing thread of its own do at the same time. So 3 s for the run leaves"
        echo "  the workers about"
        echo "  $(calc "3 - $fixed" 1) s for ${e1} s of one thread's work: $(calc "$e1 / (3 - $fixed)" 0) threads' worth."
        awk "BEGIN { exit !($e8 <= 3) }" && echo "  In this run the 3 s target is met."
    fi
fi

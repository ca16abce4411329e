#!/usr/bin/env bash
# Builds the benchmarks (the `bench` preset, RelWithDebInfo), generates the benchmark runs once
# into a cache folder, measures, prints one "name: value" line per figure and rewrites
# bench/RESULTS.md with the figures, the machine and what each figure says.
#
#   bash bench/run.sh
#
# Environment: PLRAW_BENCH_DATA (cache folder, default build/bench-data; regenerated when the
# generator or synth changes), PLRAW_BENCH_JOBS (build jobs, default min(nproc, 4)).
# Logs of every step: build/bench/bench-logs/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=$root/build/bench
data=${PLRAW_BENCH_DATA:-$root/build/bench-data}
jobs=${PLRAW_BENCH_JOBS:-$(($(nproc) < 4 ? $(nproc) : 4))}
logs=$build/bench-logs
started=$(date +%s)

say() { printf 'bench: %s\n' "$*" >&2; }
fail() {
    say "$1 failed; see $2"
    tail -n 20 "$2" >&2
    exit 1
}

# ---- build ---------------------------------------------------------------------------------
mkdir -p "$build"
mkdir -p "$logs"
say "building (preset bench, -j$jobs)"
cmake --preset bench >"$logs/configure.log" 2>&1 || fail "configure" "$logs/configure.log"
targets=(plraw_bench plraw_bench_gen plraw_bench_probe plraw_bench_export_gen)
[ -f tools/CMakeLists.txt ] && targets+=(plraw)
# The Python module and the study writer, for the batch figures (when pybind11 is installed).
grep -q '^build plraw_python:' "$build/build.ninja" 2>/dev/null && targets+=(plraw_python plraw_make_study)
cmake --build --preset bench -j"$jobs" --target "${targets[@]}" >"$logs/build.log" 2>&1 ||
    fail "build" "$logs/build.log"
bin=$build/bench

# ---- data (once) ---------------------------------------------------------------------------
stamp=$(cat bench/gen.cpp bench/datasets.h bench/datasets.cpp synth/*.h synth/*.cpp |
    sha1sum | cut -c1-40)
if [ ! -f "$data/manifest.txt" ] || [ "$(cat "$data/stamp" 2>/dev/null)" != "$stamp" ]; then
    say "generating the benchmark runs into $data"
    rm -rf "$data"
    mkdir -p "$data"
    "$bin/plraw_bench_gen" "$data" 2>"$logs/generate.log" || fail "generation" "$logs/generate.log"
    echo "$stamp" >"$data/stamp"
else
    say "reusing the benchmark runs in $data"
fi

manifest() { # run function column -> value (columns: 5 scans, 6 points, 7 bytes)
    awk -v r="$1" -v f="$2" -v c="$3" '$1 == r && $2 == f { print $c }' "$data/manifest.txt"
}

# ---- the suite -------------------------------------------------------------------------------
figures=$logs/figures.txt
filter=()
export_cmd=()
plraw_tool=$build/tools/plraw
if [ -x "$plraw_tool" ] && "$plraw_tool" export --help >/dev/null 2>&1; then
    export_cmd=("$plraw_tool" export)
else
    filter=(--benchmark_filter=-floor/big_dt1_zlib_arrays)  # only needed beside the export
fi
say "running the benchmark suite (log: $logs/suite.log)"
"$bin/plraw_bench" --data="$data" --figures="$figures" "${filter[@]}" \
    --benchmark_color=false --benchmark_out="$logs/suite.json" --benchmark_out_format=json \
    >"$logs/suite.log" 2>&1 ||
    fail "plraw_bench" "$logs/suite.log"

figure() { awk -v n="$1" -F': ' '$1 == n { print $2 }' "$figures"; }
add() { echo "$1: $2" >>"$figures"; }
ratio() { awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN {
    if (a == "" || b == "" || a == "n/a" || b == "n/a" || b + 0 == 0) print "n/a";
    else printf "%.*f\n", d, a / b }'; }

# ---- decoding on two cores (the figures a smaller machine can compare with) --------------------
# The decoding benchmarks again, the process bound to the last two processors.
if command -v taskset >/dev/null 2>&1 && [ "$(nproc)" -ge 2 ]; then
    cores="$(($(nproc) - 2)),$(($(nproc) - 1))"
    say "decoding on two cores ($cores)"
    if taskset -c "$cores" "$bin/plraw_bench" --data="$data" --figures="$logs/figures-2cores.txt" \
        --benchmark_filter='^decode' --benchmark_color=false >"$logs/suite-2cores.log" 2>&1; then
        awk -F': ' '$1 ~ /^(calibrated_)?decode_ns_per_point/ && $2 != "n/a" {
            print $1 "_2cores: " $2 }' "$logs/figures-2cores.txt" >>"$figures"
    fi
fi

# ---- peak memory of a mass chromatogram (own process) -----------------------------------------
say "peak memory of a mass chromatogram"
if "$bin/plraw_bench_probe" xic-rss "$data/big.raw" 0 524.3 0.5 >"$logs/rss.log" 2>&1; then
    before=$(awk -F': ' '$1 == "rss_before_kb" { print $2 }' "$logs/rss.log")
    peak=$(awk -F': ' '$1 == "rss_peak_kb" { print $2 }' "$logs/rss.log")
    decoded=$(($(manifest big.raw 0 6) * 8))
    add xic_peak_rss_ratio "$(ratio $(((peak - before) * 1024)) "$decoded")"
    add "detail xic_rss_before_mb" "$(ratio "$before" 1024 0)"
    add "detail xic_rss_peak_mb" "$(ratio "$peak" 1024 0)"
    add "detail xic_decoded_mb" "$(ratio "$decoded" 1048576 0)"
else
    add xic_peak_rss_ratio n/a
fi
if "$bin/plraw_bench_probe" xic-stream-rss "$data/big.raw" 0 524.3 0.5 >"$logs/rss-stream.log" 2>&1
then
    before=$(awk -F': ' '$1 == "rss_before_kb" { print $2 }' "$logs/rss-stream.log")
    peak=$(awk -F': ' '$1 == "rss_peak_kb" { print $2 }' "$logs/rss-stream.log")
    add "detail streaming_xic_peak_rss_ratio" \
        "$(ratio $(((peak - before) * 1024)) $(($(manifest big.raw 0 6) * 8)) 4)"
fi

# ---- the window sums of the mass chromatograms alone (own process, medians) -------------------
if "$bin/plraw_bench_probe" xic-sums "$data/big.raw" 0 5 >"$logs/xic-sums.log" 2>&1; then
    add "detail xic_sums1_ms" "$(awk -F': ' '$1 == "sum1_ms" { print $2 }' "$logs/xic-sums.log")"
    add "detail xic_sums100_ms" "$(awk -F': ' '$1 == "sum100_ms" { print $2 }' "$logs/xic-sums.log")"
fi

# ---- instructions per point (callgrind) -------------------------------------------------------
if command -v valgrind >/dev/null 2>&1; then
    say "instructions per point (callgrind)"
    instructions() { # function passes
        valgrind --tool=callgrind --callgrind-out-file=/dev/null \
            "$bin/plraw_bench_probe" decode "$data/small.raw" "$1" "$2" >"$logs/callgrind.log" 2>&1 ||
            return 1
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$logs/callgrind.log"
    }
    for pair in "1 0" "9 1"; do
        set -- $pair
        one=$(instructions "$2" 1 || true)
        three=$(instructions "$2" 3 || true)
        points=$(manifest small.raw "$2" 6)
        if [ -n "$one" ] && [ -n "$three" ]; then
            add "instructions_per_point_dt$1" "$(ratio $((three - one)) $((2 * points)) 1)"
        else
            add "instructions_per_point_dt$1" n/a
        fi
    done
else
    add instructions_per_point_dt1 n/a
    add instructions_per_point_dt9 n/a
fi

# ---- export ----------------------------------------------------------------------------------
if [ ${#export_cmd[@]} -gt 0 ]; then
    say "export of the data type 1 function to mzML"
    out=$logs/export.mzML
    t0=$(date +%s%N)
    if "${export_cmd[@]}" "$data/big.raw" --functions 1 -o "$out" --quiet --force \
        >"$logs/export.log" 2>&1; then
        t1=$(date +%s%N)
        add "detail export_s" "$(ratio $((t1 - t0)) 1000000000 2)"
        add export_ratio "$(ratio "$(figure "detail export_s")" "$(figure "detail zlib_arrays_s")")"
    else
        add export_ratio n/a
    fi
    rm -f "$out"
else
    add export_ratio "n/a (no plraw export yet)"
fi

# ---- whole-run export: threads, numpress ----------------------------------------------------
# Every function of the big run to indexed mzML with 1 and with 8 threads (median of three; the
# machine may be shared), and the numpress export's size against the zlib export's.
median_s() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a";
    else if (NR % 2) printf "%.2f\n", v[(NR + 1) / 2] / 1e9;
    else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2e9 }'; }
if [ ${#export_cmd[@]} -gt 0 ]; then
    for threads in 1 8; do
        say "export of the whole big run, $threads thread(s), three times"
        out=$logs/export-all.mzML
        times=()
        for _ in 1 2 3; do
            t0=$(date +%s%N)
            "${export_cmd[@]}" "$data/big.raw" -o "$out" --threads "$threads" --quiet --force \
                >"$logs/export-all.log" 2>&1 || { times=(); break; }
            t1=$(date +%s%N)
            times+=($((t1 - t0)))
        done
        if [ ${#times[@]} -gt 0 ]; then
            add "export_s_$threads" "$(printf '%s\n' "${times[@]}" | median_s)"
        else
            add "export_s_$threads" n/a
        fi
    done
    zlib_bytes=$(stat -c %s "$out" 2>/dev/null || echo "")
    # What the 8-thread export cannot spread over its workers, measured apart (medians of three):
    # the export of the smallest function alone (every source file is hashed all the same, the
    # run opened and planned, the end written), writing the whole output's bytes to a file
    # (what the writer thread must do, 1 MiB writes) and SHA-1 of the output (its checksum).
    if [ -n "$zlib_bytes" ]; then
        say "the export's fixed part, the output's writing and its hashing"
        fixed=() written=() hashed=()
        for _ in 1 2 3; do
            t0=$(date +%s%N)
            "${export_cmd[@]}" "$data/big.raw" --functions 4 -o "$logs/export-fixed.mzML" \
                --threads 8 --quiet --force >"$logs/export-fixed.log" 2>&1 || break
            t1=$(date +%s%N)
            dd if="$out" of="$logs/export-copy.mzML" bs=1M status=none || break
            t2=$(date +%s%N)
            openssl dgst -sha1 "$out" >/dev/null 2>&1 || break
            t3=$(date +%s%N)
            fixed+=($((t1 - t0))) written+=($((t2 - t1))) hashed+=($((t3 - t2)))
            rm -f "$logs/export-copy.mzML"
        done
        rm -f "$logs/export-fixed.mzML" "$logs/export-copy.mzML"
        if [ ${#fixed[@]} -eq 3 ]; then
            add "detail export_fixed_s" "$(printf '%s\n' "${fixed[@]}" | median_s)"
            add "detail export_output_write_s" "$(printf '%s\n' "${written[@]}" | median_s)"
            add "detail export_output_sha1_s" "$(printf '%s\n' "${hashed[@]}" | median_s)"
        fi
    fi
    say "numpress export of the whole big run"
    if "${export_cmd[@]}" "$data/big.raw" -o "$logs/export-numpress.mzML" --numpress \
        --threads 8 --quiet --force >"$logs/export-numpress.log" 2>&1 && [ -n "$zlib_bytes" ]; then
        add numpress_size_ratio "$(ratio "$(stat -c %s "$logs/export-numpress.mzML")" "$zlib_bytes")"
        add "detail export_zlib_mb" "$(ratio "$zlib_bytes" 1048576 0)"
        # What the ratio is made of: the base64 arrays of the spectra (points, m/z and intensity
        # bytes) in either file, and the document's text around all arrays (the same in both
        # but for the arrays' compression terms).
        split_arrays() { LC_ALL=C grep -aoE '<spectrum |</spectrum>|defaultArrayLength="[0-9]+"|encodedLength="[0-9]+"|accession="MS:100051[45]"' "$1" |
            awk -F'"' '$0 == "<spectrum " { s = 1; next } $0 == "</spectrum>" { s = 0; next }
                !s { next } /^defaultArrayLength/ { p += $2; next } /^encodedLength/ { l = $2; next }
                /1000514/ { m += l; next } /1000515/ { i += l }
                END { printf "%d %d %d\n", p, m, i }'; }
        all_arrays() { LC_ALL=C grep -aoE 'encodedLength="[0-9]+"' "$1" | tr -dc '0-9\n' |
            awk '{ s += $1 } END { print s + 0 }'; }
        read -r points zlib_mz zlib_int < <(split_arrays "$out")
        read -r _ np_mz np_int < <(split_arrays "$logs/export-numpress.mzML")
        zlib_arrays=$(all_arrays "$out")
        np_arrays=$(all_arrays "$logs/export-numpress.mzML")
        np_bytes=$(stat -L -c %s "$logs/export-numpress.mzML")
        add "detail numpress_arrays_ratio" "$(ratio "$np_arrays" "$zlib_arrays")"
        add "detail export_text_mb" "$(ratio $((zlib_bytes - zlib_arrays)) 1048576 0)"
        add "detail numpress_text_mb" "$(ratio $((np_bytes - np_arrays)) 1048576 0)"
        add "detail export_arrays_mb" "$(ratio "$zlib_arrays" 1048576 0)"
        add "detail zlib_mz_bytes_per_point" "$(ratio "$zlib_mz" "$points")"
        add "detail zlib_intensity_bytes_per_point" "$(ratio "$zlib_int" "$points")"
        add "detail numpress_mz_bytes_per_point" "$(ratio "$np_mz" "$points")"
        add "detail numpress_intensity_bytes_per_point" "$(ratio "$np_int" "$points")"
    else
        add numpress_size_ratio n/a
    fi
    rm -f "$out" "$logs/export-numpress.mzML"
else
    add export_s_1 n/a
    add export_s_8 n/a
    add numpress_size_ratio n/a
fi

# ---- Python iteration ----------------------------------------------------------------------
# run.scans against the C++ block reader reading the same ranges (64 scans, the iterator's
# default), per scan, over the 1,000,000 scans of 4 points of the load run, where the cost per
# scan is what is left; five alternating pairs of passes, the median difference (the machine may
# be shared).
package=$build/python/package
if [ -d "$package/plraw" ]; then
    say "Python run.scans against the C++ block reader"
    diffs=()
    for _ in 1 2 3 4 5; do
        "$bin/plraw_bench_probe" block-spectra "$data/load.raw" 0 64 >"$logs/block-probe.log" 2>&1 &&
            PYTHONPATH=$package /usr/bin/python3 bench/python_scans.py "$data/load.raw" 0 3 64 \
                >"$logs/python-scans.log" 2>&1 || { diffs=(); break; }
        c=$(awk -F': ' '$1 == "block_spectra_s_per_scan" { print $2 }' "$logs/block-probe.log")
        p=$(awk -F': ' '$1 == "python_scans_s_per_scan" { print $2 }' "$logs/python-scans.log")
        diffs+=("$(awk -v p="$p" -v c="$c" 'BEGIN { printf "%.3f\n", (p - c) * 1e6 }')")
        last_python=$p
        last_cpp=$c
    done
    if [ ${#diffs[@]} -gt 0 ]; then
        add python_scans_overhead_us "$(printf '%s\n' "${diffs[@]}" | sort -n |
            awk '{ v[NR] = $1 } END { printf "%.2f\n", v[(NR + 1) / 2] }')"
        add "detail python_scans_us" "$(awk -v p="$last_python" 'BEGIN { printf "%.2f\n", p * 1e6 }')"
        add "detail cpp_block_scans_us" "$(awk -v c="$last_cpp" 'BEGIN { printf "%.2f\n", c * 1e6 }')"
    else
        add python_scans_overhead_us n/a
    fi
else
    add python_scans_overhead_us "n/a (no Python module)"
fi

# ---- HTML report ---------------------------------------------------------------------------
# `plraw report` of the 1,000,000-scan run: build time (best of three) and page size, with uPlot
# embedded and with the static pictures.
if [ -x "$plraw_tool" ] && "$plraw_tool" report --help >/dev/null 2>&1; then
    say "HTML report of the 1,000,000-scan run"
    out=$logs/report.html
    best=
    for _ in 1 2 3; do
        t0=$(date +%s%N)
        "$plraw_tool" report "$data/load.raw" -o "$out" --quiet --force >"$logs/report.log" 2>&1 ||
            { best=; break; }
        t1=$(date +%s%N)
        [ -z "$best" ] || [ $((t1 - t0)) -lt "$best" ] && best=$((t1 - t0))
    done
    if [ -n "$best" ]; then
        add report_s "$(ratio "$best" 1000000000 2)"
        add report_mb "$(ratio "$(stat -c %s "$out")" 1048576 2)"
        if grep -q 'id="static-notice"' "$out"; then
            add "detail report_uplot" "not installed (static pictures)"
        else
            mkdir -p "$logs/no-uplot"
            PLRAW_UPLOT_DIR=$logs/no-uplot "$plraw_tool" report "$data/load.raw" \
                -o "$logs/report-static.html" --quiet --force >>"$logs/report.log" 2>&1 &&
                add "detail report_static_mb" \
                    "$(ratio "$(stat -c %s "$logs/report-static.html")" 1048576 2)"
            rm -f "$logs/report-static.html"
        fi
    else
        add report_s n/a
        add report_mb n/a
    fi
    rm -f "$out"
else
    add report_s "n/a (no plraw report)"
    add report_mb "n/a (no plraw report)"
fi

# ---- peak memory of the export ----------------------------------------------------------------
# Each in a process of its own (GNU time's maximum resident set size), on runs written here.
if [ ${#export_cmd[@]} -gt 0 ] && [ -x /usr/bin/time ]; then
    say "peak memory of plraw export"
    limits=$logs/export-limits
    rm -rf "$limits"
    mkdir -p "$limits"
    "$bin/plraw_bench_export_gen" "$limits" 2>"$logs/export-gen.log" ||
        fail "export run generation" "$logs/export-gen.log"
    peak() { # name run [options...]: peak resident MB of one export
        local name=$1 run=$2
        shift 2
        if /usr/bin/time -f %M -o "$logs/$name.rss" "${export_cmd[@]}" "$limits/$run" --quiet \
            --force "$@" >"$logs/$name.log" 2>&1; then
            add "detail $name" "$(ratio "$(cat "$logs/$name.rss")" 1024 0)"
        else
            add "detail $name" n/a
        fi
    }
    peak export_shared_block_mzml_mb shared-block.raw -o "$limits/out.mzML"
    peak export_shared_block_mgf_mb shared-block.raw --functions 1 -o "$limits/out.mgf"
    peak export_largest_scans_mb largest-scans.raw -o "$limits/largest.mzML"
    peak export_many_scans_mb many-scans.raw -o "$limits/many.mzML"
    peak export_many_scans_no_chromatograms_mb many-scans.raw --no-chromatograms \
        -o "$limits/many.mzML"
    rm -rf "$limits"
fi

# ---- many runs (plraw.batch, plraw table) -----------------------------------------------------
if [ -d "$build/python/package/plraw" ] && [ -x "$build/plraw_make_study" ] &&
    /usr/bin/python3 -c 'import pandas' >/dev/null 2>&1; then
    say "mass chromatograms of 100 small runs (plraw.batch, plraw table)"
    study=$logs/study
    rm -rf "$study"
    "$build/plraw_make_study" "$study" 100 >"$logs/batch.log" 2>&1 &&
        PYTHONPATH=$build/python/package /usr/bin/python3 bench/batch.py "$study" \
            "${export_cmd[0]:-}" >"$logs/batch-figures.txt" 2>>"$logs/batch.log" &&
        cat "$logs/batch-figures.txt" >>"$figures" ||
        { add batch_xic_runs_per_s_1 n/a; add batch_xic_runs_per_s_all n/a; }
    rm -rf "$study"
else
    add batch_xic_runs_per_s_1 "n/a (no Python module or pandas)"
    add batch_xic_runs_per_s_all "n/a (no Python module or pandas)"
fi

# ---- report ----------------------------------------------------------------------------------
main=(open_ratio spectra_ratio readspectrum_call_us
    decode_ns_per_point_dt0 decode_ns_per_point_dt1 decode_ns_per_point_dt2
    decode_ns_per_point_dt3 decode_ns_per_point_dt4 decode_ns_per_point_dt5
    decode_ns_per_point_dt6 decode_ns_per_point_dt7 decode_ns_per_point_dt8
    decode_ns_per_point_dt9 decode_ns_per_point_dt11 decode_ns_per_point_dt12
    decode_ns_per_point_dt13 calibrated_decode_ns_per_point calibrated_decode_ns_per_point_dt9
    xic100_ratio xic1_decode_ratio xic_peak_rss_ratio tic_us follow_reopen_ms follow_reopen_ratio
    instructions_per_point_dt1
    instructions_per_point_dt9 export_ratio report_s report_mb batch_xic_runs_per_s_1
    batch_xic_runs_per_s_all
    block_spectra_ratio parallel_spectra_speedup_8 python_scans_overhead_us
    export_s_1 export_s_8 export_floor_s numpress_size_ratio)
for name in "${main[@]}"; do
    value=$(figure "$name")
    echo "$name: ${value:-n/a}"
done

elapsed=$(($(date +%s) - started))
bash bench/write_results.sh "$figures" "$data/manifest.txt" "$elapsed" >bench/RESULTS.md
# The peak picker beside PeakPickerHiRes: its own section of RESULTS.md, appended.
if command -v PeakPickerHiRes >/dev/null; then
    bash bench/picking.sh "$figures" >"$logs/picking.log" 2>&1 || say "bench/picking.sh failed; see $logs/picking.log"
else
    say "no PeakPickerHiRes (Debian package topp): peak picking comparison skipped"
fi
say "done in ${elapsed} s; bench/RESULTS.md rewritten"

# The portable decoders beside the AVX2 ones, and the ARM64 build under qemu (bench/ports.sh).
say "portable and ARM64 decoding (bench/ports.sh)"
bash bench/ports.sh >"$logs/ports.log" 2>&1 || say "bench/ports.sh failed; see $logs/ports.log"

# plraw serve under load (bench/serve.py, wrk on loopback): its section follows the others.
if command -v wrk >/dev/null && [ -x "$build/tools/plraw" ]; then
    big=()
    [ -d "$data/big.raw" ] && big=("$data/big.raw")
    if cmake --build --preset bench -j"$jobs" --target demo >>"$logs/build.log" 2>&1 &&
        /usr/bin/python3 bench/serve.py "$build/tools/plraw" "$build/demo/Demo.raw" "${big[@]}" \
            >"$logs/serve.log" 2>&1; then
        say "serve figures added to bench/RESULTS.md"
    else
        say "serve benchmark failed; see $logs/serve.log"
    fi
fi

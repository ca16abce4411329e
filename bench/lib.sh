# What the benchmark scripts that write a section of bench/RESULTS.md share (bench/picking.sh,
# bench/processing.sh, bench/ports.sh). Sourced once the script has set `root` (the checkout);
# bench_start prints through the script's `say`.

# bench_start NAME TARGETS...: the script's folders and programs. Its logs go to
# build/bench/bench-logs/NAME (configure.log and build.log of TARGETS..., built with the bench
# preset and PLRAW_BENCH_JOBS jobs, at most 4 by default), its files to a fresh folder `work`
# there, its figures to `figures` (emptied); `bin` holds the benchmark programs, `plraw` is the
# tool.
bench_start() {
    local name=$1
    shift
    build=$root/build/bench
    logs=$build/bench-logs/$name
    jobs=${PLRAW_BENCH_JOBS:-$(($(nproc) < 4 ? $(nproc) : 4))}
    mkdir -p "$logs"
    say "building (preset bench)"
    cmake --preset bench >"$logs/configure.log" 2>&1
    cmake --build --preset bench -j"$jobs" --target "$@" >"$logs/build.log" 2>&1
    bin=$build/bench
    plraw=$build/tools/plraw
    work=$logs/work
    rm -rf "$work"
    mkdir -p "$work"
    figures=$logs/figures.txt
    : >"$figures"
}

# add NAME VALUE: one "name: value" line of the figures; figure NAME: its value.
add() { echo "$1: $2" >>"$figures"; }
figure() { awk -v n="$1" -F': ' '$1 == n { print $2 }' "$figures"; }

# write_section NAME FILE: FILE, which begins with "<!-- NAME:begin" and ends with
# "<!-- NAME:end -->", takes the place of NAME's section in bench/RESULTS.md, or is appended
# after a blank line when RESULTS.md has none.
write_section() {
    local name=$1 section=$2 results=$root/bench/RESULTS.md
    if grep -q "<!-- $name:begin" "$results"; then
        awk -v file="$section" -v begin="<!-- $name:begin" -v end="<!-- $name:end -->" '
            index($0, begin) { while ((getline line < file) > 0) print line; skip = 1; next }
            index($0, end) { skip = 0; next }
            !skip { print }' "$results" >"$results.new"
        mv "$results.new" "$results"
    else
        { echo; cat "$section"; } >>"$results"
    fi
}

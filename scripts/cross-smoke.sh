#!/usr/bin/env bash
# The plraw tool of a cross build, run under its emulator, against the native build's: info,
# spectrum, chrom, stats, traces, export (mzML with and without MS-Numpress, MGF), report and
# watch (its SVG picture) of the demo run must give the same bytes, mzML's SHA-1 of the source
# files and index offsets included (on Windows, whose absolute paths differ, the same bytes but
# for the location URIs: scripts/mzml_same.py).
#
#   bash scripts/cross-smoke.sh PRESET [NATIVE_BUILD_DIR]     (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:?usage: cross-smoke.sh PRESET [NATIVE_BUILD_DIR]}
native_build=${2:-$here/build/release}
cross_build=$here/build/$preset
case "$preset" in
  linux-arm64) run=(qemu-aarch64) tool=$cross_build/tools/plraw ;;
  linux-s390x) run=(qemu-s390x) tool=$cross_build/tools/plraw ;;
  windows-x64) run=(env LANG=C.UTF-8 WINEDEBUG=-all wine) tool=$cross_build/bin/plraw.exe ;;
  *) echo "unknown cross preset: $preset" >&2; exit 2 ;;
esac
native=$native_build/tools/plraw
# Both read the same run, so that the paths the outputs name are the same.
demo=$native_build/demo/Demo.raw
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of the run in a folder named with letters beyond ASCII (UTF-8 on every system).
utf8demo=$work/Messläufe/Démo-µ.raw
mkdir -p "$work/Messläufe"
cp -r "$demo" "$utf8demo"

# Each command: its name and arguments; its standard output (or -o file) is compared.
commands=(
  "info|info $demo"
  "info-json|info --json $demo"
  "info-utf8|info $utf8demo"
  "spectrum-utf8|spectrum $utf8demo 1 2"
  "spectrum|spectrum $demo 1 3"
  "spectrum-range|spectrum --csv $demo 2 1-4"
  "chrom-tic|chrom --tic $demo 1"
  "chrom-bpi|chrom --bpi --json $demo 1"
  "chrom-mass|chrom --mass 400,500.5 --tolerance 0.5 $demo 1"
  "chrom-mrm|chrom --mrm $demo 3"
  "stats|stats $demo 1"
  "traces|traces $demo"
  "export-mzml|export -q --threads 2 -o OUT.mzML $demo"
  "export-numpress|export -q --numpress -o OUT.mzML $demo"
  "export-64|export -q --64-bit --no-zlib -o OUT.mzML $demo"
  "export-mgf|export -q --format mgf -o OUT.mgf $demo"
  "report|report -q -o OUT.html $demo"
  "watch|watch --idle-exit 1 --svg OUT.svg $demo"
)
failed=0
for entry in "${commands[@]}"; do
  name=${entry%%|*}
  read -r -a args <<<"${entry#*|}"
  for side in native cross; do
    out=$work/$side-$name
    a=("${args[@]/OUT/$out}")
    if [ "$side" = native ]; then
      "$native" "${a[@]}" >"$out.stdout" 2>"$out.stderr" && echo $? >"$out.rc" || echo $? >"$out.rc"
    else
      "${run[@]}" "$tool" "${a[@]}" >"$out.stdout" 2>"$out.stderr" && echo $? >"$out.rc" ||
        echo $? >"$out.rc"
    fi
  done
  n=$work/native-$name c=$work/cross-$name
  same=1
  # Windows writes CRLF only where asked to: every byte must match.
  cmp -s "$n.stdout" "$c.stdout" || same=0
  cmp -s "$n.rc" "$c.rc" || same=0
  for ext in mzML mgf html svg; do
    if [ -e "$n.$ext" ] || [ -e "$c.$ext" ]; then cmp -s "$n.$ext" "$c.$ext" || same=0; fi
  done
  # On Windows the run's absolute path (file:///Z:/... under wine) differs from the native one,
  # and with it the bytes after it: there the documents must be the same but for the location
  # URIs, and each file's index offsets and SHA-1 checksum right for its own bytes.
  if [ $same = 0 ] && [ "$preset" = windows-x64 ] && [ -e "$n.mzML" ] && [ -e "$c.mzML" ] &&
    cmp -s "$n.stdout" "$c.stdout" && cmp -s "$n.rc" "$c.rc" &&
    python3 "$here/scripts/mzml_same.py" "$n.mzML" "$c.mzML"; then
    same=1
  fi
  if [ "$(cat "$n.rc")" != 0 ]; then same=0; fi
  if [ $same = 1 ]; then
    echo "same: $name"
  else
    failed=$((failed + 1))
    echo "DIFFERENT: $name (exit codes $(cat "$n.rc") and $(cat "$c.rc"))"
    for ext in stdout mzML mgf html svg; do
      if [ -e "$n.$ext" ] && [ -e "$c.$ext" ]; then
        diff <(head -c 200000 "$n.$ext") <(head -c 200000 "$c.$ext") | head -n 8 || true
      fi
    done
    head -n 5 "$c.stderr"
  fi
done
echo "$preset smoke: $((${#commands[@]} - failed)) passed, $failed failed"
[ $failed = 0 ]

#!/usr/bin/env bash
# Every test: the unit tests under AddressSanitizer + UndefinedBehaviorSanitizer (debug preset)
# and in the release build, the tests that use threads under ThreadSanitizer, the cross builds
# (ARM64 and s390x Linux, Windows) under their emulators where installed, the fuzz targets.
# This is what CI runs.
#
# --quick: the fast loop while working, the release build and the tests of the quick test preset
# only (the unit tests, labelled quick or threads; nothing labelled slow).
set -euo pipefail
cd "$(dirname "$0")/.."
quick=false
case "${1:-}" in
  --quick) quick=true ;;
  '') ;;
  *) echo "usage: bash scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
bash scripts/deps.sh
# A comma-decimal locale for the test that numbers in the directory's files never follow the
# host's LC_NUMERIC (generated when missing and possible; the test skips without it).
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && [ "$(id -u)" -eq 0 ]; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || true
fi
jobs=${JOBS:-$(nproc)}  # JOBS=4 bash scripts/test.sh on a shared machine
if $quick; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs"
  ctest --preset quick -j "$jobs"
  exit 0
fi
# The sources are formatted with the repository's .clang-format.
if git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror
fi
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
# The tests that use threads (labelled threads), under ThreadSanitizer.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
# The cross presets where their toolchains are installed: the library's tests under qemu-user
# (ARM64, and s390x, big-endian) and wine (Windows), and the tool against the native release
# build's, byte for byte (scripts/cross-smoke.sh).
cross_ready() {
  case "$1" in
    linux-arm64) command -v aarch64-linux-gnu-g++ && command -v qemu-aarch64 &&
                   [ -e /usr/lib/aarch64-linux-gnu/libgtest.a ] && [ -e /lib/aarch64-linux-gnu/libc.so.6 ] ;;
    linux-s390x) command -v s390x-linux-gnu-g++ && command -v qemu-s390x &&
                   [ -e /usr/lib/s390x-linux-gnu/libgtest.a ] && [ -e /lib/s390x-linux-gnu/libc.so.6 ] ;;
    windows-x64) command -v x86_64-w64-mingw32-g++-posix && command -v wine ;;
  esac
} >/dev/null 2>&1
for preset in linux-arm64 linux-s390x windows-x64; do
  if ! cross_ready "$preset"; then
    echo "SKIPPED: the $preset preset (its cross toolchain or target libraries are not installed)"
    continue
  fi
  bash scripts/cross-deps.sh "$preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # A test that fails is run up to twice more: under wine, many test processes started at once
  # now and then fail to start at all (no output, 0 s). A fault of the code fails every try.
  ctest --preset "$preset" -j "$jobs" --repeat until-pass:3
  if [ -e "build/$preset/tools/plraw" ] || [ -e "build/$preset/bin/plraw.exe" ]; then
    bash scripts/cross-smoke.sh "$preset" build/release
  fi
done
# Every fuzz target for a bounded time (about 4 minutes in all).
bash scripts/fuzz.sh 45

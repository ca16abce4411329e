#!/usr/bin/env bash
# The libraries of a cross preset that Debian has no package of for the target, built from
# Debian's own source packages with the preset's compiler into build/cross-deps/PRESET:
#   linux-arm64, linux-s390x: MS-Numpress (libmsnumpress is not multiarch: its :arm64 and
#                             :s390x packages conflict with the host's);
#   windows-x64:              MS-Numpress, libdeflate and GoogleTest (Debian ships no MinGW
#                             builds of them).
# Everything else comes from Debian's packages (multiarch for the Linux targets; the header-only
# CLI11 and nlohmann-json as they are).
#
#   bash scripts/cross-deps.sh PRESET
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:?usage: cross-deps.sh linux-arm64|linux-s390x|windows-x64}
case "$preset" in
  linux-arm64) cxx=aarch64-linux-gnu-g++; cc=aarch64-linux-gnu-gcc; ar=aarch64-linux-gnu-ar ;;
  linux-s390x) cxx=s390x-linux-gnu-g++; cc=s390x-linux-gnu-gcc; ar=s390x-linux-gnu-ar ;;
  windows-x64)
    cxx=x86_64-w64-mingw32-g++-posix; cc=x86_64-w64-mingw32-gcc-posix; ar=x86_64-w64-mingw32-ar ;;
  *) echo "unknown cross preset: $preset" >&2; exit 2 ;;
esac
prefix="$here/build/cross-deps/$preset"
stamp="$prefix/.complete-2"
[ -f "$stamp" ] && exit 0
src="$here/build/cross-deps/src"
mkdir -p "$src" "$prefix/include" "$prefix/lib"

# Debian's source packages, from Debian's own mirror (deb-src lines added when missing).
fetch_source() {  # PACKAGE DIRECTORY-GLOB
  local pkg=$1 glob=$2
  if ! compgen -G "$src/$glob" >/dev/null; then
    if ! apt-cache showsrc "$pkg" >/dev/null 2>&1 || [ -z "$(apt-cache showsrc "$pkg" 2>/dev/null)" ]; then
      [ "$(id -u)" -eq 0 ] || { echo "deb-src lines are needed: run as root once" >&2; exit 1; }
      cat >/etc/apt/sources.list.d/debian-src.sources <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
      apt-get update -qq
    fi
    (cd "$src" && apt-get source -qq "$pkg" >/dev/null 2>&1)
  fi
  compgen -G "$src/$glob" | head -n 1
}

# MS-Numpress: one source file, as Debian's package builds it.
numpress=$(fetch_source libmsnumpress-dev 'libmsnumpress-*/')
mkdir -p "$prefix/include/libmsnumpress" "$prefix/build-numpress"
cp "$numpress/src/main/cpp/MSNumpress.hpp" "$prefix/include/libmsnumpress/"
"$cxx" -O2 -std=c++17 -c "$numpress/src/main/cpp/MSNumpress.cpp" -o "$prefix/build-numpress/MSNumpress.o"
rm -f "$prefix/lib/libmsnumpress.a"
"$ar" rcs "$prefix/lib/libmsnumpress.a" "$prefix/build-numpress/MSNumpress.o"

if [ "$preset" = windows-x64 ]; then
  # libdeflate, static (its own Makefile knows MinGW), with a pkg-config file.
  deflate=$(fetch_source libdeflate 'libdeflate-*/')
  make -s -C "$deflate" clean >/dev/null 2>&1 || true
  make -s -C "$deflate" CC="$cc" AR="$ar" -j 4 libdeflatestatic.lib >/dev/null
  cp "$deflate/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  cp "$deflate/libdeflate.h" "$prefix/include/"
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/libdeflate.pc" <<EOF
prefix=$prefix
Name: libdeflate
Description: Fast implementation of DEFLATE, zlib, and gzip
Version: $(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[^"]*"\(.*\)"/\1/p' "$deflate/libdeflate.h")
Libs: -L\${prefix}/lib -ldeflate
Cflags: -I\${prefix}/include
EOF
  make -s -C "$deflate" clean >/dev/null 2>&1 || true
  # The header-only CLI11 and nlohmann-json with their CMake files, in a prefix of their own: found
  # through /usr, their include directory would put the host's C library headers first.
  mkdir -p "$prefix/share/cmake"
  cp -r /usr/include/CLI /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  # GoogleTest from the sources libgtest-dev installs (/usr/src/googletest).
  cmake -S /usr/src/googletest -B "$prefix/build-gtest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-windows-x64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$prefix/build-gtest" -j 4 >/dev/null
  cmake --install "$prefix/build-gtest" >/dev/null
fi
touch "$stamp"

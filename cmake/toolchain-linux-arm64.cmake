# Cross build for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu). The target's
# libraries come from Debian's multiarch packages (/usr/lib/aarch64-linux-gnu); binaries run under
# qemu-aarch64 (qemu-user), which CTest and the test discovery go through.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The run-time libraries are the multiarch ones (the target's libc6 and libstdc++6 under /lib/aarch64-linux-gnu),
# found from the host's root: qemu's -L with the cross compiler's own copies would mix two C
# libraries of different builds.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# Only the target's own pkg-config files (and the architecture-free ones) are seen.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# What scripts/cross-deps.sh built from Debian's sources for this target (MS-Numpress).
get_filename_component(PLRAW_CROSS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/cross-deps/linux-arm64" ABSOLUTE)
list(APPEND CMAKE_PREFIX_PATH ${PLRAW_CROSS_DEPS})
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")  # GCC 10 notes about a parameter-passing change only GCC 9 callers would see

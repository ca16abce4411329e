# Cross build for s390x Linux with Debian's cross compiler (g++-s390x-linux-gnu). The target's
# libraries come from Debian's multiarch packages (/usr/lib/s390x-linux-gnu); binaries run under
# qemu-s390x (qemu-user), which CTest and the test discovery go through.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
# The run-time libraries are the multiarch ones (the target's libc6 and libstdc++6 under /lib/s390x-linux-gnu),
# found from the host's root: qemu's -L with the cross compiler's own copies would mix two C
# libraries of different builds.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x)
# Only the target's own pkg-config files (and the architecture-free ones) are seen.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/s390x-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# What scripts/cross-deps.sh built from Debian's sources for this target (MS-Numpress).
get_filename_component(PLRAW_CROSS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/cross-deps/linux-s390x" ABSOLUTE)
list(APPEND CMAKE_PREFIX_PATH ${PLRAW_CROSS_DEPS})

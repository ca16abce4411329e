# What the Linux cross toolchains (toolchain-linux-*.cmake) share: Debian's cross compiler for
# the target, the target's libraries from Debian's multiarch packages, and binaries run under
# qemu-user, which CTest and the test discovery go through. The toolchain file sets first
#   PLRAW_CROSS_PROCESSOR  the target's processor as GNU names it (aarch64, s390x): the compiler
#                          is PROCESSOR-linux-gnu-g++, the emulator qemu-PROCESSOR;
#   PLRAW_CROSS_PRESET     its preset (linux-arm64, linux-s390x), which names the folder of what
#                          scripts/cross-deps.sh built for it.
set(PLRAW_CROSS_TRIPLE ${PLRAW_CROSS_PROCESSOR}-linux-gnu)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${PLRAW_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${PLRAW_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PLRAW_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${PLRAW_CROSS_TRIPLE})
# The run-time libraries are the multiarch ones (the target's libc6 and libstdc++6 under
# /lib/PROCESSOR-linux-gnu), found from the host's root: qemu's -L with the cross compiler's own
# copies would mix two C libraries of different builds.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${PLRAW_CROSS_PROCESSOR})
# Only the target's own pkg-config files (and the architecture-free ones) are seen.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PLRAW_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# What scripts/cross-deps.sh built from Debian's sources for this target (MS-Numpress).
get_filename_component(PLRAW_CROSS_DEPS
                       "${CMAKE_CURRENT_LIST_DIR}/../build/cross-deps/${PLRAW_CROSS_PRESET}" ABSOLUTE)
list(APPEND CMAKE_PREFIX_PATH ${PLRAW_CROSS_DEPS})

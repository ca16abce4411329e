# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler (g++-mingw-w64-x86-64, its
# POSIX-threads flavour, which std::thread needs). Binaries run under wine, which CTest and the
# test discovery go through. Libraries Debian has no MinGW build of are built from their Debian
# sources into build/cross-deps/windows-x64 by scripts/cross-deps.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The compiler's own run-time (libgcc, libstdc++) is linked in; the threads library
# (libwinpthread-1.dll) is copied beside the programs and installed with them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# Debian's MinGW root, and the libraries scripts/cross-deps.sh built from Debian's sources.
get_filename_component(PLRAW_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/cross-deps/windows-x64" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${PLRAW_WINDOWS_DEPS})
set(ENV{PKG_CONFIG_LIBDIR} ${PLRAW_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

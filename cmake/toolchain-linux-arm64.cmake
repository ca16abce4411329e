# Cross build for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu); binaries
# run under qemu-aarch64. What the Linux cross builds share is in linux-cross.cmake.
set(PLRAW_CROSS_PROCESSOR aarch64)
set(PLRAW_CROSS_PRESET linux-arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")  # GCC 10 notes about a parameter-passing change only GCC 9 callers would see

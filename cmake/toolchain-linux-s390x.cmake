# Cross build for s390x Linux (big-endian) with Debian's cross compiler (g++-s390x-linux-gnu);
# binaries run under qemu-s390x. What the Linux cross builds share is in linux-cross.cmake.
set(PLRAW_CROSS_PROCESSOR s390x)
set(PLRAW_CROSS_PRESET linux-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

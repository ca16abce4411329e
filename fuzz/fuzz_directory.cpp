// Whole-directory target: the input is split into the files of a raw directory (framing in
// fuzz_common.h), which is then opened and read through every public operation.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static plraw_fuzz::ScratchDir dir;
    dir.reset();
    plraw_fuzz::writeFramedDirectory(dir, data, size);
    plraw_fuzz::exerciseDirectory(dir.path());
    return 0;
}

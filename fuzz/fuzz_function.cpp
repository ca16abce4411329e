// One function's descriptor, index and data: the first byte picks the data type (and function
// type), the next two the index length; then the index bytes, then the data file. The header and
// a three-channel segment table are fixed, so that every decoder is reached quickly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_common.h"
#include "synth/synth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static plraw_fuzz::ScratchDir dir;
    if (size < 3) return 0;
    dir.reset();
    plraw_synth::Function f;
    f.dataType = data[0] % 14;
    f.functionType = (data[0] & 0x80) ? 9 : 0;  // MRM for daughter masses, else MS
    f.lowMass = 50.0f;
    f.highMass = 2000.0f;
    if (data[0] & 0x40) f.segments = {{300.0f, 150.0f}, {100.0f, 80.0f}, {200.0f, 120.0f}};
    const plraw_synth::Bytes descriptor = plraw_synth::encodeDescriptor(f, false);
    dir.write("_functns.inf", descriptor.data(), descriptor.size());
    dir.write("_header.txt", std::string("$$ Cal Function 1: 0.1,1.0001,1e-7,T0\n"));
    size_t indexLength = static_cast<size_t>(data[1]) | (static_cast<size_t>(data[2]) << 8);
    size_t pos = 3;
    if (indexLength > size - pos) indexLength = size - pos;
    dir.write("_func001.idx", data + pos, indexLength);
    pos += indexLength;
    dir.write("_func001.dat", data + pos, size - pos);
    plraw_fuzz::exerciseDirectory(dir.path());
    plraw_fuzz::exercisePicker(data + 3, size - 3);
    return 0;
}

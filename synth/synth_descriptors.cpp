// "_functns.inf" records: 416 bytes per function, ordinary or MALDI layout.
#include <cmath>
#include <cstring>

#include "synth/format.h"
#include "synth/synth.h"

namespace plraw_synth {

Bytes encodeDescriptor(const Function& f, bool maldi) {
    Bytes out;
    out.reserve(format::kDescriptorBytes);
    const uint16_t packed = static_cast<uint16_t>(
        (f.functionType & 0x1F) | ((f.ionMode & 0x1F) << 5) | ((f.dataType & 0x0F) << 10));
    putU16(out, packed);
    for (int i = 0; i < 4; ++i) putF32(out, 0.0f);  // commonFloats
    putU32(out, 0);                                 // commonInteger
    out.push_back(0);                               // commonByte
    out.push_back(static_cast<unsigned char>(maldi ? 0 : f.segments.size() & 0xFF));
    if (maldi) {
        // 18 values: u16 x5, f32 x3, u16, f32 x5, u16, f32 high, f32 low, f32.
        for (int i = 0; i < 5; ++i) putU16(out, 0);
        for (int i = 0; i < 3; ++i) putF32(out, 0.0f);
        putU16(out, 0);
        for (int i = 0; i < 5; ++i) putF32(out, 0.0f);
        putU16(out, 0);
        putF32(out, f.highMass);
        putF32(out, f.lowMass);
        putF32(out, 0.0f);
    } else {
        putF32(out, 0.0f);       // leadingFloat
        putF32(out, f.lowMass);  // startMass
        for (unsigned k = 0; k < format::kSegmentEntries; ++k)
            putF32(out, f.highMass);  // massTable
        for (unsigned k = 0; k < format::kSegmentEntries; ++k)
            putF32(out, k < f.segments.size() ? f.segments[k].first : 0.0f);
        for (unsigned k = 0; k < format::kSegmentEntries; ++k)
            putF32(out, k < f.segments.size() ? f.segments[k].second : 0.0f);
    }
    out.resize(format::kDescriptorBytes, 0);
    return out;
}

}  // namespace plraw_synth

// Little-endian field readers over file bytes. File bytes are never cast to wider types, so
// alignment and host byte order do not matter.
#ifndef PLRAW_BYTES_H
#define PLRAW_BYTES_H

#include <cstdint>
#include <cstring>

namespace vessandor_plraw_version_1 {

inline uint16_t readU16LE(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline int16_t readS16LE(const unsigned char* p) {
    return static_cast<int16_t>(readU16LE(p));
}
inline uint32_t readU24LE(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16);
}
inline uint32_t readU32LE(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t readS32LE(const unsigned char* p) {
    return static_cast<int32_t>(readU32LE(p));
}
inline float readF32LE(const unsigned char* p) {
    const uint32_t bits = readU32LE(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline double readF64LE(const unsigned char* p) {
    const uint64_t bits =
        static_cast<uint64_t>(readU32LE(p)) | (static_cast<uint64_t>(readU32LE(p + 4)) << 32);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// 2^e as a float (-126 <= e <= 127) or a double (-1022 <= e <= 1023), built from its bits.
// Multiplying by it is exact wherever the product is a normal number, as std::ldexp is, and
// compiles to integer operations a loop can vectorise.
inline float powerOfTwoFloat(int e) {
    const uint32_t bits = static_cast<uint32_t>(e + 127) << 23;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline double powerOfTwoDouble(int e) {
    const uint64_t bits = static_cast<uint64_t>(e + 1023) << 52;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace vessandor_plraw_version_1

#endif

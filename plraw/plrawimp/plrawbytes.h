// Little-endian field readers over file bytes. File bytes are never cast to wider types, so
// alignment and host byte order do not matter. On a little-endian host a field is copied as it
// lies (one load, which the vectoriser can take); elsewhere it is assembled byte by byte.
#ifndef PLRAW_BYTES_H
#define PLRAW_BYTES_H

#include <cstdint>
#include <cstring>

namespace vessandor_plraw_version_1 {

#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define PLRAW_LITTLE_ENDIAN_HOST 1
#endif

// The bits of `from` as a T of the same size (float from its bits, an integer from bytes).
template <class T, class From>
inline T bitsAs(const From& from) {
    static_assert(sizeof(T) == sizeof(From), "same size");
    T to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

#ifdef PLRAW_LITTLE_ENDIAN_HOST
// A little-endian field read with one load where the host's own order is little-endian.
template <class T>
inline T loadHostOrder(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
#endif

inline uint16_t readU16LE(const unsigned char* p) {
#ifdef PLRAW_LITTLE_ENDIAN_HOST
    return loadHostOrder<uint16_t>(p);
#else
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
#endif
}
inline int16_t readS16LE(const unsigned char* p) {
    return static_cast<int16_t>(readU16LE(p));
}
inline uint32_t readU24LE(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16);
}
inline uint32_t readU32LE(const unsigned char* p) {
#ifdef PLRAW_LITTLE_ENDIAN_HOST
    return loadHostOrder<uint32_t>(p);
#else
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
#endif
}
inline uint64_t readU64LE(const unsigned char* p) {
#ifdef PLRAW_LITTLE_ENDIAN_HOST
    return loadHostOrder<uint64_t>(p);
#else
    return static_cast<uint64_t>(readU32LE(p)) | (static_cast<uint64_t>(readU32LE(p + 4)) << 32);
#endif
}
inline int32_t readS32LE(const unsigned char* p) {
    return static_cast<int32_t>(readU32LE(p));
}
inline float readF32LE(const unsigned char* p) {
    return bitsAs<float>(readU32LE(p));
}
inline double readF64LE(const unsigned char* p) {
    return bitsAs<double>(readU64LE(p));
}

// 2^e as a float (-126 <= e <= 127) or a double (-1022 <= e <= 1023), built from its bits.
// Multiplying by it is exact wherever the product is a normal number, as std::ldexp is, and
// compiles to integer operations a loop can vectorise.
inline float powerOfTwoFloat(int e) {
    return bitsAs<float>(static_cast<uint32_t>(e + 127) << 23);
}
inline double powerOfTwoDouble(int e) {
    return bitsAs<double>(static_cast<uint64_t>(e + 1023) << 52);
}

}  // namespace vessandor_plraw_version_1

#endif

// The packed record layouts of the scan data, one per data type, and the one table that maps a
// data type to its layout (withLayout). The scan decoder, the index's record sizes and its base
// peak decoding all go through it, so a new data type is one layout and one line of the table.
#ifndef PLRAW_LAYOUTS_H
#define PLRAW_LAYOUTS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "plraw/plrawimp/plrawbytes.h"

namespace vessandor_plraw_version_1 {
namespace layouts {

// The low 22 bits of x as a two's-complement number (bit 21 is the sign).
inline int32_t signExtend22(uint32_t x) {
    const int32_t v = static_cast<int32_t>(x & 0x3FFFFFu);
    return (v & 0x200000) != 0 ? v - 0x400000 : v;
}

// mantissa * 4^exponent for the small unsigned forms (at most 13 mantissa bits and exponent 7,
// so the product fits 27 bits and converts to float exactly).
inline float times4PowSmall(uint32_t mantissa, uint32_t exponent) {
    // The same float as converting mantissa << 2 * exponent: 13 significant bits at most, exact.
    return static_cast<float>(static_cast<int32_t>(mantissa)) *
           powerOfTwoFloat(static_cast<int>(2 * exponent));
}

// signed * 4^exponent for the 4-bit exponent forms (up to 2^30): exact as a float.
inline float signedTimes4Pow(int32_t mantissa, uint32_t exponent) {
    return static_cast<float>(mantissa) * powerOfTwoFloat(static_cast<int>(2 * exponent));
}

// signed22(w) * 2^(((w >> 22) & 0x3F) - 21): the intensity word of data types 11, 12 and 13.
// The factor lies between 2^-21 and 2^42, so the product is exact.
inline float intensity22(uint32_t w) {
    return static_cast<float>(signExtend22(w)) *
           powerOfTwoFloat(static_cast<int>((w >> 22) & 0x3F) - 21);
}

enum class MassSource { Stored, Channel, Linear };

// Where a record's decoder writes: point k of the record to masses[at + k] and
// intensities[at + k], the extras of the one-point layouts to index `at`.
struct Sink {
    float* masses;
    float* intensities;
    uint8_t* pointFlags;
    float* accurateMassValues1;
    float* accurateMassValues2;
    uint8_t* accurateMassFlags;
};

// Layouts whose records are read as 16- or 32-bit words (`Word`, little-endian in the file) decode
// from an array of such words (`decodeWords`): a loop over records then loads each record's words
// as one group, which the vectoriser takes. `decode` of the record bytes goes through the same
// function.
template <class Word>
inline void loadWords(const unsigned char* bytes, Word* words, std::size_t count) {
#ifdef PLRAW_LITTLE_ENDIAN_HOST
    if (count != 0) std::memcpy(words, bytes, count * sizeof(Word));
#else
    for (std::size_t k = 0; k < count; ++k)
        words[k] = sizeof(Word) == 2 ? static_cast<Word>(readU16LE(bytes + 2 * k))
                                     : static_cast<Word>(readU32LE(bytes + 4 * k));
#endif
}

template <class L>
inline void decodeAsWords(const unsigned char* r, const Sink& out, uint32_t at) {
    static_assert(L::kWords * sizeof(typename L::Word) == L::kBytes, "a record is whole words");
    typename L::Word words[L::kWords];
    loadWords(r, words, L::kWords);
    L::decodeWords(words, 0, out, at);
}

// Layouts of ten-byte records (a stride the vectoriser does not take) decode in two steps: the
// record's packed fields into two 32-bit values per point (`fields`), then each point's floats
// from those (`convert`), so that a loop over records makes the fields of many records first and
// the floats in a second loop that vectorises. `decode` of one record takes the same two steps.
template <class L>
inline void decodeAsFields(const unsigned char* r, const Sink& out, uint32_t at) {
    uint32_t first[L::kPoints], second[L::kPoints];
    L::fields(r, first, second);
    for (uint32_t k = 0; k < L::kPoints; ++k) L::convert(first, second, k, out, at + k);
}

// ---- base peak fields of the index ----------------------------------------------------------
// The 6-byte base peak field of an index record is packed like a record of the function's data
// type, or like its intensity word: each layout names the form (BasePeak), so that the field is
// decoded with the record decoders themselves.

// The record's first point, its mass multiplied by Scale (exact: a power of two in range).
template <class Record, int Scale = 1>
struct BasePeakAsRecord {
    static constexpr bool kMass = true;
    static void decode(const unsigned char* field, float& intensity, float& mass);
};
// Only the intensity word of data types 1 to 7: u16 at 0 as in Layout16. The entry's mass stays.
struct BasePeakWord {
    static constexpr bool kMass = false;
    static void decode(const unsigned char* field, float& intensity, float& mass);
};
// The intensity word, then the mass as a u24 at 2 in 1/1024 units (data type 1).
struct BasePeakWordAndMass {
    static constexpr bool kMass = true;
    static void decode(const unsigned char* field, float& intensity, float& mass);
};

// ---- record layouts ---------------------------------------------------------------------------
// Each layout names its record size, its points per record, where the masses come from, whether
// the plausibility test applies and which extras it carries, its base peak field's form, and
// decodes one record. This table is the one place that knows a data type's packing: the record
// sizes of the index and its base peak decoding follow from it.

// Data type 0, 4 bytes, one point. w = u32:
//   bits 0-2 intensity exponent e, bits 3-10 intensity mantissa, bits 11-31 mass * 128.
//   intensity = 4^e * mantissa, mass = (w >> 11) / 128.
// Bytes 21 03 D0 07 (w = 0x07D00321): mass 500.0, intensity 4^1 * 100 = 400.
struct Layout0 {
    static constexpr uint32_t kBytes = 4, kPoints = 1;
    static constexpr MassSource kMass = MassSource::Stored;
    static constexpr bool kPlausibility = true, kFlags = false, kAccurate = false;
    using BasePeak = BasePeakAsRecord<Layout0>;
    static void decode(const unsigned char* r, const Sink& out, uint32_t at) {
        const uint32_t w = readU32LE(r);
        out.masses[at] = static_cast<float>(w >> 11) / 128.0f;
        out.intensities[at] = times4PowSmall((w >> 3) & 0xFF, w & 7);
    }
};

// Data type 1, 10 bytes, two points. a0 u16 at 0, a1 u16 at 2, m0 u24 at 4, m1 u24 at 7:
//   intensity k = 4^(ak & 7) * ((ak >> 3) & 0x1FFF), mass k = mk / 1024.
// Bytes 92 01 00 00 00 D0 07 00 00 00: point 0 intensity 4^2 * 50 = 800, mass 500.0; point 1
// intensity 0, mass 0.0.
struct Layout1 {
    static constexpr uint32_t kBytes = 10, kPoints = 2;
    static constexpr MassSource kMass = MassSource::Stored;
    static constexpr bool kPlausibility = true, kFlags = false, kAccurate = false;
    using BasePeak = BasePeakWordAndMass;
    static constexpr bool kFields = true;
    // The intensity words a0, a1 and the masses m0, m1 of the two points.
    static void fields(const unsigned char* r, uint32_t* words, uint32_t* masses) {
        // Bytes 0-7 as one word and bytes 8-9: the record's ten bytes exactly, in two loads.
        const uint64_t w = readU64LE(r);
        words[0] = static_cast<uint32_t>(w & 0xFFFF);
        words[1] = static_cast<uint32_t>((w >> 16) & 0xFFFF);
        masses[0] = static_cast<uint32_t>((w >> 32) & 0xFFFFFF);
        masses[1] = static_cast<uint32_t>(w >> 56) | (static_cast<uint32_t>(readU16LE(r + 8)) << 8);
    }
    static void convert(const uint32_t* words, const uint32_t* masses, std::size_t k,
                        const Sink& out, std::size_t at) {
        out.intensities[at] = times4PowSmall((words[k] >> 3) & 0x1FFF, words[k] & 7);
        out.masses[at] = static_cast<float>(masses[k]) / 1024.0f;
    }
    static void decode(const unsigned char* r, const Sink& out, uint32_t at) {
        decodeAsFields<Layout1>(r, out, at);
    }
};

// Data types 2 (channels) and 3 (linear mass scale), 2 bytes, one point. v = u16:
//   intensity = 4^(v & 7) * ((v >> 3) & 0x1FFF); no stored mass.
// Bytes 53 01 (v = 0x0153): intensity 4^3 * 42 = 2688.
template <MassSource Source>
struct Layout16 {
    static constexpr uint32_t kBytes = 2, kPoints = 1;
    static constexpr MassSource kMass = Source;
    static constexpr bool kPlausibility = false, kFlags = false, kAccurate = false;
    using BasePeak = BasePeakWord;
    static void decode(const unsigned char* r, const Sink& out, uint32_t at) {
        const uint32_t v = readU16LE(r);
        out.intensities[at] = times4PowSmall((v >> 3) & 0x1FFF, v & 7);
    }
};

// Data types 4 and 6 (four points) and 5 and 7 (points 0 and 1 only), 10 bytes. s0..s3 s16 at
// 0, 2, 4, 6; e u16 at 8: intensity k = sk * 4^((e >> 4k) & 0xF); linear mass scale.
// s = 1, 2, 3, 4 with e = 0x4321: intensities 4, 32, 192, 1024.
template <uint32_t Points>
struct LayoutShared4 {
    static constexpr uint32_t kBytes = 10, kPoints = Points;
    static constexpr MassSource kMass = MassSource::Linear;
    static constexpr bool kPlausibility = false, kFlags = false, kAccurate = false;
    using BasePeak = BasePeakWord;
    static constexpr bool kFields = true;
    // The signed mantissa (as its 32-bit pattern) and the exponent of each point.
    static void fields(const unsigned char* r, uint32_t* mantissas, uint32_t* exponents) {
        const uint32_t e = readU16LE(r + 8);
        for (uint32_t k = 0; k < Points; ++k) {
            mantissas[k] = static_cast<uint32_t>(static_cast<int32_t>(readS16LE(r + 2 * k)));
            exponents[k] = (e >> (4 * k)) & 0xF;
        }
    }
    static void convert(const uint32_t* mantissas, const uint32_t* exponents, std::size_t k,
                        const Sink& out, std::size_t at) {
        out.intensities[at] = signedTimes4Pow(static_cast<int32_t>(mantissas[k]), exponents[k]);
    }
    static void decode(const unsigned char* r, const Sink& out, uint32_t at) {
        decodeAsFields<LayoutShared4>(r, out, at);
    }
};

// Data type 8, 6 bytes, one point. s s16 at 0, w u32 at 2:
//   bits 0-3 intensity exponent, bits 4-31 mass * 128.
//   intensity = 4^(w & 0xF) * s, mass = (w >> 4) / 128.
// Bytes 0A 00 02 FA 00 00 (s = 10, w = 0x0000FA02): intensity 160, mass 4000 / 128 = 31.25.
struct Layout8 {
    static constexpr uint32_t kBytes = 6, kPoints = 1;
    static constexpr MassSource kMass = MassSource::Stored;
    static constexpr bool kPlausibility = true, kFlags = false, kAccurate = false;
    using BasePeak = BasePeakAsRecord<Layout8>;
    using Word = uint16_t;
    static constexpr std::size_t kWords = 3;
    static void decodeWords(const Word* words, std::size_t record, const Sink& out,
                            std::size_t at) {
        // The words are indexed here, not read through a helper returning both fields: GCC 12
        // vectorises the loop over records only in this form (the helper's pair left it scalar).
        const int32_t s = static_cast<int16_t>(words[kWords * record]);
        const uint32_t w =
            words[kWords * record + 1] | (static_cast<uint32_t>(words[kWords * record + 2]) << 16);
        out.intensities[at] = signedTimes4Pow(s, w & 0xF);
        // (w >> 4) / 128 rounded once to a float: the 28-bit integer rounds to a float, and the
        // division by a power of two is then exact (the float of the exact quotient).
        out.masses[at] = static_cast<float>(static_cast<int32_t>(w >> 4)) / 128.0f;
    }
    static void decode(const unsigned char* r, const Sink& out, uint32_t at) {
        decodeAsWords<Layout8>(r, out, at);
    }
};

// Data type 9, 6 bytes, one point. s s16 at 0, w u32 at 2:
//   bits 0-3 intensity exponent, bits 4-8 mass exponent x, bits 9-31 mass mantissa.
//   intensity = 4^(w & 0xF) * s, mass = (w >> 9) * 2^x / 2^23.
// Bytes E8 03 92 00 00 96 (s = 1000, w = 0x96000092): intensity 16000, mass 300.0.
struct Layout9 {
    static constexpr uint32_t kBytes = 6, kPoints = 1;
    static constexpr MassSource kMass = MassSource::Stored;
    static constexpr bool kPlausibility = true, kFlags = false, kAccurate = false;
    using BasePeak = BasePeakAsRecord<Layout9, 256>;
    using Word = uint16_t;
    static constexpr std::size_t kWords = 3;
    static void decodeWords(const Word* words, std::size_t record, const Sink& out,
                            std::size_t at) {
        const int32_t s = static_cast<int16_t>(words[kWords * record]);
        const uint32_t w =
            words[kWords * record + 1] | (static_cast<uint32_t>(words[kWords * record + 2]) << 16);
        const int exponent = static_cast<int>((w >> 4) & 0x1F);
        out.intensities[at] = signedTimes4Pow(s, w & 0xF);
        out.masses[at] = static_cast<float>(w >> 9) * powerOfTwoFloat(exponent - 23);
    }
    static void decode(const unsigned char* r, const Sink& out, uint32_t at) {
        decodeAsWords<Layout9>(r, out, at);
    }
};

// Data type 11, 4 bytes, one point (channels). w = u32:
//   bits 0-21 signed intensity mantissa, bits 22-27 intensity exponent x, bits 28-31 a flag
//   nibble that is not kept. intensity = signed22(w) * 2^(x - 21).
// w = 0x05800003: intensity 3 * 2^(22 - 21) = 6.
struct Layout11 {
    static constexpr uint32_t kBytes = 4, kPoints = 1;
    static constexpr MassSource kMass = MassSource::Channel;
    static constexpr bool kPlausibility = false, kFlags = false, kAccurate = false;
    using BasePeak = BasePeakAsRecord<Layout9>;
    static void decode(const unsigned char* r, const Sink& out, uint32_t at) {
        out.intensities[at] = intensity22(readU32LE(r));
    }
};

// Data type 12, 8 bytes, one point. w0 u32 at 0, w1 u32 at 4:
//   w0 bits 0-21 signed intensity mantissa, 22-27 intensity exponent, 28-31 point flag;
//   w1 bits 0-26 mass mantissa, 27-31 mass exponent y: mass = mantissa * 2^(y - 27).
// w0 = 0x10400001, w1 = 0x08000001: intensity 2^-20, point flag 1, mass 2^-26.
struct Layout12 {
    static constexpr uint32_t kBytes = 8, kPoints = 1;
    static constexpr MassSource kMass = MassSource::Stored;
    static constexpr bool kPlausibility = true, kFlags = true, kAccurate = false;
    using BasePeak = BasePeakAsRecord<Layout9>;
    using Word = uint32_t;
    static constexpr std::size_t kWords = 2;
    static void decodeWords(const Word* words, std::size_t record, const Sink& out,
                            std::size_t at) {
        decodeFields(words[kWords * record], words[kWords * record + 1], out, at);
    }
    // The two words of data types 12 and 13.
    static void decodeFields(uint32_t w0, uint32_t w1, const Sink& out, std::size_t at) {
        out.intensities[at] = intensity22(w0);
        out.pointFlags[at] = static_cast<uint8_t>(w0 >> 28);
        // mantissa * 2^(y - 27) rounded once to a float: the 27-bit mantissa rounds to a float,
        // and the scaling by a power of two (2^-27 to 2^4, results far inside the normal range)
        // is then exact.
        out.masses[at] = static_cast<float>(static_cast<int32_t>(w1 & 0x7FFFFFFu)) *
                         powerOfTwoFloat(static_cast<int>(w1 >> 27) - 27);
    }
    static void decode(const unsigned char* r, const Sink& out, uint32_t at) {
        decodeAsWords<Layout12>(r, out, at);
    }
};

// Data type 13, 12 bytes, one point: w0 and w1 as data type 12, then w2 u32 at 8:
//   bits 0-7 value 1 mantissa, 8-12 value 1 exponent a: value 1 = mantissa * 2^(a - 8) * 10^-6,
//   the product before 10^-6 rounded to a float and multiplied by the float value of 10^-6;
//   bits 13-19 value 2 mantissa, 20-25 value 2 exponent b: value 2 = mantissa * 2^(b - 7);
//   bits 26-29 accurate-mass flag; bits 30-31 unused.
// w2 = 0x1C71690A: value 1 = 10 * 2^(9 - 8) * 10^-6 = 2e-5, value 2 = 11 * 2^(7 - 7) = 11,
// flag 7.
struct Layout13 {
    static constexpr uint32_t kBytes = 12, kPoints = 1;
    static constexpr MassSource kMass = MassSource::Stored;
    static constexpr bool kPlausibility = true, kFlags = true, kAccurate = true;
    using BasePeak = BasePeakAsRecord<Layout9>;
    using Word = uint32_t;
    static constexpr std::size_t kWords = 3;
    // A loop over records makes the two parts in two loops (one over all six arrays at once
    // does not vectorise).
    static void decodeWords(const Word* words, std::size_t record, const Sink& out,
                            std::size_t at) {
        decodeMassWords(words, record, out, at);
        decodeAccurateWords(words, record, out, at);
    }
    static void decodeMassWords(const Word* words, std::size_t record, const Sink& out,
                                std::size_t at) {
        Layout12::decodeFields(words[kWords * record], words[kWords * record + 1], out, at);
    }
    static void decodeAccurateWords(const Word* words, std::size_t record, const Sink& out,
                                    std::size_t at) {
        const uint32_t w2 = words[kWords * record + 2];
        const float scaled =
            static_cast<float>(w2 & 0xFF) * powerOfTwoFloat(static_cast<int>((w2 >> 8) & 0x1F) - 8);
        out.accurateMassValues1[at] = scaled * 1e-6f;
        out.accurateMassValues2[at] = static_cast<float>((w2 >> 13) & 0x7F) *
                                      powerOfTwoFloat(static_cast<int>((w2 >> 20) & 0x3F) - 7);
        out.accurateMassFlags[at] = static_cast<uint8_t>((w2 >> 26) & 0xF);
    }
    static void decode(const unsigned char* r, const Sink& out, uint32_t at) {
        decodeAsWords<Layout13>(r, out, at);
    }
};

// Calls f with a value of the layout type of a data type; false for a data type without records.
template <class F>
bool withLayout(uint32_t dataType, F&& f) {
    switch (dataType) {
        case 0:
            f(Layout0());
            return true;
        case 1:
            f(Layout1());
            return true;
        case 2:
            f(Layout16<MassSource::Channel>());
            return true;
        case 3:
            f(Layout16<MassSource::Linear>());
            return true;
        case 4:
        case 6:
            f(LayoutShared4<4>());
            return true;
        case 5:
        case 7:
            f(LayoutShared4<2>());
            return true;
        case 8:
            f(Layout8());
            return true;
        case 9:
            f(Layout9());
            return true;
        case 11:
            f(Layout11());
            return true;
        case 12:
            f(Layout12());
            return true;
        case 13:
            f(Layout13());
            return true;
        default:
            return false;
    }
}

template <class Record, int Scale>
void BasePeakAsRecord<Record, Scale>::decode(const unsigned char* field, float& intensity,
                                             float& mass) {
    float masses[4] = {};
    float intensities[4] = {};
    uint8_t flag = 0;
    float value1 = 0.0f, value2 = 0.0f;
    uint8_t accurateFlag = 0;
    Record::decode(field, Sink{masses, intensities, &flag, &value1, &value2, &accurateFlag}, 0);
    intensity = intensities[0];
    mass = masses[0] * static_cast<float>(Scale);
}

inline void BasePeakWord::decode(const unsigned char* field, float& intensity, float&) {
    const uint32_t x = readU16LE(field);
    intensity = times4PowSmall((x >> 3) & 0x1FFF, x & 7);
}

inline void BasePeakWordAndMass::decode(const unsigned char* field, float& intensity, float& mass) {
    BasePeakWord::decode(field, intensity, mass);
    mass = static_cast<float>(readU24LE(field + 2)) / 1024.0f;
}

}  // namespace layouts
}  // namespace vessandor_plraw_version_1

#endif

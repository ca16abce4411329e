// Scan index records: 22 bytes, with the base peak packed by data type.
#include <cmath>

#include "synth/format.h"
#include "synth/synth.h"

namespace plraw_synth {

namespace {

// Intensity as 4^e * mantissa with a mantissa of `bits` bits; picks the smallest exponent.
void packIntensity(double value, unsigned mantissaBits, unsigned maxExponent, uint32_t& mantissa,
                   uint32_t& exponent) {
    const double limit = std::ldexp(1.0, static_cast<int>(mantissaBits)) - 1.0;
    double v = value < 0.0 ? 0.0 : value;
    exponent = 0;
    // With 8 bits, 1000 exceeds 255 and becomes 250 with exponent 1. The loop ends early at
    // maxExponent, even if v is still too large.
    while (v > limit && exponent < maxExponent) {
        v /= 4.0;
        ++exponent;
    }
    // The cap matters when the exponents run out: 8 bits and exponent 7 hold at most 255 * 4^7 =
    // 4177920.
    mantissa = static_cast<uint32_t>(std::lround(std::fmin(v, limit)));
}

}  // namespace

Bytes encodeIndexRecord(uint32_t dataOffset, uint32_t pointCount, uint32_t packedHighBits,
                        float totalIonCurrent, float retentionTime, uint32_t dataType,
                        float basePeakIntensity, float basePeakMass) {
    Bytes out;
    out.reserve(format::kIndexRecordBytes);
    putU32(out, dataOffset);
    // The count keeps its low 22 bits; packedHighBits must already sit in bits 22 to 31, as it is
    // masked but not shifted.
    putU32(out, (pointCount & 0x3FFFFF) | (packedHighBits & 0xFFC00000u));
    putF32(out, totalIonCurrent);
    putF32(out, retentionTime);
    uint32_t m = 0, e = 0;
    // Each branch below writes exactly six bytes after the 16 common ones, which keeps the record
    // at 22.
    if (dataType == 0) {
        packIntensity(basePeakIntensity, 8, 7, m, e);
        // Mass in steps of 1/128, so 500.5 is stored as 64064. The mask keeps 21 bits, enough for
        // masses below 16384.
        const uint32_t mass = static_cast<uint32_t>(std::lround(basePeakMass * 128.0)) & 0x1FFFFF;
        putU32(out, e | (m << 3) | (mass << 11));
        putU16(out, 0);
    } else if (dataType >= 1 && dataType <= 7) {
        packIntensity(basePeakIntensity, 13, 7, m, e);
        putU16(out, static_cast<uint16_t>(e | (m << 3)));
        // Among types 1 to 7 only type 1 stores a base peak mass; the others write zero bytes in
        // its place.
        const uint32_t mass =
            dataType == 1 ? static_cast<uint32_t>(std::lround(basePeakMass * 1024.0)) & 0xFFFFFF
                          : 0;
        out.push_back(static_cast<unsigned char>(mass & 0xFF));
        out.push_back(static_cast<unsigned char>((mass >> 8) & 0xFF));
        out.push_back(static_cast<unsigned char>((mass >> 16) & 0xFF));
        out.push_back(0);
    } else if (dataType == 8) {
        // 15 bits keep the mantissa at or below 32767, so the top bit of the 16-bit word stays
        // clear.
        packIntensity(basePeakIntensity, 15, 15, m, e);
        putU16(out, static_cast<uint16_t>(m));
        const uint32_t mass = static_cast<uint32_t>(std::lround(basePeakMass * 128.0)) & 0x0FFFFFFF;
        putU32(out, e | (mass << 4));
    } else if (dataType == 9 || dataType == 11 || dataType == 12 || dataType == 13) {
        packIntensity(basePeakIntensity, 15, 15, m, e);
        putU16(out, static_cast<uint16_t>(m));
        // Mass = mantissa(23 bits) * 2^exp / 2^23 (times 256 for data type 9).
        double mass = dataType == 9 ? basePeakMass / 256.0 : basePeakMass;
        uint32_t mexp = 0, mant = 0;
        // A mass of zero or less leaves both mantissa and exponent at 0.
        if (mass > 0.0) {
            int exp2 = 0;
            std::frexp(mass, &exp2);  // mass = f * 2^exp2, f in [0.5, 1)
            // Masses below 0.5 have a negative exponent, which the field cannot hold; they use
            // exponent 0 and a smaller mantissa, so 0.25 gives 2097152.
            if (exp2 < 0) exp2 = 0;
            if (exp2 > 31) exp2 = 31;
            mexp = static_cast<uint32_t>(exp2);
            // For 500.5, exp2 is 9 and the mantissa is 500.5 * 2^14 = 8200192.
            const double scaled = std::ldexp(mass, 23 - exp2);
            // Rounding can reach 2^23, one more than 23 bits hold, hence the cap.
            mant = static_cast<uint32_t>(std::fmin(std::lround(scaled), 0x7FFFFF));
        }
        putU32(out, e | (mexp << 4) | (mant << 9));
    } else {
        // Other data types get a zero base peak, so that the record length does not change.
        putU16(out, 0);
        putU32(out, 0);
    }
    return out;
}

}  // namespace plraw_synth

// Scan record encoders by data type: from Point lists to the packed record bytes the decoder
// reads. Values are rounded to what each layout can hold; where a layout allows several
// encodings of one value, the one with the largest mantissa is written.
//
// Which members of a Point each data type stores:
//   0, 1, 8, 9:  mass, intensity (8: intensity in a signed 16-bit mantissa).
//   2, 11:       intensity only; point k is the channel of the function's segment k, whose set
//                mass (and daughter mass) the decoder takes from the descriptor. 11 also writes
//                the point's flag nibble, which the decoder does not keep.
//   3 to 7:      intensity only; masses follow the linear scale of the acquisition range.
//   12:          mass, intensity, flag.
//   13:          as 12, plus accurateValue1 (stored over 10^-6), accurateValue2, accurateFlag.
#include <cmath>
#include <cstdint>

#include "synth/format.h"
#include "synth/synth.h"

namespace plraw_synth {

namespace {

// value = mantissa * 4^exponent with an unsigned mantissa of `bits` bits: the smallest exponent
// that fits, mantissa rounded.
void pack4(double value, unsigned bits, uint32_t maxExponent, uint32_t& mantissa,
           uint32_t& exponent) {
    const double limit = std::ldexp(1.0, static_cast<int>(bits)) - 1.0;
    double v = value < 0.0 ? 0.0 : value;
    exponent = 0;
    while (std::lround(v) > limit && exponent < maxExponent) {
        v /= 4.0;
        ++exponent;
    }
    mantissa = static_cast<uint32_t>(std::lround(std::fmin(v, limit)));
}

// value = s * 4^exponent with a signed 16-bit s.
void pack4Signed(double value, uint32_t maxExponent, int32_t& mantissa, uint32_t& exponent) {
    double v = value;
    exponent = 0;
    while ((std::lround(v) > 32767 || std::lround(v) < -32768) && exponent < maxExponent) {
        v /= 4.0;
        ++exponent;
    }
    long r = std::lround(v);
    if (r > 32767) r = 32767;
    if (r < -32768) r = -32768;
    mantissa = static_cast<int32_t>(r);
}

// value = mantissa * 2^(exponent - bias), mantissa of `bits` bits (signed: one of them the sign),
// exponent in [0, maxExponent].
void pack2(double value, unsigned bits, int bias, int maxExponent, bool isSigned, int64_t& mantissa,
           uint32_t& exponent) {
    const unsigned magnitudeBits = isSigned ? bits - 1 : bits;
    const int64_t high = (int64_t{1} << magnitudeBits) - 1;
    const int64_t low = isSigned ? -(int64_t{1} << magnitudeBits) : 0;
    exponent = 0;
    mantissa = 0;
    if (value == 0.0 || (!isSigned && value < 0.0)) return;
    int e2 = 0;
    (void)std::frexp(value, &e2);  // |value| = f * 2^e2, f in [0.5, 1)
    int e = e2 - static_cast<int>(magnitudeBits) + bias;
    if (e < 0) e = 0;
    if (e > maxExponent) e = maxExponent;
    int64_t m = std::llround(std::ldexp(value, bias - e));
    if (m > high && e < maxExponent) {
        ++e;
        m = std::llround(std::ldexp(value, bias - e));
    }
    if (m > high) m = high;
    if (m < low) m = low;
    mantissa = m;
    exponent = static_cast<uint32_t>(e);
}

void putU24(Bytes& out, uint32_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 16) & 0xFF));
}

uint32_t scaledMass(double mass, double scale, uint32_t mask) {
    const double v = std::round(mass * scale);
    return v <= 0.0 ? 0 : static_cast<uint32_t>(std::fmin(v, static_cast<double>(mask))) & mask;
}

// 4^e * 13-bit mantissa in a u16 (data types 1, 2 and 3).
uint16_t word13(double intensity) {
    uint32_t m = 0, e = 0;
    pack4(intensity, 13, 7, m, e);
    return static_cast<uint16_t>(e | (m << 3));
}

// signed22 mantissa, exponent bits 22-27 (value = mantissa * 2^(exponent - 21)), flag 28-31.
uint32_t word22(double intensity, uint8_t flag) {
    int64_t m = 0;
    uint32_t e = 0;
    pack2(intensity, 22, 21, 63, true, m, e);
    return (static_cast<uint32_t>(m) & 0x3FFFFFu) | (e << 22) |
           (static_cast<uint32_t>(flag & 0xF) << 28);
}

// mass mantissa bits 0-26, exponent 27-31: mass = mantissa * 2^(exponent - 27).
uint32_t massWord27(double mass) {
    int64_t m = 0;
    uint32_t e = 0;
    pack2(mass, 27, 27, 31, false, m, e);
    return static_cast<uint32_t>(m) | (e << 27);
}

void encodePoint(uint32_t dataType, const Point& p, Bytes& out) {
    switch (dataType) {
        case 0: {
            uint32_t m = 0, e = 0;
            pack4(p.intensity, 8, 7, m, e);
            putU32(out, e | (m << 3) | (scaledMass(p.mass, 128.0, 0x1FFFFF) << 11));
            break;
        }
        case 2:
        case 3:
            putU16(out, word13(p.intensity));
            break;
        case 8: {
            int32_t s = 0;
            uint32_t e = 0;
            pack4Signed(p.intensity, 15, s, e);
            putU16(out, static_cast<uint16_t>(s));
            putU32(out, e | (scaledMass(p.mass, 128.0, 0x0FFFFFFF) << 4));
            break;
        }
        case 9: {
            int32_t s = 0;
            uint32_t e = 0;
            pack4Signed(p.intensity, 15, s, e);
            int64_t mant = 0;
            uint32_t mexp = 0;
            pack2(p.mass, 23, 23, 31, false, mant, mexp);
            putU16(out, static_cast<uint16_t>(s));
            putU32(out, e | (mexp << 4) | (static_cast<uint32_t>(mant) << 9));
            break;
        }
        case 11:
            putU32(out, word22(p.intensity, p.flag));
            break;
        case 12:
        case 13: {
            putU32(out, word22(p.intensity, p.flag));
            putU32(out, massWord27(p.mass));
            if (dataType == 13) {
                int64_t m1 = 0, m2 = 0;
                uint32_t e1 = 0, e2 = 0;
                pack2(p.accurateValue1 / 1e-6, 8, 8, 31, false, m1, e1);
                pack2(p.accurateValue2, 7, 7, 63, false, m2, e2);
                putU32(out, static_cast<uint32_t>(m1) | (e1 << 8) |
                                (static_cast<uint32_t>(m2) << 13) | (e2 << 20) |
                                (static_cast<uint32_t>(p.accurateFlag & 0xF) << 26));
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

Bytes encodeScan(const Function& function, const Scan& scan, uint32_t& storedPoints) {
    if (!scan.rawRecords.empty()) {
        storedPoints = scan.rawPointCount;
        return scan.rawRecords;
    }
    const std::vector<Point>& points = scan.points;
    storedPoints = static_cast<uint32_t>(points.size());
    const uint32_t type = function.dataType;
    Bytes out;
    const Point none;
    switch (type) {
        case 1:
            // Two points per record: a0, a1, then the masses m0, m1 (24 bits, mass * 1024).
            for (size_t i = 0; i < points.size(); i += 2) {
                const Point& p0 = points[i];
                const Point& p1 = i + 1 < points.size() ? points[i + 1] : none;
                putU16(out, word13(p0.intensity));
                putU16(out, word13(p1.intensity));
                putU24(out, scaledMass(p0.mass, 1024.0, 0xFFFFFF));
                putU24(out, scaledMass(p1.mass, 1024.0, 0xFFFFFF));
            }
            break;
        case 4:
        case 5:
        case 6:
        case 7: {
            // Four (4, 6) or two (5, 7) signed mantissas, then one word of 4-bit exponents.
            const size_t perRecord = format::kPointsPerRecord[type];
            for (size_t i = 0; i < points.size(); i += perRecord) {
                uint32_t exponents = 0;
                for (size_t k = 0; k < 4; ++k) {
                    int32_t s = 0;
                    uint32_t e = 0;
                    if (k < perRecord && i + k < points.size())
                        pack4Signed(points[i + k].intensity, 15, s, e);
                    putU16(out, static_cast<uint16_t>(s));
                    exponents |= e << (4 * k);
                }
                putU16(out, static_cast<uint16_t>(exponents));
            }
            break;
        }
        case 0:
        case 2:
        case 3:
        case 8:
        case 9:
        case 11:
        case 12:
        case 13:
            for (const Point& p : points) encodePoint(type, p, out);
            break;
        default:
            // Data type 10 and codes above 13 have no records: nothing is stored.
            storedPoints = 0;
            break;
    }
    return out;
}

}  // namespace plraw_synth

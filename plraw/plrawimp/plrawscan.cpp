// Scan record decoding: one small decoder per record layout, chosen once per scan, and the point
// loop that filters, assigns, corrects, calibrates and stores the decoded points.
// Offsets of positioned reads reach 4 GiB: a 64-bit off_t on every host.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "plraw/plrawimp/plrawscan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "api/PellarinRawErrors.h"
#include "plraw/plrawimp/plrawbytes.h"
#include "plraw/plrawimp/plrawfunctiondescriptors.h"
#include "plraw/plrawimp/plrawlog.h"

namespace vessandor_plraw_version_1 {

using namespace Corlane::Lib::PellarinRaw;

namespace {

constexpr const char* kSource = "plrawscan";
constexpr int kLogLevel = 10;

// Function types whose data type 2 channels carry a daughter mass: "MRM", "KTR MRM", "KTR MRMQ".
bool hasDaughterMasses(uint32_t functionType) {
    return functionType == 9 || functionType == 29 || functionType == 31;
}

// The low 22 bits of x as a two's-complement number (bit 21 is the sign).
inline int32_t signExtend22(uint32_t x) {
    const int32_t v = static_cast<int32_t>(x & 0x3FFFFFu);
    return (v & 0x200000) != 0 ? v - 0x400000 : v;
}

// mantissa * 4^exponent for the small unsigned forms (at most 13 mantissa bits and exponent 7,
// so the product fits 27 bits and converts to float exactly).
inline float times4PowSmall(uint32_t mantissa, uint32_t exponent) {
    return static_cast<float>(mantissa << (2 * exponent));
}

// signed * 4^exponent for the 4-bit exponent forms (up to 2^30): exact as a float.
inline float signedTimes4Pow(int32_t mantissa, uint32_t exponent) {
    return std::ldexp(static_cast<float>(mantissa), static_cast<int>(2 * exponent));
}

// signed22(w) * 2^(((w >> 22) & 0x3F) - 21): the intensity word of data types 11, 12 and 13.
inline float intensity22(uint32_t w) {
    return std::ldexp(static_cast<float>(signExtend22(w)), static_cast<int>((w >> 22) & 0x3F) - 21);
}

enum class MassSource { Stored, Channel, Linear };

// ---- record layouts ---------------------------------------------------------------------------
// Each layout names its record size, its points per record, where the masses come from, whether
// the plausibility test applies and which extras it carries, and decodes one record.

// Data type 0, 4 bytes, one point. w = u32:
//   bits 0-2 intensity exponent e, bits 3-10 intensity mantissa, bits 11-31 mass * 128.
//   intensity = 4^e * mantissa, mass = (w >> 11) / 128.
// Bytes 21 03 D0 07 (w = 0x07D00321): mass 500.0, intensity 4^1 * 100 = 400.
struct Layout0 {
    static constexpr uint32_t kBytes = 4, kPoints = 1;
    static constexpr MassSource kMass = MassSource::Stored;
    static constexpr bool kPlausibility = true, kFlags = false, kAccurate = false;
    static void decode(const unsigned char* r, DecodedRecord& out) {
        const uint32_t w = readU32LE(r);
        out.masses[0] = static_cast<float>(w >> 11) / 128.0f;
        out.intensities[0] = times4PowSmall((w >> 3) & 0xFF, w & 7);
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
    static void decode(const unsigned char* r, DecodedRecord& out) {
        const uint32_t a0 = readU16LE(r);
        const uint32_t a1 = readU16LE(r + 2);
        out.intensities[0] = times4PowSmall((a0 >> 3) & 0x1FFF, a0 & 7);
        out.intensities[1] = times4PowSmall((a1 >> 3) & 0x1FFF, a1 & 7);
        out.masses[0] = static_cast<float>(readU24LE(r + 4)) / 1024.0f;
        out.masses[1] = static_cast<float>(readU24LE(r + 7)) / 1024.0f;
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
    static void decode(const unsigned char* r, DecodedRecord& out) {
        const uint32_t v = readU16LE(r);
        out.intensities[0] = times4PowSmall((v >> 3) & 0x1FFF, v & 7);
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
    static void decode(const unsigned char* r, DecodedRecord& out) {
        const uint32_t e = readU16LE(r + 8);
        for (uint32_t k = 0; k < Points; ++k) {
            out.intensities[k] = signedTimes4Pow(readS16LE(r + 2 * k), (e >> (4 * k)) & 0xF);
        }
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
    static void decode(const unsigned char* r, DecodedRecord& out) {
        const int32_t s = readS16LE(r);
        const uint32_t w = readU32LE(r + 2);
        out.intensities[0] = signedTimes4Pow(s, w & 0xF);
        out.masses[0] = static_cast<float>(static_cast<double>(w >> 4) / 128.0);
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
    static void decode(const unsigned char* r, DecodedRecord& out) {
        const int32_t s = readS16LE(r);
        const uint32_t w = readU32LE(r + 2);
        const int exponent = static_cast<int>((w >> 4) & 0x1F);
        out.intensities[0] = signedTimes4Pow(s, w & 0xF);
        out.masses[0] = std::ldexp(static_cast<float>(w >> 9), exponent - 23);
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
    static void decode(const unsigned char* r, DecodedRecord& out) {
        out.intensities[0] = intensity22(readU32LE(r));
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
    static void decode(const unsigned char* r, DecodedRecord& out) {
        const uint32_t w0 = readU32LE(r);
        const uint32_t w1 = readU32LE(r + 4);
        out.intensities[0] = intensity22(w0);
        out.pointFlag = static_cast<uint8_t>(w0 >> 28);
        // The 27-bit mantissa does not fit a float: scale exactly in double, round once.
        out.masses[0] = static_cast<float>(
            std::ldexp(static_cast<double>(w1 & 0x7FFFFFFu), static_cast<int>(w1 >> 27) - 27));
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
    static void decode(const unsigned char* r, DecodedRecord& out) {
        Layout12::decode(r, out);
        const uint32_t w2 = readU32LE(r + 8);
        const float scaled =
            std::ldexp(static_cast<float>(w2 & 0xFF), static_cast<int>((w2 >> 8) & 0x1F) - 8);
        out.accurateMassValue1 = scaled * 1e-6f;
        out.accurateMassValue2 = std::ldexp(static_cast<float>((w2 >> 13) & 0x7F),
                                            static_cast<int>((w2 >> 20) & 0x3F) - 7);
        out.accurateMassFlag = static_cast<uint8_t>((w2 >> 26) & 0xF);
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

// recordBytes * ceil(points / pointsPerRecord), in 64 bits.
template <class L>
uint64_t blockBytes(uint32_t points) {
    return static_cast<uint64_t>(L::kBytes) *
           ((static_cast<uint64_t>(points) + L::kPoints - 1) / L::kPoints);
}

int clampForLog(uint64_t value) {
    return value > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

int reportShortRead(FILE* file, uint64_t got, uint64_t wanted) {
    if (std::feof(file)) {
        PLRAW_LOG(kSource, kLogLevel, "File eof error - bytes read = %i of %i.\n", clampForLog(got),
                  clampForLog(wanted));
        return kEofScanFileReadError;
    }
    if (std::ferror(file)) {
        PLRAW_LOG(kSource, kLogLevel, "File read error - bytes read = %i of %i.\n",
                  clampForLog(got), clampForLog(wanted));
        return kScanReadError;
    }
    PLRAW_LOG(kSource, kLogLevel, "Unknown read error - bytes read = %i of %i.\n", clampForLog(got),
              clampForLog(wanted));
    return kScanReadError;
}

// One stream read of the whole block.
int readBlock(FILE* file, uint64_t bytes, unsigned char* buffer) {
    if (bytes == 0) return 0;
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(bytes), file);
    if (got == bytes) return 0;
    return reportShortRead(file, got, bytes);
}

// The block at `offset` of a descriptor by positioned reads, reporting a short block as the
// stream read would: the end of the file reached, or a read that failed.
int preadBlock(int descriptor, uint64_t offset, uint64_t bytes, unsigned char* buffer) {
    uint64_t got = 0;
    while (got < bytes) {
        const uint64_t left = bytes - got;
        const std::size_t want = static_cast<std::size_t>(left < (1u << 30) ? left : (1u << 30));
        const ssize_t r = ::pread(descriptor, buffer + got, want, static_cast<off_t>(offset + got));
        if (r > 0) {
            got += static_cast<uint64_t>(r);
        } else if (r == 0) {
            PLRAW_LOG(kSource, kLogLevel, "File eof error - bytes read = %i of %i.\n",
                      clampForLog(got), clampForLog(bytes));
            return kEofScanFileReadError;
        } else if (errno != EINTR) {
            PLRAW_LOG(kSource, kLogLevel, "File read error - bytes read = %i of %i.\n",
                      clampForLog(got), clampForLog(bytes));
            return kScanReadError;
        }
    }
    return 0;
}

template <class T>
bool allocate(std::unique_ptr<T[]>& out, uint64_t count) {
    if (count > SIZE_MAX / sizeof(T)) return false;
    out.reset(new (std::nothrow) T[static_cast<std::size_t>(count)]);
    return out != nullptr;
}

// What the point loop needs besides the scan itself.
struct PointContext {
    const PLRawFunctionDescriptorImp* descriptor;
    const FunctionCalibration* calibration;
    float rangeLow;
    float rangeHigh;
    float lowMass;
    bool temperatureCorrection;
    double temperatureFactor;  // 1 - (scan temperature - calibration temperature) * coef * 1e-6
};

// The point loop of one layout over a block of n stored points; returns the points kept.
template <class L>
uint32_t decodePoints(const unsigned char* block, uint32_t n, const PointContext& c,
                      PLRawScan& scan) {
    float* const masses = scan.masses.get();
    float* const intensities = scan.intensities.get();
    float* const daughters = scan.daughterMasses.get();
    const double highLimit = static_cast<double>(c.rangeHigh) + 1.0;
    const double lowLimit = static_cast<double>(c.rangeLow) - 1.0;
    // Linear mass scale: position times step; the range's low end is not added.
    const float step = n > 1 ? (c.rangeHigh - c.rangeLow) / static_cast<float>(n - 1) : 1.0f;
    float previousMass = 1.0f;
    uint32_t p = 0;
    uint32_t g = 0;
    DecodedRecord record;
    for (const unsigned char* r = block; g < n; r += L::kBytes) {
        L::decode(r, record);
        for (uint32_t k = 0; k < L::kPoints && g < n; ++k, ++g) {
            float mass = record.masses[k];
            float daughter = 0.0f;
            if constexpr (L::kPlausibility) {
                // Outside the acquisition range by more than 1, or not above the previous kept
                // mass: a point the instrument cannot have produced.
                const double m = mass;
                if (m > highLimit || m < lowLimit || (previousMass > 0.0f && mass <= previousMass))
                    continue;
            }
            if constexpr (L::kMass == MassSource::Channel) {
                // Point g is the channel of segment g. Positions without a segment have no mass;
                // segment numbers are 16 bits wide, so larger positions never alias a segment.
                float low = 0.0f, high = 0.0f;
                if (g > 0xFFFFu || c.descriptor->getMassRange(g, low, high) != 0) continue;
                mass = low;
                daughter = high;
            } else if constexpr (L::kMass == MassSource::Linear) {
                mass = static_cast<float>(g) * step;
            }
            // The first position never becomes the reference: the test of position 1 compares
            // with 1.0 whatever position 0 held.
            if (g > 0) previousMass = mass;
            if (c.temperatureCorrection) {
                mass = static_cast<float>(static_cast<double>(mass) * c.temperatureFactor);
            }
            if (c.calibration != nullptr) mass = c.calibration->calibrate(mass);
            // Below the lowest mass, or not a number (square-root form of a negative mass).
            if (!(mass >= c.lowMass)) continue;

            uint32_t q = p;
            if constexpr (L::kMass == MassSource::Channel) {
                // Keep channels sorted by mass; equal masses keep their arrival order.
                q = static_cast<uint32_t>(std::upper_bound(masses, masses + p, mass) - masses);
                const std::size_t moved = static_cast<std::size_t>(p - q) * sizeof(float);
                std::memmove(masses + q + 1, masses + q, moved);
                std::memmove(intensities + q + 1, intensities + q, moved);
                if (daughters != nullptr) std::memmove(daughters + q + 1, daughters + q, moved);
            }
            masses[q] = mass;
            intensities[q] = record.intensities[k];
            if constexpr (L::kMass == MassSource::Channel) {
                if (daughters != nullptr) daughters[q] = daughter;
            }
            if constexpr (L::kFlags) scan.pointFlags[q] = record.pointFlag;
            if constexpr (L::kAccurate) {
                scan.accurateMassValues1[q] = record.accurateMassValue1;
                scan.accurateMassValues2[q] = record.accurateMassValue2;
                scan.accurateMassFlags[q] = record.accurateMassFlag;
            }
            ++p;
        }
    }
    return p;
}

}  // namespace

PLRawScan::~PLRawScan() {}

void PLRawScan::release() {
    masses.reset();
    intensities.reset();
    accurateMassValues1.reset();
    accurateMassValues2.reset();
    daughterMasses.reset();
    pointFlags.reset();
    accurateMassFlags.reset();
    recordBuffer.reset();
    pointCount = 0;
    packed = false;
}

int PLRawScan::readScan(FILE* file, uint32_t storedPoints,
                        const PLRawFunctionDescriptorImp* descriptor,
                        const FunctionCalibration* calibration, float rangeLow, float rangeHigh,
                        float lowMass, float highMass, bool keepPacked, int16_t correctionSwitch,
                        float scanTemperature, float temperatureCoefficient,
                        uint64_t availableBytes) {
    (void)highMass;  // no mass window is ever requested; decoding covers the whole scan
    release();
    if (file == nullptr || descriptor == nullptr) return kInternalNullPointer;
    return decodeFrom(
        [file](uint64_t bytes, unsigned char* buffer) { return readBlock(file, bytes, buffer); },
        storedPoints, descriptor, calibration, rangeLow, rangeHigh, lowMass, keepPacked,
        correctionSwitch, scanTemperature, temperatureCoefficient, availableBytes);
}

int PLRawScan::readScanAt(int descriptor, uint64_t offset, uint32_t storedPoints,
                          const PLRawFunctionDescriptorImp* descriptorRecord,
                          const FunctionCalibration* calibration, float rangeLow, float rangeHigh,
                          float lowMass, float highMass, bool keepPacked, int16_t correctionSwitch,
                          float scanTemperature, float temperatureCoefficient,
                          uint64_t availableBytes) {
    (void)highMass;
    release();
    if (descriptor < 0 || descriptorRecord == nullptr) return kInternalNullPointer;
    return decodeFrom(
        [descriptor, offset](uint64_t bytes, unsigned char* buffer) {
            return preadBlock(descriptor, offset, bytes, buffer);
        },
        storedPoints, descriptorRecord, calibration, rangeLow, rangeHigh, lowMass, keepPacked,
        correctionSwitch, scanTemperature, temperatureCoefficient, availableBytes);
}

template <class ReadBlock>
int PLRawScan::decodeFrom(ReadBlock readBlock, uint32_t storedPoints,
                          const PLRawFunctionDescriptorImp* descriptor,
                          const FunctionCalibration* calibration, float rangeLow, float rangeHigh,
                          float lowMass, bool keepPacked, int16_t correctionSwitch,
                          float scanTemperature, float temperatureCoefficient,
                          uint64_t availableBytes) {
    const uint32_t dataType = descriptor->dataType;
    const uint32_t n = storedPoints;
    int result = kUnsupportedDataType;
    const bool supported = withLayout(dataType, [&](auto layout) {
        using L = decltype(layout);
        const uint64_t bytes = blockBytes<L>(n);
        // A block that runs past the end of the file fails as its read would, before any
        // allocation: a damaged point count must not cost memory.
        if (bytes > availableBytes) {
            PLRAW_LOG(kSource, kLogLevel, "File eof error - bytes read = %i of %i.\n",
                      clampForLog(availableBytes), clampForLog(bytes));
            result = kEofScanFileReadError;
            return;
        }
        if (keepPacked) {
            if (!allocate(recordBuffer, bytes)) {
                PLRAW_LOG(kSource, kLogLevel, "Fatal Error - no memory for scan buffer.\n");
                result = kScanBufferAllocError2;
                return;
            }
            result = readBlock(bytes, recordBuffer.get());
            if (result == 0) {
                pointCount = n;
                packed = true;
            }
            return;
        }
        if (!allocate(masses, n) || !allocate(intensities, n)) {
            PLRAW_LOG(kSource, kLogLevel,
                      "Fatal Error - no memory for mass and intensity buffers.\n");
            result = kScanBufferAllocError2;
            return;
        }
        if constexpr (L::kFlags) {
            if (!allocate(pointFlags, n)) {
                PLRAW_LOG(kSource, kLogLevel, "Fatal Error - no memory for scan flag buffer.\n");
                result = kScanBufferAllocError2;
                return;
            }
        }
        if constexpr (L::kAccurate) {
            if (!allocate(accurateMassFlags, n) || !allocate(accurateMassValues1, n) ||
                !allocate(accurateMassValues2, n)) {
                PLRAW_LOG(kSource, kLogLevel,
                          "Fatal Error - no memory for accurate mass buffers.\n");
                result = kScanBufferAllocError2;
                return;
            }
        }
        if (dataType == 2 && hasDaughterMasses(descriptor->functionType)) {
            if (!allocate(daughterMasses, n)) {
                PLRAW_LOG(kSource, kLogLevel,
                          "Fatal Error - no memory for daughter mass buffer.\n");
                result = kScanBufferAllocError2;
                return;
            }
        }
        if (!allocate(recordBuffer, bytes)) {
            PLRAW_LOG(kSource, kLogLevel, "Fatal Error - no memory for scan buffer.\n");
            result = kScanBufferAllocError2;
            return;
        }
        result = readBlock(bytes, recordBuffer.get());
        if (result != 0) return;

        PointContext context{descriptor, calibration, rangeLow, rangeHigh, lowMass, false, 1.0};
        if (correctionSwitch != 0 && calibration != nullptr) {
            context.temperatureCorrection = true;
            context.temperatureFactor =
                1.0 - (static_cast<double>(scanTemperature) - calibration->data().temperature) *
                          (static_cast<double>(temperatureCoefficient) * 1e-6);
        }
        pointCount = decodePoints<L>(recordBuffer.get(), n, context, *this);
        recordBuffer.reset();
    });
    if (!supported) return kUnsupportedDataType;
    if (result != 0) release();
    return result;
}

int readRecordBlock(FILE* file, uint32_t dataType, uint32_t storedPoints, unsigned char* buffer) {
    uint64_t bytes = 0;
    if (!withLayout(dataType,
                    [&](auto layout) { bytes = blockBytes<decltype(layout)>(storedPoints); }))
        return kUnsupportedDataType;
    if (file == nullptr || (buffer == nullptr && bytes != 0)) return kInternalNullPointer;
    return readBlock(file, bytes, buffer);
}

unsigned decodeRecord(uint32_t dataType, const unsigned char* record, DecodedRecord& out) {
    out = DecodedRecord();
    unsigned points = 0;
    withLayout(dataType, [&](auto layout) {
        using L = decltype(layout);
        L::decode(record, out);
        points = L::kPoints;
    });
    return points;
}

}  // namespace vessandor_plraw_version_1

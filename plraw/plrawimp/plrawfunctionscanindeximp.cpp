#include "plraw/plrawimp/plrawfunctionscanindeximp.h"

#include <cmath>

#include "api/PellarinRawErrors.h"
#include "plraw/plrawimp/plrawbytes.h"
#include "plraw/plrawimp/plrawlog.h"

namespace vessandor_plraw_version_1 {

using namespace Corlane::Lib::PellarinRaw;

namespace {

constexpr const char* kSource = "plrawfunctionscanindeximp";
constexpr int kReadLogLevel = 10;

struct RecordSize {
    uint32_t bytes;
    uint32_t points;
};

// Packed scan record sizes by data type 0..13; type 10 has no records.
constexpr RecordSize kRecordSizes[14] = {
    {4, 1},  {10, 2}, {2, 1}, {2, 1}, {10, 4}, {10, 2}, {10, 4},
    {10, 2}, {6, 1},  {6, 1}, {0, 0}, {4, 1},  {8, 1},  {12, 1},
};

// 4^n as a factor (n below 16), exact in double.
constexpr double kPowersOfFour[16] = {
    0x1p0,  0x1p2,  0x1p4,  0x1p6,  0x1p8,  0x1p10, 0x1p12, 0x1p14,
    0x1p16, 0x1p18, 0x1p20, 0x1p22, 0x1p24, 0x1p26, 0x1p28, 0x1p30,
};
inline double powerOfFour(uint32_t n) {
    return kPowersOfFour[n & 15u];
}

// Base peak field, bytes 16 to 21 of the record (`p` points at byte 16). Worked values:
//   type 0   21 03 D0 07        w = 0x07D00321: 4^1 * 100 = 400, 64000 / 128 = 500.0
//   type 1   92 01 00 D0 07 .. x = 0x0192: 4^2 * 50 = 800; 0x07D000 / 1024 = 500.0
//   type 11  E8 03 92 00 00 96 s = 1000, w = 0x96000092: 4^2 * 1000 = 16000;
//                              2^9 * 0x4B0000 / 2^23 = 300.0 (type 9: times 256 = 76800.0)
int decodeBasePeak(PLRawFunctionScanIndexImp& entry, const unsigned char* p, uint32_t dataType) {
    switch (dataType) {
        case 0: {
            const uint32_t w = readU32LE(p);
            const uint32_t exponent = w & 7u;
            const uint32_t mantissa = (w >> 3) & 0xFFu;
            entry.basePeakIntensity = static_cast<float>(powerOfFour(exponent) * mantissa);
            entry.basePeakMass = static_cast<float>((w >> 11) / 128.0);
            return 0;
        }
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7: {
            const uint16_t x = readU16LE(p);
            const uint32_t exponent = x & 7u;
            const uint32_t mantissa = (x >> 3) & 0x1FFFu;
            entry.basePeakIntensity = static_cast<float>(powerOfFour(exponent) * mantissa);
            // Only type 1 stores a mass (24 bits, 1/1024 units); 2 to 7 keep the entry's mass.
            if (dataType == 1) entry.basePeakMass = static_cast<float>(readU24LE(p + 2) / 1024.0);
            return 0;
        }
        case 8: {
            const int16_t s = readS16LE(p);
            const uint32_t w = readU32LE(p + 2);
            entry.basePeakIntensity = static_cast<float>(powerOfFour(w & 0xFu) * s);
            entry.basePeakMass = static_cast<float>((w >> 4) / 128.0);
            return 0;
        }
        case 9:
        case 11:
        case 12:
        case 13: {
            const int16_t s = readS16LE(p);
            const uint32_t w = readU32LE(p + 2);
            entry.basePeakIntensity = static_cast<float>(powerOfFour(w & 0xFu) * s);
            // A float of its own kind: 5-bit binary exponent (bits 4-8), 23-bit mantissa
            // (bits 9-31) scaled by 2^-23. Computed in double, so exponent 31 is 2^31 unsigned.
            const int exponent = static_cast<int>((w >> 4) & 0x1Fu);
            double mass = static_cast<double>(w >> 9) * powerOfTwoDouble(exponent - 23);
            if (dataType == 9) mass *= 256.0;
            entry.basePeakMass = static_cast<float>(mass);
            return 0;
        }
        default:
            return kUnsupportedFunctionType;
    }
}

}  // namespace

uint32_t recordBytes(uint32_t dataType) {
    return dataType < 14 ? kRecordSizes[dataType].bytes : 0;
}

uint32_t pointsPerRecord(uint32_t dataType) {
    return dataType < 14 ? kRecordSizes[dataType].points : 0;
}

uint64_t storedScanBytes(uint32_t dataType, uint32_t pointCount) {
    const uint32_t points = pointsPerRecord(dataType);
    if (points == 0) return 0;
    const uint64_t records = (static_cast<uint64_t>(pointCount) + points - 1) / points;
    return records * recordBytes(dataType);
}

int decodeScanIndex(PLRawFunctionScanIndexImp& entry, const unsigned char* record,
                    uint32_t dataType) {
    entry.dataOffset = readU32LE(record);
    const uint32_t packed = readU32LE(record + 4);
    entry.pointCount = packed & 0x3FFFFFu;
    entry.packedBits22to26 = static_cast<uint16_t>((packed >> 22) & 0x1Fu);
    entry.flagBit27 = static_cast<uint16_t>((packed >> 27) & 1u);
    entry.flagBit28 = static_cast<uint16_t>((packed >> 28) & 1u);
    entry.flagBit29 = static_cast<uint16_t>((packed >> 29) & 1u);
    entry.flagBit30 = static_cast<uint16_t>((packed >> 30) & 1u);
    entry.flagBit31 = static_cast<uint16_t>((packed >> 31) & 1u);
    // Bit 27 without bit 28 marks centroided (non-continuum) data.
    if (entry.flagBit27 != 0 && entry.flagBit28 == 0) entry.continuum = false;
    entry.totalIonCurrent = readF32LE(record + 8);
    entry.retentionTime = readF32LE(record + 12);
    return decodeBasePeak(entry, record + 16, dataType);
}

namespace {

// The outcome of a record that arrived with `got` of its 22 bytes (fewer than 22).
int shortRecord(FILE* file, std::size_t got) {
    const int n = static_cast<int>(got);
    const int want = static_cast<int>(kIndexRecordBytes);
    if (std::ferror(file)) {
        PLRAW_LOG(kSource, kReadLogLevel, "File read error - bytes read = %i of %i.\n", n, want);
        return kFileReadError;
    }
    if (std::feof(file)) {
        PLRAW_LOG(kSource, kReadLogLevel, "File eof error - bytes read = %i of %i\n", n, want);
        return kEofFileReadError;
    }
    PLRAW_LOG(kSource, kReadLogLevel, "Unknown file read error - bytes read = %i of %i\n", n, want);
    return kFileReadError;
}

}  // namespace

int readScanIndex(PLRawFunctionScanIndexImp& entry, FILE* file, uint32_t dataType) {
    unsigned char record[kIndexRecordBytes] = {};
    const std::size_t got = std::fread(record, 1, sizeof record, file);
    if (got < sizeof record) return shortRecord(file, got);
    return decodeScanIndex(entry, record, dataType);
}

int readScanIndices(PLRawFunctionScanIndexImp* entries, uint32_t count, FILE* file,
                    uint32_t dataType, unsigned char* scratch, uint32_t& decoded) {
    decoded = 0;
    const std::size_t want = static_cast<std::size_t>(count) * kIndexRecordBytes;
    const std::size_t got = std::fread(scratch, 1, want, file);
    for (; decoded < count; ++decoded) {
        const std::size_t start = static_cast<std::size_t>(decoded) * kIndexRecordBytes;
        // The first record that did not arrive whole fails as its own read would have.
        if (got < start + kIndexRecordBytes) return shortRecord(file, got - start);
        if (int rc = decodeScanIndex(entries[decoded], scratch + start, dataType)) return rc;
    }
    return 0;
}

}  // namespace vessandor_plraw_version_1

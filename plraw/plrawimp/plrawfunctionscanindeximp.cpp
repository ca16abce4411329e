#include "plraw/plrawimp/plrawfunctionscanindeximp.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "api/PellarinRawErrors.h"
#include "plraw/plrawimp/plrawbytes.h"
#include "plraw/plrawimp/plrawlayouts.h"
#include "plraw/plrawimp/plrawlog.h"

namespace vessandor_plraw_version_1 {

using namespace Corlane::Lib::PellarinRaw;

namespace {

constexpr const char* kSource = "plrawfunctionscanindeximp";
constexpr int kReadLogLevel = 10;

// Base peak field, bytes 16 to 21 of the record (`p` points at byte 16), in the form the data
// type's record layout names (plrawlayouts.h). Worked values:
//   type 0   21 03 D0 07        w = 0x07D00321: 4^1 * 100 = 400, 64000 / 128 = 500.0
//   type 1   92 01 00 D0 07 .. x = 0x0192: 4^2 * 50 = 800; 0x07D000 / 1024 = 500.0
//   type 11  E8 03 92 00 00 96 s = 1000, w = 0x96000092: 4^2 * 1000 = 16000;
//                              2^9 * 0x4B0000 / 2^23 = 300.0 (type 9: times 256 = 76800.0)
template <class L>
void decodeBasePeak(PLRawFunctionScanIndexImp& entry, const unsigned char* p) {
    float mass = entry.basePeakMass;
    L::BasePeak::decode(p, entry.basePeakIntensity, mass);
    // Data types 2 to 7 store no mass: the entry keeps its own.
    if constexpr (L::BasePeak::kMass) entry.basePeakMass = mass;
}

// Every field but the base peak, from the record's first 16 bytes already read.
inline void setCommonFields(PLRawFunctionScanIndexImp& entry, uint32_t dataOffset, uint32_t packed,
                            float totalIonCurrent, float retentionTime) {
    entry.dataOffset = dataOffset;
    entry.pointCount = packed & 0x3FFFFFu;
    entry.packedBits22to26 = static_cast<uint16_t>((packed >> 22) & 0x1Fu);
    entry.flagBit27 = static_cast<uint16_t>((packed >> 27) & 1u);
    entry.flagBit28 = static_cast<uint16_t>((packed >> 28) & 1u);
    entry.flagBit29 = static_cast<uint16_t>((packed >> 29) & 1u);
    entry.flagBit30 = static_cast<uint16_t>((packed >> 30) & 1u);
    entry.flagBit31 = static_cast<uint16_t>((packed >> 31) & 1u);
    // Bit 27 without bit 28 marks centroided (non-continuum) data.
    if (entry.flagBit27 != 0 && entry.flagBit28 == 0) entry.continuum = false;
    entry.totalIonCurrent = totalIonCurrent;
    entry.retentionTime = retentionTime;
}

// Every field but the base peak.
inline void decodeCommonFields(PLRawFunctionScanIndexImp& entry, const unsigned char* record) {
    setCommonFields(entry, readU32LE(record), readU32LE(record + 4), readF32LE(record + 8),
                    readF32LE(record + 12));
}

// Makes a new entry at `at` (raw storage) and decodes the record into it: what constructing the
// entry and then decoding into it gives, with each field written once. The record is read
// before the entry is made, so that the new entry's values are stores the compiler may drop.
template <class L>
inline void makeDecoded(PLRawFunctionScanIndexImp* at, const unsigned char* record) {
    const uint32_t dataOffset = readU32LE(record);
    const uint32_t packed = readU32LE(record + 4);
    const float totalIonCurrent = readF32LE(record + 8);
    const float retentionTime = readF32LE(record + 12);
    // A new entry's base peak is 0, 0; data types 2 to 7 leave the mass so.
    float intensity = 0.0f;
    float mass = 0.0f;
    L::BasePeak::decode(record + 16, intensity, mass);
    PLRawFunctionScanIndexImp* const entry = new (at) PLRawFunctionScanIndexImp();
    setCommonFields(*entry, dataOffset, packed, totalIonCurrent, retentionTime);
    entry->basePeakIntensity = intensity;
    if constexpr (L::BasePeak::kMass) entry->basePeakMass = mass;
}

}  // namespace

uint32_t recordBytes(uint32_t dataType) {
    uint32_t bytes = 0;
    layouts::withLayout(dataType, [&](auto layout) { bytes = decltype(layout)::kBytes; });
    return bytes;
}

uint32_t pointsPerRecord(uint32_t dataType) {
    uint32_t points = 0;
    layouts::withLayout(dataType, [&](auto layout) { points = decltype(layout)::kPoints; });
    return points;
}

uint64_t storedScanBytes(uint32_t dataType, uint32_t pointCount) {
    return storedScanBytes(pointCount, recordBytes(dataType), pointsPerRecord(dataType));
}

int decodeScanIndex(PLRawFunctionScanIndexImp& entry, const unsigned char* record,
                    uint32_t dataType) {
    decodeCommonFields(entry, record);
    const bool supported = layouts::withLayout(
        dataType, [&](auto layout) { decodeBasePeak<decltype(layout)>(entry, record + 16); });
    return supported ? 0 : kUnsupportedFunctionType;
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

namespace {

// Reads `count` records with one read into `scratch` and hands each that arrived whole to
// `each(layout, k, record)`, the data type's layout chosen once. For a data type without a
// layout, `unsupported(record)` takes the first record (when it arrived) and returns how many
// records it counts as taken. `taken` is the number of records taken. Returns 0,
// kUnsupportedFunctionType for the unsupported data type, or what the first record that did not
// arrive whole gives, as its own read would have.
template <class Each, class Unsupported>
int readIndexRecords(uint32_t count, FILE* file, uint32_t dataType, unsigned char* scratch,
                     uint32_t& taken, Each each, Unsupported unsupported) {
    taken = 0;
    const std::size_t want = static_cast<std::size_t>(count) * kIndexRecordBytes;
    const std::size_t got = std::fread(scratch, 1, want, file);
    const uint32_t whole =
        static_cast<uint32_t>(std::min<std::size_t>(got / kIndexRecordBytes, count));
    const bool supported = layouts::withLayout(dataType, [&](auto layout) {
        for (uint32_t k = 0; k < whole; ++k)
            each(layout, k, scratch + static_cast<std::size_t>(k) * kIndexRecordBytes);
    });
    if (!supported) {
        if (whole > 0) {
            taken = unsupported(scratch);
            return kUnsupportedFunctionType;
        }
    } else {
        taken = whole;
    }
    if (taken == count) return 0;
    return shortRecord(file, got - static_cast<std::size_t>(taken) * kIndexRecordBytes);
}

}  // namespace

int readScanIndices(PLRawFunctionScanIndexImp* entries, uint32_t count, FILE* file,
                    uint32_t dataType, unsigned char* scratch, uint32_t& decoded) {
    return readIndexRecords(
        count, file, dataType, scratch, decoded,
        [entries](auto layout, uint32_t k, const unsigned char* record) {
            decodeCommonFields(entries[k], record);
            decodeBasePeak<decltype(layout)>(entries[k], record + 16);
        },
        // Every field but the base peak of the first record; no entry counts as decoded.
        [entries](const unsigned char* record) {
            decodeCommonFields(entries[0], record);
            return 0u;
        });
}

int makeScanIndices(PLRawFunctionScanIndexImp* storage, uint32_t count, FILE* file,
                    uint32_t dataType, unsigned char* scratch, uint32_t& made) {
    return readIndexRecords(
        count, file, dataType, scratch, made,
        [storage](auto layout, uint32_t k, const unsigned char* record) {
            makeDecoded<decltype(layout)>(storage + k, record);
        },
        // As readScanIndices: the first entry is made, with every field but the base peak.
        [storage](const unsigned char* record) {
            decodeCommonFields(*new (storage) PLRawFunctionScanIndexImp(), record);
            return 1u;
        });
}

}  // namespace vessandor_plraw_version_1

// One decoded 22-byte scan index record, and the record size table shared with the scan decoder.
//
// Index record (little-endian):
//   0  u32 dataOffset      byte offset of the scan's records in the function's data file
//   4  u32 packed word     bits 0-21 pointCount, 22-26 packedBits22to26, 27..31 flagBit27..31
//   8  f32 totalIonCurrent
//   12 f32 retentionTime
//   16 6 bytes base peak, packed by data type (see decodeBasePeak in the source)
#ifndef PLRAW_FUNCTIONSCANINDEXIMP_H
#define PLRAW_FUNCTIONSCANINDEXIMP_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vessandor_plraw_version_1 {

constexpr std::size_t kIndexRecordBytes = 22;

// Bytes of one packed scan record and data points it holds, by data type (both 0 for the
// unsupported type 10 and for codes above 13).
uint32_t recordBytes(uint32_t dataType);
uint32_t pointsPerRecord(uint32_t dataType);
// The stored size of a scan: recordBytes * ceil(pointCount / pointsPerRecord), in 64 bits so
// that no point count can wrap it (0 for unsupported types).
uint64_t storedScanBytes(uint32_t dataType, uint32_t pointCount);
// The same from the layout's two sizes, for a caller that has looked them up once.
inline uint64_t storedScanBytes(uint32_t pointCount, uint64_t recordSize, uint64_t perRecord) {
    return perRecord != 0 ? (uint64_t{pointCount} + perRecord - 1) / perRecord * recordSize : 0;
}

class PLRawFunctionScanIndexImp {
  public:
    // Defined here, empty: releasing a million entries is then no loop of calls.
    virtual ~PLRawFunctionScanIndexImp() = default;

    uint32_t dataOffset = 0;
    uint32_t pointCount = 0;  // below 2^22
    uint16_t packedBits22to26 = 1;
    uint16_t flagBit27 = 0;
    uint16_t flagBit28 = 0;
    uint16_t flagBit29 = 0;
    uint16_t flagBit30 = 0;
    uint16_t flagBit31 = 0;
    // Cleared only by a record with bit 27 set and bit 28 clear; a new entry is continuum.
    bool continuum = true;
    float totalIonCurrent = 0.0f;
    float retentionTime = 0.0f;
    float basePeakIntensity = 0.0f;
    // Not set for data types 2 to 7, whose base peak field holds no mass.
    float basePeakMass = 0.0f;
};

// Reads the record at the file's position into `entry`. A short read logs one line and returns
// kFileReadError (stream error or unknown cause) or kEofFileReadError (end of file). The entry
// is decoded as for decodeScanIndex.
int readScanIndex(PLRawFunctionScanIndexImp& entry, FILE* file, uint32_t dataType);
// Reads `count` consecutive records at the file's position with one read into `scratch` (at
// least count * 22 bytes) and decodes them into entries[0..count). `decoded` tells how many were
// filled; the first record that fails gives the code (and log line) that readScanIndex would give
// for it, so the result is that of reading the records one by one.
int readScanIndices(PLRawFunctionScanIndexImp* entries, uint32_t count, FILE* file,
                    uint32_t dataType, unsigned char* scratch, uint32_t& decoded);
// readScanIndices into raw storage for `count` entries: each entry is made (as a new entry) with
// its record decoded into it. `made` tells how many entries were made; the rest of the storage is
// left raw. The codes and log lines are those of readScanIndices; when the data type is
// unsupported, the first entry is made with every field but the base peak.
int makeScanIndices(PLRawFunctionScanIndexImp* storage, uint32_t count, FILE* file,
                    uint32_t dataType, unsigned char* scratch, uint32_t& made);
// Decodes a record already in memory (22 bytes). Every field but the base peak is filled first;
// then returns 0, or kUnsupportedFunctionType for data type 10 or above 13 (base peak left as it
// was).
int decodeScanIndex(PLRawFunctionScanIndexImp& entry, const unsigned char* record,
                    uint32_t dataType);

}  // namespace vessandor_plraw_version_1

#endif

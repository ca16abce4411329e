// One decoded 22-byte scan index record, and the record size table shared with the decoder.
#ifndef PLRAW_FUNCTIONSCANINDEXIMP_H
#define PLRAW_FUNCTIONSCANINDEXIMP_H

#include <cstdint>
#include <cstdio>

namespace vessandor_plraw_version_1 {

constexpr std::size_t kIndexRecordBytes = 22;

// Bytes of one packed scan record and data points it holds, by data type (0 for 10 and > 13).
uint32_t recordBytes(uint32_t dataType);
uint32_t pointsPerRecord(uint32_t dataType);
// recordBytes * ceil(pointCount / pointsPerRecord), in 64 bits (0 for unsupported types).
uint64_t storedScanBytes(uint32_t dataType, uint32_t pointCount);

class PLRawFunctionScanIndexImp {
  public:
    virtual ~PLRawFunctionScanIndexImp();

    uint32_t dataOffset = 0;
    uint32_t pointCount = 0;
    uint16_t packedBits22to26 = 1;
    uint16_t flagBit27 = 0;
    uint16_t flagBit28 = 0;
    uint16_t flagBit29 = 0;
    uint16_t flagBit30 = 0;
    uint16_t flagBit31 = 0;
    bool continuum = true;
    float totalIonCurrent = 0.0f;
    float retentionTime = 0.0f;
    float basePeakIntensity = 0.0f;
    float basePeakMass = 0.0f;
};

// Reads the record at the file's position into `entry` (codes 9, 41, 20; logs as documented).
int readScanIndex(PLRawFunctionScanIndexImp& entry, FILE* file, uint32_t dataType);
// Decodes a record already in memory (22 bytes). Returns 0 or 20 for an unsupported data type.
int decodeScanIndex(PLRawFunctionScanIndexImp& entry, const unsigned char* record,
                    uint32_t dataType);

}  // namespace vessandor_plraw_version_1

#endif

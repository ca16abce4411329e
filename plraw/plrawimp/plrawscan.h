// One scan decoded from its packed record block.
#ifndef PLRAW_SCAN_H
#define PLRAW_SCAN_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "calibrate/functioncalibration.h"

namespace vessandor_plraw_version_1 {

class PLRawFunctionDescriptorImp;
using vessandor_calibrate_version_1::FunctionCalibration;

class PLRawScan {
  public:
    PLRawScan() = default;
    virtual ~PLRawScan();
    PLRawScan(const PLRawScan&) = delete;
    PLRawScan& operator=(const PLRawScan&) = delete;

    // Reads and decodes the scan's record block at the file's position (see plrawscan.cpp).
    int readScan(FILE* file, uint32_t storedPoints, const PLRawFunctionDescriptorImp* descriptor,
                 const FunctionCalibration* calibration, float rangeLow, float rangeHigh,
                 float lowMass, float highMass, bool keepPacked, int16_t correctionSwitch,
                 float scanTemperature, float temperatureCoefficient);
    void release();

    std::unique_ptr<float[]> masses;
    std::unique_ptr<float[]> intensities;
    std::unique_ptr<float[]> accurateMassValues1;
    std::unique_ptr<float[]> accurateMassValues2;
    std::unique_ptr<float[]> daughterMasses;
    std::unique_ptr<unsigned char[]> pointFlags;
    std::unique_ptr<unsigned char[]> accurateMassFlags;
    std::unique_ptr<unsigned char[]> recordBuffer;
    uint32_t pointCount = 0;
    bool packed = false;
};

// Reads recordBytes * ceil(storedPoints / pointsPerRecord) bytes with one read (codes 42, 30).
int readRecordBlock(FILE* file, uint32_t dataType, uint32_t storedPoints, unsigned char* buffer);

}  // namespace vessandor_plraw_version_1

#endif

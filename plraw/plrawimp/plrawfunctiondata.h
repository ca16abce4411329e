// Per-function scan buffering: reads a range of scans from the function's data file into slots.
#ifndef PLRAW_FUNCTIONDATA_H
#define PLRAW_FUNCTIONDATA_H

#include <cstdint>
#include <memory>
#include <vector>

#include "api/PellarinRawScanStatsReader.h"
#include "calibrate/functioncalibration.h"
#include "plraw/plrawimp/plrawscan.h"

namespace vessandor_plraw_version_1 {

class PLRawFunctionDescriptors;
class PLRawFunctionScanIndices;
class PLRawExtendedStats;
struct ExtendedStatsRecord;

struct ScanCorrections {
    int16_t temperatureCorrection = 0;  // switch: 0 = off
    float scanTemperature = 0.0f;
    float temperatureCoefficient = 0.0f;
};

class PLRawFunctionData {
  public:
    PLRawFunctionData() = default;
    virtual ~PLRawFunctionData();
    PLRawFunctionData(const PLRawFunctionData&) = delete;
    PLRawFunctionData& operator=(const PLRawFunctionData&) = delete;

    int bufferScans(uint32_t first, uint32_t last, uint32_t function, bool calibrate,
                    bool keepPacked, float lowMass, float highMass);
    void releaseScans();

    // Decoded arrays of a buffered scan, not copied.
    int getScanPoints(uint32_t scan, const float*& masses, const float*& intensities,
                      uint32_t& pointCount) const;
    int getDaughterMasses(uint32_t scan, const float*& daughters, uint32_t& pointCount) const;
    // `records` must hold one element per scan of the function.
    int getScanStatsRecords(Corlane::Lib::PellarinRaw::MSScanStats* records) const;
    int getScanExtendedStats(uint32_t function,
                             std::vector<const ExtendedStatsRecord*>& table) const;
    int getScanCorrections(uint32_t scan, FunctionCalibration& calibrationCopy,
                           ScanCorrections& corrections) const;

    // Chromatogram loops over the buffered slots (plrawchromatogram.cpp).
    int readMassTrace(float* intensities, float* times, float massLow, float massHigh,
                      float tolerance, const PLRawFunctionScanIndices* scanIndices,
                      bool daughters) const;
    int readTransitionTrace(const PLRawFunctionScanIndices* scanIndices, int transition,
                            float* intensities, float* times) const;

    std::unique_ptr<PLRawScan[]> slots;
    uint32_t functionNumber = 0;
    uint32_t bufferedCount = 0;
    uint32_t firstScan = 0;
    uint32_t lastScan = 0;
    uint32_t slotCount = 0;
    const FunctionCalibration* calibration = nullptr;
    const PLRawFunctionDescriptors* descriptors = nullptr;
    const PLRawFunctionScanIndices* scanIndices = nullptr;
    const PLRawExtendedStats* extendedStats = nullptr;
};

// Summed intensity of one scan inside [massLow - tolerance/2, massHigh + tolerance/2]; channel
// data include both edges, scanning data exclude the lower edge. Returns 30 when `daughters` is
// set and the scan has no daughter masses.
int sumScanWindow(const PLRawScan& scan, float massLow, float massHigh, float tolerance,
                  bool byChannel, bool daughters, float& sum);

}  // namespace vessandor_plraw_version_1

#endif

// Placeholder: scan buffering lands with the scans work.
#include "plraw/plrawimp/plrawfunctiondata.h"

namespace vessandor_plraw_version_1 {

PLRawFunctionData::~PLRawFunctionData() {}
int PLRawFunctionData::bufferScans(uint32_t, uint32_t, uint32_t, bool, bool, float, float) {
    return 1;
}
void PLRawFunctionData::releaseScans() {}
int PLRawFunctionData::getScanPoints(uint32_t, const float*&, const float*&, uint32_t&) const {
    return 35;
}
int PLRawFunctionData::getDaughterMasses(uint32_t, const float*&, uint32_t&) const {
    return 27;
}
int PLRawFunctionData::getScanStatsRecords(Corlane::Lib::PellarinRaw::MSScanStats*) const {
    return 32;
}
int PLRawFunctionData::readMassTrace(float*, float*, float, float, float,
                                     const PLRawFunctionScanIndices*, bool) const {
    return 1;
}
int PLRawFunctionData::readTransitionTrace(const PLRawFunctionScanIndices*, int, float*,
                                           float*) const {
    return 1;
}
int sumScanWindow(const PLRawScan&, float, float, float, bool, bool, float& sum) {
    sum = 0.0f;
    return 0;
}

}  // namespace vessandor_plraw_version_1

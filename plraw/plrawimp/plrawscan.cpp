// Placeholder: the scan decoder lands with the scans work.
#include "plraw/plrawimp/plrawscan.h"

namespace vessandor_plraw_version_1 {

PLRawScan::~PLRawScan() {}
void PLRawScan::release() {}
int PLRawScan::readScan(FILE*, uint32_t, const PLRawFunctionDescriptorImp*,
                        const FunctionCalibration*, float, float, float, float, bool, int16_t,
                        float, float) {
    return 24;
}
int readRecordBlock(FILE*, uint32_t, uint32_t, unsigned char*) {
    return 30;
}

}  // namespace vessandor_plraw_version_1

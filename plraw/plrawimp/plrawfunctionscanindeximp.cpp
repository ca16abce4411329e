// Placeholder: the scan index record reader lands with the foundation work.
#include "plraw/plrawimp/plrawfunctionscanindeximp.h"

namespace vessandor_plraw_version_1 {

PLRawFunctionScanIndexImp::~PLRawFunctionScanIndexImp() {}
uint32_t recordBytes(uint32_t) {
    return 0;
}
uint32_t pointsPerRecord(uint32_t) {
    return 0;
}
uint64_t storedScanBytes(uint32_t, uint32_t) {
    return 0;
}
int readScanIndex(PLRawFunctionScanIndexImp&, FILE*, uint32_t) {
    return 9;
}
int decodeScanIndex(PLRawFunctionScanIndexImp&, const unsigned char*, uint32_t) {
    return 20;
}

}  // namespace vessandor_plraw_version_1

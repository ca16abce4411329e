// Placeholder: the scan index reader lands with the foundation work.
#include "plraw/plrawimp/plrawfunctionscanindices.h"

namespace vessandor_plraw_version_1 {

PLRawFunctionScanIndices::PLRawFunctionScanIndices(uint32_t functionCount)
    : m_entries(functionCount), m_functionCount(functionCount), m_scanCounts(functionCount, 0) {}
PLRawFunctionScanIndices::~PLRawFunctionScanIndices() {}
int PLRawFunctionScanIndices::readIndices(const char*, const uint32_t*) {
    return 0;
}
uint32_t PLRawFunctionScanIndices::scanCount(uint32_t function) const {
    return function < m_functionCount ? m_scanCounts[function] : 0;
}
const PLRawFunctionScanIndexImp* PLRawFunctionScanIndices::entries(uint32_t function) const {
    return function < m_functionCount ? m_entries[function].get() : nullptr;
}
uint32_t PLRawFunctionScanIndices::completeScanCount(uint32_t, uint32_t) {
    return 0;
}
int PLRawFunctionScanIndices::readRecordRange(uint32_t, uint32_t, uint32_t, uint32_t) {
    return 0;
}

}  // namespace vessandor_plraw_version_1

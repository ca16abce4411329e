// Placeholder: the header reader lands with the header work.
#include "plraw/plrawimp/plrawheader.h"

namespace vessandor_plraw_version_1 {

PLRawHeader::PLRawHeader(uint32_t functionCount)
    : m_calibrations(new FunctionCalibration[functionCount]), m_functionCount(functionCount) {}
PLRawHeader::~PLRawHeader() {}
int PLRawHeader::readHeader(const char*) {
    return 0;
}
const char* PLRawHeader::headerValue(const char*, int) const {
    return nullptr;
}
FunctionCalibration* PLRawHeader::calibration(uint32_t function) {
    return function < m_functionCount ? &m_calibrations[function] : nullptr;
}
const FunctionCalibration* PLRawHeader::calibration(uint32_t function) const {
    return function < m_functionCount ? &m_calibrations[function] : nullptr;
}

}  // namespace vessandor_plraw_version_1

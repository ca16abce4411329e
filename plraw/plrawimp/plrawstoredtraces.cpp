// Placeholder: the trace readers land with the traces work.
#include "plraw/plrawimp/plrawstoredtraces.h"

namespace vessandor_plraw_version_1 {

int StoredTraceSet::loadStoredTraces(const char*) {
    return 2;
}
void StoredTraceSet::clearStoredTraces() {
    m_traceCount = 0;
}
int StoredTraceSet::parseScaleMarker(const char (&)[81], float& scale, std::string& label) {
    scale = 1.0f;
    label.clear();
    return 0;
}
bool StoredTraceSet::loadAnalogTraces() {
    return false;
}
bool StoredTraceSet::loadChromatogramList() {
    return false;
}
void StoredTraceSet::loadChromatogramData() {}

}  // namespace vessandor_plraw_version_1

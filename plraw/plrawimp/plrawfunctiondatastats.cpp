// Placeholder: the statistics side of the function data (per-scan corrections, extended
// statistics table) lands with the statistics work.
#include "plraw/plrawimp/plrawfunctiondata.h"

namespace vessandor_plraw_version_1 {

int PLRawFunctionData::getScanExtendedStats(uint32_t,
                                            std::vector<const ExtendedStatsRecord*>&) const {
    return 32;
}
int PLRawFunctionData::getScanCorrections(uint32_t, FunctionCalibration&, ScanCorrections&) const {
    return 0;
}
}  // namespace vessandor_plraw_version_1

// Placeholder: the parameter file reader lands with the traces work.
#include "plraw/plrawimp/plrawexterninfo.h"

namespace vessandor_plraw_version_1 {

PLRawExternInfo::~PLRawExternInfo() {}
int PLRawExternInfo::readExternInfo(uint32_t, const char*) {
    return 5;
}

}  // namespace vessandor_plraw_version_1

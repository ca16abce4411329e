// Scan record encoders by data type. Placeholder: only raw record bytes are written until the
// per-type encoders land.
#include "synth/synth.h"

namespace plraw_synth {

Bytes encodeScan(const Function& function, const Scan& scan, uint32_t& storedPoints) {
    (void)function;
    storedPoints = scan.rawPointCount;
    return scan.rawRecords;
}

}  // namespace plraw_synth

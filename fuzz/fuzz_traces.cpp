// Trace files and the instrument parameter file: the input is framed into the files of a
// directory (fuzz_common.h); the stored traces and the parameter file are read directly.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_common.h"
#include "plraw/plrawimp/plrawexterninfo.h"
#include "plraw/plrawimp/plrawstoredtraces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static plraw_fuzz::ScratchDir dir;
    dir.reset();
    plraw_fuzz::writeFramedDirectory(dir, data, size);
    const plraw_fuzz::HeapBudget budget(static_cast<long long>(size));

    vessandor_plraw_version_1::StoredTraceSet traces;
    (void)traces.loadStoredTraces(dir.path().c_str());
    for (uint32_t i = 0; i < traces.traceCount(); ++i) {
        float scale = 0.0f;
        std::string label;
        (void)vessandor_plraw_version_1::StoredTraceSet::parseScaleMarker(
            traces.description(i).nameField, scale, label);
        if (traces.times(i).size() != traces.values(i).size()) __builtin_trap();
    }
    traces.clearStoredTraces();

    vessandor_plraw_version_1::PLRawExternInfo externInfo;
    (void)externInfo.readExternInfo(3, dir.path().c_str());
    return 0;
}

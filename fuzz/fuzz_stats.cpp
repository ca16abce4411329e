// A statistics file: the input is "_func001.sts" of a valid two-function run (five scans each),
// then the run is opened and its statistics read. The first byte picks which function's file.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_common.h"
#include "synth/synth.h"

namespace {

plraw_synth::Run baseRun() {
    plraw_synth::Run run;
    for (int f = 0; f < 2; ++f) {
        plraw_synth::Function fn;
        fn.dataType = 1;
        for (int s = 0; s < 5; ++s) {
            plraw_synth::Scan scan;
            scan.retentionTime = 0.1f * static_cast<float>(s + 1);
            scan.points = {{100.5, 10.0}, {200.25, 20.0}, {300.125, 30.0}};
            fn.scans.push_back(scan);
        }
        run.functions.push_back(fn);
    }
    run.calibrations = {"0,1,T0", "0,1,T0"};
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static plraw_fuzz::ScratchDir dir;
    static const plraw_synth::Run run = baseRun();
    if (size < 1) return 0;
    dir.reset();
    plraw_synth::writeRun(dir.path(), run);
    dir.write((data[0] & 1) ? "_func002.sts" : "_func001.sts", data + 1, size - 1);
    plraw_fuzz::exerciseDirectory(dir.path());
    return 0;
}

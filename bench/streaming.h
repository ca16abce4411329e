// A mass chromatogram computed scan by scan through one reused scan slot, with the library's own
// per-scan steps (calibration copy, lock-mass and temperature corrections, readScan,
// sumScanWindow). It shows what a chromatogram costs when a function is not kept decoded as a
// whole; its values are compared with the library's ReadMultipleMassChromatograms.
#ifndef PLRAW_BENCH_STREAMING_H
#define PLRAW_BENCH_STREAMING_H

#include <vector>

namespace vessandor_plraw_version_1 {
class PLRawDataClusterImp;
}

namespace plraw_bench {

// values[i][s]: the summed window of masses[i] (full width `tolerance`) in scan s. Returns 0 or
// the library's code of the failing step.
int streamingMassChromatograms(vessandor_plraw_version_1::PLRawDataClusterImp& cluster,
                               int function, const std::vector<float>& masses, float tolerance,
                               std::vector<std::vector<float>>& values);

}  // namespace plraw_bench

#endif

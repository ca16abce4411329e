// Placeholder: the chromatograms land with the scans work ("Generic Error" until then).
#include "PellarinRawChromatogramReader.h"
#include "PellarinRawErrors.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

int PellarinRawChromatogramReader::ReadTICChromatogram(int, std::vector<float>&,
                                                       std::vector<float>&) {
    throwOnError(kGenericError);
    return 0;
}
int PellarinRawChromatogramReader::ReadBPIChromatogram(int, std::vector<float>&,
                                                       std::vector<float>&) {
    throwOnError(kGenericError);
    return 0;
}
int PellarinRawChromatogramReader::ReadMassChromatogram(int, float, std::vector<float>&,
                                                        std::vector<float>&, float, bool) {
    throwOnError(kGenericError);
    return 0;
}
int PellarinRawChromatogramReader::ReadMultipleMassChromatograms(int, const std::vector<float>&,
                                                                 std::vector<float>&,
                                                                 std::vector<std::vector<float>>&,
                                                                 float, bool) {
    throwOnError(kGenericError);
    return 0;
}
int PellarinRawChromatogramReader::ReadMRMChromatograms(int, std::vector<float>&,
                                                        std::vector<std::vector<float>>&) {
    throwOnError(kGenericError);
    return 0;
}
int PellarinRawChromatogramReader::ReadMRMChromatogram(int, int, std::vector<float>&,
                                                       std::vector<float>&) {
    throwOnError(kGenericError);
    return 0;
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

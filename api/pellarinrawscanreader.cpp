// Placeholder: readSpectrum lands with the scans work ("Generic Error" until then).
#include "PellarinRawErrors.h"
#include "PellarinRawScanReader.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

void PellarinRawScanReader::readSpectrum(int, int, std::vector<float>&, std::vector<float>&) {
    throwOnError(kGenericError);
}
void PellarinRawScanReader::readSpectrum(int, int, std::vector<float>&, std::vector<float>&,
                                         std::vector<float>&) {
    throwOnError(kGenericError);
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

// Placeholder: ReadMetaData lands with the header work ("Generic Error" until then).
#include "PellarinRawDataFile.h"
#include "PellarinRawErrors.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

void PellarinRawReader::ReadMetaData(const std::string&, std::string&) const {
    throwOnError(kGenericError);
}
void PellarinRawReader::ReadMetaData(const std::string&, int, std::string&) const {
    throwOnError(kGenericError);
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

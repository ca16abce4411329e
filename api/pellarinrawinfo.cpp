// Placeholder: the information queries land with the foundation work.
#include "PellarinRawErrors.h"
#include "PellarinRawInfo.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

int PellarinRawInfo::GetFunctionCount() const {
    throwOnError(kGenericError);
    return 0;
}
FunctionType PellarinRawInfo::GetFunctionType(int) const {
    throwOnError(kGenericError);
    return Other;
}
std::string PellarinRawInfo::GetFunctionTypeString(int) const {
    throwOnError(kGenericError);
    return {};
}
IonMode PellarinRawInfo::GetIonMode(int) const {
    throwOnError(kGenericError);
    return EI_Plus;
}
std::string PellarinRawInfo::GetIonModeString(int) const {
    throwOnError(kGenericError);
    return {};
}
DataType PellarinRawInfo::GetDataType(int) const {
    throwOnError(kGenericError);
    return DataType0;
}
void PellarinRawInfo::GetAcquisitionTimeRange(int, float&, float&) const {
    throwOnError(kGenericError);
}
void PellarinRawInfo::GetAcquisitionMassRange(int, float&, float&) const {
    throwOnError(kGenericError);
}
int PellarinRawInfo::GetScansInFunction(int) const {
    throwOnError(kGenericError);
    return 0;
}
bool PellarinRawInfo::GetIsContinuumFunction(int) const {
    throwOnError(kGenericError);
    return false;
}
FunctionType PellarinRawInfo::FunctionStringToFunctionType(const std::string&) const {
    return Other;
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

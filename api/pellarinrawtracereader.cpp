// Placeholder: the trace reader lands with the traces work ("Generic Error" until then).
#include "PellarinRawErrors.h"
#include "PellarinRawTraceReader.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

int PellarinRawTraceReader::GetTraceCount() const {
    throwOnError(kGenericError);
    return 0;
}
std::string PellarinRawTraceReader::GetTraceName(int) const {
    throwOnError(kGenericError);
    return {};
}
std::string PellarinRawTraceReader::GetTraceLabel(int) const {
    throwOnError(kGenericError);
    return {};
}
TraceKind PellarinRawTraceReader::GetTraceKind(int) const {
    throwOnError(kGenericError);
    return AnalogChannel;
}
void PellarinRawTraceReader::GetTraceFlags(int, bool&, bool&, bool&) const {
    throwOnError(kGenericError);
}
float PellarinRawTraceReader::GetTraceScale(int) const {
    throwOnError(kGenericError);
    return 0;
}
int PellarinRawTraceReader::ReadTrace(int, std::vector<float>&, std::vector<float>&) const {
    throwOnError(kGenericError);
    return 0;
}
float PellarinRawTraceReader::GetLteff(int) const {
    throwOnError(kGenericError);
    return 0;
}
float PellarinRawTraceReader::GetVeff(int) const {
    throwOnError(kGenericError);
    return 0;
}
float PellarinRawTraceReader::GetResolution(int) const {
    throwOnError(kGenericError);
    return 0;
}
float PellarinRawTraceReader::GetNpMultiplier(int) const {
    throwOnError(kGenericError);
    return 0;
}
float PellarinRawTraceReader::GetTdcGHz() const {
    throwOnError(kGenericError);
    return 0;
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

// Placeholder: the statistics reader lands with the statistics work ("Generic Error" until then).
#include "PellarinRawErrors.h"
#include "PellarinRawInfo.h"
#include "PellarinRawScanStatsReader.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

MSScanStats& MSScanStats::operator=(const MSScanStats& other) {
    dataOffset = other.dataOffset;
    pointCount = other.pointCount;
    packedBits22to26 = other.packedBits22to26;
    flagBit27 = other.flagBit27;
    flagBit28 = other.flagBit28;
    flagBit29 = other.flagBit29;
    flagBit30 = other.flagBit30;
    flagBit31 = other.flagBit31;
    continuum = other.continuum;
    totalIonCurrent = other.totalIonCurrent;
    retentionTime = other.retentionTime;
    basePeakIntensity = other.basePeakIntensity;
    basePeakMass = other.basePeakMass;
    return *this;
}

ExtendedStatsType::ExtendedStatsType() : name(), index(0), type(StatsChar) {}
ExtendedStatsType::ExtendedStatsType(const ExtendedStatsType& other)
    : name(other.name), index(other.index), type(other.type) {}
ExtendedStatsType::~ExtendedStatsType() {}
ExtendedStatsType& ExtendedStatsType::operator=(const ExtendedStatsType& other) {
    name = other.name;
    index = other.index;
    type = other.type;
    return *this;
}

void PellarinRawScanStatsReader::readScanStats(int, std::vector<MSScanStats>&) const {
    throwOnError(kGenericError);
}
void PellarinRawScanStatsReader::getExtendedStatsTypes(int, std::vector<ExtendedStatsType>&) const {
    throwOnError(kGenericError);
}
template <typename T>
void PellarinRawScanStatsReader::getExtendedStatsField(int, const ExtendedStatsType&,
                                                       std::vector<T>&) const {
    throwOnError(kGenericError);
}

template PLRAW_API void PellarinRawScanStatsReader::getExtendedStatsField<char>(
    int, const ExtendedStatsType&, std::vector<char>&) const;
template PLRAW_API void PellarinRawScanStatsReader::getExtendedStatsField<short>(
    int, const ExtendedStatsType&, std::vector<short>&) const;
template PLRAW_API void PellarinRawScanStatsReader::getExtendedStatsField<int>(
    int, const ExtendedStatsType&, std::vector<int>&) const;
template PLRAW_API void PellarinRawScanStatsReader::getExtendedStatsField<float>(
    int, const ExtendedStatsType&, std::vector<float>&) const;
template PLRAW_API void PellarinRawScanStatsReader::getExtendedStatsField<double>(
    int, const ExtendedStatsType&, std::vector<double>&) const;

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

// Per-scan statistics: the scan index entries and the typed extended statistics.
#ifndef PELLARINRAW_SCANSTATSREADER_H
#define PELLARINRAW_SCANSTATSREADER_H

#include <cstdint>
#include <string>
#include <vector>

#include "PellarinRawDataFile.h"
#include "PellarinRawTypes.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

class PellarinRawInfo;

// One scan index entry, field by field.
struct PLRAW_API MSScanStats {
    uint32_t dataOffset = 0;
    uint32_t pointCount = 0;
    uint16_t packedBits22to26 = 0;
    uint16_t flagBit27 = 0;
    uint16_t flagBit28 = 0;
    uint16_t flagBit29 = 0;
    uint16_t flagBit30 = 0;
    uint16_t flagBit31 = 0;
    bool continuum = false;
    float totalIonCurrent = 0.0f;
    float retentionTime = 0.0f;
    float basePeakIntensity = 0.0f;
    float basePeakMass = 0.0f;

    MSScanStats() = default;
    MSScanStats(const MSScanStats& other) = default;
    MSScanStats& operator=(const MSScanStats& other);
};

// Describes one extended statistic: its name, statistic index and value type.
struct PLRAW_API ExtendedStatsType {
    ExtendedStatsType();
    ExtendedStatsType(const ExtendedStatsType& other);
    ~ExtendedStatsType();
    ExtendedStatsType& operator=(const ExtendedStatsType& other);

    std::string name;
    int32_t index;
    StatsValueType type;
};

class PLRAW_API PellarinRawScanStatsReader : public PellarinRawReader {
  public:
    explicit PellarinRawScanStatsReader(PellarinRawReader& reader);
    PellarinRawScanStatsReader(PellarinRawScanStatsReader& other);
    PellarinRawScanStatsReader& operator=(const PellarinRawScanStatsReader& other);
    virtual ~PellarinRawScanStatsReader();

    void readScanStats(int function, std::vector<MSScanStats>& stats) const;
    void getExtendedStatsTypes(int function, std::vector<ExtendedStatsType>& types) const;
    // Defined for T = char, short, int, float and double only.
    template <typename T>
    void getExtendedStatsField(int function, const ExtendedStatsType& type,
                               std::vector<T>& values) const;

  private:
    // Made from the handle's cluster, and remade before use when the handle changed cluster.
    mutable PLRawAccessInterfaceImp* m_view;
    mutable PellarinRawInfo* m_info;  // on the same cluster, for scan counts
};

extern template PLRAW_API void PellarinRawScanStatsReader::getExtendedStatsField<char>(
    int, const ExtendedStatsType&, std::vector<char>&) const;
extern template PLRAW_API void PellarinRawScanStatsReader::getExtendedStatsField<short>(
    int, const ExtendedStatsType&, std::vector<short>&) const;
extern template PLRAW_API void PellarinRawScanStatsReader::getExtendedStatsField<int>(
    int, const ExtendedStatsType&, std::vector<int>&) const;
extern template PLRAW_API void PellarinRawScanStatsReader::getExtendedStatsField<float>(
    int, const ExtendedStatsType&, std::vector<float>&) const;
extern template PLRAW_API void PellarinRawScanStatsReader::getExtendedStatsField<double>(
    int, const ExtendedStatsType&, std::vector<double>&) const;

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

#endif

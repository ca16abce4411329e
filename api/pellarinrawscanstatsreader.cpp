// The public reader of per-scan statistics: scan index entries and typed extended statistics,
// all from memory filled when the directory was opened.
#include <algorithm>
#include <cstdint>

#include "PellarinRawErrors.h"
#include "PellarinRawInfo.h"
#include "PellarinRawScanStatsReader.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawextendedstats.h"
#include "plraw/plrawimp/plrawfunctiondata.h"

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

namespace {

using vessandor_plraw_version_1::ExtendedStatsRecord;
using vessandor_plraw_version_1::ExtendedStatsTableEntry;
using vessandor_plraw_version_1::PLRawAccessInterfaceImp;
using vessandor_plraw_version_1::PLRawFunctionData;
using vessandor_plraw_version_1::statsSlotWidth;

// The view and the owned information handle of a statistics reader follow its cluster: both are
// remade when the handle changed cluster (Initialise) since they were made, and the information
// handle lets go of the old cluster then. Without a cluster the information handle has none
// either, and the operations throw "Data Cluster Not loaded".
PLRawAccessInterfaceImp* followCluster(PLRawAccessInterfaceImp*& view, PellarinRawInfo*& info,
                                       const PellarinRawScanStatsReader& reader) {
    // Making a handle on the reader's cluster only raises that cluster's count.
    PellarinRawScanStatsReader& self = const_cast<PellarinRawScanStatsReader&>(reader);
    if (info == nullptr || info->getDataCluster() != self.getDataCluster()) {
        PellarinRawInfo* fresh = new PellarinRawInfo(self);
        delete info;
        info = fresh;
    }
    return vessandor_plraw_version_1::followCluster(view, self.getDataCluster());
}

// The function data object of a function the caller has checked against the function count.
const PLRawFunctionData* functionDataOf(const PLRawAccessInterfaceImp& view, uint32_t function) {
    if (view.functionData == nullptr || *view.functionData == nullptr) return nullptr;
    return (*view.functionData)[function];
}

// The function count of the view's cluster; a handle without a cluster throws
// kDataClusterNotLoaded.
uint32_t functionCountOf(const PLRawAccessInterfaceImp* view) {
    if (view == nullptr || view->functionCount == nullptr) throwOnError(kDataClusterNotLoaded);
    return *view->functionCount;
}

// Truncation toward zero of a stored float. Values outside the 32-bit range saturate and NaN
// gives 0, since a statistics file may hold any bits.
int32_t truncateToInt(float value) {
    if (value != value) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// How a slot value becomes an element: 1-byte slots are unsigned, 2-byte slots signed, 4-byte
// slots floats.
template <typename T>
struct SlotConversion;

template <>
struct SlotConversion<char> {
    static char fromByte(uint8_t v) { return static_cast<char>(v); }
    static char fromShort(int16_t v) {
        return static_cast<char>(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFFu));
    }
    static char fromFloat(float v) {
        return static_cast<char>(
            static_cast<uint8_t>(static_cast<uint32_t>(truncateToInt(v)) & 0xFFu));
    }
};

template <>
struct SlotConversion<short> {
    static short fromByte(uint8_t v) { return static_cast<short>(v); }
    static short fromShort(int16_t v) { return v; }
    static short fromFloat(float v) {
        return static_cast<short>(
            static_cast<uint16_t>(static_cast<uint32_t>(truncateToInt(v)) & 0xFFFFu));
    }
};

template <>
struct SlotConversion<int> {
    static int fromByte(uint8_t v) { return v; }
    static int fromShort(int16_t v) { return v; }
    static int fromFloat(float v) { return truncateToInt(v); }
};

template <>
struct SlotConversion<float> {
    static float fromByte(uint8_t v) { return v; }
    static float fromShort(int16_t v) { return v; }
    static float fromFloat(float v) { return v; }
};

template <>
struct SlotConversion<double> {
    static double fromByte(uint8_t v) { return v; }
    static double fromShort(int16_t v) { return v; }
    static double fromFloat(float v) { return v; }
};

}  // namespace

void PellarinRawScanStatsReader::readScanStats(int function,
                                               std::vector<MSScanStats>& stats) const {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_info, *this);
    const int scans = m_info->GetScansInFunction(function);
    const uint32_t count = functionCountOf(view);
    const std::size_t n = scans > 0 ? static_cast<std::size_t>(scans) : 0;
    std::vector<MSScanStats> records(n);
    int rc = 0;
    const PLRawFunctionData* data = nullptr;
    if (static_cast<uint32_t>(function) >= count) {
        rc = kInvalidFunctionNumber;
    } else if ((data = functionDataOf(*view, static_cast<uint32_t>(function))) == nullptr ||
               data->scanIndices == nullptr) {
        rc = kInternalNullPointer;
    } else {
        rc = data->getScanStatsRecords(records.data());
    }
    throwOnError(rc);
    stats.resize(n);
    for (std::size_t i = 0; i < n; ++i) stats[i] = records[i];
}

void PellarinRawScanStatsReader::getExtendedStatsTypes(
    int function, std::vector<ExtendedStatsType>& types) const {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_info, *this);
    const uint32_t count = functionCountOf(view);
    std::vector<ExtendedStatsTableEntry> entries;
    int rc = 0;
    const PLRawFunctionData* data = nullptr;
    if (static_cast<uint32_t>(function) >= count) {
        rc = kInvalidFunctionNumber;
    } else if ((data = functionDataOf(*view, static_cast<uint32_t>(function))) == nullptr ||
               data->extendedStats == nullptr) {
        rc = kInternalNullPointer;
    } else {
        rc = data->extendedStats->getStatsTypes(static_cast<uint32_t>(function), entries);
    }
    throwOnError(rc);
    types.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        types[i].name = entries[i].name;
        types[i].index = entries[i].index;
        if (entries[i].type >= StatsChar && entries[i].type <= StatsDouble) {
            types[i].type = static_cast<StatsValueType>(entries[i].type);
        }
    }
}

// The description decides the interpretation: its type code must match the width of the
// index's slot (0 with a 1-byte slot, 1 with a 2-byte slot, 3 with a 4-byte slot), otherwise no
// element is written. A statistic the file does not hold reads as zeros.
template <typename T>
void PellarinRawScanStatsReader::getExtendedStatsField(int function, const ExtendedStatsType& type,
                                                       std::vector<T>& values) const {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_info, *this);
    const int scans = m_info->GetScansInFunction(function);
    const std::size_t n = scans > 0 ? static_cast<std::size_t>(scans) : 0;
    values.resize(n);
    const uint32_t count = functionCountOf(view);
    std::vector<const ExtendedStatsRecord*> records;
    int rc = 0;
    const PLRawFunctionData* data = nullptr;
    if (static_cast<uint32_t>(function) >= count) {
        rc = kInvalidFunctionNumber;
    } else if ((data = functionDataOf(*view, static_cast<uint32_t>(function))) == nullptr) {
        rc = kInternalNullPointer;
    } else {
        rc = data->getScanExtendedStats(static_cast<uint32_t>(function), records);
    }
    throwOnError(rc);

    const unsigned index =
        type.index >= 1 && type.index <= 113 ? static_cast<unsigned>(type.index) : 0;
    const unsigned width = index != 0 ? statsSlotWidth(index) : 0;
    const std::size_t filled = std::min(n, records.size());
    using Convert = SlotConversion<T>;
    if (type.type == StatsChar && width == 1) {
        for (std::size_t i = 0; i < filled; ++i)
            values[i] = Convert::fromByte(records[i]->slotU8(index));
    } else if (type.type == StatsShort && width == 2) {
        for (std::size_t i = 0; i < filled; ++i)
            values[i] = Convert::fromShort(records[i]->slotS16(index));
    } else if (type.type == StatsFloat && width == 4) {
        for (std::size_t i = 0; i < filled; ++i)
            values[i] = Convert::fromFloat(records[i]->slotFloat(index));
    }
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

// The statistics side of the function data: the per-scan lock-mass and temperature corrections
// applied while decoding, and the table of a function's extended statistics records.
#include "api/PellarinRawErrors.h"
#include "plraw/plrawimp/plrawextendedstats.h"
#include "plraw/plrawimp/plrawfunctiondata.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"

namespace vessandor_plraw_version_1 {

using namespace Corlane::Lib::PellarinRaw;

namespace {
constexpr unsigned kUseLockMassCorrection = 101;
constexpr unsigned kLockMassCorrection = 102;
constexpr unsigned kUseTemperatureCorrection = 103;
constexpr unsigned kTemperatureCorrection = 104;
constexpr unsigned kTemperatureCoefficient = 105;
}  // namespace

int PLRawFunctionData::getScanExtendedStats(uint32_t function,
                                            std::vector<const ExtendedStatsRecord*>& table) const {
    table.clear();
    if (extendedStats == nullptr || scanIndices == nullptr) return kInternalNullPointer;
    if (functionNumber >= scanIndices->functionCount()) return kInvalidFunctionNumber;
    const uint32_t scans = scanIndices->scanCount(functionNumber);
    table.assign(scans, nullptr);
    // A function number must lie below the statistics' function count to name its tables.
    const bool known = function < extendedStats->functionCount();
    const uint32_t complete = known ? extendedStats->recordsRead(function) : 0;
    for (uint32_t k = 0; k < scans; ++k) {
        const ExtendedStatsRecord* record =
            k < complete ? extendedStats->record(function, k) : nullptr;
        if (record == nullptr) return kGenericError;
        table[k] = record;
    }
    return 0;
}

int PLRawFunctionData::getScanCorrections(uint32_t scan, FunctionCalibration& calibrationCopy,
                                          ScanCorrections& corrections) const {
    const int rc = readScanCorrections(scan, corrections);
    if (rc == 0 && corrections.lockMass)
        calibrationCopy.setLinearCoefficient(corrections.linearCoefficient);
    return rc;
}

int PLRawFunctionData::readScanCorrections(uint32_t scan, ScanCorrections& corrections) const {
    corrections = ScanCorrections();
    if (extendedStats == nullptr || !extendedStats->isLoaded(functionNumber)) return 0;
    if (functionNumber >= extendedStats->functionCount() ||
        scan >= extendedStats->recordsRead(functionNumber)) {
        return kGenericError;
    }
    const ExtendedStatsRecord* record = extendedStats->record(functionNumber, scan);
    if (record == nullptr) return kGenericError;

    if (extendedStats->fieldPresent(functionNumber, kUseTemperatureCorrection)) {
        // The switch byte is a signed char in the file's own terms.
        corrections.temperatureCorrection =
            static_cast<int16_t>(static_cast<int8_t>(record->slotU8(kUseTemperatureCorrection)));
        corrections.scanTemperature = record->slotFloat(kTemperatureCorrection);
        corrections.temperatureCoefficient = record->slotFloat(kTemperatureCoefficient);
    }
    // The lock mass replaces the linear term of this scan's calibration only.
    if (extendedStats->fieldPresent(functionNumber, kUseLockMassCorrection) &&
        record->slotU8(kUseLockMassCorrection) != 0) {
        corrections.lockMass = true;
        corrections.linearCoefficient = static_cast<double>(record->slotFloat(kLockMassCorrection));
    }
    return 0;
}

}  // namespace vessandor_plraw_version_1

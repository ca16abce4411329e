// Per-function scan buffering: reads a range of scans from the function's data file into slots.
#ifndef PLRAW_FUNCTIONDATA_H
#define PLRAW_FUNCTIONDATA_H

#include <cstdint>
#include <memory>
#include <vector>

#include "api/PellarinRawScanStatsReader.h"
#include "calibrate/functioncalibration.h"
#include "plraw/plrawimp/plrawfile.h"
#include "plraw/plrawimp/plrawscan.h"

namespace vessandor_plraw_version_1 {

class PLRawFunctionDescriptors;
class PLRawFunctionScanIndices;
class PLRawExtendedStats;
struct ExtendedStatsRecord;

struct ScanCorrections {
    int16_t temperatureCorrection = 0;  // switch: 0 = off
    float scanTemperature = 0.0f;
    float temperatureCoefficient = 0.0f;
    // The scan's lock mass, which replaces c1 of this scan's calibration, when it has one.
    bool lockMass = false;
    double linearCoefficient = 0.0;
};

// Reads and holds the decoded scans of one function. Owned by the data cluster, one per
// function; its pointers are the cluster's and are not owned.
class PLRawFunctionData {
  public:
    PLRawFunctionData() = default;
    virtual ~PLRawFunctionData();
    PLRawFunctionData(const PLRawFunctionData&) = delete;
    PLRawFunctionData& operator=(const PLRawFunctionData&) = delete;

    // Decodes scans first..last (last clipped to the function's last scan) into new slots,
    // replacing what was held. One open of the data file, closed on every path. Returns 0,
    // kInvalidFunctionNumber, kInvalidScanNumber (first not below the scan count),
    // kInvalidScanRange (last below first: nothing changed), kFileOpenError, kFileSeekError,
    // kScanBufferAllocError2 (slots not available, or scans whose blocks together pass the
    // file's length: records that overlap), kGenericError (statistics hold too few records) or
    // the code of the failing scan.
    int bufferScans(uint32_t first, uint32_t last, uint32_t function, bool calibrate,
                    bool keepPacked, float lowMass, float highMass);
    // Drops the buffered scans: no slots until the next buffering. Their memory is kept for the
    // next buffering, which keeps of it only what it uses; the destructor frees it.
    void releaseScans();
    // Changes whenever the slots are replaced or released: a holder of a slot's pointers can
    // tell that they are gone.
    uint64_t bufferingNumber() const { return m_bufferingNumber; }
    // While set, bufferings give each slot arrays of its own instead of the function's shared
    // storage, so that a reader handing slot arrays over to its caller
    // (PellarinRawSpectrumBlockReader::TakeArrays) can do it without a copy. Set only for the
    // length of one buffering, by PLRawDataClusterImp::bufferScanBlock.
    bool ownedSlotArrays = false;

    // Decoded arrays of a buffered scan, not copied; valid until the next buffering or release.
    // kDataClusterNotLoaded without slots, kInvalidScanNumber outside the buffered range,
    // kCompressedDataError for a packed scan.
    int getScanPoints(uint32_t scan, const float*& masses, const float*& intensities,
                      uint32_t& pointCount) const;
    // Daughter masses of a buffered scan of an MRM-type function; kInvalidFunctionType,
    // kDataClusterNotLoaded, kInvalidScanNumber, or kInternalNullAddress when the scan has none.
    int getDaughterMasses(uint32_t scan, const float*& daughters, uint32_t& pointCount) const;
    // `records` must hold one element per scan of the function.
    int getScanStatsRecords(Corlane::Lib::PellarinRaw::MSScanStats* records) const;
    int getScanExtendedStats(uint32_t function,
                             std::vector<const ExtendedStatsRecord*>& table) const;
    int getScanCorrections(uint32_t scan, FunctionCalibration& calibrationCopy,
                           ScanCorrections& corrections) const;
    // getScanCorrections without touching a calibration: the lock mass, if any, is only
    // reported in `corrections`, so a buffering copies the calibration only for scans that have
    // one.
    int readScanCorrections(uint32_t scan, ScanCorrections& corrections) const;

    // Chromatogram loops over the buffered slots (plrawchromatogram.cpp). Slot i writes element
    // i of both outputs, for at most `outputCount` elements.
    int readMassTrace(float* intensities, float* times, uint32_t outputCount, float massLow,
                      float massHigh, float tolerance, const PLRawFunctionScanIndices* scanIndices,
                      bool daughters) const;
    // readMassTrace for several masses at once: outputs[m] receives the trace of masses[m]. Each
    // scan is summed for every mass while it is in cache; every sum is formed exactly as
    // readMassTrace forms it, and the checks (which do not depend on the mass) come first.
    int readMassTraces(float* const* outputs, const float* masses, std::size_t massCount,
                       float* times, uint32_t outputCount, float tolerance,
                       const PLRawFunctionScanIndices* scanIndices, bool daughters) const;
    // Element i is the intensity of point `transition` of slot i, 0 where the scan has no such
    // point.
    int readTransitionTrace(const PLRawFunctionScanIndices* scanIndices, int transition,
                            float* intensities, float* times, uint32_t outputCount) const;

    // Whether the function's points are channels (data types 2 and 11); kGenericError and
    // kInvalidFunctionNumber when the descriptor cannot be had. The mass traces' shared check.
    int channelData(bool& byChannel) const;

    std::unique_ptr<PLRawScan[]> slots;
    uint32_t functionNumber = 0;
    uint32_t bufferedCount = 0;
    uint32_t firstScan = 0;
    uint32_t lastScan = 0;
    uint32_t slotCount = 0;
    const FunctionCalibration* calibration = nullptr;
    const PLRawFunctionDescriptors* descriptors = nullptr;
    const PLRawFunctionScanIndices* scanIndices = nullptr;
    const PLRawExtendedStats* extendedStats = nullptr;

  private:
    // The loop both mass traces share (plrawchromatogram.cpp).
    int sumMassWindows(float* const* outputs, const float* lows, const float* highs,
                       const uint32_t* order, std::size_t windowCount, float* times,
                       uint32_t outputCount, float tolerance,
                       const PLRawFunctionScanIndices* scanIndices, bool daughters) const;
    // The slot of a scan that decoded completely, or null.
    const PLRawScan* bufferedSlot(uint32_t scan) const;
    // The function's data file name (as built, before any change of letter case), or null when
    // it does not fit its store; kept between bufferings.
    const char* dataFilePath(uint32_t function);

    static constexpr uint32_t kNoFunction = ~static_cast<uint32_t>(0);
    char m_dataPath[kPathBytes] = {};
    uint32_t m_dataPathFunction = kNoFunction;
    const PLRawFunctionDescriptors* m_dataPathDescriptors = nullptr;

    // Slots for `count` scans: the array of the last buffering when it is large enough and not
    // more than about twice too large, else a new one. False without memory.
    bool makeSlots(uint32_t count);

    // What the buffered slots' arrays are carved from.
    SlotStorage m_storage;
    // The slot array of the last buffering while no slots are buffered, its length, and how
    // many of its slots may still hold arrays of their own.
    std::unique_ptr<PLRawScan[]> m_spareSlots;
    uint32_t m_spareCount = 0;
    uint32_t m_spareUsed = 0;
    uint32_t m_slotCapacity = 0;  // length of the array in `slots`
    uint64_t m_bufferingNumber = 0;
};

// Summed intensity of one scan inside [massLow - tolerance/2, massHigh + tolerance/2]; channel
// data include both edges, scanning data exclude the lower edge. Returns kScanReadError (sum 0)
// when `daughters` is set and the scan has no daughter masses.
int sumScanWindow(const PLRawScan& scan, float massLow, float massHigh, float tolerance,
                  bool byChannel, bool daughters, float& sum);

// Which index field a chromatogram taken from the scan index reads.
enum class IndexTrace { TotalIonCurrent, BasePeakIntensity };

// TIC or BPI of a function straight from the scan index: values[k] and times[k] for every scan
// k (the outputs hold at least scanCount elements). kInvalidFunctionNumber for a function out of
// range, kInternalNullPointer when an output has no storage.
int readIndexTrace(uint32_t function, const PLRawFunctionScanIndices* scanIndices, float* values,
                   float* times, IndexTrace which);

}  // namespace vessandor_plraw_version_1

#endif

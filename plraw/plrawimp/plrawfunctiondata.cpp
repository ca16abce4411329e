// Per-function scan buffering: one open of the function's data file per buffering, one
// positioned block read per scan, every path closing the file.

// Data offsets are unsigned 32-bit values (files up to 4 GiB): positioning needs a 64-bit off_t
// on every host, including those where long is 32 bits.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "plraw/plrawimp/plrawfunctiondata.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>

#include "api/PellarinRawErrors.h"
#include "plraw/plrawimp/plrawfile.h"
#include "plraw/plrawimp/plrawfunctiondescriptors.h"
#include "plraw/plrawimp/plrawfunctionscanindeximp.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"
#include "plraw/plrawimp/plrawlog.h"

namespace vessandor_plraw_version_1 {

using namespace Corlane::Lib::PellarinRaw;

static_assert(sizeof(off_t) >= 8, "data offsets at or above 2^31 need a 64-bit off_t");

namespace {

constexpr const char* kSource = "plrawfunctiondata";

}  // namespace

PLRawFunctionData::~PLRawFunctionData() {
    releaseScans();
}

void PLRawFunctionData::releaseScans() {
    if (slots != nullptr) {
        m_spareSlots = std::move(slots);
        m_spareCount = m_slotCapacity;
    }
    ++m_bufferingNumber;
    slotCount = 0;
    bufferedCount = 0;
    firstScan = 0;
    lastScan = 0;
}

int PLRawFunctionData::bufferScans(uint32_t first, uint32_t last, uint32_t function, bool calibrate,
                                   bool keepPacked, float lowMass, float highMass) {
    // Every refusal before the file is opened leaves the object as it was.
    if (scanIndices == nullptr) return kInternalNullPointer;
    if (function >= scanIndices->functionCount()) return kInvalidFunctionNumber;
    const uint32_t scans = scanIndices->scanCount(function);
    if (first >= scans) return kInvalidScanNumber;
    // An empty range creates and reads nothing.
    if (last < first) return kInvalidScanRange;
    if (last >= scans) last = scans - 1;
    if (descriptors == nullptr) return kInvalidFunctionNumber;

    // The data file is opened for positioned reads: each scan block is one read at its offset,
    // with no stream buffer to fill and no seek. The spelling of its name that opened at the load
    // is tried first. The file's length bounds every record block, so that a damaged point
    // count fails like the read it would cause without first allocating for it.
    long long fileLength = -1;
    const char* const path = dataFilePath(function);
    const int file =
        path != nullptr
            ? openComponentDescriptor(path, scanIndices->dataFileSpelling(function), fileLength)
            : -1;
    if (file < 0) {
        PLRAW_LOG(kSource, 10, "rawFileComponentfopen failed\n");
        return kFileOpenError;
    }
    const DescriptorCloser closer{file};

    releaseScans();
    functionNumber = function;
    const uint32_t count = last - first + 1;
    if (!makeSlots(count)) return kScanBufferAllocError2;
    // On every path from here: the slots after a failing scan are left without arrays, and
    // what the buffering does not use of the storage is freed.
    m_storage.begin(0);
    struct EndOfBuffering {
        PLRawFunctionData& data;
        ~EndOfBuffering() {
            for (uint32_t i = data.bufferedCount; i < data.slotCount; ++i) data.slots[i].release();
            data.m_storage.end();
        }
    } endOfBuffering{*this};
    firstScan = first;
    lastScan = last;
    slotCount = count;

    const PLRawFunctionScanIndexImp* const entries = scanIndices->entries(function);
    // The blocks of an intact data file never overlap, so the scans of one buffering together
    // need at most the file's length. Damaged offsets that point many scans at the same bytes
    // would multiply one block's memory by the number of scans: such a buffering is refused as
    // memory it will not take, once the blocks so far pass the file's length.
    uint64_t bufferedBytes = 0;
    // Several scans: their blocks, which usually follow each other, come through a read-ahead
    // window no larger than the file (one read per window instead of one per scan).
    constexpr uint64_t kWindowBytes = 256 * 1024;
    const uint64_t window =
        count > 1 && fileLength > 0
            ? std::min<uint64_t>(kWindowBytes, static_cast<uint64_t>(fileLength))
            : 0;
    BlockReader reader(file, static_cast<std::size_t>(window));
    // The function's descriptor and segment 0's range hold for every scan of the buffering.
    const PLRawFunctionDescriptorImp* const descriptor =
        function < descriptors->functionCount() ? descriptors->descriptorAt(function) : nullptr;
    if (descriptor == nullptr) return kInvalidFunctionNumber;
    float rangeLow = 0.0f, rangeHigh = 0.0f;
    (void)descriptor->getMassRange(0, rangeLow, rangeHigh);  // segment 0 always exists

    // Both made only when needed: a calibration holds memory of its own, and a spectrum call
    // buffers one scan that usually needs neither.
    std::optional<FunctionCalibration> defaultCalibration;
    if (calibration == nullptr) defaultCalibration.emplace();
    const FunctionCalibration& functionCalibration =
        calibration != nullptr ? *calibration : *defaultCalibration;
    std::optional<FunctionCalibration> lockMassCalibration;

    // The slots decode into the function's storage, unless their arrays are to be handed over
    // as they are.
    const uint32_t functionType = descriptor->functionType;
    const uint32_t dataType = descriptor->dataType;
    // The layout's sizes, looked up once for every scan's storedScanBytes.
    const uint64_t recordSize = recordBytes(dataType);
    const uint64_t perRecord = pointsPerRecord(dataType);
    if (!ownedSlotArrays && !keepPacked) {
        // New chunks are sized by what the slots will need, so that a buffering of a few
        // short scans takes little.
        uint64_t expected = 0;
        for (uint32_t i = 0; i < count && expected < SlotStorage::kChunkBytes; ++i) {
            const uint32_t points = entries != nullptr ? entries[first + i].pointCount : 0;
            const uint64_t bytes = slotStorageBytes(dataType, functionType, points);
            if (bytes <= SlotStorage::kChunkBytes / 8) expected += bytes;
        }
        m_storage.begin(expected);
        reader.storage = &m_storage;
    }
    reader.keepArrays = ownedSlotArrays && !keepPacked;

    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t s = first + i;
        const uint32_t dataOffset = entries != nullptr ? entries[s].dataOffset : 0;
        const uint32_t pointCount = entries != nullptr ? entries[s].pointCount : 0;

        // A lock mass replaces c1 for its scan only: that scan decodes with a copy of the
        // calibration; every other scan uses the function's own.
        ScanCorrections corrections;
        if (int rc = readScanCorrections(s, corrections)) return rc;
        const FunctionCalibration* scanCalibration = &functionCalibration;
        if (corrections.lockMass) {
            if (lockMassCalibration.has_value())
                *lockMassCalibration = functionCalibration;
            else
                lockMassCalibration.emplace(functionCalibration);
            lockMassCalibration->setLinearCoefficient(corrections.linearCoefficient);
            scanCalibration = &*lockMassCalibration;
        }

        const uint64_t available = fileLength < 0
                                       ? kUnknownAvailableBytes
                                       : (static_cast<uint64_t>(fileLength) > dataOffset
                                              ? static_cast<uint64_t>(fileLength) - dataOffset
                                              : 0);
        const uint64_t blockBytes = storedScanBytes(pointCount, recordSize, perRecord);
        if (fileLength >= 0 && blockBytes <= available) {
            bufferedBytes += blockBytes;
            if (bufferedBytes > static_cast<uint64_t>(fileLength)) return kScanBufferAllocError2;
        }
        const int rc = slots[i].readScanAt(
            reader, dataOffset, pointCount, descriptor, calibrate ? scanCalibration : nullptr,
            rangeLow, rangeHigh, lowMass, highMass, keepPacked,
            calibrate ? corrections.temperatureCorrection : static_cast<int16_t>(0),
            calibrate ? corrections.scanTemperature : 0.0f,
            calibrate ? corrections.temperatureCoefficient : 0.0f, available);
        if (rc != 0) {
            PLRAW_LOG(kSource, 20, "readScan failed(code:%i)\n", rc);
            return rc;
        }
        ++bufferedCount;
    }
    return 0;
}

const char* PLRawFunctionData::dataFilePath(uint32_t function) {
    // The directory and the function's number are fixed once the directory is loaded: the name
    // is built once (the same bytes each time), not formatted again on every call.
    if (m_dataPathFunction != function || m_dataPathDescriptors != descriptors) {
        m_dataPathFunction = kNoFunction;
        m_dataPathDescriptors = descriptors;
        if (!buildFunctionFilePath(m_dataPath, descriptors->directoryPath(), function, "dat"))
            return nullptr;
        m_dataPathFunction = function;
    }
    return m_dataPath;
}

bool PLRawFunctionData::makeSlots(uint32_t count) {
    // Slots of earlier bufferings may still hold arrays of their own (or point into storage
    // that is about to be reused): those beyond this buffering's are emptied now, the others as
    // each is read.
    if (m_spareSlots != nullptr && count <= m_spareCount &&
        m_spareCount <= std::max<uint32_t>(count, 512) * 2) {
        for (uint32_t i = count; i < m_spareUsed; ++i) m_spareSlots[i].release();
        slots = std::move(m_spareSlots);
        m_slotCapacity = m_spareCount;
    } else {
        // Slots whose arrays are their own and kept (a block reader's, one block after the
        // other) get room for blocks of a few more scans, and a larger array takes over the
        // arrays of the last one.
        const uint32_t room = ownedSlotArrays ? count + std::min<uint32_t>(count / 4, 1024) : count;
        std::unique_ptr<PLRawScan[]> made(new (std::nothrow) PLRawScan[room]);
        if (made == nullptr) return false;
        if (ownedSlotArrays && m_spareSlots != nullptr)
            for (uint32_t i = 0; i < std::min(m_spareUsed, count); ++i)
                made[i].adoptArrays(m_spareSlots[i]);
        m_spareSlots.reset();
        m_spareCount = 0;
        slots = std::move(made);
        m_slotCapacity = room;
    }
    m_spareUsed = count;
    return true;
}

const PLRawScan* PLRawFunctionData::bufferedSlot(uint32_t scan) const {
    if (scan < firstScan || scan > lastScan) return nullptr;
    const uint32_t i = scan - firstScan;
    // Only slots that decoded completely are ever handed out.
    if (i >= slotCount || i >= bufferedCount) return nullptr;
    return &slots[i];
}

int PLRawFunctionData::getScanPoints(uint32_t scan, const float*& masses, const float*& intensities,
                                     uint32_t& pointCount) const {
    if (slots == nullptr) return kDataClusterNotLoaded;
    const PLRawScan* const slot = bufferedSlot(scan);
    if (slot == nullptr) return kInvalidScanNumber;
    if (slot->packed) return kCompressedDataError;
    masses = slot->arrays().masses;
    intensities = slot->arrays().intensities;
    pointCount = slot->pointCount;
    return 0;
}

int PLRawFunctionData::getDaughterMasses(uint32_t scan, const float*& daughters,
                                         uint32_t& pointCount) const {
    if (descriptors == nullptr || functionNumber >= descriptors->functionCount())
        return kInvalidFunctionType;
    const PLRawFunctionDescriptorImp* const descriptor = descriptors->descriptorAt(functionNumber);
    if (descriptor == nullptr || !answersDaughterMasses(descriptor->functionType))
        return kInvalidFunctionType;
    if (slots == nullptr) return kDataClusterNotLoaded;
    const PLRawScan* const slot = bufferedSlot(scan);
    if (slot == nullptr) return kInvalidScanNumber;
    daughters = nullptr;
    pointCount = 0;
    if (slot->arrays().daughterMasses == nullptr) return kInternalNullAddress;
    daughters = slot->arrays().daughterMasses;
    pointCount = slot->pointCount;
    return 0;
}

int PLRawFunctionData::getScanStatsRecords(MSScanStats* records) const {
    if (scanIndices == nullptr) return kInternalNullPointer;
    if (functionNumber >= scanIndices->functionCount()) return kInvalidFunctionNumber;
    const PLRawFunctionScanIndexImp* const entries = scanIndices->entries(functionNumber);
    if (entries == nullptr || records == nullptr) return kInternalNullPointer;
    const uint32_t scans = scanIndices->scanCount(functionNumber);
    for (uint32_t k = 0; k < scans; ++k) {
        const PLRawFunctionScanIndexImp& e = entries[k];
        MSScanStats& r = records[k];
        r.dataOffset = e.dataOffset;
        r.pointCount = e.pointCount;
        r.packedBits22to26 = e.packedBits22to26;
        r.flagBit27 = e.flagBit27;
        r.flagBit28 = e.flagBit28;
        r.flagBit29 = e.flagBit29;
        r.flagBit30 = e.flagBit30;
        r.flagBit31 = e.flagBit31;
        r.continuum = e.continuum;
        r.totalIonCurrent = e.totalIonCurrent;
        r.retentionTime = e.retentionTime;
        r.basePeakIntensity = e.basePeakIntensity;
        r.basePeakMass = e.basePeakMass;
    }
    return 0;
}

}  // namespace vessandor_plraw_version_1

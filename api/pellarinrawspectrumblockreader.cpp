// Spectra of a range of scans through the cluster's buffering entry, one block of scans per
// buffering. The spectra are the slots of the function's data object, handed out in place.
#include "PellarinRawSpectrumBlockReader.h"

#include <algorithm>
#include <cstdint>

#include "PellarinRawErrors.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawfunctiondata.h"
#include "plraw/plrawimp/plrawfunctionscanindeximp.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

using vessandor_plraw_version_1::followCluster;
using vessandor_plraw_version_1::PLRawFunctionData;
using vessandor_plraw_version_1::PLRawFunctionScanIndexImp;
using vessandor_plraw_version_1::PLRawFunctionScanIndices;
using vessandor_plraw_version_1::storedScanBytes;

namespace {

// Scans of a block at most, whatever their size: scans without points take no record bytes but
// one slot each.
constexpr int kMaxBlockScans = 4096;

const PLRawFunctionScanIndices* scanIndicesOf(const PLRawAccessInterfaceImp* view) {
    return view != nullptr && view->shared != nullptr ? view->shared->scanIndices : nullptr;
}

PLRawFunctionData* functionDataOf(const PLRawAccessInterfaceImp* view, int function) {
    if (view == nullptr || view->functionData == nullptr || *view->functionData == nullptr ||
        static_cast<uint32_t>(function) >= *view->functionCount)
        return nullptr;
    return (*view->functionData)[function];
}

}  // namespace

PellarinRawSpectrumBlockReader::PellarinRawSpectrumBlockReader(PellarinRawReader& reader,
                                                               std::size_t blockBytes)
    : PellarinRawReader(reader),
      m_view(m_cluster != nullptr ? new PLRawAccessInterfaceImp(*m_cluster) : nullptr),
      m_blockBytes(blockBytes != 0 ? blockBytes : kDefaultBlockBytes) {}

PellarinRawSpectrumBlockReader::PellarinRawSpectrumBlockReader(
    PellarinRawSpectrumBlockReader& other)
    : PellarinRawReader(other),
      m_view(m_cluster != nullptr ? new PLRawAccessInterfaceImp(*m_cluster) : nullptr),
      m_blockBytes(other.m_blockBytes) {}

PellarinRawSpectrumBlockReader& PellarinRawSpectrumBlockReader::operator=(
    const PellarinRawSpectrumBlockReader& other) {
    PellarinRawReader::operator=(other);
    delete m_view;
    m_view = nullptr;
    m_view = m_cluster != nullptr ? new PLRawAccessInterfaceImp(*m_cluster) : nullptr;
    m_blockBytes = other.m_blockBytes;
    Start(0, 0, -1);
    return *this;
}

PellarinRawSpectrumBlockReader::~PellarinRawSpectrumBlockReader() {
    delete m_view;
}

void PellarinRawSpectrumBlockReader::Start(int function, int firstScan, int lastScan) {
    // Nothing of an earlier range survives a new one, also when the call throws.
    m_next = 0;
    m_last = -1;
    m_blockFirst = m_blockEnd = 0;
    m_blockCode = 0;
    m_blockBuffering = 0;
    m_handedOut = -1;
    if (lastScan < firstScan) return;
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    const PLRawFunctionScanIndices* const indices = scanIndicesOf(view);
    if (indices == nullptr || view->implementation == nullptr) throwOnError(kDataClusterNotLoaded);
    if (static_cast<uint32_t>(function) >= *view->functionCount)
        throwOnError(kInvalidFunctionNumber);
    const uint32_t scans = indices->scanCount(static_cast<uint32_t>(function));
    if (firstScan < 0 || static_cast<uint32_t>(lastScan) >= scans) throwOnError(kInvalidScanNumber);
    m_function = function;
    m_next = m_blockFirst = m_blockEnd = firstScan;
    m_last = lastScan;
}

int PellarinRawSpectrumBlockReader::readBlock() {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    PLRawFunctionData* const data = functionDataOf(view, m_function);
    const PLRawFunctionScanIndices* const indices = scanIndicesOf(view);
    if (data == nullptr || indices == nullptr || view->implementation == nullptr ||
        view->implementation->dataTypes == nullptr)
        return kDataClusterNotLoaded;
    const PLRawFunctionScanIndexImp* const entries =
        indices->entries(static_cast<uint32_t>(m_function));
    const uint32_t dataType = view->implementation->dataTypes[m_function];

    // The block ends before the scan that would take it past the block size. It also ends
    // before the stored bytes of its scans pass the furthest end of their records: the records
    // of an intact file never overlap, and the buffering refuses overlapping ones as memory it
    // will not take, which a scan read alone would not do.
    int last = m_next;
    if (entries != nullptr) {
        uint64_t bytes = 0, furthestEnd = 0;
        for (int s = m_next; s <= m_last && s - m_next < kMaxBlockScans; ++s) {
            const PLRawFunctionScanIndexImp& e = entries[s];
            const uint64_t scanBytes = storedScanBytes(dataType, e.pointCount);
            const uint64_t end = std::max(furthestEnd, uint64_t{e.dataOffset} + scanBytes);
            if (s > m_next && (bytes + scanBytes > m_blockBytes || bytes + scanBytes > end)) break;
            bytes += scanBytes;
            furthestEnd = end;
            last = s;
        }
    }

    // Slots left by an earlier failed buffering must not pass for this block's.
    data->releaseScans();
    // The slots' arrays are handed over as they are (TakeArrays): each slot allocates its own.
    data->ownedSlotArrays = true;
    const int rc = view->implementation->bufferFunctionScans(m_function, m_next, last);
    data->ownedSlotArrays = false;
    m_blockFirst = m_next;
    m_blockBuffering = data->bufferingNumber();
    if (rc == 0) {
        m_blockEnd = last + 1;
        m_blockCode = 0;
        return 0;
    }
    // The scans decoded before the failing one are as they would be alone; so is the failing
    // scan's code, unless it is the refusal of the block's memory, which only the next block,
    // starting at that scan, can tell apart from a failure of the scan itself.
    const uint32_t decoded = data->slots != nullptr && data->firstScan == uint32_t(m_next)
                                 ? std::min(data->bufferedCount, data->slotCount)
                                 : 0;
    m_blockEnd = m_next + static_cast<int>(decoded);
    m_blockCode = decoded > 0 && rc == kScanBufferAllocError2 ? 0 : rc;
    return 0;
}

bool PellarinRawSpectrumBlockReader::Next(SpectrumView& spectrum) {
    m_handedOut = -1;
    if (m_next > m_last) return false;
    // A handle re-opened on another cluster reads the rest of the range from that one.
    PLRawFunctionData* const data = functionDataOf(followCluster(m_view, m_cluster), m_function);
    if (data == nullptr) {
        m_next = m_last + 1;
        throwOnError(kDataClusterNotLoaded);
    }
    // Another handle on the cluster may have buffered the function since: read again.
    const bool blockGone = data->bufferingNumber() != m_blockBuffering ||
                           data->firstScan != static_cast<uint32_t>(m_blockFirst);
    if (m_next >= m_blockEnd || blockGone) {
        if (m_next == m_blockEnd && m_blockCode != 0 && !blockGone) {
            const int code = m_blockCode;
            m_next = m_last + 1;
            throwOnError(code);
        }
        readBlock();
        if (m_next >= m_blockEnd) {
            const int code = m_blockCode != 0 ? m_blockCode : kDataClusterNotLoaded;
            m_next = m_last + 1;
            throwOnError(code);
        }
    }

    const float* masses = nullptr;
    const float* intensities = nullptr;
    uint32_t count = 0;
    if (int rc = data->getScanPoints(static_cast<uint32_t>(m_next), masses, intensities, count)) {
        m_next = m_last + 1;
        throwOnError(rc);
    }
    const float* daughters = nullptr;
    uint32_t daughterCount = 0;
    if (data->getDaughterMasses(static_cast<uint32_t>(m_next), daughters, daughterCount) != 0) {
        daughters = nullptr;
        daughterCount = 0;
    }
    spectrum.scan = m_next;
    spectrum.masses = count != 0 ? masses : nullptr;
    spectrum.intensities = count != 0 ? intensities : nullptr;
    spectrum.pointCount = count;
    spectrum.daughterMasses = daughterCount != 0 ? daughters : nullptr;
    spectrum.daughterCount = daughterCount;
    m_handedOut = m_next;
    ++m_next;
    return true;
}

void PellarinRawSpectrumBlockReader::TakeArrays(SpectrumArrays& arrays) {
    arrays = SpectrumArrays{};
    const int scan = m_handedOut;
    m_handedOut = -1;
    if (scan < 0) return;
    PLRawFunctionData* const data = functionDataOf(followCluster(m_view, m_cluster), m_function);
    // Only a slot of this reader's block, which no other handle has buffered over since.
    if (data == nullptr || data->bufferingNumber() != m_blockBuffering ||
        data->firstScan != static_cast<uint32_t>(m_blockFirst) || scan < m_blockFirst ||
        scan >= m_blockEnd)
        return;
    vessandor_plraw_version_1::PLRawScan& slot = data->slots[scan - m_blockFirst];
    if (slot.pointCount != 0 &&
        !slot.takeArrays(arrays.masses, arrays.intensities, arrays.daughterMasses))
        throwOnError(kScanBufferAllocError2);
    // The slot is left without points, never with points it no longer holds.
    slot.pointCount = 0;
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

// Spectra of a range of scans through the cluster's block buffering, one block of scans per
// buffering. The spectra are the slots of the function's data object, handed out in place.
#include "PellarinRawSpectrumBlockReader.h"

#include <cstdint>

#include "PellarinRawErrors.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawfunctiondata.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

using vessandor_plraw_version_1::followCluster;
using vessandor_plraw_version_1::PLRawFunctionData;
using vessandor_plraw_version_1::PLRawFunctionScanIndices;
using vessandor_plraw_version_1::ScanBlock;

struct PellarinRawSpectrumBlockReader::State {
    explicit State(std::size_t bytes) : blockBytes(bytes) {}
    ~State() { delete view; }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Forgets the range and the block: nothing of an earlier range survives a new one.
    void reset() {
        next = 0;
        last = -1;
        block = ScanBlock{};
        handedOut = -1;
    }

    // Whether the function's slots still hold this reader's block: another handle on the
    // cluster may have buffered the function since.
    bool holdsBlock(const PLRawFunctionData& data) const {
        return data.bufferingNumber() == block.buffering &&
               data.firstScan == static_cast<uint32_t>(block.first);
    }

    // Made from the handle's cluster, and remade before use when the handle changed cluster.
    PLRawAccessInterfaceImp* view = nullptr;
    std::size_t blockBytes;  // the stored record bytes one block may hold
    int function = 0;
    int next = 0;   // next scan to hand out
    int last = -1;  // last scan of the range
    ScanBlock block;
    int handedOut = -1;  // the scan Next returned last, while its arrays are there
};

namespace {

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
      m_state(new State(blockBytes != 0 ? blockBytes : kDefaultBlockBytes)) {
    if (m_cluster != nullptr) m_state->view = new PLRawAccessInterfaceImp(*m_cluster);
}

PellarinRawSpectrumBlockReader::PellarinRawSpectrumBlockReader(
    PellarinRawSpectrumBlockReader& other)
    : PellarinRawReader(other), m_state(new State(other.m_state->blockBytes)) {
    if (m_cluster != nullptr) m_state->view = new PLRawAccessInterfaceImp(*m_cluster);
}

PellarinRawSpectrumBlockReader& PellarinRawSpectrumBlockReader::operator=(
    const PellarinRawSpectrumBlockReader& other) {
    PellarinRawReader::operator=(other);
    delete m_state->view;
    m_state->view = nullptr;
    m_state->view = m_cluster != nullptr ? new PLRawAccessInterfaceImp(*m_cluster) : nullptr;
    m_state->blockBytes = other.m_state->blockBytes;
    m_state->reset();
    return *this;
}

PellarinRawSpectrumBlockReader::~PellarinRawSpectrumBlockReader() {
    delete m_state;
}

void PellarinRawSpectrumBlockReader::Start(int function, int firstScan, int lastScan) {
    State& s = *m_state;
    s.reset();  // also when the call throws
    PLRawAccessInterfaceImp* const view = followCluster(s.view, m_cluster);
    const PLRawFunctionScanIndices* const indices = scanIndicesOf(view);
    if (indices == nullptr || view->implementation == nullptr) throwOnError(kDataClusterNotLoaded);
    if (static_cast<uint32_t>(function) >= *view->functionCount)
        throwOnError(kInvalidFunctionNumber);
    if (lastScan < firstScan) return;
    const uint32_t scans = indices->scanCount(static_cast<uint32_t>(function));
    if (firstScan < 0 || static_cast<uint32_t>(lastScan) >= scans) throwOnError(kInvalidScanNumber);
    s.function = function;
    s.next = s.block.first = s.block.end = firstScan;
    s.last = lastScan;
}

bool PellarinRawSpectrumBlockReader::Next(SpectrumView& spectrum) {
    State& s = *m_state;
    s.handedOut = -1;
    if (s.next > s.last) return false;
    // A handle re-opened on another cluster reads the rest of the range from that one.
    PLRawAccessInterfaceImp* const view = followCluster(s.view, m_cluster);
    PLRawFunctionData* const data = functionDataOf(view, s.function);
    if (data == nullptr) {
        s.next = s.last + 1;
        throwOnError(kDataClusterNotLoaded);
    }
    const bool blockGone = !s.holdsBlock(*data);
    if (s.next >= s.block.end || blockGone) {
        if (s.next == s.block.end && s.block.code != 0 && !blockGone) {
            const int code = s.block.code;
            s.next = s.last + 1;
            throwOnError(code);
        }
        const int rc = view->implementation->bufferScanBlock(s.function, s.next, s.last,
                                                             s.blockBytes, s.block);
        if (rc != 0 || s.next >= s.block.end) {
            const int code = rc != 0             ? rc
                             : s.block.code != 0 ? s.block.code
                                                 : kDataClusterNotLoaded;
            s.next = s.last + 1;
            throwOnError(code);
        }
    }

    const float* masses = nullptr;
    const float* intensities = nullptr;
    uint32_t count = 0;
    if (int rc = data->getScanPoints(static_cast<uint32_t>(s.next), masses, intensities, count)) {
        s.next = s.last + 1;
        throwOnError(rc);
    }
    const float* daughters = nullptr;
    uint32_t daughterCount = 0;
    if (data->getDaughterMasses(static_cast<uint32_t>(s.next), daughters, daughterCount) != 0) {
        daughters = nullptr;
        daughterCount = 0;
    }
    spectrum.scan = s.next;
    spectrum.masses = count != 0 ? masses : nullptr;
    spectrum.intensities = count != 0 ? intensities : nullptr;
    spectrum.pointCount = count;
    spectrum.daughterMasses = daughterCount != 0 ? daughters : nullptr;
    spectrum.daughterCount = daughterCount;
    s.handedOut = s.next;
    ++s.next;
    return true;
}

void PellarinRawSpectrumBlockReader::TakeArrays(SpectrumArrays& arrays) {
    State& s = *m_state;
    arrays = SpectrumArrays{};
    const int scan = s.handedOut;
    s.handedOut = -1;
    if (scan < 0) return;
    PLRawFunctionData* const data = functionDataOf(followCluster(s.view, m_cluster), s.function);
    // Only a slot of this reader's block, which no other handle has buffered over since.
    if (data == nullptr || !s.holdsBlock(*data) || scan < s.block.first || scan >= s.block.end)
        return;
    vessandor_plraw_version_1::PLRawScan& slot = data->slots[scan - s.block.first];
    if (slot.pointCount != 0 &&
        !slot.takeArrays(arrays.masses, arrays.intensities, arrays.daughterMasses))
        throwOnError(kScanBufferAllocError2);
    // The slot is left without points, never with points it no longer holds.
    slot.pointCount = 0;
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

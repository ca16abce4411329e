#include "plraw/plrawimp/plrawfunctionscanindices.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "api/PellarinRawErrors.h"
#include "plraw/plrawimp/plrawlog.h"
#include "plraw/plrawimp/plrawmemory.h"

namespace vessandor_plraw_version_1 {

using namespace Corlane::Lib::PellarinRaw;

namespace {

constexpr const char* kSource = "plrawfunctionscanindices";

bool seekRecord(FILE* file, uint64_t record) {
    return seekStream(file, record * kIndexRecordBytes);
}

}  // namespace

PLRawFunctionScanIndices::PLRawFunctionScanIndices(uint32_t functionCount)
    : m_entries(functionCount),
      m_capacities(functionCount, 0),
      m_functionCount(functionCount),
      m_scanCounts(functionCount, 0),
      m_dataFileSpellings(functionCount, NameCase::AsBuilt) {}

PLRawFunctionScanIndices::~PLRawFunctionScanIndices() {}

uint32_t PLRawFunctionScanIndices::scanCount(uint32_t function) const {
    return function < m_functionCount ? m_scanCounts[function] : 0;
}

const PLRawFunctionScanIndexImp* PLRawFunctionScanIndices::entries(uint32_t function) const {
    return function < m_functionCount ? m_entries[function].get() : nullptr;
}

NameCase PLRawFunctionScanIndices::dataFileSpelling(uint32_t function) const {
    return function < m_functionCount ? m_dataFileSpellings[function] : NameCase::AsBuilt;
}

int PLRawFunctionScanIndices::readIndices(const char* directoryPath, const uint32_t* dataTypes) {
    if (dataTypes == nullptr) return kInternalNullPointer;
    if (directoryPath == nullptr || directoryPath[0] == '\0') return kFileNameError;
    std::memset(m_directoryPath, 0, sizeof m_directoryPath);
    std::snprintf(m_directoryPath, sizeof m_directoryPath, "%s", directoryPath);

    for (uint32_t f = 0; f < m_functionCount; ++f) {
        const uint32_t old = m_scanCounts[f];
        const uint32_t now = completeScanCount(f, dataTypes[f]);
        if (now < old) {
            PLRAW_LOG(kSource, 10, "New Scans less than old scans(%i,%i).\n", static_cast<int>(now),
                      static_cast<int>(old));
            continue;
        }
        if (now > old) {
            if (int rc = growEntries(f, now)) return rc;
            m_scanCounts[f] = now;
            if (int rc = readRecordRange(f, old, now - 1, dataTypes[f])) return rc;
        }
    }
    return 0;
}

uint32_t PLRawFunctionScanIndices::completeScanCount(uint32_t function, uint32_t dataType) {
    char indexPath[kPathBytes];
    char dataPath[kPathBytes];
    // A name that does not fit its store is a file that cannot be opened.
    const bool indexNamed = buildFunctionFilePath(indexPath, m_directoryPath, function, "idx");
    const bool dataNamed = buildFunctionFilePath(dataPath, m_directoryPath, function, "dat");
    if (!indexNamed || !dataNamed) return 0;

    FileCloser index{rawFileComponentfopen(indexPath)};
    if (index.file == nullptr) return 0;
    const long long indexSize = streamSize(index.file);
    if (indexSize < static_cast<long long>(kIndexRecordBytes)) return 0;
    uint64_t records = static_cast<uint64_t>(indexSize) / kIndexRecordBytes;
    if (records > std::numeric_limits<uint32_t>::max())
        records = std::numeric_limits<uint32_t>::max();

    FileCloser data{rawFileComponentfopen(dataPath, &m_dataFileSpellings[function])};
    if (data.file == nullptr) return 0;
    const long long dataSize = streamSize(data.file);
    if (dataSize < 0) return 0;
    const uint64_t dataLength = static_cast<uint64_t>(dataSize);

    // From the last record down: the first whose data are complete fixes the count; the records
    // before it are taken as complete without looking.
    for (uint64_t k = records; k-- > 0;) {
        if (!seekRecord(index.file, k)) return 0;
        PLRawFunctionScanIndexImp scratch;
        const int rc = readScanIndex(scratch, index.file, dataType);
        if (rc == kEofFileReadError) continue;
        if (rc != 0) {
            PLRAW_LOG(kSource, 20, "Clearing readScanIndex error.\n");
            return 0;
        }
        // In 64 bits: an offset near 2^32 plus the scan's size must not wrap to a small end.
        const uint64_t end = static_cast<uint64_t>(scratch.dataOffset) +
                             storedScanBytes(dataType, scratch.pointCount);
        if (dataLength >= end) return static_cast<uint32_t>(k + 1);
    }
    return 0;
}

int PLRawFunctionScanIndices::readRecordRange(uint32_t function, uint32_t first, uint32_t last,
                                              uint32_t dataType) {
    EntryArray& array = m_entries[function];
    PLRawFunctionScanIndexImp* const entries = array.get();
    // Every entry below the scan count exists, whatever ends the range: those not reached are
    // new entries.
    struct MakeRest {
        EntryArray& array;
        uint32_t end;
        ~MakeRest() {
            for (uint32_t& k = array.get_deleter().live; k < end; ++k)
                new (array.get() + k) PLRawFunctionScanIndexImp();
        }
    } const makeRest{array, last + 1};

    char indexPath[kPathBytes];
    if (!buildFunctionFilePath(indexPath, m_directoryPath, function, "idx")) return kFileOpenError;
    FileCloser index{rawFileComponentfopen(indexPath)};
    if (index.file == nullptr) return kFileOpenError;
    // One seek, then the records in blocks read with one read each: a seek or a 22-byte read per
    // record would dominate the load of a long index. A failing record ends the range with the
    // code its own read would give.
    if (!seekRecord(index.file, first)) return kFileSeekError;
    constexpr uint32_t kBlockRecords = 4096;
    std::unique_ptr<unsigned char[]> scratch(
        new (std::nothrow) unsigned char[kBlockRecords * kIndexRecordBytes]);
    if (scratch == nullptr) return kScanIndicesAllocError;
    uint32_t& live = array.get_deleter().live;
    for (uint64_t k = first; k <= last;) {
        const uint32_t count =
            static_cast<uint32_t>(std::min<uint64_t>(kBlockRecords, last - k + 1));
        if (live == k) {
            // The block's entries are not made yet (always so during a load): each is made with
            // its record decoded into it, written once.
            uint32_t made = 0;
            const int rc =
                makeScanIndices(entries + k, count, index.file, dataType, scratch.get(), made);
            live = static_cast<uint32_t>(k) + made;
            if (rc != 0) return rc;
        } else {
            // Some already made (a follower re-reading records a failed read left): the rest are
            // made new, then every record is decoded into its entry.
            for (; live < k + count; ++live) new (entries + live) PLRawFunctionScanIndexImp();
            uint32_t decoded = 0;
            if (int rc = readScanIndices(entries + k, count, index.file, dataType, scratch.get(),
                                         decoded))
                return rc;
        }
        k += count;
    }
    return 0;
}

void PLRawFunctionScanIndices::EntryRelease::operator()(PLRawFunctionScanIndexImp* entries) const {
    // Qualified, so not a virtual call: the entries are of this very class. The destructor is
    // empty and inline, so the loop costs nothing.
    for (uint32_t k = 0; k < live; ++k)
        entries[k].PLRawFunctionScanIndexImp::~PLRawFunctionScanIndexImp();
    LargeBlock block;
    block.data = entries;
    block.mapped = mapped;
    releaseLarge(block);
}

int PLRawFunctionScanIndices::growEntries(uint32_t function, uint32_t size) {
    // A long index's entries are the largest array a load makes, and most of its time is the
    // first touch of their pages: on huge pages where the host grants them (allocateLarge).
    const LargeBlock storage =
        allocateLarge(static_cast<std::size_t>(size) * sizeof(PLRawFunctionScanIndexImp));
    if (storage.data == nullptr) return kScanIndicesAllocError;
    EntryArray grown(static_cast<PLRawFunctionScanIndexImp*>(storage.data));
    grown.get_deleter().mapped = storage.mapped;
    const uint32_t old = m_scanCounts[function];
    const PLRawFunctionScanIndexImp* const previous = m_entries[function].get();
    for (uint32_t& k = grown.get_deleter().live; k < old && k < size; ++k)
        new (grown.get() + k) PLRawFunctionScanIndexImp(previous[k]);
    m_entries[function] = std::move(grown);
    m_capacities[function] = size;
    return 0;
}

int PLRawFunctionScanIndices::readNewRecords(uint32_t function, uint32_t dataType, uint32_t limit) {
    if (function >= m_functionCount || m_directoryPath[0] == '\0') return kInvalidFunctionNumber;
    const uint32_t old = m_scanCounts[function];
    const uint32_t now = std::min(completeScanCount(function, dataType), limit);
    if (now <= old) return 0;
    if (now > m_capacities[function]) {
        // A quarter more than needed: a run growing scan by scan copies its entries rarely.
        const uint64_t room = static_cast<uint64_t>(now) + now / 4;
        const uint32_t size =
            static_cast<uint32_t>(std::min<uint64_t>(room, std::numeric_limits<uint32_t>::max()));
        if (int rc = growEntries(function, size)) return rc;
    }
    // Entries made beyond the count by a failed read hold what it left: new entries again, as
    // the load would have them (readRecordRange makes the others).
    EntryArray& array = m_entries[function];
    for (uint32_t k = old; k < now && k < array.get_deleter().live; ++k)
        array.get()[k] = PLRawFunctionScanIndexImp();
    if (int rc = readRecordRange(function, old, now - 1, dataType)) return rc;
    m_scanCounts[function] = now;
    return 0;
}

void PLRawFunctionScanIndices::limitScans(uint32_t function, uint32_t limit) {
    if (function >= m_functionCount || limit >= m_scanCounts[function]) return;
    m_scanCounts[function] = limit;
    if (limit == 0) {
        // A function without scans has no entry array.
        m_entries[function] = EntryArray();
        m_capacities[function] = 0;
    }
}

}  // namespace vessandor_plraw_version_1

// The scan index files of all functions: one decoded entry per complete scan.
//
// A run may still be acquiring while it is read, with index records written ahead of their
// data. A function's scan count is therefore the number of scans up to the last record whose
// data lie completely inside the function's data file, not the number of index records.
#ifndef PLRAW_FUNCTIONSCANINDICES_H
#define PLRAW_FUNCTIONSCANINDICES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "plraw/plrawimp/plrawfile.h"
#include "plraw/plrawimp/plrawfunctionscanindeximp.h"

namespace vessandor_plraw_version_1 {

class PLRawFunctionScanIndices {
  public:
    explicit PLRawFunctionScanIndices(uint32_t functionCount);
    virtual ~PLRawFunctionScanIndices();
    PLRawFunctionScanIndices(const PLRawFunctionScanIndices&) = delete;
    PLRawFunctionScanIndices& operator=(const PLRawFunctionScanIndices&) = delete;

    // Reads "<directory>/_func0NN.idx" of every function. dataTypes: one code per function
    // (functionCount entries), or null (kInternalNullPointer); an empty path gives
    // kFileNameError. A function without an index or data file, or without a complete scan, gets
    // 0 scans and is no failure; a read failure while taking in the complete records ends the
    // pass with its code (kFileOpenError, kFileSeekError, kFileReadError, kEofFileReadError,
    // kUnsupportedFunctionType, kScanIndicesAllocError). May be called again: functions that
    // grew are extended, none ever shrinks.
    int readIndices(const char* directoryPath, const uint32_t* dataTypes);

    // A run still being acquired: takes in the records of one function that became complete
    // since the last read, at most up to `limit` scans in all, reading only the new records.
    // The entry array grows with room to spare, so that growing by a few scans at a time does
    // not copy the whole array each time. Returns 0 (also when nothing is new) or the code of a
    // failed read, which leaves the function as it was.
    int readNewRecords(uint32_t function, uint32_t dataType, uint32_t limit);
    // Keeps no more than `limit` scans of a function (a load that counts only the scans whose
    // statistics records are whole as well). The entries beyond stay made; readNewRecords makes
    // them new again when it takes those scans in.
    void limitScans(uint32_t function, uint32_t limit);

    uint32_t functionCount() const { return m_functionCount; }
    // 0 for a function out of range.
    uint32_t scanCount(uint32_t function) const;
    // Entry array of a function (scanCount entries, entry k for scan k), null while it has no
    // scans or is out of range.
    const PLRawFunctionScanIndexImp* entries(uint32_t function) const;
    const char* directoryPath() const { return m_directoryPath; }
    // The spelling of the function's data file name that opened when the index was read (the
    // name as built when it never opened).
    NameCase dataFileSpelling(uint32_t function) const;

  private:
    // Number of scans up to the last one whose data are complete; 0 on any failure.
    uint32_t completeScanCount(uint32_t function, uint32_t dataType);
    // Reads index records first..last into entries first..last.
    int readRecordRange(uint32_t function, uint32_t first, uint32_t last, uint32_t dataType);
    // Grows the entry array of a function to `size` entries, keeping the old ones
    // (kScanIndicesAllocError on failure).
    // The new entries are made by readRecordRange, block by block as their records arrive.
    int growEntries(uint32_t function, uint32_t size);

    // One function's entries in one allocation, of which the first `live` are constructed: a long
    // index is made and decoded in blocks that stay in cache instead of in two passes over all.
    // `mapped` tells how the allocation was made (allocateLarge).
    struct EntryRelease {
        uint32_t live = 0;
        std::size_t mapped = 0;
        void operator()(PLRawFunctionScanIndexImp* entries) const;
    };
    using EntryArray = std::unique_ptr<PLRawFunctionScanIndexImp, EntryRelease>;

    std::vector<EntryArray> m_entries;
    std::vector<uint32_t> m_capacities;  // entries allocated per function (at least scanCount)
    uint32_t m_functionCount;
    std::vector<uint32_t> m_scanCounts;
    std::vector<NameCase> m_dataFileSpellings;
    char m_directoryPath[kPathBytes] = {};
};

}  // namespace vessandor_plraw_version_1

#endif

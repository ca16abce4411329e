// The scan index files of all functions: one decoded entry per complete scan.
#ifndef PLRAW_FUNCTIONSCANINDICES_H
#define PLRAW_FUNCTIONSCANINDICES_H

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

    // dataTypes: one code per function (functionCount entries), or null (code 32).
    int readIndices(const char* directoryPath, const uint32_t* dataTypes);

    uint32_t functionCount() const { return m_functionCount; }
    // 0 for a function out of range.
    uint32_t scanCount(uint32_t function) const;
    // Entry array of a function (scanCount entries), null while it has no scans or is out of range.
    const PLRawFunctionScanIndexImp* entries(uint32_t function) const;
    const char* directoryPath() const { return m_directoryPath; }

  private:
    uint32_t completeScanCount(uint32_t function, uint32_t dataType);
    int readRecordRange(uint32_t function, uint32_t first, uint32_t last, uint32_t dataType);

    std::vector<std::unique_ptr<PLRawFunctionScanIndexImp[]>> m_entries;
    uint32_t m_functionCount;
    std::vector<uint32_t> m_scanCounts;
    char m_directoryPath[kPathBytes] = {};
};

}  // namespace vessandor_plraw_version_1

#endif

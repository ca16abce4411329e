// Statistics files ("_func0NN.sts") in the statistics table layout: a 32-byte header, 48-byte
// field descriptors and fixed-length records; the built-in table of known statistics; and
// STSFile, the general reader of the layout used by the stored chromatograms.
#ifndef PLRAW_EXTENDEDSTATS_H
#define PLRAW_EXTENDEDSTATS_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace vessandor_plraw_version_1 {

class PLRawFunctionScanIndices;

constexpr unsigned kStatsTableSlots = 256;
constexpr unsigned kMaxStatsFields = 118;

struct ExtendedStatsTableEntry {
    char name[64];
    int32_t index;
    int32_t type;
};

// Slot k holds the statistic of index k; filled at library load.
const ExtendedStatsTableEntry* ExtendedStatsTable();

// Width in bytes of the in-memory slot of a statistic index (1, 2 or 4), 0 when it has none.
unsigned statsSlotWidth(unsigned index);

// One scan's statistic values in slots by statistic index (slot layout in the .cpp).
struct ExtendedStatsRecord {
    // Raw slot bytes; use the accessors.
    unsigned char bytes[256];
    void clear();
    // Byte offset of an index's slot, -1 when it has none.
    static int slotOffset(unsigned index);
    uint8_t slotU8(unsigned index) const;
    int16_t slotS16(unsigned index) const;
    uint32_t slotBits32(unsigned index) const;
    float slotFloat(unsigned index) const;
};

struct StatsFileHeader {
    uint32_t dataOffset = 32;
    uint32_t formatWord = 1;
    uint32_t recordLength = 0;
    uint32_t fieldCount = 0;
};

struct StatsFieldDescriptor {
    uint32_t identifier = 0;
    uint32_t typeCode = 0;
    uint32_t valueOffset = 0;
};

class PLRawExtendedStats {
  public:
    PLRawExtendedStats(uint32_t functionCount, const PLRawFunctionScanIndices* scanIndices);
    virtual ~PLRawExtendedStats();
    PLRawExtendedStats(const PLRawExtendedStats&) = delete;
    PLRawExtendedStats& operator=(const PLRawExtendedStats&) = delete;

    // Result: the code of the last function processed.
    int readStats(const char* directoryPath);
    int readStatsHeader(const char* directoryPath, uint32_t function);
    int readStatsRecords(const char* directoryPath, uint32_t function);
    // Fills `types` with the table entries of the function's field descriptors.
    int getStatsTypes(uint32_t function, std::vector<ExtendedStatsTableEntry>& types) const;

    uint32_t functionCount() const { return m_functionCount; }
    bool isLoaded(uint32_t function) const;
    uint32_t recordsRead(uint32_t function) const;
    bool fieldPresent(uint32_t function, unsigned identifier) const;
    // Null when out of range.
    const ExtendedStatsRecord* record(uint32_t function, uint32_t scan) const;
    const StatsFileHeader& header(uint32_t function) const;

  private:
    struct FunctionStats {
        StatsFileHeader header;
        std::vector<StatsFieldDescriptor> descriptors;  // at most kMaxStatsFields kept
        std::vector<uint32_t> allTypeCodes;             // every declared field's type code
        bool fieldPresent[kMaxStatsFields] = {};
        std::vector<ExtendedStatsRecord> records;
        uint32_t recordsRead = 0;
        bool isLoaded = false;
    };

    uint32_t m_functionCount;
    const PLRawFunctionScanIndices* m_scanIndices;
    std::vector<FunctionStats> m_functions;
};

}  // namespace vessandor_plraw_version_1

#endif

// Statistics files ("_func0NN.sts") in the statistics table layout: a 32-byte header, 48-byte
// field descriptors and fixed-length records; the built-in table of known statistics; and the
// per-scan values of every function, read once when a directory is loaded.
//
// Header (little-endian, unsigned):
//   0  u16 header length: 32 + 48 * field count, also the file offset of the first record
//   2  u16 format word (kept, never interpreted)
//   4  u16 record length in bytes
//   6  u16 field count
//   8  24 bytes unused
// Field descriptor (48 bytes each, from offset 32):
//   0  u16 field identifier (the statistic index of ExtendedStatsTable)
//   2  u16 value type code: 0 char (1 byte), 1 short (2), 2 int (4), 3 float (4), 4 double (8),
//      5 text (value length bytes)
//   4  u16 value offset inside a record
//   6  26 bytes name text, 32 u16 value length, 34 14 bytes unused
// A record holds the values of all fields back to back, in descriptor order, each as wide as its
// type code says; there is one record per scan of the function, in scan order.
#ifndef PLRAW_EXTENDEDSTATS_H
#define PLRAW_EXTENDEDSTATS_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace vessandor_plraw_version_1 {

class PLRawFunctionScanIndices;

constexpr unsigned kStatsTableSlots = 256;
// Descriptors kept per function; fieldPresent covers the identifiers 0 to 117 as well.
constexpr unsigned kMaxStatsFields = 118;
constexpr unsigned kStatsHeaderBytes = 32;
constexpr unsigned kStatsDescriptorBytes = 48;
// Highest statistic index whose value is kept.
constexpr unsigned kMaxStoredStatistic = 113;

struct ExtendedStatsTableEntry {
    char name[64];  // at most 63 characters, NUL-terminated
    int32_t index;
    int32_t type;  // value type code 0 to 4
};

// 256 slots; slot k holds the statistic of index k, every other slot is empty (empty name,
// index 0, type 0). Filled when the library is loaded, read-only afterwards.
const ExtendedStatsTableEntry* ExtendedStatsTable();

// Width in bytes of a value of a type code in a record (1, 2, 4, 4, 8 for codes 0 to 4); 0 for
// any other code, text included.
unsigned statsValueWidth(uint32_t typeCode);

// Width in bytes of the in-memory slot of a statistic index (1, 2 or 4), 0 when it has none.
unsigned statsSlotWidth(unsigned index);

// One scan's statistic values in slots by statistic index. 1-byte slots hold an unsigned byte,
// 2-byte slots a signed 16-bit value, 4-byte slots the raw bits of a float or an integer. The
// bytes are kept little-endian, as in the file.
struct ExtendedStatsRecord {
    static constexpr unsigned kBytes = 170;
    unsigned char bytes[kBytes] = {};

    void clear();
    // Byte offset of an index's slot, -1 when it has none.
    static int slotOffset(unsigned index);
    // Puts a value of `width` bytes (1, 2, 4 or 8, as read from the file) into the index's slot:
    // a 1-byte slot takes the first byte; a 2-byte slot sign-extends a 1-byte value and takes the
    // first two bytes of a wider one; a 4-byte slot zero-extends 1- and 2-byte values and takes
    // the first four bytes of an 8-byte one. No numeric conversion; an index without a slot
    // drops the value, and so does 78, whose slot stays zero.
    void storeValue(unsigned index, const unsigned char* value, unsigned width);
    // Slot values; 0 when the index has no slot of that width.
    uint8_t slotU8(unsigned index) const;
    int16_t slotS16(unsigned index) const;
    uint32_t slotBits32(unsigned index) const;
    float slotFloat(unsigned index) const;
};

struct StatsFileHeader {
    uint32_t dataOffset = kStatsHeaderBytes;
    uint32_t formatWord = 1;
    uint32_t recordLength = 0;
    uint32_t fieldCount = 0;
};

struct StatsFieldDescriptor {
    uint32_t identifier = 0;
    uint32_t typeCode = 0;
    uint32_t valueOffset = 0;
};

// The statistics of every function of one directory. Made by the load sequence with the scan
// indices (not owned), which give each function's scan count; read-only after readStats.
class PLRawExtendedStats {
  public:
    PLRawExtendedStats(uint32_t functionCount, const PLRawFunctionScanIndices* scanIndices);
    virtual ~PLRawExtendedStats();
    PLRawExtendedStats(const PLRawExtendedStats&) = delete;
    PLRawExtendedStats& operator=(const PLRawExtendedStats&) = delete;

    // Header and records of every function. Result: the code of the last function processed
    // (kExtendedStatsOpenError when its file is missing); a function is loaded when both steps
    // returned 0. With `wholeRecordsOnly` (the scan indices this object counts by), a run still
    // being acquired: a function whose header was read first keeps no scan beyond the last whole
    // record its file holds, so that it loads with the statistics of every scan it shows rather
    // than without statistics (or, the last function, failing) while a record is being written.
    int readStats(const char* directoryPath, PLRawFunctionScanIndices* wholeRecordsOnly = nullptr);
    // 0 (an empty file included), kExtendedStatsOpenError missing file, kFileReadError short
    // header or descriptor.
    int readStatsHeader(const char* directoryPath, uint32_t function);
    // One record per scan of the function: 0, kFileNameError empty path, kInvalidFunctionNumber
    // bad function, kExtendedStatsOpenError missing file, kEofFileReadError or kFileReadError
    // when a record is cut short (the complete records are kept and counted).
    int readStatsRecords(const char* directoryPath, uint32_t function);
    // Fills `types` with the table entries named by the function's descriptors, in descriptor
    // order; empty unless the function is loaded. kInvalidFunctionNumber for a function out of
    // range.
    int getStatsTypes(uint32_t function, std::vector<ExtendedStatsTableEntry>& types) const;

    // A run still being acquired. Whole records the function's file holds now, counted from
    // its size (UINT32_MAX when a record has no bytes: an empty file or one without fields, whose
    // scans all have the all-zero record); 0 when the file cannot be opened.
    uint32_t recordsOnDisk(const char* directoryPath, uint32_t function) const;
    // Reads the records of a loaded function from recordsRead up to its scan count in the scan
    // indices, appending them. 0, or the code of the failed read (the complete records are kept
    // and counted; the function stays loaded for the scans below recordsRead).
    int readNewRecords(const char* directoryPath, uint32_t function);

    uint32_t functionCount() const { return m_functionCount; }
    // False, 0 and null for a function (or scan) out of range.
    bool isLoaded(uint32_t function) const;
    uint32_t recordsRead(uint32_t function) const;
    bool fieldPresent(uint32_t function, unsigned identifier) const;
    // The record of a scan below recordsRead(function), null for any other scan.
    const ExtendedStatsRecord* record(uint32_t function, uint32_t scan) const;
    // The function must be below functionCount().
    const StatsFileHeader& header(uint32_t function) const;

  private:
    struct FunctionStats {
        StatsFileHeader header;
        std::vector<StatsFieldDescriptor> descriptors;  // the first kMaxStatsFields
        // Type code of every declared field, those beyond kMaxStatsFields included, so that a
        // record is consumed with the right widths.
        std::vector<uint32_t> fieldTypes;
        bool fieldPresent[kMaxStatsFields] = {};
        // The complete records read; empty for a file without fields, whose scans all have
        // the all-zero record.
        std::vector<ExtendedStatsRecord> records;
        uint32_t recordsRead = 0;
        bool isLoaded = false;
    };

    int readStatsRecord(FILE* file, const FunctionStats& stats, ExtendedStatsRecord& record) const;

    uint32_t m_functionCount;
    const PLRawFunctionScanIndices* m_scanIndices;
    std::vector<FunctionStats> m_functions;
};

}  // namespace vessandor_plraw_version_1

#endif

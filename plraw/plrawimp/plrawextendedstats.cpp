// Reading the statistics files of all functions, the table of known statistics and the slot
// layout of one scan's values.
#include "plraw/plrawimp/plrawextendedstats.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "api/PellarinRawErrors.h"
#include "plraw/plrawimp/plrawbytes.h"
#include "plraw/plrawimp/plrawfile.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"
#include "plraw/plrawimp/plrawlog.h"

namespace vessandor_plraw_version_1 {

using namespace Corlane::Lib::PellarinRaw;

namespace {

constexpr const char* kSource = "plrawextendedstats";

// ---- the table of known statistics ----------------------------------------------------------

struct KnownStatistic {
    // Used unchecked as the array position in `StatsTable`, so it must stay below
    // `kStatsTableSlots`.
    int32_t index;
    const char* name;
    // Only reported to callers through the table. The widths used to read records come from the
    // type codes in the file itself.
    int32_t type;
};

// Listed in table order; each lands in the slot of its own index.
constexpr KnownStatistic kKnownStatistics[] = {
    {1, "Linear Detector Voltage", 1},
    {2, "Linear Sensitivity", 1},
    {3, "Reflectron Lens Voltage", 1},
    {4, "Reflectron Detector Voltage", 1},
    {5, "Reflectron Sensitivity", 1},
    {6, "Laser Repetition Rate", 1},
    {7, "Course Laser Control", 1},
    {8, "Fine Laser Control", 1},
    {9, "Laser Aim X Position", 3},
    {10, "Laser Aim Y Position", 3},
    {11, "Number Shots Summed", 1},
    {12, "Number Shots Performed", 1},
    {13, "Segment Number", 1},
    {14, "TFM Well", 1},
    {15, "Segment Type", 1},
    {16, "Source Region 1", 3},
    {17, "Source Region 2", 3},
    {18, "Reflectron Path Length", 3},
    {19, "Reflectron Length", 3},
    {20, "Reflectron Voltage", 3},
    {21, "Sample Plate Voltage", 3},
    {22, "Reflectron Path Length Alt", 3},
    {23, "Reflectron Length Alt", 3},
    {24, "PSD Major Step", 3},
    {25, "PSD Minor Step", 3},
    {26, "PSD Factor", 3},
    {50, "Needle", 1},
    {51, "Counter Electrode Voltage", 1},
    {52, "Sampling Cone Voltage", 1},
    {53, "Skimmer Lens", 1},
    {54, "Skimmer", 1},
    {55, "Probe Temperature", 1},
    {56, "Source Temperature", 1},
    {57, "RF Voltage", 1},
    {58, "Source Aperture", 1},
    {59, "Source Code", 1},
    {60, "LM Resolution", 1},
    {61, "HM Resolution", 1},
    {62, "Collision Energy", 3},
    {63, "Ion Energy", 1},
    {64, "Multiplier One", 1},
    {65, "Multiplier Two", 1},
    {66, "Transport DC", 1},
    {67, "TOF Aperture", 1},
    {68, "ACC Voltage", 1},
    {69, "Steering", 1},
    {70, "Focus", 1},
    {71, "Entrance", 1},
    {72, "Guard", 1},
    {73, "TOF", 1},
    {74, "Reflectron", 1},
    {75, "Collision RF", 1},
    {76, "Transport RF", 1},
    {77, "Set Mass", 3},
    {100, "Reference Scan", 0},
    {101, "Use LockMass Correction", 0},
    {102, "LockMass Correction", 3},
    {103, "Use Temperature Correction", 0},
    {104, "Temperature Correction", 3},
    {105, "Temperature Coefficient", 3},
    {106, "FAIMS Compensation Voltage", 3},
    {107, "TIC A Trace", 3},
    {108, "TIC B Trace", 3},
    {112, "Accurate Mass Flag", 0},
    {113, "Accurate Mass Diagnostic Flags", 1},
};

// Indexed by statistic number. Numbers without a known statistic keep an all-zero slot, that is an
// empty name with index 0 and type 0.
struct StatsTable {
    ExtendedStatsTableEntry slots[kStatsTableSlots];
    StatsTable() {
        std::memset(slots, 0, sizeof slots);
        for (const KnownStatistic& known : kKnownStatistics) {
            ExtendedStatsTableEntry& slot = slots[known.index];
            std::memset(slot.name, 0, sizeof slot.name);
            // `snprintf` cuts a name that is too long and still terminates it, so each name can be
            // read as a C string.
            std::snprintf(slot.name, sizeof slot.name, "%s", known.name);
            slot.index = known.index;
            slot.type = known.type;
        }
    }
};

// Filled at library load by the object below; the function-local static also serves a caller
// that runs during static initialisation of another source.
const StatsTable& statsTable() {
    // Built on first use, and the language makes concurrent first callers wait for that one
    // construction.
    static const StatsTable table;
    return table;
}
[[maybe_unused]] const StatsTable& g_filledAtLoad = statsTable();

// ---- the slot layout of one scan's values ---------------------------------------------------

struct SlotRange {
    // Both ends are included, and `width` is the number of bytes of each single slot, not of the
    // range.
    unsigned first;
    unsigned last;
    unsigned width;
};

// Statistic indices with a slot, in increasing order. 78 has a slot that no file fills.
constexpr SlotRange kSlotRanges[] = {
    {1, 8, 2},     {9, 10, 4},    {11, 15, 2},   {16, 20, 4},   {21, 21, 2},   {22, 26, 4},
    {50, 61, 2},   {62, 62, 4},   {63, 76, 2},   {77, 77, 4},   {78, 78, 4},   {100, 101, 1},
    {102, 102, 4}, {103, 103, 1}, {104, 108, 4}, {112, 112, 1}, {113, 113, 2},
};

// Packs the slots one after another without padding, in the order of `kSlotRanges`. Statistics 1
// to 8 take 2 bytes each at 0 to 14, so 9 starts at 16, 10 at 20, 11 at 24 and 16 at 34. Changing
// a range therefore moves every slot after it, and slots need not be aligned to their width.
struct SlotLayout {
    int offset[kMaxStoredStatistic + 1];
    unsigned width[kMaxStoredStatistic + 1];
    unsigned totalBytes;
    constexpr SlotLayout() : offset(), width(), totalBytes(0) {
        // Offset 0 is the real slot of statistic 1, so a number without a slot needs -1. Its width
        // stays 0, which the slot readers test.
        for (unsigned i = 0; i <= kMaxStoredStatistic; ++i) offset[i] = -1;
        for (const SlotRange& range : kSlotRanges) {
            for (unsigned i = range.first; i <= range.last; ++i) {
                offset[i] = static_cast<int>(totalBytes);
                width[i] = range.width;
                totalBytes += range.width;
            }
        }
    }
};

// Evaluated at compile time, so a range reaching past `kMaxStoredStatistic` would stop the build
// and not write outside the arrays.
constexpr SlotLayout kSlotLayout;
// Has a slot, but no file value is ever stored in it: it always reads as zero.
constexpr unsigned kUnfilledStatistic = 78;
// The ranges add up to 170 bytes. Changing a range without `kBytes` would otherwise let slots
// reach past the record's buffer.
static_assert(kSlotLayout.totalBytes == ExtendedStatsRecord::kBytes,
              "ExtendedStatsRecord::kBytes must match the slot layout");

// Result of a record read that delivered less than asked, after the stream's indicators.
int reportReadError(FILE* file, int line) {
    // Tested before end of file, so a stream with both indicators set is reported as a read error.
    if (std::ferror(file)) {
        PLRAW_LOG(kSource, 10, "File read error (Line %i) - items read = %i of %i.\n", line, 0, 1);
        return kFileReadError;
    }
    // Kept apart from other failures because `readStatsRecords` logs it as a file that simply ends
    // before the last scan.
    if (std::feof(file)) {
        PLRAW_LOG(kSource, 10, "File eof error (Line %i) - items read = %i of %i\n", line, 0, 1);
        return kEofFileReadError;
    }
    // Neither indicator is set when nothing was really read, as happens for a field whose type
    // code has no width: `fread` with size 0 returns 0 without touching the stream.
    PLRAW_LOG(kSource, 10, "Unknown file read error (Line %i) - items read = %i of %i\n", line, 0,
              1);
    return kFileReadError;
}

// statsValueWidth, with the diagnostic line for a code the record reader cannot size.
unsigned valueWidth(uint32_t typeCode) {
    const unsigned width = statsValueWidth(typeCode);
    if (width == 0) PLRAW_LOG(kSource, 10, "Undefined stats record field value type\n");
    return width;
}

}  // namespace

// Points to `kStatsTableSlots` entries that live as long as the program; the position is the
// statistic number.
const ExtendedStatsTableEntry* ExtendedStatsTable() {
    return statsTable().slots;
}

// Bytes a value takes in the file, which may differ from the width of its slot in the record.
// Fields with codes 1, 3 and 0 make a record of 2 + 4 + 1 = 7 bytes. 0 marks a code that cannot be
// sized.
unsigned statsValueWidth(uint32_t typeCode) {
    switch (typeCode) {
        case 0:
            return 1;
        case 1:
            return 2;
        case 2:
        case 3:
            return 4;
        case 4:
            return 8;
        default:
            return 0;
    }
}

// Gives 0 both beyond the table and for the gaps inside it, such as 27.
unsigned statsSlotWidth(unsigned index) {
    return index <= kMaxStoredStatistic ? kSlotLayout.width[index] : 0;
}

// ---- ExtendedStatsRecord --------------------------------------------------------------------

void ExtendedStatsRecord::clear() {
    std::memset(bytes, 0, sizeof bytes);
}

// -1 means no slot, so the result must be checked, or the width tested first, before it is added
// to `bytes`.
int ExtendedStatsRecord::slotOffset(unsigned index) {
    return index <= kMaxStoredStatistic ? kSlotLayout.offset[index] : -1;
}

// Fits a value of the file's width into the slot's width, since a file may declare another type
// for a statistic than the slot expects. `value` must hold at least `width` bytes.
void ExtendedStatsRecord::storeValue(unsigned index, const unsigned char* value, unsigned width) {
    const int offset = slotOffset(index);
    // Values without a slot are dropped silently; the caller has already consumed their bytes from
    // the file.
    if (offset < 0 || width == 0 || index == kUnfilledStatistic) return;
    unsigned char* slot = bytes + offset;
    switch (statsSlotWidth(index)) {
        // A wider value keeps only its first byte, the low one in the file's little-endian order.
        case 1:
            slot[0] = value[0];
            break;
        case 2:
            slot[0] = value[0];
            // A 1-byte value is signed here: 0xFF reads back as -1.
            slot[1] = width == 1 ? ((value[0] & 0x80) ? 0xFF : 0x00) : value[1];
            break;
        case 4:
            // 1- and 2-byte values are zero-extended; wider values give their first four bytes.
            std::memset(slot, 0, 4);
            // The limit of 4 keeps an 8-byte value from running into the next slot. A 2-byte
            // 0xFFFF is stored as FF FF 00 00 and so reads back as 65535, not -1.
            std::memcpy(slot, value, std::min(width, 4u));
            break;
        default:
            break;
    }
}

// The width test also covers numbers without a slot: their width is 0, so the offset of -1 is
// never used. The same holds for the three readers below.
uint8_t ExtendedStatsRecord::slotU8(unsigned index) const {
    return statsSlotWidth(index) == 1 ? bytes[slotOffset(index)] : 0;
}

// A statistic whose slot has another width gives 0, the same as a stored zero; callers that must
// tell them apart need `statsSlotWidth`.
int16_t ExtendedStatsRecord::slotS16(unsigned index) const {
    return statsSlotWidth(index) == 2 ? readS16LE(bytes + slotOffset(index)) : 0;
}

// Gives the same four bytes that `slotFloat` reads, uninterpreted. The slot may be unaligned
// (statistic 16 lies at byte 34), so it is not read through a cast pointer.
uint32_t ExtendedStatsRecord::slotBits32(unsigned index) const {
    return statsSlotWidth(index) == 4 ? readU32LE(bytes + slotOffset(index)) : 0;
}

float ExtendedStatsRecord::slotFloat(unsigned index) const {
    return statsSlotWidth(index) == 4 ? readF32LE(bytes + slotOffset(index)) : 0.0f;
}

// ---- PLRawExtendedStats ---------------------------------------------------------------------

PLRawExtendedStats::PLRawExtendedStats(uint32_t functionCount,
                                       const PLRawFunctionScanIndices* scanIndices)
    : m_functionCount(functionCount), m_scanIndices(scanIndices), m_functions(functionCount) {}

PLRawExtendedStats::~PLRawExtendedStats() {}

// Handles each function in turn even after one has failed. The return value is that of the last
// function, so the outcome for the others is found through `isLoaded`.
int PLRawExtendedStats::readStats(const char* directoryPath,
                                  PLRawFunctionScanIndices* wholeRecordsOnly) {
    int result = 0;
    for (uint32_t f = 0; f < m_functionCount; ++f) {
        result = readStatsHeader(directoryPath, f);
        // Needs the field types that `readStatsHeader` has just read, and must come before
        // `readStatsRecords`, which asks the scan indices how many scans to read. A record still
        // being written at the end of the file is then not asked for, provided both are the same
        // index object.
        if (result == 0 && wholeRecordsOnly != nullptr)
            wholeRecordsOnly->limitScans(f, recordsOnDisk(directoryPath, f));
        if (result == 0) result = readStatsRecords(directoryPath, f);
        // Set only when header and records were both read in full. A file that ends early counts
        // as not loaded, although its whole records are kept.
        m_functions[f].isLoaded = result == 0;
    }
    return result;
}

// Forgets the previous header and fields before opening the file, so a failure leaves no old
// descriptors behind. Records and `recordsRead` are left alone; `readStatsRecords` resets those.
int PLRawExtendedStats::readStatsHeader(const char* directoryPath, uint32_t function) {
    if (function >= m_functionCount) return kInvalidFunctionNumber;
    FunctionStats& stats = m_functions[function];
    stats.header = StatsFileHeader();
    stats.descriptors.clear();
    stats.fieldTypes.clear();
    std::memset(stats.fieldPresent, 0, sizeof stats.fieldPresent);

    // Zeroed so that the log line below has a terminated string to print even when no path was
    // built.
    char path[kPathBytes] = {};
    FILE* file = nullptr;
    if (directoryPath != nullptr && buildFunctionFilePath(path, directoryPath, function, "sts")) {
        file = rawFileComponentfopen(path);
    }
    if (file == nullptr) {
        PLRAW_LOG(kSource, 20, "failed to open stats file(%s)\n", path);
        stats.isLoaded = false;
        return kExtendedStatsOpenError;
    }

    // An empty file declares no fields: every scan gets an all-zero record.
    const long long size = streamSize(file);
    // Header and field types stay as reset above, and `readStatsRecords` then counts the scans
    // without reading a byte.
    if (size == 0) {
        std::fclose(file);
        return 0;
    }
    // The size is unknown here. Reading still has to begin at byte 0, and the bound taken from the
    // size further down is skipped.
    if (size < 0) std::rewind(file);

    unsigned char header[kStatsHeaderBytes];
    // The whole header is read although only its first 8 bytes are decoded, because the
    // descriptors start right after it.
    if (std::fread(header, 1, sizeof header, file) != sizeof header) {
        PLRAW_LOG(kSource, 10, "Incorrect number of bytes read.\n");
        std::fclose(file);
        return kFileReadError;
    }
    stats.header.dataOffset = readU16LE(header + 0);
    stats.header.formatWord = readU16LE(header + 2);
    stats.header.recordLength = readU16LE(header + 4);
    stats.header.fieldCount = readU16LE(header + 6);

    // Every declared descriptor is read for its type code, so that records are consumed with
    // the right widths; only the first kMaxStatsFields are kept. Storage is sized by what the
    // file can hold, not by the count it declares.
    const uint32_t fieldCount = stats.header.fieldCount;
    uint64_t fitting = fieldCount;
    // Guards the unsigned subtraction, which would wrap for a size below the header's. A file with
    // room for 3 descriptors that declares 60000 reserves 3; with an unknown size the declared
    // count is used, at most 65535 as it is a 16-bit field.
    if (size >= static_cast<long long>(kStatsHeaderBytes)) {
        fitting = std::min<uint64_t>(
            fitting, (static_cast<uint64_t>(size) - kStatsHeaderBytes) / kStatsDescriptorBytes);
    }
    stats.fieldTypes.reserve(static_cast<std::size_t>(fitting));
    stats.descriptors.reserve(
        static_cast<std::size_t>(std::min<uint64_t>(fitting, kMaxStatsFields)));
    // Runs to the declared count and not to `fitting`, so a file too short for its own count ends
    // in an error and is not taken as one with fewer fields.
    for (uint32_t i = 0; i < fieldCount; ++i) {
        unsigned char descriptor[kStatsDescriptorBytes];
        if (std::fread(descriptor, 1, sizeof descriptor, file) != sizeof descriptor) {
            PLRAW_LOG(kSource, 10, "Incorrect number of bytes read.\n");
            std::fclose(file);
            return kFileReadError;
        }
        StatsFieldDescriptor field;
        field.identifier = readU16LE(descriptor + 0);
        field.typeCode = readU16LE(descriptor + 2);
        field.valueOffset = readU16LE(descriptor + 4);
        // Added for every field, while descriptors stop at `kMaxStatsFields`. Up to that limit,
        // index i means the same field in both vectors, and `readStatsRecord` relies on this.
        stats.fieldTypes.push_back(field.typeCode);
        if (i >= kMaxStatsFields) continue;
        stats.descriptors.push_back(field);
        // The identifier comes from the file and can be any 16-bit value, so it is checked before
        // it is used as an index.
        if (field.identifier < kMaxStatsFields) stats.fieldPresent[field.identifier] = true;
    }
    std::fclose(file);
    return 0;
}

// Needs `readStatsHeader` to have run for this function, since the data offset and field types
// come from there. Replaces earlier records entirely; `readNewRecords` is the one that appends.
int PLRawExtendedStats::readStatsRecords(const char* directoryPath, uint32_t function) {
    if (directoryPath == nullptr || directoryPath[0] == '\0') return kFileNameError;
    if (m_scanIndices == nullptr || function >= m_scanIndices->functionCount() ||
        function >= m_functionCount) {
        return kInvalidFunctionNumber;
    }
    FunctionStats& stats = m_functions[function];
    const uint32_t scans = m_scanIndices->scanCount(function);
    // Assigning a new vector gives the old storage back, which `clear` would not do.
    stats.records = std::vector<ExtendedStatsRecord>();
    stats.recordsRead = 0;

    char path[kPathBytes] = {};
    FILE* file = nullptr;
    if (buildFunctionFilePath(path, directoryPath, function, "sts")) {
        file = rawFileComponentfopen(path);
    }
    if (file == nullptr) {
        PLRAW_LOG(kSource, 30, "failed to open stats file(%s)\n", path);
        stats.isLoaded = false;
        return kExtendedStatsOpenError;
    }
    // Records are held for the scans the file really holds, never for more than its bytes can
    // fill: a scan count far beyond a short file costs no memory. A file without fields holds
    // no bytes per scan; its all-zero records are not stored at all (see record()).
    const long long size = streamSize(file);
    uint64_t recordBytes = 0;
    // The length of a record is the sum of its field widths; `header.recordLength` is not used. A
    // type code without a width adds nothing here and makes the read itself fail later.
    for (uint32_t type : stats.fieldTypes) recordBytes += statsValueWidth(type);
    if (recordBytes > 0) {
        // A size that is unknown or does not reach the data offset counts as no data, which also
        // keeps the subtraction from wrapping.
        const uint64_t available = size > static_cast<long long>(stats.header.dataOffset)
                                       ? static_cast<uint64_t>(size) - stats.header.dataOffset
                                       : 0;
        // With data at 100, a size of 135, records of 7 bytes and 10 scans, min(10, 35 / 7)
        // reserves 5 records. This only sizes storage; the loop below still asks for all 10.
        stats.records.reserve(
            static_cast<std::size_t>(std::min<uint64_t>(scans, available / recordBytes)));
    }
    // Records begin where the header says, which need not be right behind the descriptors.
    if (fseeko(file, static_cast<off_t>(stats.header.dataOffset), SEEK_SET) != 0) {
        std::fclose(file);
        return kFileSeekError;
    }

    int result = 0;
    uint32_t complete = 0;
    ExtendedStatsRecord record;
    // Without fields `readStatsRecord` succeeds and reads nothing, so `complete` reaches `scans`
    // while `records` stays empty. On a failure `complete` is the number of whole records before
    // it.
    for (; complete < scans; ++complete) {
        // A record cut short holds nothing: its scan is beyond recordsRead.
        result = readStatsRecord(file, stats, record);
        if (result != 0) break;
        if (recordBytes > 0) stats.records.push_back(record);
    }
    if (result == kEofFileReadError) {
        PLRAW_LOG(kSource, 20, "Scan stats only available up to scan %i of %i.\n",
                  static_cast<int>(complete), static_cast<int>(scans));
    }
    // Set after a failure too, so the scans that were read stay reachable through `record`.
    stats.recordsRead = complete;
    std::fclose(file);
    return result;
}

// Relies on the header already being read. The file is opened again on each call, so the result
// reflects its size at that moment.
uint32_t PLRawExtendedStats::recordsOnDisk(const char* directoryPath, uint32_t function) const {
    if (function >= m_functionCount) return 0;
    const FunctionStats& stats = m_functions[function];
    uint64_t recordBytes = 0;
    for (uint32_t type : stats.fieldTypes) recordBytes += statsValueWidth(type);
    // Without bytes per record the file sets no limit, and the largest value says so.
    if (recordBytes == 0) return std::numeric_limits<uint32_t>::max();
    char path[kPathBytes] = {};
    FILE* file = nullptr;
    if (directoryPath != nullptr && buildFunctionFilePath(path, directoryPath, function, "sts"))
        file = rawFileComponentfopen(path);
    if (file == nullptr) return 0;
    const long long size = streamSize(file);
    std::fclose(file);
    if (size <= static_cast<long long>(stats.header.dataOffset)) return 0;
    // The division drops a record that is only partly written: 140 bytes with data at 100 and 7
    // per record gives 40 / 7 = 5, with 5 bytes left over.
    const uint64_t records = (static_cast<uint64_t>(size) - stats.header.dataOffset) / recordBytes;
    // Capped one below the maximum, so that a real count is never mistaken for the "no limit"
    // value above.
    return static_cast<uint32_t>(
        std::min<uint64_t>(records, std::numeric_limits<uint32_t>::max() - 1));
}

// Appends the records of scans added since the last read, using the header and field types already
// held. Records read before a failure are kept, and the next call resumes at the first one
// missing.
int PLRawExtendedStats::readNewRecords(const char* directoryPath, uint32_t function) {
    if (directoryPath == nullptr || directoryPath[0] == '\0') return kFileNameError;
    if (m_scanIndices == nullptr || function >= m_functionCount) return kInvalidFunctionNumber;
    FunctionStats& stats = m_functions[function];
    // Only a function whose statistics were loaded whole is continued; for others this does
    // nothing and reports no error.
    if (!stats.isLoaded) return 0;
    const uint32_t scans = m_scanIndices->scanCount(function);
    if (stats.recordsRead >= scans) return 0;
    uint64_t recordBytes = 0;
    for (uint32_t type : stats.fieldTypes) recordBytes += statsValueWidth(type);
    if (recordBytes == 0) {
        stats.recordsRead = scans;  // the all-zero record of every scan
        return 0;
    }
    char path[kPathBytes] = {};
    FILE* file = nullptr;
    if (buildFunctionFilePath(path, directoryPath, function, "sts"))
        file = rawFileComponentfopen(path);
    if (file == nullptr) return kExtendedStatsOpenError;
    // `recordBytes` makes the product 64 bits wide, so it cannot wrap for 32-bit scan counts. With
    // data at 100, 5 records read and 7 bytes each, reading resumes at 135.
    const uint64_t offset = stats.header.dataOffset + stats.recordsRead * recordBytes;
    // `off_t` may be narrower than 64 bits, so the offset is checked before the cast.
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
        fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
        std::fclose(file);
        return kFileSeekError;
    }
    int result = 0;
    ExtendedStatsRecord record;
    // Count and vector grow together, which keeps `recordsRead` equal to the number of stored
    // records and so keeps the next resume offset right.
    while (stats.recordsRead < scans) {
        result = readStatsRecord(file, stats, record);
        if (result != 0) break;
        stats.records.push_back(record);
        ++stats.recordsRead;
    }
    std::fclose(file);
    return result;
}

// Reads the fields in descriptor order, each right after the one before; the descriptors'
// `valueOffset` plays no part. On failure the record may be partly filled, so callers discard it.
int PLRawExtendedStats::readStatsRecord(FILE* file, const FunctionStats& stats,
                                        ExtendedStatsRecord& record) const {
    record.clear();
    for (std::size_t i = 0; i < stats.fieldTypes.size(); ++i) {
        const unsigned width = valueWidth(stats.fieldTypes[i]);
        // Eight bytes hold the widest value `statsValueWidth` can give.
        unsigned char value[8] = {};
        // One read per field; an unsized type code reads nothing and fails like a short read.
        const int readLine = __LINE__ + 1;
        if (std::fread(value, width, 1, file) != 1) return reportReadError(file, readLine);
        // The field had to be read all the same, or the following fields and records would start
        // at the wrong byte.
        if (i >= stats.descriptors.size()) continue;
        const uint32_t identifier = stats.descriptors[i].identifier;
        // Other identifiers are read and dropped. When two fields share an identifier, the later
        // one overwrites the earlier.
        if (identifier >= 1 && identifier <= kMaxStoredStatistic) {
            record.storeValue(identifier, value, width);
        }
    }
    return 0;
}

// Gives one entry for each kept field, in file order. A function that is not loaded gives an empty
// list and 0, not an error.
int PLRawExtendedStats::getStatsTypes(uint32_t function,
                                      std::vector<ExtendedStatsTableEntry>& types) const {
    types.clear();
    if (function >= m_functionCount) return kInvalidFunctionNumber;
    const FunctionStats& stats = m_functions[function];
    if (!stats.isLoaded) return 0;
    // Fields beyond the kept descriptors have no values in the records, so none is described.
    const std::size_t count =
        std::min<std::size_t>(stats.header.fieldCount, stats.descriptors.size());
    static const ExtendedStatsTableEntry kEmpty = {};
    types.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t identifier = stats.descriptors[i].identifier;
        // An identifier without a known statistic still gets a zeroed entry, so positions in
        // `types` keep matching the fields of the file.
        types.push_back(identifier < kStatsTableSlots ? ExtendedStatsTable()[identifier] : kEmpty);
    }
    return 0;
}

bool PLRawExtendedStats::isLoaded(uint32_t function) const {
    return function < m_functionCount && m_functions[function].isLoaded;
}

// Can be above 0 for a function that is not loaded, when its file ended after some whole records.
uint32_t PLRawExtendedStats::recordsRead(uint32_t function) const {
    return function < m_functionCount ? m_functions[function].recordsRead : 0;
}

bool PLRawExtendedStats::fieldPresent(uint32_t function, unsigned identifier) const {
    return function < m_functionCount && identifier < kMaxStatsFields &&
           m_functions[function].fieldPresent[identifier];
}

// The pointer leads into the stored vector. Reading more records for the function can move that
// storage, so it must not be held across `readNewRecords` or `readStatsRecords`.
const ExtendedStatsRecord* PLRawExtendedStats::record(uint32_t function, uint32_t scan) const {
    if (function >= m_functionCount) return nullptr;
    const FunctionStats& stats = m_functions[function];
    if (scan < stats.records.size()) return &stats.records[scan];
    // A file without fields gives every scan it counts the same all-zero record.
    static const ExtendedStatsRecord kZeroRecord;
    // Scans past `recordsRead` get null even without fields, so callers can tell a scan not yet
    // counted from one whose values are all zero.
    if (stats.fieldTypes.empty() && scan < stats.recordsRead) return &kZeroRecord;
    return nullptr;
}

// The function number must be below the function count: a reference leaves no way to report a
// number outside it.
const StatsFileHeader& PLRawExtendedStats::header(uint32_t function) const {
    return m_functions[function].header;
}

}  // namespace vessandor_plraw_version_1

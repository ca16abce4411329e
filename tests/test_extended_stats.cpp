// Statistics files: the table of known statistics, the slot layout with its sign and zero
// extension, the load states of a function's file (missing, empty, damaged, cut short; the last
// function against the others) and the per-scan corrections taken from the records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "PellarinRaw.h"
#include "PellarinRawErrors.h"
#include "calibrate/functioncalibration.h"
#include "plraw/plrawimp/plrawextendedstats.h"
#include "plraw/plrawimp/plrawfile.h"
#include "plraw/plrawimp/plrawfunctiondata.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"
#include "synth/synth.h"

using namespace vessandor_plraw_version_1;
using namespace Corlane::Lib::PellarinRaw;
using plraw_synth::Bytes;
using plraw_synth::StatsField;
using plraw_synth::TempDir;

namespace {

// A function of `scans` raw scans of data type 1 (two zero points each): enough for the index
// to count every scan as complete.
plraw_synth::Function functionWithScans(unsigned scans) {
    plraw_synth::Function f;
    f.dataType = 1;
    for (unsigned k = 0; k < scans; ++k) {
        plraw_synth::Scan s;
        // Times rise by half a unit from 1.0, giving 1.0, 1.5, 2.0 and so on, so the scans are in
        // time order.
        s.retentionTime = 1.0f + 0.5f * static_cast<float>(k);
        s.rawPointCount = 2;
        // The data block must have exactly the size that two points of data type 1 occupy. The
        // contents stay zero because these tests do not decode the points.
        s.rawRecords = Bytes(static_cast<std::size_t>(storedScanBytes(1, 2)), 0);
        s.useExplicitIndexValues = true;
        f.scans.push_back(s);
    }
    return f;
}

// Returns the bit pattern of a float, for comparing with slots that hold the raw bytes and not a
// converted number.
uint32_t floatBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The scan indices and statistics of a directory written by synth, read as the load does.
struct LoadedStats {
    // The indices have to be read before the statistics, because the number of records to read for
    // a function comes from its scan count. The result is stored and not checked here, since many
    // tests expect a failure.
    explicit LoadedStats(const std::string& dir, uint32_t functions)
        : indices(functions), stats(functions, &indices) {
        const std::vector<uint32_t> types(functions, 1);
        EXPECT_EQ(indices.readIndices(dir.c_str(), types.data()), 0);
        // Only the statistics step is captured, so the log holds none of the output of reading the
        // indices.
        testing::internal::CaptureStderr();
        result = stats.readStats(dir.c_str());
        log = testing::internal::GetCapturedStderr();
    }
    // Must stay declared before stats: members are built in declaration order and stats is given
    // the address of this one.
    PLRawFunctionScanIndices indices;
    PLRawExtendedStats stats;
    int result = 0;
    std::string log;
};

// The path the library builds (and logs), with the host's separator.
std::string stsPath(const TempDir& dir, unsigned function) {
    // Tests compare this with the text in the log, so it must match the library's path character
    // for character.
    return dir.path() + kPathSeparatorText + plraw_synth::functionFileName(function, "sts");
}

// Turns the outcome of opening a directory into one string, either the exception's text or
// "<opened>", so a table of cases can hold both kinds of outcome in a single column.
std::string openFailure(const TempDir& dir) {
    try {
        PellarinRawReader reader(dir.path());
    } catch (const PellarinRawException& e) {
        return e.what();
    }
    return "<opened>";
}

// ---- table and slots ------------------------------------------------------------------------

TEST(ExtendedStatsTable, HoldsTheKnownStatisticsInTheSlotsOfTheirIndex) {
    const ExtendedStatsTableEntry* table = ExtendedStatsTable();
    unsigned known = 0;
    for (unsigned k = 0; k < kStatsTableSlots; ++k) {
        // An empty name marks an unused position, and its index and type must then be zero as
        // well.
        if (table[k].name[0] == '\0') {
            EXPECT_EQ(table[k].index, 0) << k;
            EXPECT_EQ(table[k].type, 0) << k;
            continue;
        }
        ++known;
        // The stored index repeats the position in the array, so a lookup by identifier is plain
        // indexing.
        EXPECT_EQ(table[k].index, static_cast<int32_t>(k));
        EXPECT_GE(table[k].type, 0);
        EXPECT_LE(table[k].type, 3);
        // The length has to be below the array size to leave room for the terminating zero.
        EXPECT_LT(std::strlen(table[k].name), sizeof table[k].name);
    }
    EXPECT_EQ(known, 65u);
    EXPECT_STREQ(table[1].name, "Linear Detector Voltage");
    EXPECT_STREQ(table[7].name, "Course Laser Control");
    EXPECT_STREQ(table[21].name, "Sample Plate Voltage");
    EXPECT_EQ(table[21].type, 3);
    EXPECT_STREQ(table[77].name, "Set Mass");
    EXPECT_STREQ(table[102].name, "LockMass Correction");
    EXPECT_EQ(table[102].type, 3);
    EXPECT_STREQ(table[113].name, "Accurate Mass Diagnostic Flags");
    EXPECT_EQ(table[113].type, 1);
    // Samples of unused positions: both ends of the table and gaps between the groups of known
    // statistics.
    for (unsigned empty : {0u, 27u, 49u, 78u, 99u, 109u, 111u, 114u, 255u}) {
        EXPECT_STREQ(table[empty].name, "") << empty;
    }
}

TEST(ExtendedStatsRecord, SlotWidthsAtEveryRangeBoundary) {
    // Each pair of neighbouring indices with different widths marks a range boundary, such as 8
    // with 2 bytes and 9 with 4. Width 0 means that there is no slot. Index 78 has a 4-byte slot
    // although the table gives it no name, and 1000 checks an index far past the table.
    const struct {
        unsigned index, width;
    } cases[] = {
        {0, 0},   {1, 2},   {8, 2},   {9, 4},   {10, 4},  {11, 2},  {15, 2},  {16, 4},  {20, 4},
        {21, 2},  {22, 4},  {26, 4},  {27, 0},  {49, 0},  {50, 2},  {61, 2},  {62, 4},  {63, 2},
        {76, 2},  {77, 4},  {78, 4},  {79, 0},  {99, 0},  {100, 1}, {101, 1}, {102, 4}, {103, 1},
        {104, 4}, {108, 4}, {109, 0}, {111, 0}, {112, 1}, {113, 2}, {114, 0}, {255, 0}, {1000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statsSlotWidth(c.index), c.width) << c.index;
        // The offset is negative exactly where the width is 0, so either function can tell whether
        // a slot exists.
        EXPECT_EQ(ExtendedStatsRecord::slotOffset(c.index) >= 0, c.width != 0) << c.index;
    }
}

TEST(ExtendedStatsRecord, EverySlotHoldsItsOwnValue) {
    // Slots lie in increasing index order without overlap inside the record.
    int next = 0;
    // Each slot must start where the one before it ended. Indices 1 to 8 take 2 bytes each, so
    // index 9 has to start at offset 16.
    for (unsigned index = 0; index <= 255; ++index) {
        const int offset = ExtendedStatsRecord::slotOffset(index);
        if (offset < 0) continue;
        EXPECT_EQ(offset, next) << index;
        next = offset + static_cast<int>(statsSlotWidth(index));
    }
    // The last slot ends at the record's size, so there is no unused space behind it.
    EXPECT_EQ(next, static_cast<int>(ExtendedStatsRecord::kBytes));

    ExtendedStatsRecord record;
    for (unsigned index = 1; index <= kMaxStoredStatistic; ++index) {
        // The first byte names the index and the second has its top bit set, so a value stored in
        // the wrong slot or read with the wrong width shows up. For index 16, a 4-byte slot, the
        // result is 0x02018010; for index 50, a 2-byte slot, it is 0x8032.
        const unsigned char v[4] = {static_cast<unsigned char>(index), 0x80, 0x01, 0x02};
        record.storeValue(index, v, 4);
    }
    // Checked only after every value has been stored, so a store that spilled into a neighbouring
    // slot would be seen.
    for (unsigned index = 1; index <= kMaxStoredStatistic; ++index) {
        // Index 78 owns four bytes in the layout, but storing to it has no effect, so it stays
        // zero.
        if (index == 78) {
            EXPECT_EQ(record.slotBits32(index), 0u);
            continue;
        }
        // Indices without a slot have width 0, match no case and are passed over.
        switch (statsSlotWidth(index)) {
            case 1:
                EXPECT_EQ(record.slotU8(index), index);
                break;
            case 2:
                EXPECT_EQ(record.slotS16(index), static_cast<int16_t>(0x8000 | index));
                break;
            case 4:
                EXPECT_EQ(record.slotBits32(index), 0x02018000u | index);
                break;
        }
    }
}

// Values of every width under slots of every width, over two records so that the widths of the
// dropped fields are seen to be consumed.
TEST(ExtendedStatsRecord, SignAndZeroExtensionFromAFile) {
    // The low four bytes of 1.0 would be zero and look like an empty slot. This value sets them:
    // 1e-7 * 2^52 rounds to 450359963, which fits in the low 32 bits.
    const double longDouble = 1.0000001;
    uint64_t doubleBits;
    std::memcpy(&doubleBits, &longDouble, sizeof doubleBits);
    const struct {
        uint16_t identifier, typeCode;
        double value;
        unsigned width;     // slot width expected
        uint32_t expected;  // slot contents (2-byte slots as uint16, 1-byte as uint8)
    } cases[] = {
        {1, 0, 255, 2, 0xFFFF},  // 1-byte value sign-extended: 0xFF reads as -1
        {2, 0, 127, 2, 0x007F},
        {3, 1, -5, 2, 0xFFFB},
        {4, 2, 0x12345678, 2, 0x5678},  // first two bytes of a wider value
        {30, 4, 1e300, 0, 0},           // no slot: read and dropped
        {9, 0, 255, 4, 0x000000FF},     // zero-extended
        {10, 1, -2, 4, 0x0000FFFE},
        {16, 3, 12.9, 4, floatBits(12.9f)},  // bits, no conversion
        {17, 2, -7, 4, 0xFFFFFFF9},
        {18, 4, longDouble, 4, static_cast<uint32_t>(doubleBits)},  // first four bytes
        {0, 2, 99, 0, 0},                                           // identifier 0 has no slot
        {200, 1, 99, 0, 0},                                         // beyond the table: dropped
        {78, 3, 4.5, 4, 0},                                         // 78 is never filled
        {100, 1, 0x1234, 1, 0x34},                                  // first byte
        {101, 0, 255, 1, 0xFF},
        {113, 1, 77, 2, 77},  // after all of the above: alignment kept
    };
    // Field i and value i belong to the same case, so the order of the table is also the byte
    // order of a record. With 1, 2, 4, 4 and 8 bytes for type codes 0 to 4, one record here is 50
    // bytes long.
    std::vector<StatsField> fields;
    std::vector<double> row;
    for (const auto& c : cases) {
        fields.push_back({c.identifier, c.typeCode, "", 0});
        row.push_back(c.value);
    }
    TempDir dir;
    plraw_synth::Run run;
    run.functions.push_back(functionWithScans(2));
    run.functions[0].statsFields = fields;
    // Both scans carry the same row. If one record consumed a wrong number of bytes, the second
    // would start at the wrong place and its values would differ.
    run.functions[0].statsValues = {row, row};
    plraw_synth::writeRun(dir.path(), run);

    LoadedStats loaded(dir.path(), 1);
    ASSERT_EQ(loaded.result, 0) << loaded.log;
    ASSERT_TRUE(loaded.stats.isLoaded(0));
    ASSERT_EQ(loaded.stats.recordsRead(0), 2u);
    for (uint32_t scan = 0; scan < 2; ++scan) {
        const ExtendedStatsRecord* r = loaded.stats.record(0, scan);
        ASSERT_NE(r, nullptr);
        for (const auto& c : cases) {
            if (c.width == 0) continue;
            ASSERT_EQ(statsSlotWidth(c.identifier), c.width) << c.identifier;
            // Picks the accessor that fits the slot's width. The signed 2-byte value goes through
            // uint16_t first, so that -1 compares as 0xFFFF and not as 0xFFFFFFFF.
            const uint32_t got = c.width == 1   ? r->slotU8(c.identifier)
                                 : c.width == 2 ? static_cast<uint16_t>(r->slotS16(c.identifier))
                                                : r->slotBits32(c.identifier);
            EXPECT_EQ(got, c.expected) << "identifier " << c.identifier << " scan " << scan;
        }
        EXPECT_EQ(r->slotS16(1), -1);
    }
    // Presence follows from the fields the file declares and not from stored values: 30 is present
    // although it has no slot, while 50 was not declared. Identifier 200 was declared but lies
    // beyond the table, so it counts as absent.
    EXPECT_TRUE(loaded.stats.fieldPresent(0, 30));
    EXPECT_TRUE(loaded.stats.fieldPresent(0, 113));
    EXPECT_FALSE(loaded.stats.fieldPresent(0, 50));
    EXPECT_FALSE(loaded.stats.fieldPresent(0, 200));
}

// ---- load states ----------------------------------------------------------------------------

TEST(ExtendedStatsLoad, MissingFileForEveryFunction) {
    TempDir dir;
    plraw_synth::Run run;
    // Neither function is given statistics fields, so writeRun leaves both without a statistics
    // file.
    run.functions = {functionWithScans(3), functionWithScans(2)};
    plraw_synth::writeRun(dir.path(), run);

    LoadedStats loaded(dir.path(), 2);
    EXPECT_EQ(loaded.result, kExtendedStatsOpenError);
    for (uint32_t f = 0; f < 2; ++f) {
        EXPECT_FALSE(loaded.stats.isLoaded(f));
        EXPECT_EQ(loaded.stats.recordsRead(f), 0u);
        EXPECT_EQ(loaded.stats.record(f, 0), nullptr);
        // Starts with three entries, so an empty result shows that the call clears what the caller
        // passed in.
        std::vector<ExtendedStatsTableEntry> types(3);
        EXPECT_EQ(loaded.stats.getStatsTypes(f, types), 0);
        EXPECT_TRUE(types.empty());
    }
    // The header step's line (level 20) is written, the records step is never reached.
    EXPECT_NE(loaded.log.find("[PLRAW:plrawextendedstats("), std::string::npos) << loaded.log;
    // The path names function 1, the last one, which shows that the missing file of function 0 did
    // not stop the loop.
    EXPECT_NE(loaded.log.find(")] failed to open stats file(" + stsPath(dir, 1) + ")\n"),
              std::string::npos)
        << loaded.log;
}

TEST(ExtendedStatsLoad, EmptyFileLoadsWithAllZeroRecords) {
    TempDir dir;
    plraw_synth::Run run;
    run.functions = {functionWithScans(4)};
    run.functions[0].writeEmptyStats = true;
    plraw_synth::writeRun(dir.path(), run);

    LoadedStats loaded(dir.path(), 1);
    EXPECT_EQ(loaded.result, 0);
    EXPECT_TRUE(loaded.stats.isLoaded(0));
    // With no fields a record is zero bytes long, so reading one succeeds for each of the 4 scans
    // although no data follows the header.
    EXPECT_EQ(loaded.stats.recordsRead(0), 4u);
    EXPECT_EQ(loaded.stats.header(0).fieldCount, 0u);
    EXPECT_EQ(loaded.stats.header(0).formatWord, 1u);
    // A newly built record serves as the reference for one into which nothing was stored.
    const ExtendedStatsRecord zero;
    for (uint32_t s = 0; s < 4; ++s) {
        ASSERT_NE(loaded.stats.record(0, s), nullptr);
        EXPECT_EQ(std::memcmp(loaded.stats.record(0, s)->bytes, zero.bytes, sizeof zero.bytes), 0);
    }
    std::vector<ExtendedStatsTableEntry> types;
    EXPECT_EQ(loaded.stats.getStatsTypes(0, types), 0);
    EXPECT_TRUE(types.empty());
}

// Damaged files of a single function: the code, the line logged and what the function keeps.
TEST(ExtendedStatsLoad, DamagedFiles) {
    // Widths of 2, 4 and 1 bytes, which is where the record length of 7 below comes from.
    const std::vector<StatsField> fields = {{1, 1, "LDV", 0}, {102, 3, "LM", 0}, {101, 0, "U", 0}};
    std::vector<std::vector<double>> rows;
    // Every scan gets its own values, so a record kept at the wrong position would be noticed.
    for (int s = 0; s < 10; ++s) rows.push_back({-1.0 - s, 1.5 + s, 1});
    const Bytes good = plraw_synth::encodeStatsFile(fields, rows);
    // The header takes 32 bytes and each field descriptor 48, so the records start at 32 + 144 =
    // 176 and the whole file has 176 + 70 = 246 bytes.
    const std::size_t headerBytes = 32 + 48 * 3, recordBytes = 7;
    ASSERT_EQ(good.size(), headerBytes + 10 * recordBytes);

    // Keeps the first bytes of the good file. For example cut(32 + 48 + 20) stops at byte 100,
    // inside the second descriptor, and the cut after 7 records and 3 bytes stops at 176 + 49 + 3
    // = 228.
    auto cut = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + size); };
    // Replaces one little-endian 16-bit value in a copy of the good file. Offset 6 is the field
    // count of the header; offset 2 within a descriptor is its type code, so 32 + 48 + 2 hits the
    // second field's.
    auto patched = [&](std::size_t at, uint16_t v) {
        Bytes b = good;
        b[at] = static_cast<unsigned char>(v & 0xFF);
        b[at + 1] = static_cast<unsigned char>(v >> 8);
        return b;
    };
    const struct {
        const char* name;
        Bytes bytes;
        int code;
        uint32_t recordsRead;
        const char* logPattern;  // regular expression the log must contain
    } cases[] = {
        {"header cut short", cut(20), kFileReadError, 0,
         R"(\)\] Incorrect number of bytes read\.\n)"},
        {"descriptor cut short", cut(32 + 48 + 20), kFileReadError, 0,
         R"(\)\] Incorrect number of bytes read\.\n)"},
        {"field count far beyond the file", patched(6, 65535), kFileReadError, 0,
         R"(Incorrect number of bytes read\.\n)"},
        {"no records", cut(headerBytes), kEofFileReadError, 0,
         R"(Scan stats only available up to scan 0 of 10\.\n)"},
        {"last record cut short", cut(headerBytes + 7 * recordBytes + 3), kEofFileReadError, 7,
         R"(\)\] File eof error \(Line [0-9]+\) - items read = 0 of 1\n(.|\n)*)"
         R"(\)\] Scan stats only available up to scan 7 of 10\.\n)"},
        {"unknown type code", patched(32 + 48 + 2, 9), kFileReadError, 0,
         R"(\)\] Undefined stats record field value type\n(.|\n)*)"
         R"(\)\] Unknown file read error \(Line [0-9]+\) - items read = 0 of 1\n)"},
        {"text field in a statistics file", patched(32 + 2, 5), kFileReadError, 0,
         R"(Undefined stats record field value type\n)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        plraw_synth::Run run;
        run.functions = {functionWithScans(10)};
        // The run is written without statistics but with 10 scans in its index; the damaged file
        // is put beside it afterwards. The index therefore still asks for 10 records whatever the
        // file holds.
        plraw_synth::writeRun(dir.path(), run);
        plraw_synth::writeFile(stsPath(dir, 0), c.bytes);

        LoadedStats loaded(dir.path(), 1);
        EXPECT_EQ(loaded.result, c.code);
        EXPECT_FALSE(loaded.stats.isLoaded(0));
        EXPECT_EQ(loaded.stats.recordsRead(0), c.recordsRead);
        // The pattern may match anywhere in the log. Where it has two parts, the (.|\n)* between
        // them allows other lines but keeps the two messages in that order.
        EXPECT_TRUE(std::regex_search(loaded.log, std::regex(c.logPattern))) << loaded.log;
        std::vector<ExtendedStatsTableEntry> types;
        // The function is not loaded, so it describes no statistics, even in the case where 7
        // complete records were kept.
        EXPECT_EQ(loaded.stats.getStatsTypes(0, types), 0);
        EXPECT_TRUE(types.empty());
        // The complete records are kept with their values.
        for (uint32_t s = 0; s < c.recordsRead; ++s) {
            ASSERT_NE(loaded.stats.record(0, s), nullptr);
            // Scan s was written with -1 - s and 1.5 + s, so the last complete record, s = 6, must
            // give -7 and 7.5.
            EXPECT_EQ(loaded.stats.record(0, s)->slotS16(1), -1 - static_cast<int>(s));
            EXPECT_FLOAT_EQ(loaded.stats.record(0, s)->slotFloat(102), 1.5f + s);
        }
    }
}

// What a file's header says beyond its field count does not decide how records are read.
TEST(ExtendedStatsLoad, RecordLengthAndTrailingBytesAreNotUsed) {
    const std::vector<StatsField> fields = {{50, 1, "", 0}, {77, 3, "", 0}};
    const std::vector<std::vector<double>> rows = {{-300, 12.5}, {301, -0.25}};
    // The true length is 2 + 4 = 6. The other values are wrong on purpose and must make no
    // difference.
    for (uint16_t recordLength : {0, 1, 6, 65535}) {
        SCOPED_TRACE(recordLength);
        Bytes bytes = plraw_synth::encodeStatsFile(fields, rows);
        // Bytes 4 and 5 of the header hold the record length, low byte first.
        bytes[4] = static_cast<unsigned char>(recordLength & 0xFF);
        bytes[5] = static_cast<unsigned char>(recordLength >> 8);
        // Reading ends with the second record, as the index has two scans, so these bytes are not
        // taken for a third record that was cut short.
        bytes.insert(bytes.end(), {1, 2, 3});  // part of a record past the last scan
        TempDir dir;
        plraw_synth::Run run;
        run.functions = {functionWithScans(2)};
        plraw_synth::writeRun(dir.path(), run);
        plraw_synth::writeFile(stsPath(dir, 0), bytes);

        LoadedStats loaded(dir.path(), 1);
        EXPECT_EQ(loaded.result, 0) << loaded.log;
        // The header keeps the number as it stood in the file, even when it is wrong.
        EXPECT_EQ(loaded.stats.header(0).recordLength, recordLength);
        ASSERT_EQ(loaded.stats.recordsRead(0), 2u);
        // The second record is only found if the step from record to record comes from the widths
        // of the fields. With a length of 1 or 65535 it would lie elsewhere.
        EXPECT_EQ(loaded.stats.record(0, 1)->slotS16(50), 301);
        EXPECT_FLOAT_EQ(loaded.stats.record(0, 1)->slotFloat(77), -0.25f);
    }
}

// More fields than descriptors are kept: every field is consumed with its own width, only the
// first 118 have their values stored and described.
TEST(ExtendedStatsLoad, MoreThan118Fields) {
    std::vector<StatsField> fields;
    std::vector<double> row;
    // Field 0 has a slot and a value that changes with the scan, so it shows whether each record
    // starts at the right byte.
    fields.push_back({1, 1, "", 0});
    row.push_back(-42);
    // Fills positions 1 to 116. The type code cycles through 0 to 4, so the fields take 1, 2, 4, 4
    // and 8 bytes in turn, and skipping them with one fixed width would fail.
    for (int i = 1; i < 117; ++i) {
        fields.push_back({40, static_cast<uint16_t>(i % 5), "", 0});  // no slot, mixed widths
        row.push_back(7);
    }
    fields.push_back({50, 1, "", 0});  // descriptor 117, the last one kept
    row.push_back(1234);
    fields.push_back({51, 4, "", 0});  // beyond: consumed (8 bytes), not stored
    row.push_back(9);
    fields.push_back({52, 1, "", 0});
    row.push_back(10);
    std::vector<std::vector<double>> rows;
    for (int s = 0; s < 3; ++s) {
        rows.push_back(row);
        // Gives -42, -43 and -44 for the three scans.
        rows.back()[0] = -42 - s;
    }
    TempDir dir;
    plraw_synth::Run run;
    run.functions = {functionWithScans(3)};
    run.functions[0].statsFields = fields;
    run.functions[0].statsValues = rows;
    plraw_synth::writeRun(dir.path(), run);

    LoadedStats loaded(dir.path(), 1);
    ASSERT_EQ(loaded.result, 0) << loaded.log;
    // The header keeps the count from the file, 120, and is not lowered to the number of
    // descriptors kept.
    EXPECT_EQ(loaded.stats.header(0).fieldCount, 120u);
    ASSERT_EQ(loaded.stats.recordsRead(0), 3u);
    for (uint32_t s = 0; s < 3; ++s) {
        // For scans 1 and 2 this only holds if the two fields past the limit were also read over,
        // 8 + 2 bytes per record.
        EXPECT_EQ(loaded.stats.record(0, s)->slotS16(1), -42 - static_cast<int>(s));
        EXPECT_EQ(loaded.stats.record(0, s)->slotS16(50), 1234);
        EXPECT_EQ(loaded.stats.record(0, s)->slotS16(51), 0);
        // The file has 10 here, so a zero shows that a field past the limit is not stored,
        // although identifier 52 has a slot.
        EXPECT_EQ(loaded.stats.record(0, s)->slotS16(52), 0);
    }
    std::vector<ExtendedStatsTableEntry> types;
    EXPECT_EQ(loaded.stats.getStatsTypes(0, types), 0);
    // Fields 0 to 117 are described, those at 118 and 119 are not. The last entry is therefore the
    // field with identifier 50.
    ASSERT_EQ(types.size(), 118u);
    EXPECT_STREQ(types[117].name, "Needle");
}

// Only the last function's code reaches the load: a damaged file elsewhere leaves just that
// function without statistics, a damaged last file fails the open.
TEST(ExtendedStatsLoad, LastFunctionDecidesTheOpen) {
    const std::vector<StatsField> fields = {{1, 1, "", 0}};
    // One 2-byte field and three scans make 32 + 48 + 6 = 86 bytes. Without the last byte two
    // complete records remain, and 31 bytes are one short of the header.
    const Bytes good = plraw_synth::encodeStatsFile(fields, {{5}, {6}, {7}});
    const Bytes cutShort(good.begin(), good.end() - 1);
    const Bytes badHeader(good.begin(), good.begin() + 31);
    // The failure column is the outcome of opening the whole directory, the code column what
    // readStats returns. They differ when the last file is missing: readStats reports an open
    // error, yet the directory still opens.
    const struct {
        const char* name;
        int first, last;  // 0 good, 1 missing, 2 cut short, 3 bad header
        const char* failure;
        int readStatsCode;
    } cases[] = {
        {"last missing", 0, 1, "<opened>", kExtendedStatsOpenError},
        {"first missing", 1, 0, "<opened>", 0},
        {"first cut short", 2, 0, "<opened>", 0},
        {"first bad header", 3, 0, "<opened>", 0},
        {"last cut short", 0, 2, "EOF File Read Error", kEofFileReadError},
        {"last bad header", 0, 3, "File Read Error", kFileReadError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        plraw_synth::Run run;
        run.functions = {functionWithScans(3), functionWithScans(3)};
        plraw_synth::writeRun(dir.path(), run);
        const int states[2] = {c.first, c.last};
        // State 1 writes nothing, so that function's file stays missing.
        for (unsigned f = 0; f < 2; ++f) {
            if (states[f] == 0) plraw_synth::writeFile(stsPath(dir, f), good);
            if (states[f] == 2) plraw_synth::writeFile(stsPath(dir, f), cutShort);
            if (states[f] == 3) plraw_synth::writeFile(stsPath(dir, f), badHeader);
        }
        LoadedStats loaded(dir.path(), 2);
        EXPECT_EQ(loaded.result, c.readStatsCode);
        // Whether a function is loaded depends on its own file alone, even though the result comes
        // from the last one.
        for (unsigned f = 0; f < 2; ++f) EXPECT_EQ(loaded.stats.isLoaded(f), states[f] == 0) << f;

        // Opening logs the same failures again. The capture keeps them out of the test output and
        // has to be ended in each round, since googletest allows only one capture of stderr at a
        // time.
        testing::internal::CaptureStderr();
        EXPECT_EQ(openFailure(dir), c.failure);
        testing::internal::GetCapturedStderr();
    }
}

TEST(ExtendedStatsLoad, RecordsStepRefusals) {
    TempDir dir;
    plraw_synth::Run run;
    run.functions = {functionWithScans(1)};
    run.functions[0].writeEmptyStats = true;
    plraw_synth::writeRun(dir.path(), run);
    // The steps are called one by one here, without readStats, to reach the checks each of them
    // makes on its own arguments.
    PLRawFunctionScanIndices indices(1);
    const uint32_t types[1] = {1};
    ASSERT_EQ(indices.readIndices(dir.path().c_str(), types), 0);
    PLRawExtendedStats stats(1, &indices);
    EXPECT_EQ(stats.readStatsRecords("", 0), kFileNameError);
    // There is one function, so number 1 is the first invalid one. All three calls that take a
    // function number must refuse it with the same code.
    EXPECT_EQ(stats.readStatsRecords(dir.path().c_str(), 1), kInvalidFunctionNumber);
    EXPECT_EQ(stats.readStatsHeader(dir.path().c_str(), 1), kInvalidFunctionNumber);
    std::vector<ExtendedStatsTableEntry> entries;
    EXPECT_EQ(stats.getStatsTypes(1, entries), kInvalidFunctionNumber);
    // The header step has not succeeded for this function, yet the records step works by itself:
    // with no fields known it counts one empty record for the single scan.
    EXPECT_EQ(stats.readStatsRecords(dir.path().c_str(), 0), 0);
    EXPECT_EQ(stats.recordsRead(0), 1u);
}

// ---- the records seen from the function data ------------------------------------------------

// Statistics of one function with the correction fields, read against an index of `scans`.
struct CorrectionFixture {
    // Writes a run with one function, reads its index and statistics back and connects both to a
    // function data object. Fewer rows than scans give a file that is cut short, which is why the
    // result is stored for the test to judge.
    explicit CorrectionFixture(const std::vector<StatsField>& fields,
                               const std::vector<std::vector<double>>& rows, unsigned scans)
        : indices(1), stats(1, &indices) {
        plraw_synth::Run run;
        run.functions = {functionWithScans(scans)};
        run.functions[0].statsFields = fields;
        run.functions[0].statsValues = rows;
        plraw_synth::writeRun(dir.path(), run);
        const uint32_t types[1] = {1};
        EXPECT_EQ(indices.readIndices(dir.path().c_str(), types), 0);
        testing::internal::CaptureStderr();
        result = stats.readStats(dir.path().c_str());
        testing::internal::GetCapturedStderr();
        // data points at members of this same object. A copied or moved fixture would still refer
        // to the members of the first one, so it must be used in place.
        data.functionNumber = 0;
        data.scanIndices = &indices;
        data.extendedStats = &stats;
    }
    TempDir dir;
    // Declared ahead of stats, which is constructed with its address.
    PLRawFunctionScanIndices indices;
    PLRawExtendedStats stats;
    PLRawFunctionData data;
    int result = 0;
};

// Fields 101 and 103 are one-byte switches. 101 decides whether the lock mass in 102 applies, and
// 103 whether the temperature values in 104 and 105 do. A record is 1 + 4 + 1 + 4 + 4 = 14 bytes.
const std::vector<StatsField> kCorrectionFields = {
    {101, 0, "", 0}, {102, 3, "", 0}, {103, 0, "", 0}, {104, 3, "", 0}, {105, 3, "", 0}};

TEST(ScanCorrections, LockMassAndTemperatureOfEachScan) {
    const std::vector<std::vector<double>> rows = {
        {0, 2.5, 0, 0, 0},             // lock mass off: c1 kept
        {1, 1.0002, 1, 31.5, 0.0025},  // both on
        {1, -0.5, 255, -4.0, 1e-6},    // switch byte 0xFF is -1
    };
    CorrectionFixture fx(kCorrectionFields, rows, 3);
    ASSERT_EQ(fx.result, 0);
    FunctionCalibration own;
    // A starting value that no row contains, so a kept coefficient can be told from a replaced
    // one.
    own.data().coefficients[1] = 0.75;
    // The lock mass is stored as a float and widened afterwards, so the expected coefficient is
    // the float nearest to 1.0002 and not the double 1.0002. The switch is read as a signed byte,
    // which turns 255 into -1.
    const struct {
        double c1;
        int16_t sw;
        float temperature, coefficient;
    } expected[] = {
        {0.75, 0, 0.0f, 0.0f},
        {static_cast<double>(1.0002f), 1, 31.5f, 0.0025f},
        {static_cast<double>(-0.5f), -1, -4.0f, 1e-6f},
    };
    for (uint32_t s = 0; s < 3; ++s) {
        // getScanCorrections writes the lock mass into the calibration it is given, so each scan
        // needs a new copy of the function's own. Otherwise the value of one scan would carry over
        // to the next.
        FunctionCalibration copy(own);
        ScanCorrections c;
        // Set to a value that no scan expects, so the 0 of the first scan shows that the call
        // resets the field.
        c.temperatureCorrection = 9;
        EXPECT_EQ(fx.data.getScanCorrections(s, copy, c), 0);
        EXPECT_EQ(copy.data().coefficients[1], expected[s].c1) << s;
        EXPECT_EQ(c.temperatureCorrection, expected[s].sw) << s;
        EXPECT_FLOAT_EQ(c.scanTemperature, expected[s].temperature) << s;
        EXPECT_FLOAT_EQ(c.temperatureCoefficient, expected[s].coefficient) << s;
    }
    // The copies must be independent: changing coefficient 1 in them leaves the function's own
    // calibration as it was.
    EXPECT_EQ(own.data().coefficients[1], 0.75);
}

TEST(ScanCorrections, OnlyFromFieldsTheFileDeclares) {
    // Values under 102/104/105 but no switch fields: nothing applies.
    const std::vector<StatsField> fields = {{102, 3, "", 0}, {104, 3, "", 0}, {105, 3, "", 0}};
    CorrectionFixture fx(fields, {{1.5, 20.0, 0.5}}, 1);
    ASSERT_EQ(fx.result, 0);
    FunctionCalibration copy;
    // Differs from the 1.5 under field 102, so a lock mass applied without its switch would be
    // noticed.
    copy.data().coefficients[1] = 1.0;
    ScanCorrections c;
    EXPECT_EQ(fx.data.getScanCorrections(0, copy, c), 0);
    EXPECT_EQ(copy.data().coefficients[1], 1.0);
    // The temperature and its coefficient are also reported as zero and not as the 20.0 and 0.5 in
    // the record.
    EXPECT_EQ(c.temperatureCorrection, 0);
    EXPECT_EQ(c.scanTemperature, 0.0f);
    EXPECT_EQ(c.temperatureCoefficient, 0.0f);
}

TEST(ScanCorrections, FunctionsWithoutCompleteStatistics) {
    // A cut-short file leaves the function unloaded: no corrections, and no failure.
    {
        // One row for two scans. The record of scan 0 is complete and switches the lock mass 2.0
        // on.
        CorrectionFixture fx(kCorrectionFields, {{1, 2.0, 1, 3.0, 4.0}}, 2);
        ASSERT_EQ(fx.result, kEofFileReadError);
        FunctionCalibration copy;
        ScanCorrections c;
        EXPECT_EQ(fx.data.getScanCorrections(0, copy, c), 0);
        // The coefficient stays at its initial 0.0 even for scan 0: what counts is whether the
        // function is loaded, not whether this one record was read.
        EXPECT_EQ(copy.data().coefficients[1], 0.0);
        // An object with neither indices nor statistics connected also reports success and
        // corrects nothing.
        PLRawFunctionData none;
        EXPECT_EQ(none.getScanCorrections(0, copy, c), 0);
    }
    // Loaded with 2 records while the scan index now counts 3 scans: scan 2 fails with 1.
    {
        CorrectionFixture fx(kCorrectionFields, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, 2);
        ASSERT_EQ(fx.result, 0);
        // Only the index of this second fixture is used, for its 3 scans. It has to live as long
        // as fx.data points to it, so both are in the same block.
        CorrectionFixture grown(kCorrectionFields, {{0, 0, 0, 0, 0}}, 3);
        fx.data.scanIndices = &grown.indices;
        FunctionCalibration copy;
        ScanCorrections c;
        // Scan 1 still has a record, so the mismatch does not matter until a scan without one is
        // asked for.
        EXPECT_EQ(fx.data.getScanCorrections(1, copy, c), 0);
        EXPECT_EQ(fx.data.getScanCorrections(2, copy, c), kGenericError);
        std::vector<const ExtendedStatsRecord*> table;
        // The table needs a record for each scan of the index, so a single missing one makes the
        // whole request fail.
        EXPECT_EQ(fx.data.getScanExtendedStats(0, table), kGenericError);
    }
}

TEST(ScanExtendedStats, TableOfRecordsAndItsRefusals) {
    CorrectionFixture fx(kCorrectionFields, {{1, 2.0, 0, 0, 0}, {0, 3.0, 0, 0, 0}}, 2);
    ASSERT_EQ(fx.result, 0);
    std::vector<const ExtendedStatsRecord*> table;
    ASSERT_EQ(fx.data.getScanExtendedStats(0, table), 0);
    ASSERT_EQ(table.size(), 2u);
    // The table holds pointers to the records inside the statistics object and not copies, so it
    // is only usable while that object lives.
    EXPECT_EQ(table[0], fx.stats.record(0, 0));
    EXPECT_FLOAT_EQ(table[1]->slotFloat(102), 3.0f);

    // A function number equal to the statistics' function count names no table.
    EXPECT_EQ(fx.data.getScanExtendedStats(1, table), kGenericError);
    // The largest 32-bit number must be refused too; a check that computed number + 1 would wrap
    // round to 0 and let it pass.
    EXPECT_EQ(fx.data.getScanExtendedStats(0xFFFFFFFFu, table), kGenericError);

    PLRawFunctionData outside;
    outside.scanIndices = &fx.indices;
    outside.extendedStats = &fx.stats;
    // Here the object's own function number is out of range while the argument is valid. This
    // gives kInvalidFunctionNumber, whereas a bad argument above gives kGenericError.
    outside.functionNumber = 1;
    EXPECT_EQ(outside.getScanExtendedStats(0, table), kInvalidFunctionNumber);
    outside.extendedStats = nullptr;
    // The function number is still invalid here, so this also shows that the null pointer is
    // checked first.
    EXPECT_EQ(outside.getScanExtendedStats(0, table), kInternalNullPointer);
}

}  // namespace

namespace {

// ---- the corrections in decoding ------------------------------------------------------------

// Five scans with the same two points; the statistics switch the lock mass and the temperature
// correction on and off per scan. The calibration is the identity at 25 degrees, so scan 0 shows
// the decoded masses and the others must differ from it by exactly their corrections.
TEST(CorrectionsInDecoding, LockMassAndTemperatureFromTheStatisticsFile) {
    TempDir dir;
    plraw_synth::Run run;
    plraw_synth::Function f;
    // Data type 1 with real points this time, because the masses are to be decoded.
    f.dataType = 1;
    for (int k = 0; k < 5; ++k) {
        plraw_synth::Scan s;
        s.retentionTime = 1.0f + static_cast<float>(k);
        s.points = {{500.0, 1000.0}, {750.0, 2000.0}};
        f.scans.push_back(s);
    }
    f.statsFields = kCorrectionFields;  // 101 use lock mass, 102 lock mass, 103, 104, 105
    f.statsValues = {
        {0, 1.0002, 0, 35.0, 2.0},  // nothing switched on
        {1, 1.0002, 0, 35.0, 2.0},  // lock mass
        {0, 1.0002, 1, 35.0, 2.0},  // temperature: 10 degrees above, 2 ppm per degree
        {1, 1.0002, 1, 35.0, 2.0},  // both
        {0, 3.0, 0, 99.0, 50.0},    // values without their switches
    };
    run.functions = {f};
    // The reference temperature is 25 and the rows state 35, which gives the difference of 10
    // degrees used below.
    run.headerLines = {"Cal Temperature: 25"};
    // Coefficients 0 and 1 leave a mass unchanged. The lock mass takes the place of the 1, so it
    // acts as a plain factor on the mass.
    run.calibrations = {"0,1,T0"};
    plraw_synth::writeRun(dir.path(), run);

    PellarinRawReader reader(dir.path());
    PellarinRawScanReader scans(reader);
    std::vector<std::vector<float>> masses(5);
    std::vector<float> intensities;
    for (int k = 0; k < 5; ++k) {
        scans.readSpectrum(0, k, masses[k], intensities);
        ASSERT_EQ(masses[k].size(), 2u) << k;
    }
    // Goes through float because the statistics file stores the value in that width; the double
    // 1.0002 would be slightly different.
    const double lockMass = static_cast<double>(1.0002f);
    // 10 degrees at 2 ppm per degree give 1 - 10 * 2e-6 = 0.99998, so a mass of 500 falls by 0.01.
    const double temperature = 1.0 - (35.0 - 25.0) * (static_cast<double>(2.0f) * 1e-6);
    for (int p = 0; p < 2; ++p) {
        // Scan 0 has no correction and is the reference. The others are compared with its decoded
        // mass and not with 500 or 750, because encoding the points may already shift them by up
        // to the tolerance below.
        const double m = masses[0][p];
        EXPECT_NEAR(m, p == 0 ? 500.0 : 750.0, 0.01);
        EXPECT_FLOAT_EQ(masses[1][p], static_cast<float>(m * lockMass)) << p;
        EXPECT_FLOAT_EQ(masses[2][p], static_cast<float>(m * temperature)) << p;
        EXPECT_FLOAT_EQ(masses[3][p], static_cast<float>(m * temperature * lockMass)) << p;
        // Exact equality: with both switches off, the lock mass 3.0 and the coefficient 50 must
        // not take part in the calculation at all.
        EXPECT_EQ(masses[4][p], masses[0][p]) << p;
    }
    // These two checks make sure that the corrections had a visible effect. The expected shifts
    // are 0.1 and -0.01, and the limits lie slightly inside them to leave room for float rounding.
    EXPECT_GT(masses[1][0] - masses[0][0], 0.09f);    // 500 * 2e-4
    EXPECT_LT(masses[2][0] - masses[0][0], -0.009f);  // 500 * -2e-5
}

// A file cut short before the last function leaves that function unloaded: its scans decode,
// every one of them without the corrections its complete records hold.
TEST(CorrectionsInDecoding, UnloadedStatisticsApplyNothing) {
    TempDir dir;
    plraw_synth::Run run;
    // Two functions are needed because a cut-short file of the last one would make opening fail.
    // Function 1 has no statistics file, which does not prevent the directory from opening.
    for (int fn = 0; fn < 2; ++fn) {
        plraw_synth::Function f;
        f.dataType = 1;
        for (int k = 0; k < 3; ++k) {
            plraw_synth::Scan s;
            s.retentionTime = 1.0f + static_cast<float>(k);
            s.points = {{500.0, 1000.0}};
            f.scans.push_back(s);
        }
        run.functions.push_back(f);
    }
    run.functions[0].statsFields = kCorrectionFields;
    run.functions[0].statsValues = {{1, 2.0, 0, 0, 0}, {1, 2.0, 0, 0, 0}};  // 2 of 3 records
    run.calibrations = {"0,1,T0", "0,1,T0"};
    plraw_synth::writeRun(dir.path(), run);

    // The capture swallows the messages about the short file and the missing one, which are
    // expected here.
    testing::internal::CaptureStderr();
    PellarinRawReader reader(dir.path());
    testing::internal::GetCapturedStderr();
    PellarinRawScanReader scans(reader);
    std::vector<float> masses, intensities;
    for (int k = 0; k < 3; ++k) {
        scans.readSpectrum(0, k, masses, intensities);
        ASSERT_EQ(masses.size(), 1u);
        // With the lock mass applied the mass would be near 1000. Scans 0 and 1 have complete
        // records that switch it on, so they are the ones that matter here.
        EXPECT_NEAR(masses[0], 500.0f, 0.01f) << k;  // the lock mass 2.0 never applies
    }
}

}  // namespace

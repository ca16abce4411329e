// Stored traces: the statistics table reader, the scale block, analog channels and stored
// chromatograms, read from directories written by synth or byte by byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plraw/plrawimp/plrawstoredtraces.h"
#include "plraw/plrawimp/stsfile.h"
#include "synth/synth.h"

using namespace vessandor_plraw_version_1;
using plraw_synth::Bytes;
using plraw_synth::putF32;
using plraw_synth::putU16;
using plraw_synth::putU32;
using plraw_synth::TableField;
using plraw_synth::TempDir;

namespace {

// Lengths and counts go in unchecked, so a test can state a header that contradicts the bytes that
// follow it. The zero fill brings the header to the 32 bytes after which the field descriptors
// begin.
Bytes tableHeader(uint16_t headerLength, uint16_t recordLength, uint16_t fieldCount) {
    Bytes out;
    putU16(out, headerLength);
    putU16(out, 7);  // format word
    putU16(out, recordLength);
    putU16(out, fieldCount);
    out.resize(32, 0);
    return out;
}

// ---- STSFile ---------------------------------------------------------------------------------

TEST(STSFile, ValidityFollowsHeaderLengthAndWholeRecords) {
    struct Case {
        const char* what;
        uint16_t headerLength;
        uint16_t recordLength;
        uint16_t fieldCount;
        std::size_t recordBytes;  // bytes after the header and descriptors
        bool valid;
        uint32_t records;
    };
    // With one field a correct header length is 32 + 48 = 80. Twelve record bytes at length 6 make
    // 2 records, while 13 leave one byte over and make the whole table invalid. An empty table is
    // valid, but a record length of 0 is not, even when there are no records to divide.
    const Case cases[] = {
        {"two records", 80, 6, 1, 12, true, 2},
        {"no records", 80, 6, 1, 0, true, 0},
        {"partial record", 80, 6, 1, 13, false, 0},
        {"header length not 32 + 48n", 81, 6, 1, 12, false, 0},
        {"file shorter than the header", 128, 6, 2, 0, false, 0},
        {"record length 0", 80, 0, 1, 12, false, 0},
        {"record length 0, no records", 80, 0, 1, 0, false, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        Bytes bytes = tableHeader(c.headerLength, c.recordLength, c.fieldCount);
        // For the case with two fields the header claims 32 + 2 * 48 = 128 bytes, but the file
        // ends after 80.
        bytes.resize(32 + 48 * (c.fieldCount > 0 ? 1 : 0), 0);  // one descriptor written at most
        bytes.resize(bytes.size() + c.recordBytes, 0xAB);
        plraw_synth::writeFile(dir.sub("t.sts"), bytes);
        STSFile file(dir.sub("t.sts").c_str());
        EXPECT_EQ(file.isValid, c.valid) << c.what;
        EXPECT_EQ(file.recordCount, c.records) << c.what;
        if (c.valid) {
            EXPECT_EQ(file.headerLength, c.headerLength);
            EXPECT_EQ(file.formatWord, 7);
            EXPECT_EQ(file.recordLength, c.recordLength);
            EXPECT_EQ(file.fieldCount, c.fieldCount);
        }
    }
}

TEST(STSFile, MissingFileDirectoryAndTinyFileAreInvalid) {
    TempDir dir;
    EXPECT_FALSE(STSFile(dir.sub("none.sts").c_str()).isValid);
    EXPECT_FALSE(STSFile(dir.path().c_str()).isValid);
    EXPECT_FALSE(STSFile(nullptr).isValid);
    // The first two bytes read as a header length of 32, little-endian, which would be acceptable,
    // but the file ends long before a whole header.
    plraw_synth::writeFile(dir.sub("short.sts"), Bytes{0x20, 0x00, 0x01});
    STSFile tiny(dir.sub("short.sts").c_str());
    EXPECT_FALSE(tiny.isValid);
    // Asking an invalid table for its descriptors must give an empty list, so callers may loop
    // over the result without checking first.
    EXPECT_TRUE(tiny.readFieldDescriptors().empty());
}

// The count comes from the file size, not from a 16-bit header word. Held in 16 bits, 70000 would
// wrap to 70000 - 65536 = 4464. A 32-byte header without any descriptors is valid here.
TEST(STSFile, KeepsMoreThan65535Records) {
    TempDir dir;
    Bytes bytes = tableHeader(32, 1, 0);
    bytes.resize(32 + 70000, 0);
    plraw_synth::writeFile(dir.sub("big.sts"), bytes);
    STSFile file(dir.sub("big.sts").c_str());
    ASSERT_TRUE(file.isValid);
    EXPECT_EQ(file.recordCount, 70000u);
}

TEST(STSFile, ReadsFieldDescriptorsAndFieldBytes) {
    TempDir dir;
    // The values are identifier, type code, offset in the record, name and value length, as the
    // checks on d[0] and d[1] below show. Type 3 is a float and type 5 is text.
    const std::vector<TableField> fields = {{1, 3, 4, "Time of point", 4},
                                            {0x1234, 5, 8, "abcdefghijklmnopqrstuvwxyz", 12}};
    Bytes records;
    // Each record has 4 filler bytes, the float at offset 4 and the text at offset 8. That is 4 +
    // 4 + 13 = 21 bytes, and the resize pads to the next multiple of 24 so that the following
    // record starts at its right place.
    for (int r = 0; r < 3; ++r) {
        putU32(records, 0xDEADBEEF);
        putF32(records, 1.5f * r);
        const std::string text = "record-" + std::to_string(r) + "-text";  // 13 bytes
        records.insert(records.end(), text.begin(), text.end());
        records.resize(24 * (r + 1), 0);
    }
    plraw_synth::writeFile(dir.sub("t.dat"), plraw_synth::encodeTable(fields, 24, records));
    STSFile file(dir.sub("t.dat").c_str());
    ASSERT_TRUE(file.isValid);
    ASSERT_EQ(file.recordCount, 3u);

    const std::vector<STSFieldDescriptor> d = file.readFieldDescriptors();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].identifier, 1);
    EXPECT_EQ(d[0].typeCode, 3);
    EXPECT_EQ(d[0].valueOffset, 4);
    EXPECT_EQ(std::string(d[0].name), "Time of point");
    EXPECT_EQ(d[1].identifier, 0x1234);
    // The explicit length compares exactly 26 bytes, so the check doesn't depend on a terminator
    // after the name.
    EXPECT_EQ(std::string(d[1].name, 26), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(d[1].valueLength, 12);

    unsigned char time[4] = {};  // the field's bytes as stored: 3.0f little-endian
    EXPECT_TRUE(file.readFieldBytes(2, 4, time, 4));
    EXPECT_EQ(std::vector<unsigned char>(time, time + 4),
              (std::vector<unsigned char>{0x00, 0x00, 0x40, 0x40}));
    unsigned char beyond[4];
    // Records are numbered from 0, so with three of them index 3 is the first one past the end.
    EXPECT_FALSE(file.readFieldBytes(3, 0, beyond, 4));

    char text[81];
    ASSERT_TRUE(file.readStringField(1, d[1], text));
    // The stored text is "record-1-text"; the field's value length drops its last letter although
    // the record still holds it.
    EXPECT_EQ(std::string(text), "record-1-tex");  // value length 12
    EXPECT_FALSE(file.readStringField(1, d[0], text)) << "not a text field";
    EXPECT_FALSE(file.readStringField(-1, d[1], text));
    EXPECT_FALSE(file.readStringField(3, d[1], text));
    // The buffer held "record-1-tex" from the successful read, so an empty string here shows that
    // the failed reads cleared it.
    EXPECT_EQ(std::string(text), "") << "a failed read leaves the buffer zeroed";
}

TEST(STSFile, TextFieldIsCutAt81BytesWithoutTerminator) {
    TempDir dir;
    // The value is 100 bytes long, more than the 81 that a string field can take, and its
    // terminator lies outside the value.
    Bytes record(100, 'x');
    record.push_back(0);
    const std::vector<TableField> fields = {{2, 5, 0, "Name", 100}};
    plraw_synth::writeFile(dir.sub("t.dat"), plraw_synth::encodeTable(fields, 101, record));
    STSFile file(dir.sub("t.dat").c_str());
    const std::vector<STSFieldDescriptor> d = file.readFieldDescriptors();
    ASSERT_EQ(d.size(), 1u);
    char buffer[90];
    // The buffer is 9 bytes larger than the reader may fill, and the 'z' bytes make a write beyond
    // the limit visible.
    std::memset(buffer, 'z', sizeof buffer);
    ASSERT_TRUE(file.readStringField(0, d[0], buffer));
    // All 81 bytes are text, so the string must be built with a length; without one it would run
    // on into the 'z' bytes.
    EXPECT_EQ(std::string(buffer, 81), std::string(81, 'x'));
    EXPECT_EQ(buffer[81], 'z') << "nothing written past the 81 bytes";
}

// ---- scale block -----------------------------------------------------------------------------

struct ScaleCase {
    const char* what;
    // A std::string rather than a char pointer, because the bytes contain a zero between the name
    // and the marker.
    std::string field;  // bytes of the name field (zero-padded to 81)
    float scale;
    std::string label;
    // The expected return value: 1 when the marker is found but the block ends before the label, 0
    // for a complete block and also when there is no marker at all.
    int result;
};

// The reference to an array keeps sizeof at 81; a pointer parameter would lose it. Longer input is
// cut without a terminator, which the cases for the field end rely on.
void fillField(char (&field)[81], const std::string& bytes) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof field));
}

TEST(ScaleMarker, ReadsScaleAndLabelInsideTheField) {
    using namespace std::string_literals;
    // After the marker come the scale, three parts that are skipped and the label, so the label
    // follows the fifth comma; the skipped parts may be empty. The s suffix keeps the embedded
    // zero. In the last case 60 + 1 + 13 bytes precede the label, which leaves 81 - 74 = 7 of its
    // ten letters. In the case before it only "$C" of the marker still fits.
    const ScaleCase cases[] = {
        {"complete block", "TIC\0$CC$,2.5,a,b,c,mV"s, 2.5f, "mV", 0},
        {"scale only", "TIC\0$CC$,2.5"s, 2.5f, "", 1},
        {"three commas", "TIC\0$CC$,4,a,b"s, 4.0f, "", 1},
        {"marker without comma", "TIC\0$CC$"s, 1.0f, "", 1},
        {"other text", "TIC\0$XX$,2.5,a,b,c,mV"s, 1.0f, "", 0},
        {"nothing after the name", "TIC"s, 1.0f, "", 0},
        {"zero scale", "A\0$CC$,0,,,,V"s, 0.0f, "V", 0},
        {"empty name", "\0$CC$,8,1,2,3,counts"s, 8.0f, "counts", 0},
        {"no terminator in 81 bytes", std::string(81, 'N'), 1.0f, "", 0},
        {"marker cut by the field end", std::string(78, 'N') + "\0$CC"s, 1.0f, "", 0},
        {"label up to the field end",
         std::string(60, 'N') + "\0$CC$,2,a,b,c,"s + std::string(10, 'L'), 2.0f,
         std::string(7, 'L'), 0},
    };
    for (const ScaleCase& c : cases) {
        char field[81];
        fillField(field, c.field);
        // Neither starting value is an expected result, so the checks fail if the parser leaves an
        // output untouched, for instance when it finds no marker.
        float scale = -7.0f;
        std::string label = "stale";
        EXPECT_EQ(StoredTraceSet::parseScaleMarker(field, scale, label), c.result) << c.what;
        EXPECT_EQ(scale, c.scale) << c.what;
        EXPECT_EQ(label, c.label) << c.what;
    }
}

// ---- analog channels -------------------------------------------------------------------------

plraw_synth::Run twoChannelRun() {
    plraw_synth::Run run;
    run.analogChannels = {{"UV 254", "", {}}, {"Pressure", "$CC$,2.5,x,y,z,bar", {}}};
    // A row is a time and one 16-bit word per channel. The top three bits of a word are a shift
    // and the low 13 the mantissa: 0x2005 is 5 << 1 = 10, and 0xE001 is 1 << 7 = 128. 0xFFFF has
    // both parts at their maximum.
    run.analogRows = {{0.5f, {0x0001, 0x2005}}, {1.0f, {0x1FFF, 0xFFFF}}, {1.5f, {0xE001, 0}}};
    return run;
}

TEST(AnalogTraces, ChannelsRowsAndUnpackedScaledSamples) {
    TempDir dir;
    plraw_synth::writeTraces(dir.path(), twoChannelRun());
    // Two channel records of 85 bytes each.
    ASSERT_EQ(std::filesystem::file_size(dir.sub("_ANALOGS.INF")), 170u);
    // A row takes 4 bytes for the time and 2 for each of the two channels.
    ASSERT_EQ(std::filesystem::file_size(dir.sub("_ANALOGS.DAT")), 24u);  // 3 rows of 8 bytes

    StoredTraceSet set;
    EXPECT_EQ(set.loadStoredTraces(dir.path().c_str()), 0);
    ASSERT_EQ(set.traceCount(), 2u);
    EXPECT_TRUE(set.isAnalog());
    EXPECT_STREQ(set.description(0).nameField, "UV 254");
    EXPECT_STREQ(set.description(1).nameField, "Pressure");
    EXPECT_EQ(set.description(1).label, "bar");
    EXPECT_EQ(set.scale(0), 1.0f);
    EXPECT_EQ(set.scale(1), 2.5f);
    for (uint32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(set.pointCount(k), 3u);
        // The time is stored once per row, so both channels report the same times.
        EXPECT_EQ(set.times(k), (std::vector<float>{0.5f, 1.0f, 1.5f}));
        for (unsigned char flag : set.description(k).flags) EXPECT_EQ(flag, 0);
    }
    // (s & 0x1FFF) << (s >> 13), then divided by the channel's scale.
    EXPECT_EQ(set.values(0), (std::vector<float>{1.0f, 8191.0f, 128.0f}));
    // The second channel is divided by the 2.5 from its marker: 0x2005 unpacks to 10 and becomes
    // 4. The first channel has no marker, so its scale is 1 and its samples stay as unpacked.
    EXPECT_EQ(set.values(1), (std::vector<float>{10.0f / 2.5f, 8191.0f * 128.0f / 2.5f, 0.0f}));
}

TEST(AnalogTraces, DataFileNotOfWholeRowsLeavesChannelsWithoutSamples) {
    // The full file has 24 bytes. Sizes 23 and 25 don't divide into rows of 8, and 0 has no rows.
    // In each case the load still succeeds and keeps the channels, since they come from the other
    // file.
    for (const std::size_t dataBytes : {std::size_t{0}, std::size_t{23}, std::size_t{25}}) {
        TempDir dir;
        plraw_synth::writeTraces(dir.path(), twoChannelRun());
        std::filesystem::resize_file(dir.sub("_ANALOGS.DAT"), dataBytes);
        StoredTraceSet set;
        EXPECT_EQ(set.loadStoredTraces(dir.path().c_str()), 0);
        ASSERT_EQ(set.traceCount(), 2u) << dataBytes;
        EXPECT_EQ(set.pointCount(0), 0u) << dataBytes;
        EXPECT_TRUE(set.values(1).empty()) << dataBytes;
    }
    TempDir dir;
    plraw_synth::writeTraces(dir.path(), twoChannelRun());
    // A missing data file is handled like a damaged one: the channels are listed, without points.
    std::filesystem::remove(dir.sub("_ANALOGS.DAT"));
    StoredTraceSet set;
    EXPECT_EQ(set.loadStoredTraces(dir.path().c_str()), 0);
    EXPECT_EQ(set.traceCount(), 2u);
    EXPECT_EQ(set.pointCount(1), 0u);
}

TEST(AnalogTraces, InfoFileNotOfWholeRecordsFallsBackToStoredChromatograms) {
    TempDir dir;
    plraw_synth::Run run = twoChannelRun();
    run.storedChromatograms = {{"TIC", "", 0, {{1.0f, 4.0f}}}};
    plraw_synth::writeTraces(dir.path(), run);

    StoredTraceSet withChannels;
    EXPECT_EQ(withChannels.loadStoredTraces(dir.path().c_str()), 0);
    EXPECT_TRUE(withChannels.isAnalog()) << "analog channels win over stored chromatograms";
    EXPECT_EQ(withChannels.traceCount(), 2u);

    // One byte more than two records of 85 makes the channel list unusable, and the loader goes on
    // to the stored chromatograms in the same directory.
    std::filesystem::resize_file(dir.sub("_ANALOGS.INF"), 171);
    StoredTraceSet withoutChannels;
    EXPECT_EQ(withoutChannels.loadStoredTraces(dir.path().c_str()), 0);
    EXPECT_FALSE(withoutChannels.isAnalog());
    ASSERT_EQ(withoutChannels.traceCount(), 1u);
    EXPECT_STREQ(withoutChannels.description(0).nameField, "TIC");
}

// ---- stored chromatograms --------------------------------------------------------------------

TEST(StoredChromatograms, ListFlagsScaleAndDataFiles) {
    TempDir dir;
    plraw_synth::Run run;
    // The third value holds the flags as bits: 5 is binary 101 and becomes {1, 0, 1}, 2 is binary
    // 010 and becomes {0, 1, 0}. The trailing false keeps the writer from making that trace's data
    // file.
    run.storedChromatograms = {
        {"TIC", "", 5, {{0.1f, 10.0f}, {0.2f, 30.0f}}},
        {"Pump B", "$CC$,4,0,0,0,%B", 2, {{0.5f, 8.0f}}, false},  // no _CHRO002.DAT
        {"Temp", "$CC$,0.5,0,0,0,C", 0, {{1.0f, 3.0f}, {2.0f, 4.0f}, {3.0f, 5.0f}}},
    };
    plraw_synth::writeTraces(dir.path(), run);

    StoredTraceSet set;
    EXPECT_EQ(set.loadStoredTraces(dir.path().c_str()), 0);
    ASSERT_EQ(set.traceCount(), 3u);
    EXPECT_FALSE(set.isAnalog());
    const unsigned char flags0[3] = {1, 0, 1};
    const unsigned char flags1[3] = {0, 1, 0};
    EXPECT_EQ(std::memcmp(set.description(0).flags, flags0, 3), 0);
    EXPECT_EQ(std::memcmp(set.description(1).flags, flags1, 3), 0);
    EXPECT_STREQ(set.description(1).nameField, "Pump B");
    EXPECT_EQ(set.description(1).label, "%B");
    EXPECT_EQ(set.scale(1), 4.0f);

    EXPECT_EQ(set.times(0), (std::vector<float>{0.1f, 0.2f}));
    EXPECT_EQ(set.values(0), (std::vector<float>{10.0f, 30.0f}));
    // The trace keeps its place, so the index of the third trace still matches its own data file.
    EXPECT_EQ(set.pointCount(1), 0u) << "missing data file";
    EXPECT_TRUE(set.times(1).empty());
    EXPECT_EQ(set.times(2), (std::vector<float>{1.0f, 2.0f, 3.0f})) << "times are not scaled";
    // Values are divided by the scale, so 0.5 doubles them: 3 / 0.5 = 6.
    EXPECT_EQ(set.values(2), (std::vector<float>{6.0f, 8.0f, 10.0f}));
}

TEST(StoredChromatograms, FieldsAreTakenByIdentifierAndTypeOnly) {
    TempDir dir;
    // List: an unknown field 9, identifier 1 as a float (ignored) and identifier 2 as text.
    const std::vector<TableField> listFields = {
        {9, 2, 4, "Other", 4}, {1, 3, 4, "Flags as float", 4}, {2, 5, 8, "Name", 10}};
    Bytes list;
    putU32(list, 0);
    // This 7 lies at offset 4, where the field with identifier 1 points. Were it taken as flags in
    // spite of its float type, all three flags would be set, and the check below expects none.
    putU32(list, 7);
    const std::string name = "Trace A";
    list.insert(list.end(), name.begin(), name.end());
    list.resize(18, 0);
    plraw_synth::writeFile(dir.sub("_CHROMS.INF"), plraw_synth::encodeTable(listFields, 18, list));
    // Data: time as an int field (ignored), value as a float at offset 4.
    const std::vector<TableField> dataFields = {{1, 2, 0, "Time", 4}, {2, 3, 4, "Value", 4}};
    Bytes points;
    for (int j = 0; j < 2; ++j) {
        // The time field is declared as an integer, so this 9 must not come through: the times
        // stay 0 while the values are read normally.
        putF32(points, 9.0f);
        putF32(points, 2.0f * (j + 1));
    }
    plraw_synth::writeFile(dir.sub("_CHRO001.DAT"),
                           plraw_synth::encodeTable(dataFields, 8, points));

    StoredTraceSet set;
    EXPECT_EQ(set.loadStoredTraces(dir.path().c_str()), 0);
    ASSERT_EQ(set.traceCount(), 1u);
    EXPECT_STREQ(set.description(0).nameField, "Trace A");
    for (unsigned char flag : set.description(0).flags) EXPECT_EQ(flag, 0);
    EXPECT_EQ(set.times(0), (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(set.values(0), (std::vector<float>{2.0f, 4.0f}));

    // A value field of another type gives 0 for every point.
    const std::vector<TableField> badFields = {{1, 3, 0, "Time", 4}, {2, 4, 4, "Value", 8}};
    // The point bytes are the same as before and only the descriptors differ. Time is now a float,
    // so its 9 appears, and the value has type 4, so it reads as 0.
    plraw_synth::writeFile(dir.sub("_CHRO001.DAT"), plraw_synth::encodeTable(badFields, 8, points));
    StoredTraceSet other;
    other.loadStoredTraces(dir.path().c_str());
    EXPECT_EQ(other.times(0), (std::vector<float>{9.0f, 9.0f}));
    EXPECT_EQ(other.values(0), (std::vector<float>{0.0f, 0.0f}));
}

TEST(StoredChromatograms, InvalidListOrNoFilesLeaveTheSetEmpty) {
    TempDir dir;
    StoredTraceSet set;
    // Result 2 means that the directory gave no traces; a null path gives the same.
    EXPECT_EQ(set.loadStoredTraces(dir.path().c_str()), 2);
    EXPECT_EQ(set.traceCount(), 0u);

    plraw_synth::Run run;
    run.storedChromatograms = {{"TIC", "", 0, {{1.0f, 1.0f}}}};
    plraw_synth::writeTraces(dir.path(), run);
    // The same set is loaded again below, so it must hold a trace first for the later count of 0
    // to prove anything.
    ASSERT_EQ(set.loadStoredTraces(dir.path().c_str()), 0);
    ASSERT_EQ(set.traceCount(), 1u);
    // One byte too many after the records: the list is no valid table.
    const auto size = std::filesystem::file_size(dir.sub("_CHROMS.INF"));
    std::filesystem::resize_file(dir.sub("_CHROMS.INF"), size + 1);
    EXPECT_EQ(set.loadStoredTraces(dir.path().c_str()), 2);
    EXPECT_EQ(set.traceCount(), 0u) << "a reload starts from an empty set";
    EXPECT_EQ(set.loadStoredTraces(nullptr), 2);
}

TEST(StoredTraces, DirectoryPathTooLongForTraceNamesHasNoTraces) {
    TempDir dir;
    plraw_synth::Run run;
    run.storedChromatograms = {{"TIC", "", 0, {{1.0f, 1.0f}}}};
    // "<path>/_ANALOGS.INF" adds 13 characters: a path of 246 just fits the 259 available.
    for (const std::size_t length : {std::size_t{246}, std::size_t{247}}) {
        // The path is padded to the exact length with short components, as file systems limit the
        // length of a single name. Up to 100 missing characters are filled by a last name without
        // a slash, so the path never ends in one.
        std::string path = dir.path() + "/";
        while (path.size() < length) {
            const std::size_t room = length - path.size();
            path += room > 100 ? std::string(99, 'd') + "/" : std::string(room, 'e');
        }
        // Fails if the temporary directory's own path is already longer than the wanted length, in
        // which case the loop adds nothing.
        ASSERT_EQ(path.size(), length);
        std::filesystem::create_directories(path);
        plraw_synth::writeTraces(path, run);
        StoredTraceSet set;
        const int result = set.loadStoredTraces(path.c_str());
        // At 247 the path of _CHROMS.INF would be 247 + 12 = 259 characters, as long as the analog
        // name's path at 246. No traces are expected all the same, so the longer name decides for
        // the whole directory.
        EXPECT_EQ(result, length == 246 ? 0 : 2) << length;
        EXPECT_EQ(set.traceCount(), length == 246 ? 1u : 0u) << length;
    }
}

}  // namespace

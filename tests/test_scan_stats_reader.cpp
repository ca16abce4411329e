// The public statistics reader: descriptions of a function's statistics, the values of one
// statistic converted to each element type, and the refusals.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "PellarinRaw.h"
#include "plraw/plrawimp/plrawfunctionscanindeximp.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"
#include "synth/synth.h"
#include "tests/support.h"

using namespace Corlane::Lib::PellarinRaw;
using plraw_synth::StatsField;
using plraw_synth::TempDir;

namespace {

using plraw_test::messageOf;

// Builds a type 1 function whose scans have two points each and retention times 1.0, 1.5, 2.0 and
// so on. The tests add statistics to it where they need them.
plraw_synth::Function functionWithScans(unsigned scans) {
    plraw_synth::Function f;
    f.dataType = 1;
    for (unsigned k = 0; k < scans; ++k) {
        plraw_synth::Scan s;
        s.retentionTime = 1.0f + 0.5f * static_cast<float>(k);
        s.rawPointCount = 2;
        // The length must agree with the point count and the data type: two points of type 1 make
        // one record of 10 bytes, here all zeros.
        s.rawRecords = plraw_synth::Bytes(
            static_cast<std::size_t>(vessandor_plraw_version_1::storedScanBytes(1, 2)), 0);
        s.useExplicitIndexValues = true;
        f.scans.push_back(s);
    }
    return f;
}

// The name stays empty because values are looked up by index and type alone.
ExtendedStatsType describe(int index, StatsValueType type) {
    ExtendedStatsType t;
    t.index = index;
    t.type = type;
    return t;
}

// Function 0: four scans with a short (1), a byte (100), a float (77) and "Sample Plate
// Voltage" (21, written as a short); function 1: no statistics file; function 2: no scans.
struct StatsRun {
    // Writes the run first and then opens it, since the reader looks for the statistics files
    // while it is constructed.
    StatsRun() {
        plraw_synth::Run run;
        run.functions = {functionWithScans(4), functionWithScans(2), functionWithScans(0)};
        run.functions[0].statsFields = {
            {1, 1, "LDV", 0}, {100, 0, "Ref", 0}, {77, 3, "Set", 0}, {21, 1, "SPV", 0}};
        // One row per scan, with the columns in the order of statsFields. The values are picked
        // for the conversion tests: negative, above a byte, above 16 bits and beyond the range of
        // int.
        run.functions[0].statsValues = {
            {-5, 255, 12.9, 20000},
            {300, 7, -12.9, -3},
            {0, 0, 70000.7, 0},
            {-32768, 128, 1e20, 1},
        };
        plraw_synth::writeRun(dir.path(), run);
        testing::internal::CaptureStderr();  // functions 1 and 2 have no file
        reader.reset(new PellarinRawReader(dir.path()));
        testing::internal::GetCapturedStderr();
        stats.reset(new PellarinRawScanStatsReader(*reader));
    }
    // Declared first and so destroyed last: the directory outlives both readers that were opened
    // on it.
    TempDir dir;
    std::unique_ptr<PellarinRawReader> reader;
    std::unique_ptr<PellarinRawScanStatsReader> stats;
};

// The names in the file are left empty here, so the names expected below must come from the
// library's own table, found by the identifier. Unknown identifiers keep their place in the list
// but get index 0, which reads no values.
TEST(ScanStatsReader, DescriptionsInDescriptorOrder) {
    TempDir dir;
    plraw_synth::Run run;
    run.functions = {functionWithScans(2)};
    run.functions[0].statsFields = {
        {1, 1, "", 0}, {50, 1, "", 0}, {100, 0, "", 0}, {40, 2, "", 0}, {300, 3, "", 0}};
    run.functions[0].statsValues = {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}};
    plraw_synth::writeRun(dir.path(), run);
    PellarinRawReader reader(dir.path());
    const PellarinRawScanStatsReader stats(reader);

    // Starts with seven filled descriptions. The call must shrink the list to five and overwrite
    // index 9 and the double type, also for the unknown identifiers.
    std::vector<ExtendedStatsType> types(7, describe(9, StatsDouble));
    stats.getExtendedStatsTypes(0, types);
    // The loop below indexes five elements, so a wrong size has to end the test here.
    ASSERT_EQ(types.size(), 5u);
    const struct {
        const char* name;
        int index;
        StatsValueType type;
    } expected[] = {
        {"Linear Detector Voltage", 1, StatsShort},
        {"Needle", 50, StatsShort},
        {"Reference Scan", 100, StatsChar},
        {"", 0, StatsChar},  // identifiers the table does not know
        {"", 0, StatsChar},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(types[i].name, expected[i].name) << i;
        EXPECT_EQ(types[i].index, expected[i].index) << i;
        EXPECT_EQ(types[i].type, expected[i].type) << i;
    }
    // A description from the list reads its values.
    std::vector<short> values;
    // Identifier 50 is the second column, which holds 2 in both scans.
    stats.getExtendedStatsField(0, types[1], values);
    EXPECT_EQ(values, (std::vector<short>{2, 2}));
}

// One statistic read as element type T, every element widened to double for comparison.
template <typename T>
std::vector<double> readAs(const PellarinRawScanStatsReader& stats, const ExtendedStatsType& type) {
    // Starts empty; the call itself sizes the vector to the number of scans.
    std::vector<T> values;
    stats.getExtendedStatsField(0, type, values);
    // Widening to double is exact for every element type used here, so one comparison serves them
    // all without hiding a difference.
    return std::vector<double>(values.begin(), values.end());
}

// Whether plain char is signed depends on the platform. Sending the expected values through the
// same cast keeps the table right either way: 0xFF becomes -1 or 255.
double asChar(int byte) {
    return static_cast<char>(byte);
}

// Every element type from every slot width, following the conversion table: 1-byte slots are
// unsigned, 2-byte slots signed, 4-byte slots floats truncated toward zero for integer types.
TEST(ScanStatsReader, ConversionsToEachElementType) {
    StatsRun r;
    // These three descriptions match the slot widths, which is a condition for getting any values
    // at all.
    const ExtendedStatsType shortSlot = describe(1, StatsShort);
    const ExtendedStatsType byteSlot = describe(100, StatsChar);
    const ExtendedStatsType floatSlot = describe(77, StatsFloat);
    using Read =
        std::vector<double> (*)(const PellarinRawScanStatsReader&, const ExtendedStatsType&);
    // Narrowing keeps the low bits: 300 is 0x12C, so as char it gives 0x2C = 44, and -32768 gives
    // 0. Floats become a 32-bit integer first and are cut afterwards: 70000 is 0x11170 and leaves
    // 0x1170 = 4464 as short, while 1e20 saturates to 0x7FFFFFFF and leaves 0xFFFF = -1.
    const struct {
        const char* slot;
        // Refers to the local descriptions above, which must stay alive as long as the table.
        const ExtendedStatsType& type;
        const char* element;
        Read read;
        // Floating-point results are written with an f suffix because the slot stores a float:
        // 12.9f widened to double is not equal to 12.9.
        std::vector<double> expected;
    } cases[] = {
        {"short", shortSlot, "char", readAs<char>, {asChar(-5), asChar(44), 0, 0}},
        {"byte", byteSlot, "char", readAs<char>, {asChar(0xFF), 7, 0, asChar(0x80)}},
        // 12, -12, 70000 = 0x11170 (low byte 0x70), saturated 0x7FFFFFFF (low byte 0xFF).
        {"float", floatSlot, "char", readAs<char>, {12, asChar(-12), 0x70, asChar(0xFF)}},
        {"short", shortSlot, "short", readAs<short>, {-5, 300, 0, -32768}},
        {"byte", byteSlot, "short", readAs<short>, {255, 7, 0, 128}},
        {"float", floatSlot, "short", readAs<short>, {12, -12, 4464, -1}},  // low 16 bits
        {"short", shortSlot, "int", readAs<int>, {-5, 300, 0, -32768}},
        {"byte", byteSlot, "int", readAs<int>, {255, 7, 0, 128}},
        {"float", floatSlot, "int", readAs<int>, {12, -12, 70000, INT_MAX}},
        {"short", shortSlot, "float", readAs<float>, {-5, 300, 0, -32768}},
        {"byte", byteSlot, "float", readAs<float>, {255, 7, 0, 128}},
        {"float", floatSlot, "float", readAs<float>, {12.9f, -12.9f, 70000.7f, 1e20f}},
        {"short", shortSlot, "double", readAs<double>, {-5, 300, 0, -32768}},
        {"byte", byteSlot, "double", readAs<double>, {255, 7, 0, 128}},
        {"float", floatSlot, "double", readAs<double>, {12.9f, -12.9f, 70000.7f, 1e20f}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.read(*r.stats, c.type), c.expected) << c.slot << " slot as " << c.element;
}

// A float slot may hold any bits: values outside the 32-bit range saturate, NaN gives 0.
TEST(ScanStatsReader, FloatsBeyondTheIntegerRange) {
    // Converting an out-of-range float or a NaN straight to int is undefined in C++, so the reader
    // has to settle these cases before the cast.
    TempDir dir;
    plraw_synth::Run run;
    run.functions = {functionWithScans(4)};
    run.functions[0].statsFields = {{62, 3, "", 0}};
    // 2147483520 is 2^31 - 128, the largest float below 2^31, and must pass unchanged. -2147483648
    // is exactly the lower limit, so it fits without being clamped.
    run.functions[0].statsValues = {
        {std::numeric_limits<double>::quiet_NaN()}, {-1e20}, {2147483520.0}, {-2147483648.0}};
    plraw_synth::writeRun(dir.path(), run);
    PellarinRawReader reader(dir.path());
    const PellarinRawScanStatsReader stats(reader);
    std::vector<int> values;
    stats.getExtendedStatsField(0, describe(62, StatsFloat), values);
    EXPECT_EQ(values, (std::vector<int>{0, INT_MIN, 2147483520, INT_MIN}));
    std::vector<double> widened;
    // The same slots read as double need no clamping, so NaN and the huge value must come through.
    stats.getExtendedStatsField(0, describe(62, StatsFloat), widened);
    ASSERT_EQ(widened.size(), 4u);
    // NaN is unequal even to itself, so a plain comparison could not check it.
    EXPECT_TRUE(std::isnan(widened[0]));
    EXPECT_EQ(widened[1], static_cast<double>(-1e20f));
}

// The description decides: a type code that does not match the width of the index's slot, an
// index without a slot, or type codes 2 and 4 write nothing, leaving what the resize left.
TEST(ScanStatsReader, DescriptionsThatReadNothing) {
    // None of these requests is refused. A caller can tell that nothing was read just from the
    // values, which is why the vector is filled beforehand.
    StatsRun r;
    const struct {
        const char* name;
        ExtendedStatsType type;
        std::vector<int> expected;  // from a vector that held {9, 9} before
    } cases[] = {
        {"short slot read as float", describe(1, StatsFloat), {9, 9, 0, 0}},
        {"byte slot read as short", describe(100, StatsShort), {9, 9, 0, 0}},
        {"float slot read as char", describe(77, StatsChar), {9, 9, 0, 0}},
        {"int type", describe(77, StatsInt), {9, 9, 0, 0}},
        {"double type", describe(77, StatsDouble), {9, 9, 0, 0}},
        {"text type", describe(1, StatsString), {9, 9, 0, 0}},
        {"index 0", describe(0, StatsShort), {9, 9, 0, 0}},
        {"index without slot", describe(40, StatsFloat), {9, 9, 0, 0}},
        {"index 114", describe(114, StatsShort), {9, 9, 0, 0}},
        {"negative index", describe(-1, StatsShort), {9, 9, 0, 0}},
        // Sample Plate Voltage as the table describes it (type 3) has a 2-byte slot.
        {"index 21 as the table says", describe(21, StatsFloat), {9, 9, 0, 0}},
        // Slots that exist read as zeros when the file does not hold the statistic.
        {"index 21 as a short", describe(21, StatsShort), {20000, -3, 0, 1}},
        {"statistic not in the file", describe(50, StatsShort), {0, 0, 0, 0}},
        {"index 78", describe(78, StatsFloat), {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Growing from two to four elements keeps the 9s and appends zeros. So {9, 9, 0, 0} means
        // that nothing was written, while {0, 0, 0, 0} means that zeros were written over the 9s.
        // A new vector per case keeps earlier results out.
        std::vector<int> values = {9, 9};
        r.stats->getExtendedStatsField(0, c.type, values);
        EXPECT_EQ(values, c.expected) << c.name;
    }
}

TEST(ScanStatsReader, FunctionsWithoutStatistics) {
    StatsRun r;
    // Function 1 has scans but no file: no descriptions, and its values cannot be given.
    std::vector<ExtendedStatsType> types(2);
    // The two descriptions put in beforehand must be gone: the list is emptied, not left as it
    // was.
    r.stats->getExtendedStatsTypes(1, types);
    EXPECT_TRUE(types.empty());
    // One element for a function with two scans, so the growth to two can be seen after the
    // refusal.
    std::vector<float> values = {5.0f};
    EXPECT_EQ(
        messageOf([&] { r.stats->getExtendedStatsField(1, describe(1, StatsShort), values); }),
        "Generic Error");
    EXPECT_EQ(values, (std::vector<float>{5.0f, 0.0f}));  // resized before the refusal
    // Function 2 has no scans: an empty vector, no refusal.
    values = {1.0f};
    // Without scans there is nothing to convert, so the missing statistics file does not matter
    // here, unlike for function 1.
    r.stats->getExtendedStatsField(2, describe(1, StatsShort), values);
    EXPECT_TRUE(values.empty());
    r.stats->getExtendedStatsTypes(2, types);
    EXPECT_TRUE(types.empty());

    // Out of range, negative numbers included.
    for (int function : {3, -1}) {
        EXPECT_EQ(messageOf([&] { r.stats->getExtendedStatsTypes(function, types); }),
                  "Inavlid Function Number")
            << function;
        EXPECT_EQ(messageOf([&] {
                      r.stats->getExtendedStatsField(function, describe(1, StatsShort), values);
                  }),
                  "Inavlid Function Number")
            << function;
    }
}

TEST(ScanStatsReader, CutShortFileOfAFunctionBeforeTheLast) {
    TempDir dir;
    plraw_synth::Run run;
    // The second function is there so that the cut-short file does not belong to the last one.
    run.functions = {functionWithScans(3), functionWithScans(1)};
    run.functions[0].statsFields = {{1, 1, "", 0}};
    run.functions[0].statsValues = {{1}, {2}};  // two records for three scans
    plraw_synth::writeRun(dir.path(), run);
    // The shortage is reported while the reader is constructed, so the capture has to enclose the
    // constructor.
    testing::internal::CaptureStderr();
    PellarinRawReader reader(dir.path());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Scan stats only available up to scan 2 of 3.\n"), std::string::npos) << log;
    const PellarinRawScanStatsReader stats(reader);
    std::vector<ExtendedStatsType> types;
    // The two records that are there are not offered either: a file that does not cover all the
    // scans counts as having no statistics.
    stats.getExtendedStatsTypes(0, types);
    EXPECT_TRUE(types.empty());
    std::vector<short> values;
    EXPECT_EQ(messageOf([&] { stats.getExtendedStatsField(0, describe(1, StatsShort), values); }),
              "Generic Error");
    // The vector gets the scan count, not the count of records, before the call is refused.
    EXPECT_EQ(values.size(), 3u);
}

TEST(ScanStatsReader, CopiesShareTheCluster) {
    StatsRun r;
    // Declared after the fixture and so destroyed before it, which keeps the directory in place
    // while the copy is in use.
    PellarinRawScanStatsReader copy(*r.stats);
    std::vector<int> values;
    copy.getExtendedStatsField(0, describe(1, StatsShort), values);
    EXPECT_EQ(values, (std::vector<int>{-5, 300, 0, -32768}));
    // Both the original and the run reader go away, yet the copy must still deliver values, so it
    // has to share ownership of the data and not just point to it.
    r.stats.reset();
    r.reader.reset();
    // Asks for another statistic than before, so the answer cannot be the values left over from
    // the first call.
    copy.getExtendedStatsField(0, describe(100, StatsChar), values);
    EXPECT_EQ(values, (std::vector<int>{255, 7, 0, 128}));
}

}  // namespace

namespace {

// Reads the same files in two ways, through the public reader and through the index class, and
// expects equal fields. Checks against the written numbers follow, since both ways could agree on
// a wrong value.
TEST(ScanStatsReader, ScanStatsEqualTheIndexEntries) {
    TempDir dir;
    plraw_synth::Run run;
    run.functions = {functionWithScans(3), functionWithScans(0)};
    for (unsigned k = 0; k < 3; ++k) {
        plraw_synth::Scan& s = run.functions[0].scans[k];
        s.totalIonCurrent = 1000.0f * static_cast<float>(k + 1);
        s.basePeakIntensity = 800.0f;
        s.basePeakMass = 500.0f;
        // Scan 1 gets a different pair of flags from the other two, so mixed-up bits or scans
        // would show. Bit 27 without bit 28 also makes it the one centroided scan. The 5 lands in
        // bits 22 to 26.
        s.packedHighBits =
            (k == 1 ? (1u << 27) | (1u << 30) : (1u << 29) | (1u << 31)) | (5u << 22);
    }
    plraw_synth::writeRun(dir.path(), run);
    testing::internal::CaptureStderr();
    PellarinRawReader reader(dir.path());
    testing::internal::GetCapturedStderr();
    const PellarinRawScanStatsReader stats(reader);

    vessandor_plraw_version_1::PLRawFunctionScanIndices indices(2);
    // Must agree with the data type that functionWithScans sets, because the index decoding
    // depends on it.
    const uint32_t types[2] = {1, 1};
    ASSERT_EQ(indices.readIndices(dir.path().c_str(), types), 0);
    ASSERT_EQ(indices.scanCount(0), 3u);
    // Points into the index object, which therefore has to live until the comparisons are done.
    const vessandor_plraw_version_1::PLRawFunctionScanIndexImp* e = indices.entries(0);

    // Longer than needed, so the call has to shrink it to the three scans.
    std::vector<MSScanStats> records(5);
    stats.readScanStats(0, records);
    ASSERT_EQ(records.size(), 3u);
    for (unsigned k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Exact comparison is right from here on, floats included, because both sides decode the
        // same stored bytes.
        EXPECT_EQ(records[k].dataOffset, e[k].dataOffset);
        EXPECT_EQ(records[k].pointCount, e[k].pointCount);
        EXPECT_EQ(records[k].packedBits22to26, e[k].packedBits22to26);
        EXPECT_EQ(records[k].flagBit27, e[k].flagBit27);
        EXPECT_EQ(records[k].flagBit28, e[k].flagBit28);
        EXPECT_EQ(records[k].flagBit29, e[k].flagBit29);
        EXPECT_EQ(records[k].flagBit30, e[k].flagBit30);
        EXPECT_EQ(records[k].flagBit31, e[k].flagBit31);
        EXPECT_EQ(records[k].continuum, e[k].continuum);
        EXPECT_EQ(records[k].totalIonCurrent, e[k].totalIonCurrent);
        EXPECT_EQ(records[k].retentionTime, e[k].retentionTime);
        EXPECT_EQ(records[k].basePeakIntensity, e[k].basePeakIntensity);
        EXPECT_EQ(records[k].basePeakMass, e[k].basePeakMass);
        EXPECT_FLOAT_EQ(records[k].retentionTime, 1.0f + 0.5f * static_cast<float>(k));
        EXPECT_FLOAT_EQ(records[k].totalIonCurrent, 1000.0f * static_cast<float>(k + 1));
        EXPECT_EQ(records[k].packedBits22to26, 5);
    }
    EXPECT_EQ(records[1].flagBit27, 1);
    EXPECT_EQ(records[1].flagBit30, 1);
    EXPECT_EQ(records[1].flagBit31, 0);
    EXPECT_EQ(records[2].flagBit31, 1);
    // The scans have equal sizes and lie at different places, so equal offsets would mean that one
    // entry was copied twice.
    EXPECT_NE(records[1].dataOffset, records[2].dataOffset);

    // A function without scans has no entries to copy; numbers out of range are refused.
    EXPECT_EQ(messageOf([&] { stats.readScanStats(1, records); }), "Internal Null Pointer Error");
    EXPECT_EQ(records.size(), 3u);
    EXPECT_EQ(messageOf([&] { stats.readScanStats(2, records); }), "Inavlid Function Number");
    EXPECT_EQ(messageOf([&] { stats.readScanStats(-1, records); }), "Inavlid Function Number");
}

}  // namespace

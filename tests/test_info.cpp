// Information queries of PellarinRawInfo on synth directories.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "PellarinRaw.h"
#include "plraw/plrawimp/plrawfunctionscanindeximp.h"
#include "synth/synth.h"
#include "tests/support.h"

using namespace Corlane::Lib::PellarinRaw;
using plraw_synth::Function;

using plraw_synth::Scan;
using plraw_synth::TempDir;

namespace {

using plraw_test::messageOf;

// A scan whose data are `points` zero points, stored as raw records of the function's type.
Scan rawScan(float rt, uint32_t dataType, uint32_t points) {
    Scan s;
    s.retentionTime = rt;
    s.rawPointCount = points;
    // The record block is sized by the same data type that goes into the function, so the bytes
    // stored agree with the point count set above; a fixed size would fit only some of the types
    // used below.
    s.rawRecords.assign(vessandor_plraw_version_1::storedScanBytes(dataType, points), 0);
    s.useExplicitIndexValues = true;
    return s;
}

// The codes go into the function unchecked, which lets tests store values that have no name, such
// as ion mode 31. With scans at 0 the function still exists in the run but holds nothing to read.
Function function(uint32_t type, uint32_t ionMode, uint32_t dataType, unsigned scans,
                  float firstTime = 1.0f) {
    Function f;
    f.functionType = type;
    f.ionMode = ionMode;
    f.dataType = dataType;
    for (unsigned k = 0; k < scans; ++k) {
        // Scans lie 0.5 apart, so the last one is at firstTime + 0.5 * (scans - 1). The time
        // ranges expected below follow from this: five scans from 0.5 end at 2.5, three from 2.0
        // end at 3.0. Multiples of 0.5 are exact in binary, which is why the tests can compare
        // floats with EXPECT_EQ.
        f.scans.push_back(rawScan(firstTime + 0.5f * k, dataType, 2));
    }
    return f;
}

TEST(Info, QueriesOfAThreeFunctionRun) {
    TempDir dir;
    plraw_synth::Run run;
    run.functions.push_back(function(0, 8, 1, 5, 0.5f));  // MS, ES+
    run.functions.back().lowMass = 100.0f;
    run.functions.back().highMass = 1500.0f;
    run.functions.push_back(function(6, 9, 9, 3, 2.0f));  // MSMS, ES-, centroided
    run.functions.back().continuum = false;
    run.functions.push_back(function(9, 8, 2, 0));  // MRM without scans
    // The two segments differ in both values, so the mass range query shows which one it used. The
    // first value is the larger on purpose of the check below: 300.5 then 150.25 must come back in
    // stored order, not sorted into low and high.
    run.functions.back().segments = {{300.5f, 150.25f}, {200.0f, 120.0f}};
    plraw_synth::writeRun(dir.path(), run);

    PellarinRawReader reader(dir.path());
    const PellarinRawInfo info(reader);
    EXPECT_EQ(info.GetFunctionCount(), 3);

    EXPECT_EQ(info.GetFunctionType(0), MS);
    EXPECT_EQ(info.GetFunctionTypeString(1), "MSMS");
    EXPECT_EQ(info.GetFunctionType(2), MRM);
    EXPECT_EQ(info.GetIonMode(1), ES_Minus);
    EXPECT_EQ(info.GetIonModeString(0), "ES+");
    EXPECT_EQ(info.GetDataType(0), DataType1);
    EXPECT_EQ(info.GetDataType(1), DataType9);
    EXPECT_EQ(info.GetDataType(2), DataType2);

    EXPECT_EQ(info.GetScansInFunction(0), 5);
    EXPECT_EQ(info.GetScansInFunction(1), 3);
    // A function without scans still counts as a function and answers with zero here instead of
    // failing.
    EXPECT_EQ(info.GetScansInFunction(2), 0);

    float a = 0, b = 0;
    info.GetAcquisitionTimeRange(0, a, b);
    EXPECT_EQ(a, 0.5f);
    EXPECT_EQ(b, 2.5f);
    info.GetAcquisitionTimeRange(1, a, b);
    EXPECT_EQ(a, 2.0f);
    EXPECT_EQ(b, 3.0f);
    info.GetAcquisitionMassRange(0, a, b);
    EXPECT_EQ(a, 100.0f);
    EXPECT_EQ(b, 1500.0f);
    info.GetAcquisitionMassRange(2, a, b);  // segment 0 of the segment table
    EXPECT_EQ(a, 300.5f);
    EXPECT_EQ(b, 150.25f);

    EXPECT_TRUE(info.GetIsContinuumFunction(0));
    EXPECT_FALSE(info.GetIsContinuumFunction(1));

    // A function without scans: no time range, no continuum data; outputs untouched.
    float start = -1.0f, end = -2.0f;
    // Both outputs start at different negative values that no query above returns, so a write to
    // either one before the failure would show in the two checks that follow.
    EXPECT_EQ(messageOf([&] { info.GetAcquisitionTimeRange(2, start, end); }),
              "Invalid Scan Number");
    EXPECT_EQ(start, -1.0f);
    EXPECT_EQ(end, -2.0f);
    EXPECT_FALSE(info.GetIsContinuumFunction(2));
}

TEST(Info, FunctionNumbersOutOfRange) {
    TempDir dir;
    plraw_synth::Run run;
    // Two functions make 0 and 1 the valid numbers, and 2 the first one past the end.
    run.functions = {function(0, 0, 0, 1), function(1, 1, 1, 1)};
    plraw_synth::writeRun(dir.path(), run);
    PellarinRawReader reader(dir.path());
    const PellarinRawInfo info(reader);
    float a = 7.0f, b = 8.0f;
    // The numbers are the neighbours of the valid range and two extremes. The last is the smallest
    // 32-bit int, written as a subtraction because 2147483648 does not fit an int and so cannot
    // simply be negated.
    for (const int f : {-1, 2, 1 << 30, -2147483647 - 1}) {
        // The list is rebuilt on each pass because the lambdas refer to this pass's f.
        // GetFunctionCount is left out, as it takes no function number.
        const std::vector<std::function<void()>> calls = {
            [&] { info.GetScansInFunction(f); },
            [&] { info.GetFunctionType(f); },
            [&] { info.GetFunctionTypeString(f); },
            [&] { info.GetIonMode(f); },
            [&] { info.GetIonModeString(f); },
            [&] { info.GetDataType(f); },
            [&] { info.GetAcquisitionTimeRange(f, a, b); },
            [&] { info.GetAcquisitionMassRange(f, a, b); },
            [&] { info.GetIsContinuumFunction(f); },
        };
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(messageOf(calls[i]), "Inavlid Function Number") << f << " query " << i;
        }
    }
    // One pair of variables serves all the failing range calls, so a write by any of them, for any
    // of the four numbers, would be caught here.
    EXPECT_EQ(a, 7.0f);
    EXPECT_EQ(b, 8.0f);
}

// Every function type code and every ion mode code through the public queries: each has a name
// of its own, the enumeration follows the code up to 19, and the names that programs compare
// against are the ones checked one by one.
TEST(Info, CodeTables) {
    TempDir dir;
    plraw_synth::Run run;
    // Function 0 must not be MTOF, or the whole file turns MALDI: type 17 sits at index 17.
    for (uint32_t code = 0; code < 32; ++code)
        run.functions.push_back(function(code, code % 14, 1, 0));
    plraw_synth::writeRun(dir.path(), run);
    PellarinRawReader reader(dir.path());
    const PellarinRawInfo info(reader);
    ASSERT_EQ(info.GetFunctionCount(), 32);
    std::set<std::string> typeNames, modeNames;
    for (int code = 0; code < 32; ++code) {
        typeNames.insert(info.GetFunctionTypeString(code));
        // Codes 20 to 31 share the one value Other, so for them only the name tells the types
        // apart.
        EXPECT_EQ(info.GetFunctionType(code), code < 20 ? static_cast<FunctionType>(code) : Other)
            << code;
        modeNames.insert(info.GetIonModeString(code));
        // The modes were stored modulo 14, so function 31 holds mode 3. Staying within 0 to 13
        // matters because a mode without a name would make the type queries fail too.
        EXPECT_EQ(info.GetIonMode(code), static_cast<IonMode>(code % 14)) << code;
    }
    // A set drops duplicates, so 32 entries prove that no two codes share a name. The 32 functions
    // use just 14 modes, hence the smaller count for those.
    EXPECT_EQ(typeNames.size(), 32u);
    EXPECT_EQ(modeNames.size(), 14u);
    // One empty name would still pass as a distinct entry, so it is ruled out separately.
    EXPECT_EQ(typeNames.count(""), 0u);

    const struct {
        int code;
        const char* name;
        FunctionType type;
    } types[] = {{0, "MS", MS},          {6, "MSMS", MSMS},        {9, "MRM", MRM},
                 {12, "DAD", DAD},       {17, "MTOF", MTOF},       {18, "TOF MS", TOF_MS},
                 {19, "TOF P", TOF_P},   {20, "KTR VSCAN", Other}, {24, "QUAD AUTO DAU", Other},
                 {31, "KTR MRMQ", Other}};
    for (const auto& t : types) {
        EXPECT_EQ(info.GetFunctionTypeString(t.code), t.name) << t.code;
        EXPECT_EQ(info.GetFunctionType(t.code), t.type) << t.code;
    }
    const struct {
        int code;
        const char* name;
    } modes[] = {{0, "EI+"}, {3, "CI-"}, {8, "ES+"}, {9, "ES-"}, {13, "LD-"}};
    for (const auto& m : modes) EXPECT_EQ(info.GetIonModeString(m.code), m.name) << m.code;
}

TEST(Info, IonModeWithoutNameFailsBothNameQueries) {
    TempDir dir;
    plraw_synth::Run run;
    // Mode 14 is the first code past the named range of 0 to 13. The function types 0 and 1 are
    // valid, so the failures below come from the ion mode alone.
    run.functions = {function(0, 14, 1, 0), function(1, 31, 1, 0)};
    plraw_synth::writeRun(dir.path(), run);
    PellarinRawReader reader(dir.path());
    const PellarinRawInfo info(reader);
    for (const int f : {0, 1}) {
        EXPECT_EQ(messageOf([&] { info.GetIonModeString(f); }), "Invalid Ion Mode");
        EXPECT_EQ(messageOf([&] { info.GetFunctionTypeString(f); }), "Invalid Ion Mode");
        EXPECT_EQ(messageOf([&] { info.GetFunctionType(f); }), "Invalid Ion Mode");
    }
    // The numeric query does not go through the names and hands back the stored code as it is.
    EXPECT_EQ(info.GetIonMode(0), 14);
    EXPECT_EQ(info.GetIonMode(1), 31);
}

TEST(Info, MaldiRunTakesTheMaldiMassRange) {
    TempDir dir;
    plraw_synth::Run run;
    run.maldi = true;
    // The MTOF function has to come first, since function 0 decides whether the file counts as
    // MALDI. The two mass ranges differ at both ends, so an answer taken from function 0 would
    // fail the check on function 1.
    run.functions = {function(17, 12, 9, 2), function(0, 12, 9, 1)};
    run.functions[0].lowMass = 500.0f;
    run.functions[0].highMass = 4000.0f;
    run.functions[1].lowMass = 300.0f;
    run.functions[1].highMass = 3000.0f;
    plraw_synth::writeRun(dir.path(), run);
    PellarinRawReader reader(dir.path());
    const PellarinRawInfo info(reader);
    float low = 0, high = 0;
    info.GetAcquisitionMassRange(1, low, high);
    EXPECT_EQ(low, 300.0f);
    EXPECT_EQ(high, 3000.0f);
    EXPECT_EQ(info.GetFunctionType(0), MTOF);
    EXPECT_EQ(info.GetScansInFunction(0), 2);
}

// Data type 10 loads; it has no records, so its index yields no scan.
TEST(Info, DataTypeTenLoadsWithoutScans) {
    TempDir dir;
    plraw_synth::Run run;
    run.functions = {function(0, 8, 1, 2), function(0, 8, 10, 0)};
    // This scan is added directly instead of through function(), which would size raw records for
    // the data type.
    run.functions[1].scans.push_back(Scan());
    plraw_synth::writeRun(dir.path(), run);
    // Capturing has to begin before the reader is constructed, because the message is written
    // while the directory is being opened.
    testing::internal::CaptureStderr();
    PellarinRawReader reader(dir.path());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Clearing readScanIndex error.\n"), std::string::npos) << log;
    const PellarinRawInfo info(reader);
    EXPECT_EQ(info.GetDataType(1), DataType10);
    EXPECT_EQ(info.GetScansInFunction(1), 0);
    // The index error stays confined to function 1; its neighbour keeps both scans.
    EXPECT_EQ(info.GetScansInFunction(0), 2);
}

TEST(Info, HandleWithoutClusterRefusesEveryQuery) {
    // Braces are needed here: with parentheses the line would declare a function named empty
    // instead of an object.
    PellarinRawReader empty{std::string()};
    const PellarinRawInfo info(empty);
    float a = 1.0f, b = 2.0f;
    const std::vector<std::function<void()>> calls = {
        [&] { info.GetFunctionCount(); },
        [&] { info.GetScansInFunction(0); },
        [&] { info.GetFunctionType(0); },
        [&] { info.GetFunctionTypeString(0); },
        [&] { info.GetIonMode(0); },
        [&] { info.GetIonModeString(0); },
        [&] { info.GetDataType(0); },
        [&] { info.GetAcquisitionTimeRange(0, a, b); },
        [&] { info.GetAcquisitionMassRange(0, a, b); },
        [&] { info.GetIsContinuumFunction(0); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(messageOf(calls[i]), "Data Cluster Not loaded") << "query " << i;
    }
    EXPECT_EQ(a, 1.0f);
    EXPECT_EQ(b, 2.0f);
    // This call stands outside messageOf, so an exception from it would fail the test.
    empty.BufferScans(0, 0, 0);  // never throws
}

}  // namespace

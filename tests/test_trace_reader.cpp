// The public trace reader: traces and external instrument values of an opened directory, and the
// errors of a reader without a cluster.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PellarinRaw.h"
#include "PellarinRawTraceReader.h"
#include "synth/synth.h"
#include "tests/support.h"

using namespace Corlane::Lib::PellarinRaw;
using plraw_synth::TempDir;

namespace {

using plraw_test::messageOf;

// Building a trace reader on a default-constructed reader succeeds; the refusal comes from each
// operation, including GetTdcGHz, which takes no number that could be out of range.
TEST(TraceReader, WithoutAClusterEveryOperationReportsAnInvalidRawDataFile) {
    PellarinRawReader empty;
    const PellarinRawTraceReader traces(empty);
    // Every output starts with a recognisable value, so the checks after the loop can show that a
    // refused call left the caller's variables alone.
    std::vector<float> times{1.0f};
    std::vector<float> values{2.0f};
    bool a = true, b = true, c = true;
    const std::vector<std::function<void()>> calls = {
        [&] { traces.GetTraceCount(); },
        [&] { traces.GetTraceName(0); },
        [&] { traces.GetTraceLabel(0); },
        [&] { traces.GetTraceKind(0); },
        [&] { traces.GetTraceFlags(0, a, b, c); },
        [&] { traces.GetTraceScale(0); },
        [&] { traces.ReadTrace(0, times, values); },
        [&] { traces.GetLteff(0); },
        [&] { traces.GetVeff(0); },
        [&] { traces.GetResolution(0); },
        [&] { traces.GetNpMultiplier(0); },
        [&] { traces.GetTdcGHz(); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(messageOf(calls[i]), "Data Cluster Not loaded") << "operation " << i;
    }
    EXPECT_EQ(times, std::vector<float>{1.0f});
    EXPECT_EQ(values, std::vector<float>{2.0f});
    EXPECT_TRUE(a && b && c);
}

// A run of `functions` functions without scans, to carry traces and parameters.
plraw_synth::Run emptyRun(unsigned functions) {
    plraw_synth::Run run;
    run.functions.resize(functions);
    return run;
}

TEST(TraceReader, AnalogChannelsOfAnOpenedDirectory) {
    TempDir dir;
    plraw_synth::Run run = emptyRun(2);
    // The second field supplies both scale and label: "$CC$,2,0,0,0,mAU" gives 2 from its second
    // item and mAU from its sixth, while an empty one falls back to scale 1 and an empty label.
    run.analogChannels = {{"UV 254nm", "$CC$,2,0,0,0,mAU", {}}, {"Pressure", "", {}}};
    // Each row is a time and one 16-bit word per channel, in channel order. The expected values
    // read the bits from 13 up as a left shift of the rest: 0x2005 is 5 << 1 = 10, and the scale
    // of 2 then makes it 5.
    run.analogRows = {{0.25f, {0x2005, 0x0064}}, {0.5f, {0x0008, 0x4001}}};
    plraw_synth::writeRun(dir.path(), run);

    PellarinRawReader reader(dir.path());
    const PellarinRawTraceReader traces(reader);
    ASSERT_EQ(traces.GetTraceCount(), 2);
    EXPECT_EQ(traces.GetTraceName(0), "UV 254nm");
    EXPECT_EQ(traces.GetTraceLabel(0), "mAU");
    EXPECT_EQ(traces.GetTraceScale(0), 2.0f);
    EXPECT_EQ(traces.GetTraceName(1), "Pressure");
    EXPECT_EQ(traces.GetTraceLabel(1), "");
    EXPECT_EQ(traces.GetTraceScale(1), 1.0f);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(traces.GetTraceKind(t), AnalogChannel);
        bool a = true, b = true, c = true;
        traces.GetTraceFlags(t, a, b, c);
        EXPECT_FALSE(a || b || c);
    }
    // Seven old entries against two rows: ReadTrace has to replace the vector's contents and size,
    // since appending or overwriting in place would leave extra elements.
    std::vector<float> times(7, -1.0f);
    std::vector<float> values;
    EXPECT_EQ(traces.ReadTrace(0, times, values), 2);
    EXPECT_EQ(times, (std::vector<float>{0.25f, 0.5f}));
    EXPECT_EQ(values, (std::vector<float>{5.0f, 4.0f}));  // 10 / 2 and 8 / 2
    EXPECT_EQ(traces.ReadTrace(1, times, values), 2);
    EXPECT_EQ(values, (std::vector<float>{100.0f, 4.0f}));  // 0x4001: 1 << 2
}

TEST(TraceReader, StoredChromatogramsOfAnOpenedDirectory) {
    TempDir dir;
    plraw_synth::Run run = emptyRun(1);
    // Scale 10 turns the stored 50 and 70 into 5 and 7. The trailing false on the second entry
    // makes it a trace that is listed but has no data file.
    run.storedChromatograms = {{"TIC", "$CC$,10,a,b,c,counts", 6, {{1.0f, 50.0f}, {2.0f, 70.0f}}},
                               {"Lost", "", 1, {{1.0f, 1.0f}}, false}};
    plraw_synth::writeRun(dir.path(), run);

    PellarinRawReader reader(dir.path());
    const PellarinRawTraceReader traces(reader);
    ASSERT_EQ(traces.GetTraceCount(), 2);
    EXPECT_EQ(traces.GetTraceKind(0), StoredChromatogram);
    EXPECT_EQ(traces.GetTraceName(0), "TIC");
    EXPECT_EQ(traces.GetTraceLabel(0), "counts");
    // Each variable starts as the opposite of what is expected, so a flag that was not written
    // fails its check. In 6, binary 110, bit 0 is clear, hence a is false.
    bool a = true, b = false, c = false;
    traces.GetTraceFlags(0, a, b, c);  // 6 = bits 1 and 2
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    EXPECT_TRUE(c);
    std::vector<float> times;
    std::vector<float> values;
    EXPECT_EQ(traces.ReadTrace(0, times, values), 2);
    EXPECT_EQ(times, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(values, (std::vector<float>{5.0f, 7.0f}));
    // A listed trace without data is an empty result and not an error. Both vectors still hold the
    // two points of trace 0 here, so the call must clear them.
    EXPECT_EQ(traces.ReadTrace(1, times, values), 0) << "no data file";
    EXPECT_TRUE(times.empty());
    EXPECT_TRUE(values.empty());
}

TEST(TraceReader, TraceAndFunctionNumbersOutOfRange) {
    TempDir dir;
    plraw_synth::Run run = emptyRun(2);
    run.storedChromatograms = {{"TIC", "", 0, {{1.0f, 1.0f}}}};
    plraw_synth::writeRun(dir.path(), run);
    PellarinRawReader reader(dir.path());
    const PellarinRawTraceReader traces(reader);
    std::vector<float> times{9.0f};
    std::vector<float> values{9.0f};
    bool a = true, b = true, c = true;
    // One trace is stored, so 0 is the only valid number, and -1 and 1 are its nearest neighbours;
    // with two functions the loop below uses -1 and 2 likewise.
    for (const int trace : {-1, 1}) {
        const std::vector<std::function<void()>> calls = {
            [&] { traces.GetTraceName(trace); },  [&] { traces.GetTraceLabel(trace); },
            [&] { traces.GetTraceKind(trace); },  [&] { traces.GetTraceFlags(trace, a, b, c); },
            [&] { traces.GetTraceScale(trace); }, [&] { traces.ReadTrace(trace, times, values); },
        };
        for (const auto& call : calls) EXPECT_EQ(messageOf(call), "Invalid Scan Number");
    }
    EXPECT_EQ(times, std::vector<float>{9.0f});
    EXPECT_EQ(values, std::vector<float>{9.0f});
    EXPECT_TRUE(a && b && c);
    for (const int function : {-1, 2}) {
        const std::vector<std::function<void()>> calls = {
            [&] { traces.GetLteff(function); },
            [&] { traces.GetVeff(function); },
            [&] { traces.GetResolution(function); },
            [&] { traces.GetNpMultiplier(function); },
        };
        for (const auto& call : calls) EXPECT_EQ(messageOf(call), "Inavlid Function Number");
    }
}

TEST(TraceReader, ExternalInstrumentValuesPerFunction) {
    TempDir dir;
    plraw_synth::Run run = emptyRun(3);
    // Sections count from 1 and the reader from 0: "Function 1:" answers for index 0 and "Function
    // 2:" for index 1, while index 2 has no section.
    run.externText =
        "GHz TDC,YES\nTTP,YES\nNp Multiplier,2\nFunction 1:\nLteff,1800.5\nVeff,7000\n"
        "Resolution,12000\nFunction 2:\nLteff,1900\n";
    plraw_synth::writeRun(dir.path(), run);
    PellarinRawReader reader(dir.path());
    const PellarinRawTraceReader traces(reader);
    EXPECT_EQ(traces.GetLteff(0), 1800.5f);
    EXPECT_EQ(traces.GetLteff(1), 1900.0f);
    EXPECT_EQ(traces.GetLteff(2), 1800.5f) << "no section: the file's first line";
    // The section of Function 2 has no Veff, so the first Veff line in the file answers, although
    // it stands under Function 1.
    EXPECT_EQ(traces.GetVeff(1), 7000.0f);
    EXPECT_EQ(traces.GetResolution(2), 12000.0f);
    EXPECT_EQ(traces.GetNpMultiplier(0), 2.0f);
    EXPECT_EQ(traces.GetTdcGHz(), 4.0f);
    EXPECT_EQ(traces.GetTraceCount(), 0);
    EXPECT_EQ(messageOf([&] { traces.GetTraceName(0); }), "Invalid Scan Number");
}

TEST(TraceReader, DefaultsWithoutParameterFile) {
    // The first pass writes no parameter text, the second adds an empty _extern.inf before the
    // directory is opened; both must give the same defaults.
    for (const bool emptyFile : {false, true}) {
        TempDir dir;
        plraw_synth::writeRun(dir.path(), emptyRun(2));
        if (emptyFile) plraw_synth::writeTextFile(dir.sub("_extern.inf"), "");
        PellarinRawReader reader(dir.path());
        const PellarinRawTraceReader traces(reader);
        for (int f = 0; f < 2; ++f) {
            EXPECT_EQ(traces.GetLteff(f), 2096.0f);
            EXPECT_EQ(traces.GetVeff(f), 7893.0f);
            EXPECT_EQ(traces.GetResolution(f), 10000.0f);
            EXPECT_EQ(traces.GetNpMultiplier(f), 1.0f);
        }
        EXPECT_EQ(traces.GetTdcGHz(), 1.0f);
    }
}

TEST(TraceReader, CopiesShareTheClusterBeyondTheOriginalReader) {
    TempDir dir;
    plraw_synth::Run run = emptyRun(1);
    run.storedChromatograms = {{"TIC", "", 0, {{1.0f, 3.0f}}}};
    plraw_synth::writeRun(dir.path(), run);
    PellarinRawReader none;
    PellarinRawTraceReader assigned(none);
    {
        // Both the reader and the first trace reader end with this block, so from here on only the
        // assigned object, which began without a cluster, can keep the cluster alive for the copy
        // made below.
        PellarinRawReader reader(dir.path());
        PellarinRawTraceReader original(reader);
        assigned = original;
    }
    PellarinRawTraceReader copy(assigned);
    std::vector<float> times;
    std::vector<float> values;
    EXPECT_EQ(copy.ReadTrace(0, times, values), 1);
    EXPECT_EQ(values, std::vector<float>{3.0f});
    EXPECT_EQ(assigned.GetTraceName(0), "TIC");
}

}  // namespace

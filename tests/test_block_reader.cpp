// The block reader against readSpectrum: the same spectra bit for bit over the demo run and a run
// of every data type, at block sizes from one scan per block up; the same message at the same scan
// for damaged records, overlapping records and a data file that disappears mid-range.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PellarinRaw.h"
#include "synth/synth.h"
#include "tests/support.h"

using namespace Corlane::Lib::PellarinRaw;
using plraw_synth::TempDir;

namespace {

using plraw_test::messageOf;

// One scan's outcome: its arrays, or the message it was refused with.
struct Outcome {
    std::vector<float> masses, intensities, daughters;
    std::string error;
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

void expectSame(const Outcome& expected, const Outcome& got, const std::string& where) {
    EXPECT_EQ(expected.error, got.error) << where;
    EXPECT_TRUE(sameBits(expected.masses, got.masses)) << where << " masses";
    EXPECT_TRUE(sameBits(expected.intensities, got.intensities)) << where << " intensities";
    EXPECT_TRUE(sameBits(expected.daughters, got.daughters)) << where << " daughters";
}

// readSpectrum for every scan of the range, each failure recorded in place.
std::vector<Outcome> bySingleScans(PellarinRawReader& reader, int function, int first, int last) {
    PellarinRawScanReader scans(reader);
    std::vector<Outcome> out;
    for (int s = first; s <= last; ++s) {
        Outcome o;
        try {
            scans.readSpectrum(function, s, o.masses, o.intensities, o.daughters);
        } catch (const PellarinRawException& e) {
            o = Outcome{};
            o.error = e.what();
        }
        out.push_back(std::move(o));
    }
    return out;
}

// The block reader over the range until its end or its first failure (the last outcome then).
// `between` runs after each spectrum has been taken.
std::vector<Outcome> byBlocks(
    PellarinRawReader& reader, int function, int first, int last, std::size_t blockBytes,
    const std::function<void(int)>& between = [](int) {}) {
    PellarinRawSpectrumBlockReader blocks(reader, blockBytes);
    blocks.Start(function, first, last);
    std::vector<Outcome> out;
    for (;;) {
        SpectrumView v;
        Outcome o;
        try {
            if (!blocks.Next(v)) break;
        } catch (const PellarinRawException& e) {
            o.error = e.what();
            out.push_back(std::move(o));
            SpectrumView after;
            EXPECT_FALSE(blocks.Next(after)) << "a failure ends the range";
            break;
        }
        EXPECT_EQ(v.scan, first + static_cast<int>(out.size()));
        o.masses.assign(v.masses, v.masses + v.pointCount);
        o.intensities.assign(v.intensities, v.intensities + v.pointCount);
        o.daughters.assign(v.daughterMasses, v.daughterMasses + v.daughterCount);
        out.push_back(std::move(o));
        between(v.scan);
    }
    return out;
}

// Block sizes: every scan a block of its own, a few scans per block, the default.
const std::size_t kBlockSizes[] = {1, 200, 0};

void expectBlocksMatchSingleScans(PellarinRawReader& reader, int function, int first, int last,
                                  const std::string& name) {
    const std::vector<Outcome> expected = bySingleScans(reader, function, first, last);
    for (const std::size_t bytes : kBlockSizes) {
        const std::vector<Outcome> got = byBlocks(reader, function, first, last, bytes);
        // The block reader stops at the first refused scan.
        std::size_t n = 0;
        while (n < expected.size() && expected[n].error.empty()) ++n;
        ASSERT_EQ(got.size(), std::min(expected.size(), n + 1)) << name << " block " << bytes;
        for (std::size_t k = 0; k < got.size(); ++k)
            expectSame(expected[k], got[k],
                       name + " block " + std::to_string(bytes) + " scan " +
                           std::to_string(first + static_cast<int>(k)));
    }
}

plraw_synth::Point point(double mass, double intensity) {
    plraw_synth::Point p;
    p.mass = mass;
    p.intensity = intensity;
    p.accurateValue1 = mass + 0.25;
    p.accurateValue2 = mass - 0.25;
    p.flag = static_cast<uint8_t>(static_cast<int>(mass) & 0xF);
    return p;
}

// One function of a data type with scans of 0 to 30 points; channel types get channel segments.
plraw_synth::Function functionOf(uint32_t dataType, int scans) {
    plraw_synth::Function f;
    f.dataType = dataType;
    f.lowMass = 50.0f;
    f.highMass = 2000.0f;
    const bool channels = dataType == 2 || dataType == 11;
    if (channels) {
        f.functionType = dataType == 2 ? 9 : 0;  // MRM channels carry daughter masses
        for (int c = 0; c < 12; ++c)
            f.segments.push_back({1500.0f - 97.5f * c, 80.0f + 11.25f * c});
    }
    for (int s = 0; s < scans; ++s) {
        plraw_synth::Scan scan;
        scan.retentionTime = 0.1f * (s + 1);
        const int points = channels ? (s * 5) % 13 : (s * 7) % 31;
        for (int k = 0; k < points; ++k)
            scan.points.push_back(
                point(60.0 + 37.125 * k + 0.5 * s, 10.0 + 977.0 * ((k * s) % 17)));
        f.scans.push_back(std::move(scan));
    }
    return f;
}

// A run with one function per supported data type, calibrated, the first with a lock mass on
// every third scan.
std::string everyDataTypeRun(const TempDir& dir) {
    plraw_synth::Run run;
    for (uint32_t t : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u, 12u, 13u}) {
        run.functions.push_back(functionOf(t, 23));
        run.calibrations.push_back("0.01,1.0001,2e-7,T0");
    }
    plraw_synth::Function& first = run.functions[0];
    first.statsFields = {{101, 0, "", 0}, {102, 3, "", 0}};
    for (int s = 0; s < 23; ++s) first.statsValues.push_back({s % 3 == 0 ? 1.0 : 0.0, 1.0003});
    run.headerLines = {"Cal Temperature: 20"};
    plraw_synth::writeRun(dir.path(), run);
    return dir.path();
}

// Rewrites (dataOffset, pointCount) of index record `scan` of the first function.
void patchIndexRecord(const std::string& dir, int scan, uint32_t dataOffset, uint32_t pointCount) {
    std::fstream idx(dir + "/_func001.idx", std::ios::in | std::ios::out | std::ios::binary);
    unsigned char bytes[8];
    for (int b = 0; b < 4; ++b) bytes[b] = static_cast<unsigned char>(dataOffset >> (8 * b));
    idx.seekg(22 * scan + 4);
    unsigned char word[4];
    idx.read(reinterpret_cast<char*>(word), 4);
    const uint32_t high = (uint32_t{word[3]} << 24) & 0xFFC00000u;
    const uint32_t packed = high | (pointCount & 0x3FFFFF);
    for (int b = 0; b < 4; ++b) bytes[4 + b] = static_cast<unsigned char>(packed >> (8 * b));
    idx.seekp(22 * scan);
    idx.write(reinterpret_cast<const char*>(bytes), 8);
}

TEST(BlockReader, SpectraEqualReadSpectrumBitForBit) {
    TempDir demo, every;
    plraw_synth::writeRun(demo.path(), plraw_synth::demoRun());
    const struct {
        const char* name;
        std::string path;
    } runs[] = {{"demo", demo.path()}, {"every data type", everyDataTypeRun(every)}};
    for (const auto& run : runs) {
        PellarinRawReader reader(run.path);
        PellarinRawInfo info(reader);
        for (int f = 0; f < info.GetFunctionCount(); ++f) {
            const int scans = info.GetScansInFunction(f);
            ASSERT_GT(scans, 2) << run.name;
            const std::string name = std::string(run.name) + " function " + std::to_string(f);
            expectBlocksMatchSingleScans(reader, f, 0, scans - 1, name);
            expectBlocksMatchSingleScans(reader, f, 1, scans - 2, name + " inner range");
        }
    }
}

TEST(BlockReader, RangeChecksAndEmptyRanges) {
    TempDir dir;
    PellarinRawReader reader(everyDataTypeRun(dir));
    PellarinRawSpectrumBlockReader blocks(reader);
    // An empty range (last below first) is valid for a function the run has, and only for one.
    const struct {
        int function, first, last;
        const char* message;
    } cases[] = {
        {-1, 0, 0, "Inavlid Function Number"}, {13, 0, 0, "Inavlid Function Number"},
        {0, -1, 3, "Invalid Scan Number"},     {0, 0, 23, "Invalid Scan Number"},
        {0, 22, 22, "<no exception>"},         {0, 5, 4, "<no exception>"},
        {-1, 5, 4, "Inavlid Function Number"}, {13, 0, -1, "Inavlid Function Number"},
        {0, 0, -1, "<no exception>"},          {0, 30, 29, "<no exception>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf([&] { blocks.Start(c.function, c.first, c.last); }), c.message)
            << c.function << " " << c.first << ".." << c.last;
    // An empty range yields nothing, also after a range that was not finished.
    SpectrumView v;
    blocks.Start(0, 0, 22);
    ASSERT_TRUE(blocks.Next(v));
    blocks.Start(0, 5, 4);
    EXPECT_FALSE(blocks.Next(v));

    PellarinRawReader none;
    PellarinRawSpectrumBlockReader unloaded(none);
    EXPECT_EQ(messageOf([&] { unloaded.Start(0, 0, 0); }), "Data Cluster Not loaded");
    EXPECT_EQ(messageOf([&] { unloaded.Start(0, 5, 4); }), "Data Cluster Not loaded");
    EXPECT_FALSE(unloaded.Next(v));
}

// Damage that readSpectrum meets in the middle of a range: the block reader hands out every scan
// before it and then throws the same message, at every block size.
TEST(BlockReader, DamageMidRangeFailsAtTheSameScanWithTheSameMessage) {
    const struct {
        const char* name;
        // Applied after the run is opened; `stats` holds the index entries.
        std::function<void(const std::string& dir, const std::vector<MSScanStats>& stats)> damage;
        int scan;  // first scan refused, -1 none
    } cases[] = {
        // The data file cut inside scan 11's records: 42 from there on.
        {"data file cut short",
         [](const std::string& dir, const std::vector<MSScanStats>& stats) {
             std::filesystem::resize_file(dir + "/_func001.dat", stats[11].dataOffset + 4);
         },
         11},
        // Scans 3 to 9 point at scan 2's records: each scan read alone is whole, the range
        // holds more record bytes than the file.
        {"overlapping records", [](const std::string&, const std::vector<MSScanStats>&) {}, -1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        plraw_synth::Run run;
        plraw_synth::Function f;
        f.dataType = 9;  // 6 bytes a point
        f.lowMass = 50.0f;
        f.highMass = 2000.0f;
        for (int s = 0; s < 20; ++s) {
            plraw_synth::Scan scan;
            scan.retentionTime = 0.1f * (s + 1);
            // Six points each, scan 2 with 600.
            const int points = s == 2 ? 600 : 6;
            for (int k = 0; k < points; ++k) scan.points.push_back(point(100.0 + k + s, 5.0 + k));
            f.scans.push_back(std::move(scan));
        }
        run.functions.push_back(std::move(f));
        plraw_synth::writeRun(dir.path(), run);
        if (std::string(c.name) == "overlapping records")
            for (int s = 3; s <= 9; ++s) patchIndexRecord(dir.path(), s, 2 * 6 * 6, 600);
        PellarinRawReader reader(dir.path());
        std::vector<MSScanStats> stats;
        PellarinRawScanStatsReader(reader).readScanStats(0, stats);
        c.damage(dir.path(), stats);
        testing::internal::CaptureStderr();
        expectBlocksMatchSingleScans(reader, 0, 0, 19, c.name);
        const std::vector<Outcome> single = bySingleScans(reader, 0, 0, 19);
        testing::internal::GetCapturedStderr();
        for (int s = 0; s < 20; ++s)
            EXPECT_EQ(single[s].error.empty(), c.scan < 0 || s < c.scan) << c.name << " " << s;
        if (c.scan >= 0) {
            EXPECT_EQ(single[c.scan].error, "EOF Scan File Read Error");
        }
    }
}

// The data file removed after the first block was read: the first block's spectra as they were,
// then "File Open Error" at the next block's first scan, as readSpectrum now gives for it.
TEST(BlockReader, RangeCrossingAMissingDataFile) {
    TempDir dir;
    PellarinRawReader reader(everyDataTypeRun(dir));
    const std::vector<Outcome> before = bySingleScans(reader, 1, 0, 22);
    const std::string data = dir.sub("_func002.dat");
    const std::string moved = dir.sub("moved.dat");
    testing::internal::CaptureStderr();
    const std::vector<Outcome> got = byBlocks(reader, 1, 0, 22, 200, [&](int scan) {
        if (scan == 0) std::filesystem::rename(data, moved);
    });
    const std::vector<Outcome> after = bySingleScans(reader, 1, 0, 22);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_GE(got.size(), 3u) << "the first block holds more than one scan";
    ASSERT_LT(got.size(), before.size()) << "the range crosses into a second block";
    for (std::size_t k = 0; k + 1 < got.size(); ++k) expectSame(before[k], got[k], "block 1");
    EXPECT_EQ(got.back().error, "File Open Error");
    EXPECT_EQ(after[got.size() - 1].error, "File Open Error");
    EXPECT_NE(log.find("rawFileComponentfopen failed"), std::string::npos);
    // With the file back, the same reader reads the whole range again.
    std::filesystem::rename(moved, data);
    const std::vector<Outcome> again = byBlocks(reader, 1, 0, 22, 200);
    ASSERT_EQ(again.size(), before.size());
    for (std::size_t k = 0; k < again.size(); ++k) expectSame(before[k], again[k], "again");
}

// Arrays taken over are the spectrum's own (the pointers Next gave), equal to readSpectrum; a
// second take, or a take after Start, gives nothing; the scans after a taken one are unchanged.
TEST(BlockReader, TakenArraysAreTheSpectrumsOwn) {
    TempDir dir;
    PellarinRawReader reader(everyDataTypeRun(dir));
    for (int f : {0, 2, 9, 12}) {
        const std::vector<Outcome> expected = bySingleScans(reader, f, 0, 22);
        PellarinRawSpectrumBlockReader blocks(reader, 300);
        blocks.Start(f, 0, 22);
        SpectrumView v;
        for (int s = 0; s <= 22; ++s) {
            ASSERT_TRUE(blocks.Next(v));
            SpectrumArrays taken;
            // Every other scan is taken; the others are read in place.
            if (s % 2 == 0) blocks.TakeArrays(taken);
            Outcome o;
            const float* m = s % 2 == 0 ? taken.masses.get() : v.masses;
            const float* i = s % 2 == 0 ? taken.intensities.get() : v.intensities;
            const float* d = s % 2 == 0 ? taken.daughterMasses.get() : v.daughterMasses;
            if (s % 2 == 0 && v.pointCount > 0) {
                EXPECT_EQ(m, v.masses);
                EXPECT_EQ(i, v.intensities);
            }
            o.masses.assign(m, m + v.pointCount);
            o.intensities.assign(i, i + v.pointCount);
            o.daughters.assign(d, d + v.daughterCount);
            expectSame(expected[s], o,
                       "function " + std::to_string(f) + " scan " + std::to_string(s));
            // A scan read in place can still be taken once; a taken one gives nothing more.
            SpectrumArrays again;
            blocks.TakeArrays(again);
            EXPECT_EQ(again.masses.get(), s % 2 == 0 || v.pointCount == 0 ? nullptr : v.masses);
        }
        EXPECT_FALSE(blocks.Next(v));
        blocks.Start(f, 0, 0);
        SpectrumArrays none;
        blocks.TakeArrays(none);
        EXPECT_EQ(none.masses, nullptr);
    }
}

// Another handle on the same cluster buffering the function between two spectra takes the block
// away; the block reader reads it again and still gives every scan once, unchanged.
TEST(BlockReader, OtherReadersOnTheClusterBetweenSpectra) {
    TempDir dir;
    PellarinRawReader reader(everyDataTypeRun(dir));
    PellarinRawScanReader scans(reader);
    PellarinRawChromatogramReader chromatograms(reader);
    for (int f : {0, 2, 9}) {
        const std::vector<Outcome> expected = bySingleScans(reader, f, 0, 22);
        const std::vector<Outcome> got = byBlocks(reader, f, 0, 22, 0, [&](int scan) {
            std::vector<float> a, b;
            if (scan % 3 == 0) scans.readSpectrum(f, 22 - scan, a, b);
            if (scan % 5 == 1) chromatograms.ReadMassChromatogram(f, 500.0f, a, b, 1.0f, false);
        });
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t k = 0; k < got.size(); ++k)
            expectSame(expected[k], got[k], "function " + std::to_string(f));
    }
}

// Two block readers of one cluster read the same range in turns: each buffering takes the
// other's block away (the slots may be the same memory, and both blocks start at the same
// scans), and each reader still gives every scan once, equal to readSpectrum.
TEST(BlockReader, TwoBlockReadersOfOneClusterInTurns) {
    TempDir dir;
    PellarinRawReader reader(everyDataTypeRun(dir));
    for (int f : {0, 2, 12}) {
        const std::vector<Outcome> expected = bySingleScans(reader, f, 0, 22);
        PellarinRawSpectrumBlockReader a(reader, 200), b(reader, 300);
        a.Start(f, 0, 22);
        b.Start(f, 0, 22);
        for (int s = 0; s <= 22; ++s) {
            for (PellarinRawSpectrumBlockReader* blocks : {&a, &b}) {
                SpectrumView v;
                ASSERT_TRUE(blocks->Next(v));
                EXPECT_EQ(v.scan, s);
                Outcome o;
                o.masses.assign(v.masses, v.masses + v.pointCount);
                o.intensities.assign(v.intensities, v.intensities + v.pointCount);
                o.daughters.assign(v.daughterMasses, v.daughterMasses + v.daughterCount);
                expectSame(expected[s], o,
                           "function " + std::to_string(f) + " scan " + std::to_string(s));
            }
        }
        SpectrumView v;
        EXPECT_FALSE(a.Next(v));
        EXPECT_FALSE(b.Next(v));
    }
}

}  // namespace

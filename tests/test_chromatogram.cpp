// Chromatograms through the public reader: TIC and BPI from the index alone, the window rules of
// scanning and channel data, several masses from one decoding, daughter-mass windows and MRM
// transitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PellarinRaw.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawfunctiondata.h"
#include "synth/synth.h"
#include "tests/support.h"

using namespace Corlane::Lib::PellarinRaw;
using plraw_synth::TempDir;
using Traces = std::vector<std::vector<float>>;

namespace {

using plraw_test::functionOf;
using plraw_test::messageOf;
using plraw_test::point;

using Opened = plraw_test::OpenedRun<PellarinRawChromatogramReader>;

std::vector<float> times(int n) {
    std::vector<float> t;
    for (int k = 0; k < n; ++k) t.push_back(0.1f * static_cast<float>(k + 1));
    return t;
}

TEST(Chromatogram, TicAndBpiComeFromTheIndexAlone) {
    plraw_synth::Function f =
        functionOf(0, {{point(100, 1)}, {point(100, 1)}, {point(100, 1)}, {point(100, 1)}});
    for (int k = 0; k < 4; ++k) {
        plraw_synth::Scan& s = f.scans[k];
        s.useExplicitIndexValues = true;
        s.totalIonCurrent = 10.0f * (k + 1);
        s.basePeakIntensity = 4.0f * (k + 1);  // data type 0 base peaks hold 8-bit mantissas
        s.basePeakMass = 100.0f;
    }
    Opened run({f});
    // Without its data file the function still has its index in memory.
    std::filesystem::remove(run.dir.sub("_func001.dat"));
    std::vector<float> t = {9, 9, 9, 9, 9, 9}, v = {9};
    EXPECT_EQ(run.reader->ReadTICChromatogram(0, t, v), 4);
    EXPECT_EQ(t, times(4));
    EXPECT_EQ(v, std::vector<float>({10, 20, 30, 40}));
    EXPECT_EQ(run.reader->ReadBPIChromatogram(0, t, v), 4);
    EXPECT_EQ(t, times(4));
    EXPECT_EQ(v, std::vector<float>({4, 8, 12, 16}));
    // What reads scans does need the file.
    EXPECT_EQ(messageOf([&] { run.reader->ReadMassChromatogram(0, 100, t, v, 1, false); }),
              "File Open Error");
}

TEST(Chromatogram, TicAndBpiFailures) {
    Opened run({functionOf(0, {{point(100, 1)}}), functionOf(0, {})});
    std::vector<float> t, v;
    for (int f : {-1, 2}) {
        EXPECT_EQ(messageOf([&] { run.reader->ReadTICChromatogram(f, t, v); }),
                  "Inavlid Function Number");
        EXPECT_EQ(messageOf([&] { run.reader->ReadBPIChromatogram(f, t, v); }),
                  "Inavlid Function Number");
    }
    // A function without scans and vectors without storage.
    EXPECT_EQ(messageOf([&] { run.reader->ReadTICChromatogram(1, t, v); }),
              "Internal Null Pointer Error");
}

// The window of mass 500 and tolerance 1.0 is 499.5 to 500.5.
const std::vector<plraw_synth::Point> kWindowPoints = {
    point(499.4, 10), point(499.5, 20), point(500.0, 30), point(500.5, 40), point(500.6, 50)};

TEST(Chromatogram, WindowRulesOfScanningAndChannelData) {
    std::vector<std::pair<float, float>> channels;
    for (const auto& p : kWindowPoints) channels.push_back({static_cast<float>(p.mass), 0.0f});
    const struct {
        const char* name;
        plraw_synth::Function function;
        float mass, tolerance;
        float sum;
    } cases[] = {
        // Scanning data: lower edge excluded, upper included.
        {"scanning", functionOf(9, {kWindowPoints}), 500, 1.0f, 70},
        {"scanning, last point on the upper edge",
         functionOf(9, {{point(499.4, 10), point(500.5, 40)}}), 500, 1.0f, 40},
        {"scanning, tolerance 0", functionOf(9, {kWindowPoints}), 500, 0.0f, 0},
        {"scanning, window below every point", functionOf(9, {kWindowPoints}), 400, 1.0f, 0},
        {"scanning, window above every point", functionOf(9, {kWindowPoints}), 600, 1.0f, 0},
        {"scanning, no points", functionOf(9, {{}}), 500, 1.0f, 0},
        // Channels: both edges included.
        {"channels", functionOf(2, {kWindowPoints}, 1, channels), 500, 1.0f, 90},
        {"channels, tolerance 0", functionOf(2, {kWindowPoints}, 1, channels), 500, 0.0f, 30},
        {"type 11 channels", functionOf(11, {kWindowPoints}, 1, channels), 500, 1.0f, 90},
    };
    for (const auto& c : cases) {
        Opened run({c.function});
        std::vector<float> t, v;
        ASSERT_EQ(run.reader->ReadMassChromatogram(0, c.mass, t, v, c.tolerance, false), 1)
            << c.name;
        EXPECT_EQ(v, std::vector<float>({c.sum})) << c.name;
        EXPECT_EQ(t, times(1)) << c.name;
    }
}

TEST(Chromatogram, MassChromatogramOverEveryScan) {
    Opened run({functionOf(1, {{point(100, 1), point(200, 2)},
                               {point(100, 3)},
                               {point(150, 4), point(200, 5), point(200.25, 6)}}),
                functionOf(1, {})});
    std::vector<float> t(7, 9.0f), v(1, 9.0f);
    EXPECT_EQ(run.reader->ReadMassChromatogram(0, 200, t, v, 0.5f, false), 3);
    EXPECT_EQ(t, times(3));
    EXPECT_EQ(v, std::vector<float>({2, 0, 11}));
    EXPECT_EQ(messageOf([&] { run.reader->ReadMassChromatogram(1, 200, t, v, 0.5f, false); }),
              "Invalid Scan Number");
    EXPECT_EQ(messageOf([&] { run.reader->ReadMassChromatogram(-1, 200, t, v, 0.5f, false); }),
              "Inavlid Function Number");
}

TEST(Chromatogram, MultipleMassesFromOneBuffering) {
    Opened run({functionOf(9, {{point(100, 1), point(200, 2)},
                               {point(100, 3), point(200, 4)},
                               {point(100, 5), point(300, 6)}})});
    std::vector<float> t;
    Traces v(5, std::vector<float>(2, 9.0f));
    EXPECT_EQ(run.reader->ReadMultipleMassChromatograms(0, {100, 200}, t, v, 1.0f, false), 3);
    EXPECT_EQ(t, times(3));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], std::vector<float>({1, 3, 5}));
    EXPECT_EQ(v[1], std::vector<float>({2, 4, 0}));

    // An empty mass list: no traces, times resized but not written.
    std::vector<float> kept = {7, 7};
    EXPECT_EQ(run.reader->ReadMultipleMassChromatograms(0, {}, kept, v, 1.0f, false), 3);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(kept, std::vector<float>({7, 7, 0}));
}

// Many masses in one call sum, bit for bit, as each mass alone and as a window summed over the
// spectrum: masses in any order, repeated, overlapping, outside every scan and not a number; a
// scan whose second point lies below its first (the first point is never the reference of the
// plausibility test) is not ascending and still sums as the bisection finds it.
TEST(Chromatogram, ManyMassesSumAsEachMassAlone) {
    std::vector<std::vector<plraw_synth::Point>> scans;
    for (int k = 0; k < 6; ++k) {
        std::vector<plraw_synth::Point> points;
        if (k == 2) points.push_back(point(2500, 7.25));
        for (int i = 0; i < 400; ++i)
            points.push_back(point(100.0 + 2.375 * i + 0.125 * k, 1.0 + 0.3 * ((i * 7 + k) % 11)));
        scans.push_back(points);
    }
    Opened run({functionOf(9, scans)});
    PellarinRawScanReader spectra(*run.reader);
    const std::vector<float> masses = {641.3f,        100.0f,  2500.0f, 641.3f, 5000.0f, 101.3f,
                                       std::nanf(""), 1049.9f, 30.0f,   700.0f, 641.9f};
    const float tolerance = 1.75f;
    std::vector<float> t;
    Traces many;
    ASSERT_EQ(run.reader->ReadMultipleMassChromatograms(0, masses, t, many, tolerance, false), 6);
    ASSERT_EQ(many.size(), masses.size());
    for (size_t m = 0; m < masses.size(); ++m) {
        std::vector<float> alone, aloneTimes;
        run.reader->ReadMassChromatogram(0, masses[m], aloneTimes, alone, tolerance, false);
        EXPECT_EQ(aloneTimes, t);
        const float lo = static_cast<float>(static_cast<double>(masses[m]) - tolerance * 0.5);
        const float hi = static_cast<float>(static_cast<double>(masses[m]) + tolerance * 0.5);
        for (int k = 0; k < 6; ++k) {
            std::vector<float> mz, intensity;
            spectra.readSpectrum(0, k, mz, intensity);
            const size_t upper = std::upper_bound(mz.begin(), mz.end(), hi) - mz.begin();
            const size_t lower = std::upper_bound(mz.begin(), mz.end(), lo) - mz.begin();
            float sum = 0.0f;
            for (size_t i = lower; i < upper; ++i) sum += intensity[i];
            EXPECT_EQ(std::memcmp(&many[m][k], &sum, sizeof sum), 0) << masses[m] << " " << k;
            EXPECT_EQ(std::memcmp(&alone[k], &sum, sizeof sum), 0) << masses[m] << " " << k;
        }
    }
    EXPECT_NE(many[0][0], 0.0f);
    EXPECT_EQ(many[0], many[3]);
}

TEST(Chromatogram, DaughterMassWindows) {
    // MRM channels (set mass, daughter mass).
    const std::vector<std::pair<float, float>> channels = {{300, 150}, {200, 120}, {250, 150}};
    Opened run(
        {functionOf(2, {{point(0, 1), point(0, 2), point(0, 4)}, {point(0, 8), point(0, 16)}}, 9,
                    channels),
         functionOf(9, {{point(150, 5)}, {point(150, 6)}})});
    std::vector<float> t, v;
    EXPECT_EQ(run.reader->ReadMassChromatogram(0, 150, t, v, 0.0f, true), 2);
    EXPECT_EQ(v, std::vector<float>({1 + 4, 8}));
    EXPECT_EQ(run.reader->ReadMassChromatogram(0, 150, t, v, 0.0f, false), 2);
    EXPECT_EQ(v, std::vector<float>({0, 0}));
    EXPECT_EQ(run.reader->ReadMassChromatogram(0, 250, t, v, 0.0f, false), 2);
    EXPECT_EQ(v, std::vector<float>({4, 0}));
    // Scans without daughter masses count 0 when daughters are asked for.
    v = {9, 9};
    EXPECT_EQ(run.reader->ReadMassChromatogram(1, 150, t, v, 1.0f, true), 2);
    EXPECT_EQ(v, std::vector<float>({0, 0}));
}

TEST(Chromatogram, MrmTransitionsInSetMassOrder) {
    const std::vector<std::pair<float, float>> channels = {{300, 150}, {100, 50}, {200, 120}};
    // Scan 2 holds two channels only (segments 0 and 1: set masses 300 and 100).
    Opened run({functionOf(2,
                           {{point(0, 3), point(0, 1), point(0, 2)},
                            {point(0, 30), point(0, 10), point(0, 20)},
                            {point(0, 300), point(0, 100)},
                            {point(0, 3000), point(0, 1000), point(0, 2000)}},
                           9, channels)});
    std::vector<float> t;
    Traces v(1);
    EXPECT_EQ(run.reader->ReadMRMChromatograms(0, t, v), 4);
    EXPECT_EQ(t, times(4));
    ASSERT_EQ(v.size(), 3u);
    // Transition i is point i of each scan: in scan 2, point 1 is the channel of 300.
    EXPECT_EQ(v[0], std::vector<float>({1, 10, 100, 1000}));
    EXPECT_EQ(v[1], std::vector<float>({2, 20, 300, 2000}));
    EXPECT_EQ(v[2], std::vector<float>({3, 30, 0, 3000}));

    std::vector<float> one;
    EXPECT_EQ(run.reader->ReadMRMChromatogram(0, 1, t, one), 4);
    EXPECT_EQ(one, v[1]);
    // Transitions no scan holds: zeros, nothing read outside the scans.
    for (int transition : {-1, 3, 1 << 30}) {
        one = {9};
        EXPECT_EQ(run.reader->ReadMRMChromatogram(0, transition, t, one), 4);
        EXPECT_EQ(one, std::vector<float>(4, 0.0f)) << transition;
    }
}

TEST(Chromatogram, MrmTransitionsAreTheChannelsTheDescriptorDefines) {
    // Four stored points, two segments: positions 2 and 3 have no mass and are no transitions.
    Opened run({functionOf(2, {{point(0, 1), point(0, 2), point(0, 3), point(0, 4)}}, 9,
                           {{300, 150}, {200, 120}})});
    std::vector<float> t;
    Traces v;
    EXPECT_EQ(run.reader->ReadMRMChromatograms(0, t, v), 1);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], std::vector<float>({2}));
    EXPECT_EQ(v[1], std::vector<float>({1}));
}

TEST(Chromatogram, MrmOfOtherFunctions) {
    Opened run({functionOf(0, {{point(100, 1)}, {point(200, 2)}}), functionOf(2, {}, 9)});
    std::vector<float> t = {5};
    Traces v = {{5}};
    EXPECT_EQ(messageOf([&] { run.reader->ReadMRMChromatograms(0, t, v); }),
              "Invalid Function Type");
    std::vector<float> one;
    EXPECT_EQ(messageOf([&] { run.reader->ReadMRMChromatogram(0, 0, t, one); }),
              "Invalid Function Type");
    // The function is buffered before its type is looked at: without its data file the
    // buffering's refusal comes first.
    {
        Opened noData({functionOf(0, {{point(100, 1)}, {point(200, 2)}})});
        std::filesystem::remove(noData.dir.sub("_func001.dat"));
        EXPECT_EQ(messageOf([&] { noData.reader->ReadMRMChromatograms(0, t, v); }),
                  "File Open Error");
        EXPECT_EQ(messageOf([&] { noData.reader->ReadMRMChromatogram(0, 0, t, one); }),
                  "File Open Error");
    }

    // A function without scans: 0, vectors untouched.
    t = {5};
    v = {{5}};
    one = {5};
    EXPECT_EQ(run.reader->ReadMRMChromatograms(1, t, v), 0);
    EXPECT_EQ(run.reader->ReadMRMChromatogram(1, 0, t, one), 0);
    EXPECT_EQ(t, std::vector<float>({5}));
    EXPECT_EQ(v, Traces({{5}}));
    EXPECT_EQ(one, std::vector<float>({5}));
    EXPECT_EQ(messageOf([&] { run.reader->ReadMRMChromatograms(2, t, v); }),
              "Inavlid Function Number");
}

TEST(Chromatogram, BufferingFailuresThrowTheirMessage) {
    Opened run({functionOf(0, {{point(100, 1)}, {point(200, 2)}, {point(300, 3)}})});
    std::filesystem::resize_file(run.dir.sub("_func001.dat"), 10);
    std::vector<float> t, v;
    Traces vv;
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageOf([&] { run.reader->ReadMassChromatogram(0, 100, t, v, 1, false); }),
              "EOF Scan File Read Error");
    EXPECT_EQ(
        messageOf([&] { run.reader->ReadMultipleMassChromatograms(0, {1}, t, vv, 1, false); }),
        "EOF Scan File Read Error");
    EXPECT_EQ(messageOf([&] { run.reader->ReadMRMChromatograms(0, t, vv); }),
              "EOF Scan File Read Error");
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(t.empty());
    EXPECT_TRUE(vv.empty());
}

}  // namespace

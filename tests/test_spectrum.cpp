// Spectra through the public reader: every data type written by synth and read back, daughter
// masses, calibration and per-scan corrections, and the failures with their messages.
#include <gtest/gtest.h>

#include <filesystem>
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
using plraw_test::point;

// Scans 0.25 min apart, from 0.25.
plraw_synth::Function functionOf(uint32_t dataType,
                                 std::vector<std::vector<plraw_synth::Point>> scans,
                                 uint32_t functionType = 0,
                                 std::vector<std::pair<float, float>> segments = {}) {
    // Both vectors are taken by value and moved on, so a test can pass braced lists without
    // copying the points a second time.
    return plraw_test::functionOf(dataType, std::move(scans), functionType, std::move(segments),
                                  0.25f, 0.25f);
}

// Writes the run into the directory and returns its path, so a test can build the files and open
// the reader in one expression. A calibration's place in the list is its function's place: the
// first text belongs to function 0.
std::string writeRun(const TempDir& dir, std::vector<plraw_synth::Function> functions,
                     std::vector<std::string> calibrations = {},
                     std::vector<std::string> headerLines = {}) {
    plraw_synth::Run run;
    run.functions = std::move(functions);
    run.calibrations = std::move(calibrations);
    run.headerLines = std::move(headerLines);
    plraw_synth::writeRun(dir.path(), run);
    return dir.path();
}

// Output vectors for readSpectrum. Several tests fill them with stale values first, to tell a
// vector that was replaced or emptied from one that was left alone.
struct Spectrum {
    std::vector<float> masses, intensities, daughters;
};

// One round trip for each data type. Where the points are written with mass 0 and no segments, the
// expected masses come from position alone, spread evenly from 0 to 2950: three points give steps
// of 1475, five give steps of 737.5. Data type 10 is missing here because it yields no scans; the
// test of failures covers it.
TEST(Spectrum, EveryDataTypeReadsBackWhatWasWritten) {
    const struct {
        const char* name;
        plraw_synth::Function function;
        // Compared with ==, not within a tolerance, so a new row needs numbers that a float and
        // the data type's own encoding hold exactly, such as 250.25 or 8191 * 16384.
        std::vector<float> masses, intensities;
    } cases[] = {
        {"0",
         functionOf(0, {{point(100.5, 200), point(250.25, 1024)}}),
         {100.5f, 250.25f},
         {200, 1024}},
        // Three points: the second record holds one.
        {"1",
         functionOf(1, {{point(100, 8), point(200.5, 8191), point(300.25, 8191.0 * 16384)}}),
         {100, 200.5f, 300.25f},
         {8, 8191, 8191.0f * 16384}},
        // Channels take their masses from the segments and come back sorted.
        {"2",
         functionOf(2, {{point(0, 5), point(0, 7)}}, 1, {{300, 0}, {200, 0}}),
         {200, 300},
         {7, 5}},
        {"3", functionOf(3, {{point(0, 1), point(0, 2), point(0, 3)}}), {0, 1475, 2950}, {1, 2, 3}},
        {"4",
         functionOf(4, {{point(0, -3), point(0, 1e6), point(0, 4), point(0, 5), point(0, 6)}}),
         {0, 737.5f, 1475, 2212.5f, 2950},
         {-3, 1e6, 4, 5, 6}},
        {"5",
         functionOf(5, {{point(0, -3), point(0, 65536), point(0, 4)}}),
         {0, 1475, 2950},
         {-3, 65536, 4}},
        {"6", functionOf(6, {{point(0, 7), point(0, 8)}}), {0, 2950}, {7, 8}},
        {"7", functionOf(7, {{point(0, 7), point(0, 8)}}), {0, 2950}, {7, 8}},
        {"8",
         functionOf(8, {{point(150.5, -48), point(300.25, 65536)}}),
         {150.5f, 300.25f},
         {-48, 65536}},
        {"9", functionOf(9, {{point(300, 16000), point(1024.5, 1)}}), {300, 1024.5f}, {16000, 1}},
        {"11",
         functionOf(11, {{point(0, 0.75), point(0, -2)}}, 1, {{500, 0}, {100, 0}}),
         {100, 500},
         {-2, 0.75f}},
        {"12",
         functionOf(12, {{point(123.5, 0.125), point(2000.75, 3e6)}}),
         {123.5f, 2000.75f},
         {0.125f, 3e6f}},
        {"13", functionOf(13, {{point(400.25, 5), point(800.5, 6)}}), {400.25f, 800.5f}, {5, 6}},
    };
    // Each case gets its own directory, so that no file of an earlier data type is there when the
    // next reader opens.
    for (const auto& c : cases) {
        TempDir dir;
        PellarinRawScanReader reader(writeRun(dir, {c.function}));
        Spectrum s;
        reader.readSpectrum(0, 0, s.masses, s.intensities);
        EXPECT_EQ(s.masses, c.masses) << "data type " << c.name;
        EXPECT_EQ(s.intensities, c.intensities) << "data type " << c.name;
    }
}

TEST(Spectrum, VectorsTakeTheScansPointCount) {
    TempDir dir;
    std::vector<plraw_synth::Point> ten;
    // Masses 100 to 109 with intensities 1 to 10, so the last intensity is 10.
    for (int i = 0; i < 10; ++i) ten.push_back(point(100 + i, 1 + i));
    // Scan 1 holds nothing; every point of scan 2 fails the plausibility test.
    PellarinRawScanReader reader(writeRun(
        dir, {functionOf(9, {ten, {}, {point(0.5, 3), point(5000, 4)}, {point(700, 9)}})}));
    Spectrum s;
    // Far longer than the ten points of scan 0: the read must shrink the vectors, not just
    // overwrite their front.
    s.masses.assign(1000, -1.0f);
    s.intensities.assign(1000, -1.0f);
    reader.readSpectrum(0, 0, s.masses, s.intensities);
    EXPECT_EQ(s.masses.size(), 10u);
    EXPECT_EQ(s.intensities[9], 10.0f);
    // The first pass starts with the ten values of scan 0 still in the vectors, so an empty result
    // shows that a scan without points clears them.
    for (int scan : {1, 2}) {
        reader.readSpectrum(0, scan, s.masses, s.intensities);
        EXPECT_TRUE(s.masses.empty()) << scan;
        EXPECT_TRUE(s.intensities.empty()) << scan;
    }
    // Each call's vectors hold copies: a later call does not change them.
    Spectrum first, second;
    reader.readSpectrum(0, 0, first.masses, first.intensities);
    reader.readSpectrum(0, 3, second.masses, second.intensities);
    EXPECT_EQ(first.masses.size(), 10u);
    EXPECT_EQ(first.masses[0], 100.0f);
    EXPECT_EQ(second.masses, std::vector<float>({700.0f}));
}

// Functions of types 9, 29 and 31 report daughter masses; types 30, 0 and 1 give the same spectrum
// and an empty daughter vector. In a segment the first number is the channel's mass and the second
// its daughter mass.
TEST(Spectrum, DaughterMassesOfMrmFunctions) {
    const struct {
        uint32_t functionType;
        bool daughters;
    } cases[] = {{9, true}, {29, true}, {31, true}, {30, false}, {0, false}, {1, false}};
    for (const auto& c : cases) {
        TempDir dir;
        PellarinRawScanReader reader(
            writeRun(dir, {functionOf(2, {{point(0, 5), point(0, 7)}}, c.functionType,
                                      {{300, 150}, {200, 120}})}));
        Spectrum s;
        // Stale values, so that the function types without daughter masses have something to
        // clear.
        s.daughters = {1, 2, 3};
        reader.readSpectrum(0, 0, s.masses, s.intensities, s.daughters);
        // Point i belongs to segment i, and sorting by mass moves all three values together: 300
        // with 5 and 150, 200 with 7 and 120 come back as 200/7/120, then 300/5/150.
        EXPECT_EQ(s.masses, std::vector<float>({200, 300})) << c.functionType;
        EXPECT_EQ(s.intensities, std::vector<float>({7, 5})) << c.functionType;
        EXPECT_EQ(s.daughters, c.daughters ? std::vector<float>({120, 150}) : std::vector<float>())
            << c.functionType;
    }
    // A scanning MS function: the spectrum and no daughter masses.
    TempDir dir;
    PellarinRawScanReader reader(writeRun(dir, {functionOf(0, {{point(500, 400)}})}));
    Spectrum s;
    s.daughters = {1};
    reader.readSpectrum(0, 0, s.masses, s.intensities, s.daughters);
    EXPECT_EQ(s.masses, std::vector<float>({500}));
    EXPECT_TRUE(s.daughters.empty());
}

// The calibration text lists its coefficients from the constant term up, so "0,1,0.0001" turns m
// into m + 0.0001 * m * m. Scans 1 to 3 hold the same mass 500, so their results differ only
// through the per-scan statistics.
TEST(Spectrum, CalibrationAndPerScanCorrections) {
    TempDir dir;
    plraw_synth::Function f =
        functionOf(0, {{point(100, 1)}, {point(500, 1)}, {point(500, 1)}, {point(500, 1)}});
    // Lock mass on scan 1 only; temperature correction on scan 3 only.
    f.statsFields = {
        {101, 0, "", 0}, {102, 3, "", 0}, {103, 0, "", 0}, {104, 3, "", 0}, {105, 3, "", 0}};
    // One row per scan, with columns in the order of statsFields. In scan 3, field 103 switches
    // the correction on, 104 is the temperature and 105 the coefficient in millionths: 1 - (20.5 -
    // 20) * 1000 / 1e6 = 0.9995, and 500 * 0.9995 = 499.75.
    f.statsValues = {{0, 0, 0, 0, 0}, {1, 1.0002, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 1, 20.5, 1000}};
    PellarinRawScanReader plain(writeRun(dir, {f}, {"0,1,0.0001,T0"}, {"Cal Temperature: 20"}));
    Spectrum s;
    // 100 + 0.0001 * 100^2
    plain.readSpectrum(0, 0, s.masses, s.intensities);
    EXPECT_FLOAT_EQ(s.masses[0], 101.0f);
    plain.readSpectrum(0, 1, s.masses, s.intensities);
    // The lock mass factor acts on the linear term only: 500.1 + 25 = 525.1. Correcting the mass
    // before the whole polynomial would give about 525.11, which is outside the tolerance of this
    // check.
    EXPECT_FLOAT_EQ(s.masses[0], 500.0f * 1.0002f + 25.0f);
    // The lock mass of scan 1 does not stay with the function.
    plain.readSpectrum(0, 2, s.masses, s.intensities);
    EXPECT_FLOAT_EQ(s.masses[0], 525.0f);
    // Corrected first (500 -> 499.75), then calibrated.
    plain.readSpectrum(0, 3, s.masses, s.intensities);
    EXPECT_FLOAT_EQ(s.masses[0], 499.75f + 0.0001f * 499.75f * 499.75f);
}

// Function 0 maps 100 and 200 to -900 and -800. In function 1 the correction factor -1 makes them
// -100 and -200, whose square roots are not numbers. Each dropped mass must take its intensity
// with it, so both vectors end up empty.
TEST(Spectrum, NegativeAndNotANumberCalibratedMassesAreDropped) {
    TempDir dir;
    // Plain form mapping every mass below 0; square-root form of a corrected negative mass.
    plraw_synth::Function negative = functionOf(9, {{point(100, 1), point(200, 2)}});
    plraw_synth::Function root = functionOf(9, {{point(100, 1), point(200, 2)}});
    root.statsFields = {{103, 0, "", 0}, {104, 3, "", 0}, {105, 3, "", 0}};
    root.statsValues = {{1, 22.0, 1e6}};  // factor 1 - 2 * 1 = -1
    PellarinRawScanReader reader(
        writeRun(dir, {negative, root}, {"-1000,1,T0", "0,1,T1"}, {"Cal Temperature: 20"}));
    for (int f : {0, 1}) {
        Spectrum s;
        s.masses = {1, 2, 3};
        reader.readSpectrum(f, 0, s.masses, s.intensities);
        EXPECT_TRUE(s.masses.empty()) << f;
        EXPECT_TRUE(s.intensities.empty()) << f;
    }
}

TEST(Spectrum, FailuresThrowTheirMessageAndLeaveTheVectors) {
    TempDir dir;
    plraw_synth::Function unsupported = functionOf(10, {{point(100, 1)}});
    // Raw bytes and a count of one point are set by hand, so that the scan has content although
    // its data type cannot be decoded.
    unsupported.scans[0].rawRecords = {1, 2, 3, 4};
    unsupported.scans[0].rawPointCount = 1;
    const std::string path = writeRun(dir, {functionOf(0, {{point(100, 1)}, {point(200, 2)}}),
                                            unsupported, functionOf(0, {{point(100, 1)}})});
    // The reader must be built before the data file is removed. It then still counts three
    // functions, and function 2 passes the number checks and fails only when the read needs its
    // file. File numbers start at 1, so _func003.dat belongs to function 2.
    PellarinRawScanReader reader(path);
    std::filesystem::remove(dir.sub("_func003.dat"));
    // The messages are compared letter by letter, so keep them exactly as they are. Scan 2 and
    // function 3 are each one past the last valid number.
    const struct {
        int function, scan;
        const char* message;
    } cases[] = {
        {0, -1, "Invalid Scan Number"},
        {0, 2, "Invalid Scan Number"},
        {-1, 0, "Inavlid Function Number"},
        {3, 0, "Inavlid Function Number"},
        // Data type 10 has no index decoding: the function holds no scans.
        {1, 0, "Invalid Scan Number"},
        {2, 0, "File Open Error"},
    };
    for (const auto& c : cases) {
        Spectrum s;
        s.masses = {9};
        s.intensities = {8, 7};
        s.daughters = {6};
        // Keeps what the failing calls print out of the test log. GoogleTest allows one stderr
        // capture at a time, so each pass must end it with GetCapturedStderr; the text itself is
        // not checked.
        testing::internal::CaptureStderr();
        EXPECT_EQ(
            messageOf([&] { reader.readSpectrum(c.function, c.scan, s.masses, s.intensities); }),
            c.message)
            << c.function << "/" << c.scan;
        EXPECT_EQ(messageOf([&] {
                      reader.readSpectrum(c.function, c.scan, s.masses, s.intensities, s.daughters);
                  }),
                  c.message);
        testing::internal::GetCapturedStderr();
        // Both overloads have failed by now, and neither may have touched the values set above.
        EXPECT_EQ(s.masses, std::vector<float>({9}));
        EXPECT_EQ(s.intensities, std::vector<float>({8, 7}));
        EXPECT_EQ(s.daughters, std::vector<float>({6}));
    }
    // The reader still works after its failures.
    Spectrum s;
    reader.readSpectrum(0, 1, s.masses, s.intensities);
    EXPECT_EQ(s.masses, std::vector<float>({200}));
}

// Four points but only two segments: points 3 and 4 have no channel to take a mass from and are
// left out. The first two are kept and sorted by mass, so intensities 1 and 2 come back as 2, 1.
TEST(Spectrum, ChannelScanWithMorePointsThanSegments) {
    TempDir dir;
    PellarinRawScanReader reader(
        writeRun(dir, {functionOf(2, {{point(0, 1), point(0, 2), point(0, 3), point(0, 4)}}, 9,
                                  {{300, 150}, {200, 120}})}));
    Spectrum s;
    reader.readSpectrum(0, 0, s.masses, s.intensities, s.daughters);
    EXPECT_EQ(s.masses, std::vector<float>({200, 300}));
    EXPECT_EQ(s.intensities, std::vector<float>({2, 1}));
    EXPECT_EQ(s.daughters, std::vector<float>({120, 150}));
}

}  // namespace

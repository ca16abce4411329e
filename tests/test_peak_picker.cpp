// The peak picker: a table of profile spectra with known centroids (Gaussian peaks sampled on a
// log-m/z grid, doublets, ends, zeros, spikes, non-finite values), the properties of its output
// on noise, and picking a scan as it is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "PellarinRaw.h"
#include "tests/support.h"

using namespace Corlane::Lib::PellarinRaw;

namespace {

using plraw_test::messageOf;
using plraw_test::point;

constexpr double kResolvingPower = 20000.0;

struct Profile {
    std::vector<float> masses, intensities;
};

// `count` masses from `first` on, `pointsPerWidth` samples per full width at half maximum of a
// peak of kResolvingPower: uniform in log m/z, as a time-of-flight profile is.
Profile grid(double first, int count, double pointsPerWidth = 6.0) {
    Profile p;
    const double step = std::log1p(1.0 / (kResolvingPower * pointsPerWidth));
    for (int k = 0; k < count; ++k) {
        p.masses.push_back(static_cast<float>(first * std::exp(step * k)));
        p.intensities.push_back(0.0f);
    }
    return p;
}

double fwhmAt(double mz) {
    return mz / kResolvingPower;
}

// Adds a Gaussian of this apex and height, evaluated at the stored (float) masses.
void addPeak(Profile& p, double apex, double height) {
    const double sigma = fwhmAt(apex) / (2.0 * std::sqrt(2.0 * std::log(2.0)));
    for (std::size_t k = 0; k < p.masses.size(); ++k) {
        const double d = (p.masses[k] - apex) / sigma;
        p.intensities[k] = static_cast<float>(p.intensities[k] + height * std::exp(-0.5 * d * d));
    }
}

// Samples below `floor` become 0, as zero-suppressed profile data store them.
void zeroBelow(Profile& p, float floor) {
    for (float& y : p.intensities) {
        if (y < floor) y = 0.0f;
    }
}

// The mass of sample k plus a fraction of the next step: an apex between two samples.
double between(const Profile& p, int k, double fraction) {
    return p.masses[k] + fraction * (static_cast<double>(p.masses[k + 1]) - p.masses[k]);
}

struct Expected {
    double mass, height;
};

struct Case {
    const char* name;
    std::function<Profile()> make;
    std::vector<Expected> centroids;
    double ppm;             // allowed |m/z error|
    double relativeHeight;  // allowed |height error| / height
};

// A peak at 500 (one width = 50 ppm = 6 steps) on a grid from 499.8; sample 240 is 500.0 to
// within a step.
Profile onePeak(double apex, double height = 1000.0) {
    Profile p = grid(499.8, 480);
    addPeak(p, apex, height);
    return p;
}

const Profile kGrid = grid(499.8, 480);
const double kOnSample = kGrid.masses[240];
const double kHalfway = between(kGrid, 240, 0.5);
const double kQuarter = between(kGrid, 240, 0.25);

std::vector<Case> cases() {
    std::vector<Case> c;
    // A noise-free Gaussian's apex is exact whatever its phase against the grid: the float
    // masses and intensities are the only error.
    c.push_back({"one_peak_on_a_sample",
                 [] { return onePeak(kOnSample); },
                 {{kOnSample, 1000}},
                 0.05,
                 1e-5});
    c.push_back(
        {"one_peak_halfway", [] { return onePeak(kHalfway); }, {{kHalfway, 1000}}, 0.05, 1e-5});
    c.push_back({"one_peak_a_quarter_step_on",
                 [] { return onePeak(kQuarter, 3.5e6); },
                 {{kQuarter, 3.5e6}},
                 0.05,
                 1e-5});
    c.push_back({"sparse_sampling_two_points_per_width",
                 [] {
                     Profile p = grid(499.8, 160, 2.0);
                     addPeak(p, between(p, 80, 0.3), 50);
                     return p;
                 },
                 {{between(grid(499.8, 160, 2.0), 80, 0.3), 50}},
                 0.05,
                 1e-5});
    // Doublets: each apex is pulled towards the other by the other's tail, less the farther
    // apart they are; below about 1.1 widths the valley is no longer clearly below the apexes.
    for (const double widths : {3.0, 2.0, 1.5, 1.2}) {
        const double second = kOnSample + widths * fwhmAt(500.0);
        const double pull = widths >= 2.0 ? 0.05 : widths >= 1.5 ? 0.5 : 3.0;
        c.push_back({widths == 3.0   ? "doublet_3_widths"
                     : widths == 2.0 ? "doublet_2_widths"
                     : widths == 1.5 ? "doublet_1.5_widths"
                                     : "doublet_1.2_widths",
                     [second] {
                         Profile p = onePeak(kOnSample);
                         addPeak(p, second, 1000);
                         return p;
                     },
                     {{kOnSample, 1000}, {second, 1000}},
                     pull,
                     widths >= 2.0   ? 1e-4
                     : widths >= 1.5 ? 0.005
                                     : 0.03});
    }
    c.push_back({"doublet_of_unequal_heights",
                 [] {
                     Profile p = onePeak(kOnSample);
                     addPeak(p, kOnSample + 2.0 * fwhmAt(500.0), 150);
                     return p;
                 },
                 {{kOnSample, 1000}, {kOnSample + 2.0 * fwhmAt(500.0), 150}},
                 0.05,
                 2e-4});
    c.push_back({"doublet_0.8_widths_is_one_peak",
                 [] {
                     Profile p = onePeak(kOnSample);
                     addPeak(p, kOnSample + 0.8 * fwhmAt(500.0), 1000);
                     return p;
                 },
                 {{kOnSample + 0.4 * fwhmAt(500.0), 1000 * 2 * std::exp(-std::log(2.0) * 0.64)}},
                 0.5,
                 0.006});
    c.push_back({"shoulder_is_not_a_peak",
                 [] {
                     Profile p = onePeak(kOnSample);
                     addPeak(p, kOnSample + 1.0 * fwhmAt(500.0), 300);
                     return p;
                 },
                 {{kOnSample, 1000}},
                 2.0,
                 0.03});
    // A shoulder whose valley is not below 0.8 of it, but which is a Gaussian of its own
    // width 1.5 widths from the taller apex: two centroids, the shoulder pulled up the taller
    // one's flank by a fifth of a width.
    c.push_back({"shoulder_of_a_tenth_1.5_widths_out",
                 [] {
                     Profile p = onePeak(kOnSample);
                     addPeak(p, kOnSample + 1.5 * fwhmAt(500.0), 100);
                     return p;
                 },
                 {{kOnSample, 1000}, {kOnSample + 1.5 * fwhmAt(500.0), 100}},
                 6.0,
                 0.04});
    // Close doublets whose valley is above 0.8 of the lower apex and whose fits, widened and
    // pulled together by each other's flank, are less than a fitted width apart: the lower apex
    // stands far above what the taller peak's Gaussian gives there, so both are peaks. Each
    // centroid is pulled towards the other by up to a fifth of a width and lifted by its flank.
    c.push_back({"doublet_1.1_widths_of_equal_heights",
                 [] {
                     Profile p = onePeak(kOnSample);
                     addPeak(p, kOnSample + 1.1 * fwhmAt(500.0), 1000);
                     return p;
                 },
                 {{kOnSample, 1000}, {kOnSample + 1.1 * fwhmAt(500.0), 1000}},
                 5.5,
                 0.05});
    c.push_back({"doublet_1.2_widths_second_half_as_high",
                 [] {
                     Profile p = onePeak(kOnSample);
                     addPeak(p, kOnSample + 1.2 * fwhmAt(500.0), 500);
                     return p;
                 },
                 {{kOnSample, 1000}, {kOnSample + 1.2 * fwhmAt(500.0), 500}},
                 7.0,
                 0.06});
    // The peak width a pair is judged by is learned from the spectrum's fitted peaks: a clean
    // taller peak elsewhere teaches the true width, against which a pair 1.05 widths apart, 0.7
    // as high, is two peaks (alone, the first one's fit, widened by the second's flank, would
    // make them one). Their centroids are pulled together by up to a quarter of a width and
    // lifted by each other's flank.
    c.push_back(
        {"doublet_1.05_widths_beside_a_taller_peak",
         [] {
             Profile p = onePeak(kOnSample);
             addPeak(p, kGrid.masses[100], 3000);
             addPeak(p, kOnSample + 1.05 * fwhmAt(500.0), 700);
             return p;
         },
         {{kGrid.masses[100], 3000}, {kOnSample, 1000}, {kOnSample + 1.05 * fwhmAt(500.0), 700}},
         12.0,
         0.11});
    // Ripples: a maximum that noise makes on a peak is dropped, whether it is near the apex
    // (as high as the flank it sits on, however wide) or far out on the flank (well above the
    // flank, but a sample wide). The apex fit does not reach them: the centroid is exact.
    c.push_back({"broad_ripple_half_a_width_from_the_apex_is_not_a_peak",
                 [] {
                     Profile p = onePeak(kOnSample);
                     p.intensities[243] = p.intensities[242] * 1.01f;
                     p.intensities[244] = p.intensities[242] * 0.95f;
                     p.intensities[245] = p.intensities[242] * 0.85f;
                     return p;
                 },
                 {{kOnSample, 1000}},
                 0.05,
                 1e-5});
    // A tall artefact three samples wide teaches no peak width, whether zeros or low samples (as
    // noise leaves on a whole grid) lie beyond it: learned from it, the width would be the
    // artefact's, far narrower than the peaks', against which the broad ripple near the apex
    // would stand as a peak of its own. The peaks after it are judged as without it: the ripple
    // is dropped, and a close doublet (1.05 widths, 0.7 as high) is two peaks against the width
    // the taller clean peak teaches. The artefact itself is a maximum like any other.
    for (const float beyond : {0.0f, 12.0f}) {
        c.push_back({beyond == 0.0f ? "tall_narrow_artefact_sets_no_peak_width"
                                    : "tall_narrow_artefact_on_low_samples_sets_no_peak_width",
                     [beyond] {
                         Profile p = onePeak(kOnSample, 3000);
                         p.intensities[243] = p.intensities[242] * 1.01f;
                         p.intensities[244] = p.intensities[242] * 0.95f;
                         p.intensities[245] = p.intensities[242] * 0.85f;
                         p.intensities[99] = beyond;
                         p.intensities[100] = 60000;
                         p.intensities[101] = 100000;
                         p.intensities[102] = 55000;
                         p.intensities[103] = beyond;
                         addPeak(p, kGrid.masses[340], 1000);
                         addPeak(p, kGrid.masses[340] + 1.05 * fwhmAt(500.0), 700);
                         return p;
                     },
                     {{kGrid.masses[101], 100000},
                      {kOnSample, 3000},
                      {kGrid.masses[340], 1000},
                      {kGrid.masses[340] + 1.05 * fwhmAt(500.0), 700}},
                     12.0,
                     0.11});
    }
    c.push_back({"narrow_ripple_on_a_far_flank_is_not_a_peak",
                 [] {
                     Profile p = onePeak(kOnSample);
                     p.intensities[249] = p.intensities[248] * 1.2f;
                     return p;
                 },
                 {{kOnSample, 1000}},
                 0.05,
                 1e-5});
    // Ends: the apex at sample 1 is fitted; a peak cut at either end is not reported.
    c.push_back({"apex_next_to_the_first_sample",
                 [] {
                     Profile p = grid(499.8, 40);
                     addPeak(p, p.masses[1], 400);
                     return p;
                 },
                 {{grid(499.8, 40).masses[1], 400}},
                 0.05,
                 1e-5});
    c.push_back({"peaks_cut_at_both_ends",
                 [] {
                     Profile p = grid(499.8, 60);
                     addPeak(p, p.masses[0] - 0.2 * fwhmAt(500.0), 400);
                     addPeak(p, p.masses[30], 100);
                     addPeak(p, p.masses[59] + 0.2 * fwhmAt(500.0), 400);
                     return p;
                 },
                 {{grid(499.8, 60).masses[30], 100}},
                 0.05,
                 1e-4});
    // Zeros: peaks with zero flanks, separated by runs of zeros.
    c.push_back({"zeros_between_peaks",
                 [] {
                     Profile p = grid(499.8, 400);
                     addPeak(p, between(p, 50, 0.1), 80);
                     addPeak(p, between(p, 200, 0.6), 5000);
                     addPeak(p, between(p, 350, 0.9), 20);
                     zeroBelow(p, 2.0f);
                     return p;
                 },
                 {{between(grid(499.8, 400), 50, 0.1), 80},
                  {between(grid(499.8, 400), 200, 0.6), 5000},
                  {between(grid(499.8, 400), 350, 0.9), 20}},
                 0.05,
                 1e-5});
    // Two non-zero samples: their weighted mean, the apex sample's height.
    c.push_back({"two_samples_between_zeros",
                 [] {
                     Profile p = grid(499.8, 6);
                     p.intensities = {0, 0, 30, 20, 0, 0};
                     return p;
                 },
                 {{(30.0 * grid(499.8, 6).masses[2] + 20.0 * grid(499.8, 6).masses[3]) / 50.0, 30}},
                 0.05,
                 0});
    // Spikes: alone between zeros a point is a peak, among non-zero neighbours it is not.
    c.push_back({"spike_alone",
                 [] {
                     Profile p = grid(499.8, 5);
                     p.intensities = {0, 0, 70, 0, 0};
                     return p;
                 },
                 {{grid(499.8, 5).masses[2], 70}},
                 0,
                 0});
    c.push_back({"spike_among_non_zero_neighbours",
                 [] {
                     Profile p = grid(499.8, 7);
                     p.intensities = {3, 3, 3, 70, 3, 3, 3};
                     return p;
                 },
                 {},
                 0,
                 0});
    c.push_back({"spike_with_one_low_neighbour",
                 [] {
                     Profile p = grid(499.8, 5);
                     p.intensities = {0, 0, 70, 5, 0};
                     return p;
                 },
                 {},
                 0,
                 0});
    c.push_back({"sparse_counts_of_noise",
                 [] {
                     Profile p = grid(499.8, 9);
                     p.intensities = {1, 0, 0, 2, 0, 1, 0, 0, 3};
                     return p;
                 },
                 {{grid(499.8, 9).masses[0], 1},
                  {grid(499.8, 9).masses[3], 2},
                  {grid(499.8, 9).masses[5], 1},
                  {grid(499.8, 9).masses[8], 3}},
                 0,
                 0});
    c.push_back({"flat_top",
                 [] {
                     Profile p = grid(499.8, 9);
                     p.intensities = {0, 2, 5, 9, 9, 9, 5, 2, 0};
                     return p;
                 },
                 {{grid(499.8, 9).masses[4], 9}},
                 0.01,
                 0});
    c.push_back({"empty", [] { return Profile{}; }, {}, 0, 0});
    c.push_back({"one_point",
                 [] {
                     Profile p = grid(499.8, 1);
                     p.intensities = {12};
                     return p;
                 },
                 {{grid(499.8, 1).masses[0], 12}},
                 0,
                 0});
    c.push_back({"all_zero_and_negative",
                 [] {
                     Profile p = grid(499.8, 4);
                     p.intensities = {0, -5, 0, -1};
                     return p;
                 },
                 {},
                 0,
                 0});
    // Non-finite values count as zero-intensity points: a lone infinity is no peak, a NaN mass
    // takes its point out, and a NaN inside a peak splits it (below).
    c.push_back({"non_finite_values_between_peaks",
                 [] {
                     Profile p = onePeak(kHalfway);
                     zeroBelow(p, 1.0f);
                     p.intensities[10] = std::numeric_limits<float>::infinity();
                     p.intensities[11] = std::numeric_limits<float>::quiet_NaN();
                     p.intensities[400] = -std::numeric_limits<float>::infinity();
                     p.masses[13] = std::numeric_limits<float>::quiet_NaN();
                     p.intensities[13] = 5.0f;
                     p.masses[20] = std::numeric_limits<float>::infinity();
                     p.intensities[20] = 5.0f;
                     return p;
                 },
                 {{kHalfway, 1000}},
                 0.05,
                 1e-5});
    // A peak whose apex sample is near the largest float and whose apex lies beyond it: no
    // height above the largest float is reported (an infinite centroid), but the apex sample.
    c.push_back({"peak_above_the_largest_float",
                 [] {
                     Profile p = onePeak(kQuarter);
                     const double scale = 0.999 * FLT_MAX / p.intensities[240];
                     for (float& y : p.intensities) y = static_cast<float>(y * scale);
                     return p;
                 },
                 {{kOnSample, 0.999 * FLT_MAX}},
                 0.05,
                 1e-6});
    // Masses spanning more than a double's precision: a fit whose apex is clamped to the left
    // neighbour reports that neighbour's mass, not the apex mass less the spacing (0, below
    // every input mass).
    c.push_back({"apex_clamped_to_a_neighbour_far_below_the_spacing",
                 [] {
                     Profile p;
                     p.masses = {1e-30f, 2e-30f, 1e10f, 2e10f, 3e10f};
                     p.intensities = {18, 983, 1000, 599, 565};
                     return p;
                 },
                 {{2e-30f, 1000}},
                 0.05,
                 0.01});
    c.push_back({"nan_mass_splits_a_doublet",
                 [] {
                     Profile p = grid(499.8, 7);
                     p.intensities = {0, 40, 50, 45, 50, 40, 0};
                     p.masses[3] = std::numeric_limits<float>::quiet_NaN();
                     return p;
                 },
                 {{(50.0 * grid(499.8, 7).masses[2] + 40.0 * grid(499.8, 7).masses[1]) / 90.0, 50},
                  {(50.0 * grid(499.8, 7).masses[4] + 40.0 * grid(499.8, 7).masses[5]) / 90.0, 50}},
                 0.05,
                 0});
    return c;
}

class PeakPicker : public ::testing::TestWithParam<Case> {};

TEST_P(PeakPicker, FindsTheKnownCentroids) {
    const Case& c = GetParam();
    const Profile p = c.make();
    // Outputs that held something before are cleared, not appended to.
    std::vector<float> masses(3, 1.0f), heights(3, 1.0f);
    CentroidSpectrum(p.masses, p.intensities, masses, heights);
    ASSERT_EQ(masses.size(), c.centroids.size());
    ASSERT_EQ(heights.size(), c.centroids.size());
    for (std::size_t k = 0; k < masses.size(); ++k) {
        const Expected& e = c.centroids[k];
        EXPECT_LE(std::abs(masses[k] - e.mass) / e.mass * 1e6, c.ppm + 1e-9)
            << "centroid " << k << " at " << masses[k] << ", expected " << e.mass;
        EXPECT_LE(std::abs(heights[k] - e.height), c.relativeHeight * e.height + 1e-6)
            << "centroid " << k << " of height " << heights[k] << ", expected " << e.height;
    }
}

INSTANTIATE_TEST_SUITE_P(Spectra, PeakPicker, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (ch == '.') ch = '_';
                             }
                             return name;
                         });

// Noise alone has no known peaks, but what the picker reports of it has to be sane: ascending,
// each centroid between the neighbours of a local maximum and of a height near it (the fit
// through five samples may put the apex below a maximum that noise lifted), never more
// centroids than maxima.
TEST(PeakPickerNoise, CentroidsOfNoiseLieAtItsMaxima) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(20.0f, 5.0f);
    Profile p = grid(499.8, 5000);
    for (float& y : p.intensities) y = std::max(0.0f, noise(random));
    std::vector<float> masses, heights;
    CentroidSpectrum(p.masses, p.intensities, masses, heights);
    std::size_t maxima = 0;
    for (std::size_t k = 1; k + 1 < p.masses.size(); ++k) {
        if (p.intensities[k] > p.intensities[k - 1] && p.intensities[k] >= p.intensities[k + 1])
            ++maxima;
    }
    ASSERT_FALSE(masses.empty());
    EXPECT_LE(masses.size(), maxima);
    for (std::size_t c = 0; c < masses.size(); ++c) {
        if (c > 0) {
            EXPECT_GT(masses[c], masses[c - 1]);
        }
        const auto above = std::upper_bound(p.masses.begin(), p.masses.end(), masses[c]);
        ASSERT_NE(above, p.masses.begin());
        ASSERT_NE(above, p.masses.end());
        const std::size_t k = static_cast<std::size_t>(above - p.masses.begin());
        // The apex sample is one of the two samples around the centroid.
        const float apex = std::max(p.intensities[k - 1], p.intensities[k]);
        EXPECT_GE(heights[c], apex * 0.5f);
        EXPECT_LE(heights[c], apex * 1.5f);
    }
}

TEST(PeakPickerArguments, MismatchedSizesAreRefusedAndLeaveTheOutputs) {
    const std::vector<float> masses{100.0f, 100.1f, 100.2f};
    const std::vector<float> intensities{0.0f, 5.0f};
    std::vector<float> outMasses{1.0f}, outHeights{2.0f};
    EXPECT_EQ(messageOf([&] { CentroidSpectrum(masses, intensities, outMasses, outHeights); }),
              "Invalid Buffer Size");
    EXPECT_EQ(outMasses, std::vector<float>{1.0f});
    EXPECT_EQ(outHeights, std::vector<float>{2.0f});
    // The pointer form takes the count it is given; null arrays of no points are no error.
    CentroidSpectrum(nullptr, nullptr, 0, outMasses, outHeights);
    EXPECT_TRUE(outMasses.empty());
    EXPECT_TRUE(outHeights.empty());
}

// Picking as the scan is read: a profile scan gives the picker's centroids of what readSpectrum
// reads; a scan stored centroided, a function of channels and the profile absorption spectra of
// a diode array function give their points unchanged.
TEST(PeakPickerReader, PicksProfileScansAndPassesTheOthersThrough) {
    Profile profile = onePeak(kHalfway);
    addPeak(profile, kHalfway + 3.0 * fwhmAt(500.0), 400);
    std::vector<plraw_synth::Point> profilePoints;
    for (std::size_t k = 0; k < profile.masses.size(); ++k)
        profilePoints.push_back(point(profile.masses[k], profile.intensities[k]));
    const std::vector<plraw_synth::Point> sticks{point(300.0, 10.0), point(300.01, 12.0),
                                                 point(300.02, 11.0)};
    plraw_synth::Function ms = plraw_test::functionOf(1, {profilePoints, sticks});
    plraw_synth::Function centroided = plraw_test::functionOf(1, {sticks});
    centroided.continuum = false;
    plraw_synth::Function channels =
        plraw_test::functionOf(2, {{point(300, 10), point(301, 12), point(302, 11)}}, 9,
                               {{300.0f, 150.0f}, {301.0f, 151.0f}, {302.0f, 152.0f}});
    plraw_synth::Function diodeArray = plraw_test::functionOf(1, {profilePoints}, DAD);
    plraw_test::OpenedRun<PellarinRawScanReader> run({ms, centroided, channels, diodeArray});
    PellarinRawScanReader& reader = *run.reader;

    std::vector<float> m, y, expectedM, expectedY;
    reader.readSpectrum(0, 0, m, y);
    CentroidSpectrum(m, y, expectedM, expectedY);
    ASSERT_EQ(expectedM.size(), 2u);
    std::vector<float> pickedM(1000, 1.0f), pickedY(1000, 1.0f);
    reader.readCentroids(0, 0, pickedM, pickedY);
    EXPECT_EQ(pickedM, expectedM);
    EXPECT_EQ(pickedY, expectedY);
    EXPECT_NEAR(pickedM[0], kHalfway, kHalfway * 1e-7);

    for (const auto& [function, scan] : {std::pair{1, 0}, std::pair{2, 0}, std::pair{3, 0}}) {
        reader.readSpectrum(function, scan, m, y);
        reader.readCentroids(function, scan, pickedM, pickedY);
        EXPECT_EQ(pickedM, m) << "function " << function;
        EXPECT_EQ(pickedY, y) << "function " << function;
        EXPECT_EQ(pickedM.size(), function == 3 ? profilePoints.size() : 3u);
    }

    // readSpectrum's failures, and the vectors left as they were.
    reader.readCentroids(0, 0, pickedM, pickedY);
    EXPECT_EQ(messageOf([&] { reader.readCentroids(0, 2, pickedM, pickedY); }),
              "Invalid Scan Number");
    EXPECT_EQ(messageOf([&] { reader.readCentroids(4, 0, pickedM, pickedY); }),
              "Inavlid Function Number");
    EXPECT_EQ(pickedM, expectedM);
    EXPECT_EQ(pickedY, expectedY);
}

}  // namespace

// synth's profile writer against its own truth, through the picker: noise-free survey scans
// (isotope envelopes, doublets, low peaks) on a log-m/z grid with zero flanks. Every true peak
// with no other within three widths is found at its apex and height; every run of non-zero
// samples lies between zeros.
TEST(PeakPickerOnSynthProfiles, NoiseFreeSurveyScansGiveTheirTruth) {
    plraw_synth::ProfileRunPlan plan;
    plan.scans = 3;
    plan.shape.noiseSd = 0.0;
    plan.survey.noiseStretches = 0;
    std::vector<plraw_synth::TruthRow> truth;
    const plraw_synth::Function f = plraw_synth::profileFunction(plan, truth);
    ASSERT_EQ(f.scans.size(), 3u);
    std::size_t checked = 0;
    for (int s = 0; s < 3; ++s) {
        Profile p;
        for (const plraw_synth::Point& point : f.scans[s].points) {
            p.masses.push_back(static_cast<float>(point.mass));
            p.intensities.push_back(static_cast<float>(point.intensity));
        }
        ASSERT_FALSE(p.masses.empty());
        EXPECT_EQ(p.intensities.front(), 0.0f);
        EXPECT_EQ(p.intensities.back(), 0.0f);
        // Neighbouring grid points are one log step apart (runs are separated by gaps).
        const double step = std::log1p(1.0 / (plan.shape.resolvingPower * 6.0));
        const std::vector<plraw_synth::Point>& points = f.scans[s].points;
        for (std::size_t k = 1; k < points.size(); ++k) {
            const double ratio = std::log(points[k].mass / points[k - 1].mass);
            ASSERT_GT(ratio, 0.99 * step) << k;
            if (ratio > 1.01 * step) {
                EXPECT_EQ(p.intensities[k], 0.0f) << "a run starts without its zero flank";
                EXPECT_EQ(p.intensities[k - 1], 0.0f) << "a run ends without its zero flank";
            }
        }
        std::vector<float> masses, heights;
        CentroidSpectrum(p.masses, p.intensities, masses, heights);
        std::vector<plraw_synth::TruthRow> peaks;
        for (const plraw_synth::TruthRow& t : truth) {
            if (t.scan == s) peaks.push_back(t);
        }
        for (std::size_t k = 0; k < peaks.size(); ++k) {
            const plraw_synth::TruthRow& t = peaks[k];
            const bool alone = (k == 0 || t.mz - peaks[k - 1].mz > 3 * t.fwhm) &&
                               (k + 1 == peaks.size() || peaks[k + 1].mz - t.mz > 3 * t.fwhm);
            if (!alone || t.height < 1.0) continue;
            const auto near = std::lower_bound(masses.begin(), masses.end(), t.mz - 0.5 * t.fwhm);
            ASSERT_NE(near, masses.end()) << t.mz;
            EXPECT_NEAR(*near, t.mz, t.mz * 0.1e-6);
            // The float masses (steps of 0.06 ppm at 500) misplace the samples on the flanks by
            // up to 1e-3 of their value: the heights are that close.
            EXPECT_NEAR(heights[near - masses.begin()], t.height, t.height * 1e-3);
            ++checked;
        }
    }
    EXPECT_GT(checked, 100u);
}

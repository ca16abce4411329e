// calibrate() decides most masses in double with an error bound and falls back to extended
// precision; its floats must be exactly those of the extended-precision evaluation, for any
// calibration a header can hold and for masses near float rounding boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "calibrate/functioncalibration.h"

using vessandor_calibrate_version_1::FunctionCalibration;

namespace {

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

std::string polynomialText(std::mt19937_64& rng, int order, bool rootForm, bool wild) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Realistic calibrations: a small offset, a slope near 1, rapidly shrinking higher terms.
    // Wild ones: any magnitudes, so that both precisions cancel and round differently.
    const double scale[7] = {1e-2, 1e-4, 1e-7, 1e-11, 1e-15, 1e-19, 1e-23};
    std::string text;
    for (int k = 0; k <= order; ++k) {
        double c = wild ? unit(rng) * std::pow(10.0, 6.0 * unit(rng)) : unit(rng) * scale[k];
        if (k == 1 && !wild) c += 1.0;
        if (k == order && c == 0.0) c = 1e-9;
        char field[64];
        std::snprintf(field, sizeof field, "%.17g,", c);
        text += field;
    }
    text += rootForm ? "T1" : "T0";
    return text;
}

// Coefficients of scale * (x - root)^order + offset: near the root the terms cancel by many
// orders of magnitude, where double and extended precision round differently.
std::string cancellingText(double root, int order, double scale, double offset, bool rootForm) {
    double c[7] = {};
    c[0] = 1.0;
    for (int k = 0; k < order; ++k) {  // multiply by (x - root)
        for (int j = k + 1; j > 0; --j) c[j] = c[j - 1] - root * c[j];
        c[0] = -root * c[0];
    }
    std::string text;
    for (int k = 0; k <= order; ++k) {
        char field[64];
        std::snprintf(field, sizeof field, "%.17g,", scale * c[k] + (k == 0 ? offset : 0.0));
        text += field;
    }
    return text + (rootForm ? "T1" : "T0");
}

TEST(CalibrationExact, FastPathGivesTheExtendedPrecisionFloat) {
    std::mt19937_64 rng(20261222);
    std::uniform_real_distribution<float> massOf(0.5f, 6000.0f);
    uint64_t checked = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int order = 1 + trial % 6;
        const bool rootForm = (trial / 6) % 2 == 1;
        const bool wild = trial % 5 == 4;
        FunctionCalibration cal;
        ASSERT_EQ(cal.parseFunction(polynomialText(rng, order, rootForm, wild).c_str(), nullptr),
                  0);
        if (trial % 7 == 3) {
            ASSERT_EQ(cal.parseModification(
                          polynomialText(rng, 1 + trial % 3, trial % 2 == 0, false).c_str()),
                      0);
        }
        if (trial % 3 == 0)
            cal.setLinearCoefficient(static_cast<float>(cal.data().coefficients[1] + 2e-6));

        for (int i = 0; i < 1500; ++i) {
            float m = massOf(rng);
            // Every tenth mass: walk a few floats around it, where roundings are closest.
            const int walk = i % 10 == 0 ? 16 : 1;
            for (int w = 0; w < walk; ++w, m = std::nextafter(m, 1e9f)) {
                const float fast = cal.calibrate(m);
                const float extended = cal.calibrateExtended(m);
                ASSERT_EQ(bitsOf(fast), bitsOf(extended))
                    << "trial " << trial << " mass " << m << ": " << fast << " vs " << extended;
                ++checked;
            }
        }
        for (float m : {0.0f, -0.0f, -5.0f, 1e-30f, 1.0f, 65535.0f, 3.0e7f}) {
            const float fast = cal.calibrate(m);
            const float extended = cal.calibrateExtended(m);
            ASSERT_TRUE(bitsOf(fast) == bitsOf(extended) ||
                        (std::isnan(fast) && std::isnan(extended)))
                << "trial " << trial << " mass " << m;
        }
    }
    EXPECT_GT(checked, 1000000u);
}

TEST(CalibrationExact, CancellingPolynomialsFallBackWhereDoubleCannotDecide) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> rootOf(100.0, 2000.0);
    uint64_t doubleWouldDiffer = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const int order = 1 + trial % 6;
        const bool rootForm = trial % 4 == 3;
        const double root = rootForm ? std::sqrt(rootOf(rng)) : rootOf(rng);
        FunctionCalibration cal;
        ASSERT_EQ(
            cal.parseFunction(cancellingText(root, order, 1.0, 1e-3, rootForm).c_str(), nullptr),
            0);
        const double rootMass = rootForm ? root * root : root;
        float m = std::nextafter(static_cast<float>(rootMass * 0.999), 0.0f);
        for (int i = 0; i < 4000 && m < rootMass * 1.001; ++i, m = std::nextafter(m, 1e9f)) {
            const float fast = cal.calibrate(m);
            const float extended = cal.calibrateExtended(m);
            ASSERT_EQ(bitsOf(fast), bitsOf(extended)) << "trial " << trial << " mass " << m;
            // What plain double Horner would give, to show that these cases matter.
            const auto& d = cal.data();
            const double x = rootForm ? std::sqrt(static_cast<double>(m)) : static_cast<double>(m);
            double b = d.coefficients[d.order];
            for (int k = d.order - 1; k >= 0; --k) b = d.coefficients[k] + x * b;
            if (rootForm) b = b * b;
            doubleWouldDiffer += bitsOf(static_cast<float>(b)) != bitsOf(extended);
        }
    }
    EXPECT_GT(doubleWouldDiffer, 0u) << "the cases no longer exercise the fallback";
}

}  // namespace

namespace {

// A result of exactly zero (mass 0 under a calibration without offset, as the first point of
// every linear mass scale has) is +0 in extended precision; an error interval around it holds
// -0 and +0 alike and must not decide the sign.
TEST(CalibrationExact, ExactZeroKeepsItsSign) {
    for (const char* text : {"0,1,T0", "0,1.0002,0.0001,T0", "0,0.5,0,0,0,0,1e-20,T0"}) {
        FunctionCalibration cal;
        ASSERT_EQ(cal.parseFunction(text, nullptr), 0);
        for (float m : {0.0f, -0.0f}) {
            EXPECT_EQ(bitsOf(cal.calibrate(m)), bitsOf(cal.calibrateExtended(m)))
                << text << " mass " << m;
        }
        EXPECT_FALSE(std::signbit(cal.calibrate(0.0f))) << text;
    }
}

}  // namespace

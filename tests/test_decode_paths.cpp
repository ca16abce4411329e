// The staged decoding loops and the array calibration against a plain point-by-point reference
// written here: every layout, with and without calibration (plain and square-root form, with a
// modification, and a form whose results lie on float rounding midpoints, which the double error
// bound cannot decide), with temperature correction and a lock mass, on blocks longer than one
// decoding pass whose points trip the plausibility test in the middle. Every float must match
// bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plraw/plrawimp/plrawfunctiondescriptors.h"
#include "plraw/plrawimp/plrawfunctionscanindeximp.h"
#include "plraw/plrawimp/plrawscan.h"
#include "synth/synth.h"
#include "tests/support.h"

using namespace vessandor_plraw_version_1;
using plraw_synth::Bytes;

namespace {

struct Decoded {
    std::vector<float> masses, intensities, daughters, values1, values2;
    std::vector<unsigned> flags, accurateFlags;
};

struct Conditions {
    const FunctionCalibration* calibration = nullptr;
    float rangeLow = 50.0f;
    float rangeHigh = 2000.0f;
    int16_t correctionSwitch = 0;
    float scanTemperature = 0.0f;
    float temperatureCoefficient = 0.0f;
};

bool isChannel(uint32_t t) {
    return t == 2 || t == 11;
}
bool isLinear(uint32_t t) {
    return t >= 3 && t <= 7;
}
bool hasStoredMass(uint32_t t) {
    return !isChannel(t) && !isLinear(t);
}

// Point by point, in the order of the steps: decode the record, plausibility, mass assignment,
// temperature correction, calibration in extended precision alone, the lowest mass, insertion by
// mass for channels.
Decoded reference(uint32_t type, const Bytes& block, uint32_t n,
                  const PLRawFunctionDescriptorImp& d, const Conditions& s) {
    Decoded out;
    const uint32_t perRecord = pointsPerRecord(type);
    const bool daughters =
        type == 2 && (d.functionType == 9 || d.functionType == 29 || d.functionType == 31);
    const float step = n > 1 ? (s.rangeHigh - s.rangeLow) / static_cast<float>(n - 1) : 1.0f;
    float previous = 1.0f;
    DecodedRecord record;
    for (uint32_t g = 0; g < n; ++g) {
        if (g % perRecord == 0)
            decodeRecord(type, block.data() + (g / perRecord) * recordBytes(type), record);
        const uint32_t k = g % perRecord;
        float mass = record.masses[k];
        float daughter = 0.0f;
        if (hasStoredMass(type)) {
            const double m = mass;
            if (m > s.rangeHigh + 1.0 || m < s.rangeLow - 1.0 ||
                (previous > 0.0f && mass <= previous))
                continue;
        }
        if (isChannel(type)) {
            float low = 0.0f, high = 0.0f;
            if (g > 0xFFFF || d.getMassRange(g, low, high) != 0) continue;
            mass = low;
            daughter = high;
        } else if (isLinear(type)) {
            mass = static_cast<float>(g) * step;
        }
        if (g > 0) previous = mass;
        if (s.correctionSwitch != 0 && s.calibration != nullptr) {
            const double factor =
                1.0 - (static_cast<double>(s.scanTemperature) - s.calibration->data().temperature) *
                          (static_cast<double>(s.temperatureCoefficient) * 1e-6);
            mass = static_cast<float>(static_cast<double>(mass) * factor);
        }
        if (s.calibration != nullptr) mass = s.calibration->calibrateExtended(mass);
        if (!(mass >= 0.0f)) continue;
        size_t q = out.masses.size();
        if (isChannel(type))
            q = std::upper_bound(out.masses.begin(), out.masses.end(), mass) - out.masses.begin();
        out.masses.insert(out.masses.begin() + q, mass);
        out.intensities.insert(out.intensities.begin() + q, record.intensities[k]);
        if (daughters) out.daughters.insert(out.daughters.begin() + q, daughter);
        if (type >= 12) out.flags.push_back(record.pointFlag);
        if (type == 13) {
            out.values1.push_back(record.accurateMassValue1);
            out.values2.push_back(record.accurateMassValue2);
            out.accurateFlags.push_back(record.accurateMassFlag);
        }
    }
    return out;
}

Decoded library(const Bytes& block, uint32_t n, const PLRawFunctionDescriptorImp& d,
                const Conditions& s) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(plraw_test::scratchFileWith(block), &std::fclose);
    PLRawScan scan;
    Decoded out;
    const int rc =
        scan.readScan(f.get(), n, &d, s.calibration, s.rangeLow, s.rangeHigh, 0.0f, -1.0f, false,
                      s.correctionSwitch, s.scanTemperature, s.temperatureCoefficient);
    EXPECT_EQ(rc, 0);
    const uint32_t p = scan.pointCount;
    auto floats = [p](const std::unique_ptr<float[]>& a) {
        return a ? std::vector<float>(a.get(), a.get() + p) : std::vector<float>();
    };
    auto bytes = [p](const std::unique_ptr<unsigned char[]>& a) {
        return a ? std::vector<unsigned>(a.get(), a.get() + p) : std::vector<unsigned>();
    };
    out.masses = floats(scan.masses);
    out.intensities = floats(scan.intensities);
    out.daughters = floats(scan.daughterMasses);
    out.values1 = floats(scan.accurateMassValues1);
    out.values2 = floats(scan.accurateMassValues2);
    out.flags = bytes(scan.pointFlags);
    out.accurateFlags = bytes(scan.accurateMassFlags);
    return out;
}

std::vector<uint32_t> bitsOf(const std::vector<float>& v) {
    std::vector<uint32_t> bits(v.size());
    if (!v.empty()) std::memcpy(bits.data(), v.data(), v.size() * sizeof(float));
    return bits;
}

// Record bytes of `n` points: through the synth encoder for the layouts with stored masses
// (ascending from 100 with some points set back or out of range), random bytes otherwise.
// How a block with stored masses departs from ascending masses within the range.
enum class Departures { kOrderAndRange, kRangeOnly, kNone };

Bytes blockOf(uint32_t type, uint32_t n, Departures departures, std::mt19937& random) {
    if (hasStoredMass(type)) {
        plraw_synth::Function f;
        f.dataType = type;
        plraw_synth::Scan scan;
        double mass = 100.0;
        for (uint32_t g = 0; g < n; ++g) {
            mass += 0.37;
            plraw_synth::Point p;
            p.mass = mass;
            if (departures != Departures::kOrderAndRange) {
                // Out of range inside the first pass, and at the last position of the next two
                // passes only, where no following point shows a descent.
                if (departures == Departures::kRangeOnly &&
                    ((g % 211 == 7 && g < 1024) || g == 2047 || g == n - 1))
                    p.mass = 2500.0;
                p.intensity = 1.0 + static_cast<double>(random() % 5000);
                scan.points.push_back(p);
                continue;
            }
            if (g % 97 == 50) p.mass = mass - 5.0;  // not above the previous mass
            if (g % 211 == 7) p.mass = 2500.0;      // outside the range
            // The first position of a decoding pass is the reference of the next, as anywhere
            // but at position 0: the points below it are dropped.
            if (g == 0 || g == 1024) p.mass = mass + 40.0;
            // Powers of two: with c1 = 1 - 2^-25 their products lie on rounding midpoints, which
            // round to even upwards.
            if (g == 600) p.mass = mass = 512.0;
            if (g == 1500) p.mass = mass = 1024.0;
            p.intensity = 1.0 + static_cast<double>(random() % 5000);
            scan.points.push_back(p);
        }
        uint32_t stored = 0;
        Bytes bytes = plraw_synth::encodeScan(f, scan, stored);
        EXPECT_EQ(stored, n) << type;
        return bytes;
    }
    const uint32_t perRecord = pointsPerRecord(type);
    Bytes bytes(recordBytes(type) * ((n + perRecord - 1) / perRecord));
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

FunctionCalibration calibrationOf(const char* text, const char* modification = nullptr) {
    FunctionCalibration c;
    c.parseFunction(text, nullptr);
    if (modification != nullptr) c.parseModification(modification);
    c.data().temperature = 25.0;
    return c;
}

TEST(DecodePaths, EveryLayoutMatchesThePointByPointReference) {
    const FunctionCalibration plain = calibrationOf("1.2E-3,0.99998,2.5E-8,-1.1E-11,T0");
    const FunctionCalibration root = calibrationOf("1.0E-4,1.00001,1.2E-7,-1.5E-10,T1");
    const FunctionCalibration midpoints = calibrationOf("0,0.9999999701976776123046875,T0");
    const FunctionCalibration modified = calibrationOf("0.5,0.9999,T0", "1.0E-5,1.0001,T1");
    FunctionCalibration lockMass = plain;
    lockMass.setLinearCoefficient(static_cast<double>(0.99998f + 3e-6f));
    const struct {
        const char* name;
        const FunctionCalibration* calibration;
        bool temperature;
    } forms[] = {
        {"uncalibrated", nullptr, false},     {"plain", &plain, false},
        {"square root", &root, false},        {"midpoints", &midpoints, false},
        {"modification", &modified, false},   {"lock mass", &lockMass, false},
        {"plain, temperature", &plain, true}, {"square root, temperature", &root, true},
    };
    // Channels set up out of order, two at the same mass; the scans hold more points than there
    // are channels.
    std::vector<std::pair<float, float>> channels;
    for (int k = 0; k < 24; ++k)
        channels.push_back({300.0f - 7.5f * static_cast<float>((k * 7) % 24), 100.0f + k});
    channels[5].first = channels[9].first;

    std::mt19937 random(15);
    for (uint32_t type : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u, 12u, 13u}) {
        PLRawFunctionDescriptor_NonMaldi_Imp d;
        d.dataType = type;
        d.functionType = type == 2 ? 9 : 0;
        if (isChannel(type)) {
            d.segmentCount = static_cast<uint16_t>(channels.size());
            for (size_t k = 0; k < channels.size(); ++k) {
                d.segmentStartMasses[k] = channels[k].first;
                d.segmentEndMasses[k] = channels[k].second;
            }
        }
        // Longer than one decoding pass; 2503 ends inside a record of the layouts with several
        // points per record (the stored points stop before the record's last points).
        for (const uint32_t stored : {2500u, 2503u}) {
            const uint32_t n = isChannel(type) ? 30 : stored;
            if (isChannel(type) && stored != 2500u) continue;
            // A descriptor as the descriptor file gives it (flat segment table) and one filled by
            // hand decode alike.
            PLRawFunctionDescriptor_NonMaldi_Imp read = d;
            read.tabulate();
            // Stored masses: blocks whose passes drop points (out of order and out of range, or
            // only out of range) and one whose passes keep them all.
            for (const Departures departures :
                 {Departures::kOrderAndRange, Departures::kRangeOnly, Departures::kNone}) {
                if (departures != Departures::kOrderAndRange && !hasStoredMass(type)) continue;
                const Bytes block = blockOf(type, n, departures, random);
                for (const auto& form : forms) {
                    Conditions s;
                    s.calibration = form.calibration;
                    if (form.temperature) {
                        s.correctionSwitch = 1;
                        s.scanTemperature = 31.5f;
                        s.temperatureCoefficient = 4.0f;
                    }
                    const std::string what = "type " + std::to_string(type) + ", " + form.name +
                                             ", departures " +
                                             std::to_string(static_cast<int>(departures));
                    const Decoded expected = reference(type, block, n, d, s);
                    if (hasStoredMass(type) || isLinear(type)) {
                        EXPECT_GT(expected.masses.size(), n / 2) << what;
                    }
                    if (departures == Departures::kNone) {
                        EXPECT_EQ(expected.masses.size(), n) << what;
                    }
                    for (const PLRawFunctionDescriptorImp* descriptor :
                         {static_cast<const PLRawFunctionDescriptorImp*>(&d),
                          static_cast<const PLRawFunctionDescriptorImp*>(&read)}) {
                        const Decoded got = library(block, n, *descriptor, s);
                        EXPECT_EQ(bitsOf(got.masses), bitsOf(expected.masses)) << what;
                        EXPECT_EQ(bitsOf(got.intensities), bitsOf(expected.intensities)) << what;
                        EXPECT_EQ(bitsOf(got.daughters), bitsOf(expected.daughters)) << what;
                        EXPECT_EQ(bitsOf(got.values1), bitsOf(expected.values1)) << what;
                        EXPECT_EQ(bitsOf(got.values2), bitsOf(expected.values2)) << what;
                        EXPECT_EQ(got.flags, expected.flags) << what;
                        EXPECT_EQ(got.accurateFlags, expected.accurateFlags) << what;
                    }
                }
            }
        }
    }
}

// The range test against limits (range ends plus or minus 1, in double) that are not floats, or
// not finite: masses at the float neighbours of each limit are kept or dropped exactly as the
// point-by-point reference in double decides.
TEST(DecodePaths, RangeLimitsBetweenFloatsDecideAsInDouble) {
    const struct {
        float low, high;
    } ranges[] = {
        {33554432.0f, 33554432.0f},               // 2^25 - 1 and 2^25 + 1 lie between floats
        {100.0f, std::nextafter(1024.0f, 0.0f)},  // the high limit falls in the next binade
        {std::nextafter(2.0f, 0.0f), 1023.0f},
        {-INFINITY, INFINITY},
        {NAN, NAN},
        {600.0f, 3.0e38f},
    };
    // Data type 12 stores any float from 0.5 to 2^31 exactly: mantissa * 2^(y - 27).
    auto record = [](float mass, Bytes& out) {
        int e = 0;
        const double fraction = std::frexp(static_cast<double>(mass), &e);
        const uint32_t mantissa = static_cast<uint32_t>(std::ldexp(fraction, 27));
        const uint32_t w0 = 0x05800003u;
        const uint32_t w1 = (mantissa & 0x7FFFFFFu) | (static_cast<uint32_t>(e) << 27);
        for (uint32_t w : {w0, w1})
            for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(w >> (8 * k)));
    };
    for (const auto& range : ranges) {
        // Ascending masses around both limits: each limit's float neighbours and the float on
        // either side of them, wherever data type 12 can hold them.
        std::vector<float> masses;
        for (const double limit :
             {static_cast<double>(range.low) - 1.0, static_cast<double>(range.high) + 1.0}) {
            if (!std::isfinite(limit)) continue;
            const float near = static_cast<float>(limit);
            float m = near;
            for (int k = 0; k < 2; ++k) m = std::nextafter(m, 0.0f);
            for (int k = 0; k < 5; ++k, m = std::nextafter(m, INFINITY)) masses.push_back(m);
        }
        masses.push_back(700.0f);
        std::sort(masses.begin(), masses.end());
        masses.erase(std::remove_if(masses.begin(), masses.end(),
                                    [](float m) { return !(m >= 0.5f && m < 2147483648.0f); }),
                     masses.end());
        Bytes block;
        // Position 0 and 1 are tested against 1.0 only: start with two masses below every
        // neighbour so that each neighbour meets the ascending test as well.
        record(0.5f, block);
        record(0.75f, block);
        for (float m : masses) record(m, block);
        const uint32_t n = static_cast<uint32_t>(block.size() / 8);
        PLRawFunctionDescriptor_NonMaldi_Imp d;
        d.dataType = 12;
        Conditions s;
        s.rangeLow = range.low;
        s.rangeHigh = range.high;
        const Decoded expected = reference(12, block, n, d, s);
        const Decoded got = library(block, n, d, s);
        const std::string what =
            "range " + std::to_string(range.low) + " to " + std::to_string(range.high);
        EXPECT_EQ(bitsOf(got.masses), bitsOf(expected.masses)) << what;
        EXPECT_EQ(bitsOf(got.intensities), bitsOf(expected.intensities)) << what;
        // Each finite limit leaves some of its neighbours on either side.
        if (std::isfinite(range.high) && range.high < 2.0e9f) {
            EXPECT_LT(expected.masses.size(), masses.size()) << what;
        }
    }
}

// The stored masses of data types 8, 12 and 13 by their definition (the exact value rounded
// once to a float), for every exponent, on mantissas that round up, down and to even (halfway
// cases), at the ends and random ones.
TEST(DecodePaths, StoredMassesRoundOnceToTheNearestFloat) {
    std::mt19937 random(8);
    std::vector<uint32_t> mantissas = {0, 1, 0x7FFFFFFu, 0x7FFFFFEu, 0x4000000u, 0x0FFFFFFu};
    for (uint32_t high : {0x1000000u, 0x2000000u, 0x4000000u, 0x7000000u}) {
        for (uint32_t low : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 12u, 15u})
            mantissas.push_back(high | low);
    }
    for (int k = 0; k < 2000; ++k) mantissas.push_back(random() & 0x7FFFFFFu);
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    size_t differing = 0;
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t mantissa : mantissas) {
            const uint32_t w1 = mantissa | (y << 27);
            unsigned char record12[12] = {};
            for (int k = 0; k < 4; ++k) record12[4 + k] = static_cast<unsigned char>(w1 >> (8 * k));
            const float expected = static_cast<float>(
                std::ldexp(static_cast<double>(mantissa), static_cast<int>(y) - 27));
            for (uint32_t type : {12u, 13u}) {
                DecodedRecord r;
                decodeRecord(type, record12, r);
                differing += bits(r.masses[0]) != bits(expected);
            }
        }
    }
    // Data type 8: mass = (w >> 4) / 128 with a 28-bit w >> 4.
    std::vector<uint32_t> words = {0, 0xFFFFFFFFu, 0x10u, 0xFFFFFFF0u};
    for (uint32_t high : {0x10000000u, 0x20000000u, 0x40000000u, 0x80000000u, 0xF0000000u}) {
        for (uint32_t low : {1u, 2u, 3u, 4u, 5u, 8u, 12u, 15u, 16u, 31u})
            words.push_back(high | (low << 4));
    }
    for (int k = 0; k < 20000; ++k) words.push_back(static_cast<uint32_t>(random()));
    for (uint32_t w : words) {
        unsigned char record8[6] = {};
        for (int k = 0; k < 4; ++k) record8[2 + k] = static_cast<unsigned char>(w >> (8 * k));
        DecodedRecord r;
        decodeRecord(8, record8, r);
        const float expected = static_cast<float>(static_cast<double>(w >> 4) / 128.0);
        differing += bits(r.masses[0]) != bits(expected);
    }
    EXPECT_EQ(differing, 0u);
}

// The array calibration against extended precision alone, on a sample of every float from 50
// to 2000 (every 61st), for each polynomial form and degree, with and without a modification;
// negative and not-a-number masses included, which the square-root form turns into NaN.
TEST(DecodePaths, ArrayCalibrationGivesTheExtendedPrecisionFloats) {
    const char* const texts[] = {
        "1.2E-3,0.99998,T0",
        "1.2E-3,0.99998,2.5E-8,-1.1E-11,T0",
        "1.0E-4,1.00001,1.2E-7,-1.5E-10,T1",
        "-3.0,1.001,-2.0E-6,4.0E-9,-3.0E-12,1.0E-15,-2.0E-19,T0",
        "0.01,0.998,1.0E-5,-1.0E-7,2.0E-10,-1.0E-13,3.0E-17,T1",
        "0,1.000000059604644775390625,T0",   // midpoints rounding to even downwards
        "0,0.9999999701976776123046875,T0",  // and upwards
        "5.0,T0",
    };
    std::vector<float> masses = {-4.0f,  -0.0f,  0.0f,    NAN,   1.0f,
                                 256.0f, 512.0f, 1024.0f, 1e30f, INFINITY};
    for (float m = 50.0f; m <= 2000.0f;) {
        masses.push_back(m);
        for (int k = 0; k < 61; ++k) m = std::nextafter(m, 3000.0f);
    }
    for (const char* text : texts) {
        for (const char* modification : {static_cast<const char*>(nullptr), "0.1,0.9,T1"}) {
            const FunctionCalibration c = calibrationOf(text, modification);
            std::vector<float> got = masses;
            c.calibrateMasses(got.data(), got.size());
            size_t differing = 0;
            for (size_t i = 0; i < masses.size(); ++i) {
                const float expected = c.calibrateExtended(masses[i]);
                const float scalar = c.calibrate(masses[i]);
                differing += std::memcmp(&expected, &got[i], sizeof(float)) != 0;
                differing += std::memcmp(&expected, &scalar, sizeof(float)) != 0;
            }
            EXPECT_EQ(differing, 0u) << text << (modification != nullptr ? " + modification" : "");
        }
    }
}

}  // namespace

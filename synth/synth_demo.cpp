// The bundled demo run: an MS survey of profile data (data type 1, calibrated, with lock-mass and
// temperature corrections in its statistics; isotope envelopes, a doublet, low peaks and noise), an
// MS/MS function (data type 9, precursor set mass and collision energy per scan) and an MRM
// function (data type 2, three transitions), plus a UV analog channel recorded beside the scans.
#include <cmath>

#include "synth/synth.h"

namespace plraw_synth {

namespace {

// The stored m/z whose calibrated value is `mz` under the survey's calibration
// (1.2E-3 + c1 m + 2.1E-8 m^2 - 3.5E-12 m^3) with the lock-mass c1 of 1.00002.
double surveyStoredMass(double mz) {
    double m = mz;
    for (int i = 0; i < 20; ++i) {
        const double f = 1.2e-3 + 1.00002 * m + 2.1e-8 * m * m - 3.5e-12 * m * m * m - mz;
        const double df = 1.00002 + 4.2e-8 * m - 1.05e-11 * m * m;
        m -= f / df;
    }
    return m;
}

constexpr double kIsotopeSpacing = 1.0033548;

// The survey's profile data: resolving power 10000 sampled five times per width, on the grid of
// stored masses that data type 1 can hold (steps of 1/1024), noise of sd 5 counts.
ProfileShape surveyShape() {
    ProfileShape shape;
    shape.resolvingPower = 10000.0;
    shape.pointsPerWidth = 5.0;
    shape.lowMass = 100.0;
    shape.highMass = 1000.0;
    shape.noiseSd = 5.0;
    shape.massQuantum = 1.0 / 1024.0;
    return shape;
}

// Ion counts as data type 1 holds them exactly (a 13-bit mantissa times a power of 4), so that
// the index's total ion current is the sum of the points read back.
double storedCounts(double intensity) {
    double scale = 1.0;
    while (std::round(intensity / scale) > 8191.0) scale *= 4.0;
    return std::round(intensity / scale) * scale;
}

// An isotope envelope of charge z whose monoisotopic peak is at calibrated m/z `mz`, as true
// peaks in stored masses (abundances of a peptide-like make-up, lambda ~ mass / 1800).
void addEnvelope(std::vector<TruePeak>& peaks, double mz, int z, double height) {
    const double lambda = mz * z / 1800.0;
    double term = 1.0;
    for (int n = 0; n < 5; ++n) {
        if (n > 0) term *= lambda / n;
        if (height * term < 2.0) break;
        peaks.push_back({surveyStoredMass(mz + n * kIsotopeSpacing / z), height * term});
    }
}

// The true peaks of survey scan s: forty compounds at 120.25 + 20 k whose intensities rise and
// fall around scan 100 (monoisotopic peaks; every fifth compound doubly charged), the MS/MS
// function's precursor at 556.28 (charge 2) eluting at scan 80, a resolvable doublet at 742.38
// two widths apart, and five low peaks 3 to 8 noise sd high.
std::vector<TruePeak> surveyScanPeaks(int s) {
    std::vector<TruePeak> peaks;
    for (int k = 0; k < 40; ++k) {
        const double height =
            1000.0 + 500.0 * std::exp(-std::pow((s - 100) / 20.0, 2)) * (k % 7 + 1);
        addEnvelope(peaks, 120.0 + 20.0 * k + 0.25, k % 5 == 3 ? 2 : 1, height);
    }
    addEnvelope(peaks, 556.28, 2, 500.0 + 25000.0 * std::exp(-std::pow((s - 80) / 8.0, 2)));
    peaks.push_back({surveyStoredMass(742.38), 3000.0});
    peaks.push_back({surveyStoredMass(742.38 * (1.0 + 2.0 / 10000.0)), 1500.0});
    const double low[][2] = {{187.11, 15}, {333.33, 20}, {468.02, 25}, {651.7, 30}, {888.5, 40}};
    for (const auto& l : low) peaks.push_back({surveyStoredMass(l[0]), l[1]});
    return peaks;
}

}  // namespace

Run demoRun() {
    Run run;
    run.headerLines = {"Version: 4.1",
                       "Acquired Name: Demo",
                       "Acquired Date: 22-Dec-2026",
                       "Acquired Time: 10:00:00",
                       "Instrument: synthetic",
                       "Sample Description: plraw synthetic demo run",
                       "Cal Temperature: 25.0"};
    Function ms;
    ms.functionType = 0;
    ms.dataType = 1;
    ms.lowMass = 100.0f;
    ms.highMass = 1000.0f;
    Function msms;
    msms.functionType = 6;
    msms.dataType = 9;
    msms.continuum = false;
    msms.lowMass = 50.0f;
    msms.highMass = 800.0f;
    Function mrm;
    mrm.functionType = 9;
    mrm.dataType = 2;
    mrm.segments = {{300.1f, 150.2f}, {200.1f, 120.1f}, {450.3f, 220.2f}};
    mrm.lowMass = 200.0f;
    mrm.highMass = 450.0f;
    for (int s = 0; s < 200; ++s) {
        const float t = 0.05f + 0.01f * s;
        Scan a;
        a.retentionTime = t;
        SynthRandom random(0xDE0u + static_cast<uint64_t>(s));
        a.points = profilePoints(surveyShape(), surveyScanPeaks(s), 6, random);
        for (Point& p : a.points) p.intensity = storedCounts(p.intensity);
        ms.scans.push_back(a);
        Scan b;
        b.retentionTime = t + 0.005f;
        for (int k = 0; k < 15; ++k) b.points.push_back({60.0 + 40.0 * k, 500.0 + 10.0 * k});
        msms.scans.push_back(b);
        Scan c;
        c.retentionTime = t + 0.002f;
        for (int k = 0; k < 3; ++k) c.points.push_back({0.0, 1000.0 * (k + 1) + s});
        mrm.scans.push_back(c);
    }
    // Statistics: source conditions, lock mass and temperature for the survey; set mass and
    // collision energy for the MS/MS and MRM functions.
    ms.statsFields = {{52, 1, "Cone", 0},          {56, 1, "Source Temp", 0},
                      {101, 0, "Use LockMass", 0}, {102, 3, "LockMass", 0},
                      {103, 0, "Use Temp", 0},     {104, 3, "Temp", 0},
                      {105, 3, "Temp Coeff", 0}};
    msms.statsFields = {{77, 3, "Set Mass", 0}, {62, 3, "Collision Energy", 0}};
    mrm.statsFields = {{77, 3, "Set Mass", 0}, {62, 3, "Collision Energy", 0}};
    for (int s = 0; s < 200; ++s) {
        ms.statsValues.push_back({30.0, 120.0, 1.0, 1.00002, 1.0, 25.0 + 0.01 * s, 0.3});
        msms.statsValues.push_back({556.28 + 0.5 * (s % 4), 25.0});
        mrm.statsValues.push_back({300.1, 18.0});
    }
    run.functions = {ms, msms, mrm};
    run.calibrations = {"1.2E-3,9.9998E-1,2.1E-8,-3.5E-12,T0", "2.0E-4,1.00001,T0", ""};

    AnalogChannel uv;
    uv.name = "UV 254";
    uv.scaleBlock = "$CC$,10.0,0,0,0,mAU";
    run.analogChannels = {uv};
    for (int r = 0; r < 400; ++r) {
        const double value = 200.0 + 4000.0 * std::exp(-std::pow((r - 200) / 30.0, 2));
        run.analogRows.push_back({0.05f + 0.005f * r, {static_cast<uint16_t>(value)}});
    }
    return run;
}

}  // namespace plraw_synth

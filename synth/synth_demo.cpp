// The bundled demo run: an MS survey (data type 1, calibrated, with lock-mass and temperature
// corrections in its statistics), an MS/MS function (data type 9, precursor set mass and
// collision energy per scan) and an MRM function (data type 2, three transitions), plus a UV
// analog channel recorded beside the scans.
#include <cmath>

#include "synth/synth.h"

namespace plraw_synth {

namespace {

// Stored m/z whose calibrated value is 556.28 under the survey's calibration
// (1.2E-3 + c1 m + 2.1E-8 m^2 - 3.5E-12 m^3) with the lock-mass c1 of 1.00002.
const double kPrecursorStored = [] {
    double m = 556.28;
    for (int i = 0; i < 20; ++i) {
        const double f = 1.2e-3 + 1.00002 * m + 2.1e-8 * m * m - 3.5e-12 * m * m * m - 556.28;
        const double df = 1.00002 + 4.2e-8 * m - 1.05e-11 * m * m;
        m -= f / df;
    }
    return m;
}();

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
        for (int k = 0; k < 40; ++k) {
            Point p;
            p.mass = 120.0 + 20.0 * k + 0.25;
            p.intensity = 100.0 + 50.0 * std::exp(-std::pow((s - 100) / 20.0, 2)) * (k % 7 + 1);
            a.points.push_back(p);
            // The precursor of the MS/MS function elutes at scan 80: stored where the survey's
            // calibration and lock mass put it at m/z 556.28 (the README's examples use it).
            if (k == 21) {
                const double peak = 2500.0 * std::exp(-std::pow((s - 80) / 8.0, 2));
                a.points.push_back({kPrecursorStored, std::round(50.0 + peak)});
            }
        }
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

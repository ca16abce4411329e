// The bundled demo run: an MS survey (data type 1), an MS/MS function and an MRM function.
#include <cmath>

#include "synth/synth.h"

namespace plraw_synth {

Run demoRun() {
    Run run;
    run.headerLines = {"Version: 4.1",
                       "Acquired Name: Demo",
                       "Acquired Date: 22-Dec-2026",
                       "Acquired Time: 10:00:00",
                       "Instrument: synthetic",
                       "Sample Description: plraw synthetic demo run"};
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
    run.functions = {ms, msms, mrm};
    run.calibrations = {"0.0,1.0,0.0,0.0,0.0,0.0,0.0,T0", "", ""};
    return run;
}

}  // namespace plraw_synth

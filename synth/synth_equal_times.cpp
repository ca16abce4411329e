// A run whose functions record scans at exactly the same retention times: the rule that orders
// such scans (the lower function first) and everything that rests on it (the closest survey scan
// an MS/MS scan refers to) cannot be seen on runs whose times never meet.
#include "synth/synth.h"

namespace plraw_synth {

Run equalTimesRun() {
    Run run;
    run.headerLines = {"Version: 4.1", "Acquired Name: EqualTimes"};
    const auto scanAt = [](float time, double firstMass, double intensity) {
        Scan scan;
        scan.retentionTime = time;
        for (int k = 0; k < 3; ++k) scan.points.push_back({firstMass + 50.0 * k, intensity + k});
        return scan;
    };
    // 1: the survey, at 1, 2 and 3 minutes.
    Function survey;
    survey.functionType = 0;
    survey.continuum = false;
    survey.lowMass = 100.0f;
    survey.highMass = 1000.0f;
    for (int s = 0; s < 3; ++s) survey.scans.push_back(scanAt(1.0f + s, 300.5 + s, 100.0 + s));
    // 2: MS/MS at the survey's times; 3: MS/MS at the first two of them and at 2.5 minutes.
    Function msms;
    msms.functionType = 6;
    msms.continuum = false;
    msms.lowMass = 50.0f;
    msms.highMass = 800.0f;
    msms.statsFields = {{77, 3, "Set Mass", 0}, {62, 3, "Collision Energy", 0}};
    Function second = msms;
    const float secondTimes[] = {1.0f, 2.0f, 2.5f};
    for (int s = 0; s < 3; ++s) {
        msms.scans.push_back(scanAt(1.0f + s, 80.5 + s, 10.0 + s));
        msms.statsValues.push_back({400.5 + s, 20.0});
        second.scans.push_back(scanAt(secondTimes[s], 90.5 + s, 20.0 + s));
        second.statsValues.push_back({450.5 + s, 25.0});
    }
    run.functions = {survey, msms, second};
    run.calibrations = {"", "", ""};
    return run;
}

}  // namespace plraw_synth

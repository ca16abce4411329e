// Writes the synthetic runs that the Python tests read into the directory named on the command
// line (one sub-directory per run). What each run holds is documented at its maker; the tests
// (python/tests/conftest.py) rely on those descriptions.
#include <cstdio>
#include <exception>
#include <string>

#include "synth/synth.h"

namespace {

using plraw_synth::Function;
using plraw_synth::Point;
using plraw_synth::Run;
using plraw_synth::Scan;

Scan scanAt(float time, std::initializer_list<Point> points) {
    Scan scan;
    scan.retentionTime = time;
    scan.points = points;
    return scan;
}

// One MS function of 5 scans with a statistics file of four fields: "Linear Detector Voltage"
// (short), "Reference Scan" (char), "Set Mass" (float) and an identifier the library does not
// know (30). Scan k holds -5 + k, 250 + k, 12.5 + k and 7.
Run statsRun() {
    Run run;
    run.headerLines = {"Version: 4.1", "Acquired Name: Stats"};
    Function ms;
    ms.dataType = 1;
    ms.statsFields = {{1, 1, "Linear Detector Voltage", 0},
                      {100, 0, "Reference Scan", 0},
                      {77, 3, "Set Mass", 0},
                      {30, 1, "Unknown", 0}};
    for (int k = 0; k < 5; ++k) {
        ms.scans.push_back(scanAt(0.1f * (k + 1), {{200.0, 10.0 + k}, {300.0, 20.0 + k}}));
        ms.statsValues.push_back({-5.0 + k, 250.0 + k, 12.5 + k, 7.0});
    }
    run.functions = {ms};
    return run;
}

// Function 0: MS with 3 scans; function 1: MS without any scan; function 2: function type 24
// ("QUAD AUTO DAU") with ion mode code 14, which has no name.
Run edgeRun() {
    Run run;
    run.headerLines = {"Version: 4.1"};
    Function ms;
    ms.dataType = 1;
    for (int k = 0; k < 3; ++k)
        ms.scans.push_back(scanAt(0.5f + k, {{150.0, 5.0}, {250.0, 6.0 + k}}));
    Function empty;
    empty.dataType = 1;
    Function unnamed = ms;
    unnamed.functionType = 24;
    unnamed.ionMode = 14;
    run.functions = {ms, empty, unnamed};
    return run;
}

// Two analog channels over four rows; channel 1 has the scale block "$CC$,2.5,a,b,c,mV". An
// instrument parameter file sets Lteff, Veff and Resolution for function 1 and the 3.6 GHz TDC.
Run analogRun() {
    Run run;
    run.headerLines = {"Version: 4.1"};
    Function ms;
    ms.dataType = 1;
    ms.scans.push_back(scanAt(0.5f, {{150.0, 5.0}}));
    run.functions = {ms};
    run.analogChannels = {{"Pressure", "", {}}, {"UV", "$CC$,2.5,a,b,c,mV", {}}};
    run.analogRows = {
        {0.0f, {10, 0x2005}}, {0.5f, {20, 100}}, {1.0f, {30, 200}}, {1.5f, {40, 300}}};
    run.externText =
        "Function 1:\n"
        "Lteff 1800.5\n"
        "Veff 7000.25\n"
        "Resolution 12000\n"
        "Np Multiplier 2\n"
        "GHz TDC YES\n";
    return run;
}

// Two stored chromatograms: "Flow" (flags word 5, scale 2 and label "ml/min") of three points
// and "Temp" of two points.
Run chromatogramRun() {
    Run run;
    run.headerLines = {"Version: 4.1"};
    Function ms;
    ms.dataType = 1;
    ms.scans.push_back(scanAt(0.5f, {{150.0, 5.0}}));
    run.functions = {ms};
    plraw_synth::StoredChromatogram flow;
    flow.name = "Flow";
    flow.scaleBlock = "$CC$,2,a,b,c,ml/min";
    flow.flags = 5;
    flow.points = {{0.0f, 2.0f}, {1.0f, 4.0f}, {2.0f, 8.0f}};
    plraw_synth::StoredChromatogram temp;
    temp.name = "Temp";
    temp.points = {{0.0f, 30.0f}, {1.0f, 31.0f}};
    run.storedChromatograms = {flow, temp};
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plraw_py_fixtures DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        plraw_synth::writeRun(dir + "/Demo.raw", plraw_synth::demoRun());
        plraw_synth::writeRun(dir + "/Stats.raw", statsRun());
        plraw_synth::writeRun(dir + "/Edge.raw", edgeRun());
        plraw_synth::writeRun(dir + "/Analog.raw", analogRun());
        plraw_synth::writeRun(dir + "/Chroms.raw", chromatogramRun());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plraw_py_fixtures: %s\n", e.what());
        return 1;
    }
    return 0;
}

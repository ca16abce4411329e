// Writes a study of small synthetic runs into DIR: Study000.raw ... (COUNT of them), for the
// batch tests and benchmarks. Every run has an MS survey (function 0, data type 1, 40 scans
// with peaks at m/z 300, 400, 500 and 600 eluting around scan 20) and an MRM function
// (function 1, data type 2, three transitions), with intensities that differ from run to run.
// With --faults, run 3 has a third function without scans and run 7 is damaged: its function
// descriptor file is cut to 100 bytes, so that the run cannot be opened.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "synth/synth.h"

namespace {

using plraw_synth::Function;
using plraw_synth::Run;
using plraw_synth::Scan;

constexpr int kScans = 40;

Run studyRun(int index, bool faults) {
    char line[96];
    Run run;
    run.headerLines = {"Version: 4.1"};
    std::snprintf(line, sizeof line, "Acquired Name: Study%03d", index);
    run.headerLines.push_back(line);
    run.headerLines.push_back("Acquired Date: 24-Dec-2026");
    std::snprintf(line, sizeof line, "Acquired Time: %02d:%02d:00", 8 + index / 60, index % 60);
    run.headerLines.push_back(line);
    std::snprintf(line, sizeof line, "Sample Description: study sample %d", index);
    run.headerLines.push_back(line);

    const double scale = 1.0 + 0.25 * (index % 8);
    Function ms;
    ms.dataType = 1;
    ms.lowMass = 100.0f;
    ms.highMass = 1000.0f;
    Function mrm;
    mrm.functionType = 9;
    mrm.dataType = 2;
    mrm.segments = {{300.1f, 150.2f}, {200.1f, 120.1f}, {450.3f, 220.2f}};
    mrm.lowMass = 200.0f;
    mrm.highMass = 450.0f;
    for (int s = 0; s < kScans; ++s) {
        const double shape = std::exp(-std::pow((s - 20 - index % 3) / 4.0, 2));
        Scan a;
        a.retentionTime = 0.1f + 0.02f * static_cast<float>(s);
        for (int k = 0; k < 4; ++k) {
            a.points.push_back({300.0 + 100.0 * k - 0.2, 40.0 + s});
            a.points.push_back({300.0 + 100.0 * k, std::round(100.0 + 5000.0 * scale * shape)});
            a.points.push_back({300.0 + 100.0 * k + 0.2, 60.0 + k});
        }
        ms.scans.push_back(a);
        Scan c;
        c.retentionTime = a.retentionTime + 0.01f;
        for (int k = 0; k < 3; ++k)
            c.points.push_back({0.0, std::round(200.0 * (k + 1) + 3000.0 * scale * shape)});
        mrm.scans.push_back(c);
    }
    // Empty statistics files: no statistics recorded, and none of the files the library looks for
    // is missing.
    ms.writeEmptyStats = mrm.writeEmptyStats = true;
    run.functions = {ms, mrm};
    if (faults && index == 3) {
        Function empty;
        empty.dataType = 1;
        empty.writeEmptyStats = true;
        run.functions.push_back(empty);
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const bool faults = argc == 4 && std::string(argv[3]) == "--faults";
    if (argc != 3 && !faults) {
        std::fprintf(stderr, "usage: plraw_make_study DIR COUNT [--faults]\n");
        return 2;
    }
    try {
        const int count = std::stoi(argv[2]);
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/Study%03d.raw", i);
            const std::string directory = argv[1] + std::string(name);
            plraw_synth::writeRun(directory, studyRun(i, faults));
            if (faults && i == 7) {
                std::filesystem::resize_file(directory + "/_functns.inf", 100);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plraw_make_study: %s\n", e.what());
        return 1;
    }
    return 0;
}

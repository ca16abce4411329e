// The header text: "$$ key: value" lines, one "Cal Function n" line per calibrated function.
#include "synth/synth.h"

namespace plraw_synth {

std::string headerText(const Run& run) {
    std::string text;
    for (const std::string& line : run.headerLines) text += "$$ " + line + "\n";
    for (unsigned i = 0; i < run.calibrations.size(); ++i) {
        if (run.calibrations[i].empty()) continue;
        text += "$$ Cal Function " + std::to_string(i + 1) + ": " + run.calibrations[i] + "\n";
    }
    text += run.extraHeaderText;
    return text;
}

}  // namespace plraw_synth

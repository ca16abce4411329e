// The header text: "$$ key: value" lines, one "Cal Function n" line per calibrated function.
// headerLines come first, so a "Cal Temperature" among them precedes every "Cal Function" line
// and reaches each function's calibration; extraHeaderText (written verbatim, last) can hold
// lines in any other order, masked or not (writeRun applies kHeaderMask for "_header.inf").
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

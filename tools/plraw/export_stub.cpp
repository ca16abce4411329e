// Temporary: the export and plot commands land in the next steps.
#include "commands.h"

namespace plraw_tool {

int runExport(const ExportOptions&) {
    reportError("export", "not available yet");
    return kExitFailure;
}
int runPlot(const PlotOptions&) {
    reportError("plot", "not available yet");
    return kExitFailure;
}

}  // namespace plraw_tool

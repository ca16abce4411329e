// The charting library that HTML pages embed (uPlot), shared by plraw report and plraw serve.
#ifndef PLRAW_TOOL_CHARTLIBRARY_H
#define PLRAW_TOOL_CHARTLIBRARY_H

#include <string>

namespace plraw_tool {

struct ChartLibrary {
    std::string script, style, licence;
    bool found() const { return !script.empty() && !style.empty(); }
};

// uPlot's files are looked for in $PLRAW_UPLOT_DIR when it is set, else beside the installed
// tool (PREFIX/share/plraw/uplot), else where scripts/deps.sh put them for this build. Empty
// (found() false) when none is there.
ChartLibrary findChartLibrary();

// Text inside <script> or <style> must not close the element early.
std::string forElement(std::string text, const char* element);

}  // namespace plraw_tool

#endif

// SVG pictures of plotted data, shared by `plraw plot` and the static pages of `plraw report`:
// axes, ticks, units and a title; lines for chromatograms and continuum spectra, sticks for
// centroid spectra and channel data. Data with more points than the picture has pixel columns
// keep each column's lowest and highest value, which preserves every peak's height.
#ifndef PLRAW_TOOL_SVGPLOT_H
#define PLRAW_TOOL_SVGPLOT_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plraw_tool {

struct Series {
    std::vector<float> x, y;
    bool sticks = false;
    bool points = false;  // a dot per point, no line: values that jump between levels
    std::string label;    // named in a legend when a picture has several series
    // The series' colour and dash pattern by number (kept by the page's script as well): -1
    // takes the colour of its place in the picture; dash 0 is a solid line.
    int colour = -1;
    int dash = 0;
};

// What the axes show: a diode array records absorbance against wavelength where the others
// record ion counts against m/z. An empty unit leaves the label without parentheses.
struct Axes {
    std::string x = "time (min)";
    std::string y = "intensity";
    std::string yUnit = "counts";
    bool fromZero = true;  // false: the y axis spans the data's own range
    // Pictures compared side by side share one y scale: the values [low, high] of them all,
    // which the y axis spans as if they were this picture's own. Unset: its own data alone.
    std::optional<std::pair<double, double>> yShared;
};

struct SvgOptions {
    int width = 800;
    int height = 450;
    // A file of its own starts with the XML declaration; a picture inside an HTML page does not,
    // and names its clip path uniquely within the page.
    bool standalone = true;
    std::string clipId = "plot";
};

// At most two points (lowest, highest) per pixel column of [x0, x1], in x order; sticks keep
// the highest. Series of no more than 4 points per column are left as they are.
void decimate(Series& s, double x0, double x1, int columns);

// `run` and `rest` make the title: the run's name, then what is shown. When the title does not
// fit, the run's part is shortened first.
std::string renderSvg(const SvgOptions& options, std::vector<Series> series, const std::string& run,
                      const std::string& rest, const Axes& axes);

}  // namespace plraw_tool

#endif

// plraw plot: a chromatogram or a spectrum as a self-contained SVG picture, with axes, ticks,
// units and a title naming the run and the function. Chromatograms and continuum spectra are
// lines, centroid spectra are sticks. Data with more points than the picture has pixel columns
// keep each column's lowest and highest value, which preserves every peak's height.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "commands.h"
#include "run.h"
#include "text.h"

namespace plraw_tool {

namespace {

// Axis ticks at 1, 2 or 5 times a power of ten, about `target` of them over [low, high].
struct Ticks {
    double first = 0, step = 1;
    int count = 0;
    int decimals = 0;
};

Ticks niceTicks(double low, double high, int target) {
    Ticks t;
    const double span = std::max(high - low, 1e-12);
    const double raw = span / std::max(target, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / power;
    const double nice = fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10;
    t.step = nice * power;
    t.first = std::ceil(low / t.step - 1e-9) * t.step;
    t.count = static_cast<int>(std::floor((high - t.first) / t.step + 1e-9)) + 1;
    t.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(t.step) + 1e-9)));
    return t;
}

std::string fixed(double value, int decimals) {
    if (std::fabs(value) < 1e-12) value = 0;  // no "-0"
    char buffer[64];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, r.ptr);
}

struct Series {
    std::vector<float> x, y;
    bool sticks = false;
};

// At most two points (lowest, highest) per pixel column, in x order.
void decimate(Series& s, double x0, double x1, int columns) {
    if (s.x.size() <= static_cast<size_t>(columns) * 4) return;
    Series out;
    out.sticks = s.sticks;
    int current = -1;
    size_t lowIndex = 0, highIndex = 0;
    const auto flush = [&] {
        if (current < 0) return;
        const size_t a = std::min(lowIndex, highIndex), b = std::max(lowIndex, highIndex);
        if (!s.sticks) {
            out.x.push_back(s.x[a]);
            out.y.push_back(s.y[a]);
        }
        if (s.sticks || b != a) {
            out.x.push_back(s.x[s.sticks ? highIndex : b]);
            out.y.push_back(s.y[s.sticks ? highIndex : b]);
        }
    };
    for (size_t i = 0; i < s.x.size(); ++i) {
        const int column =
            static_cast<int>((s.x[i] - x0) / std::max(x1 - x0, 1e-12) * (columns - 1));
        if (column != current) {
            flush();
            current = column;
            lowIndex = highIndex = i;
        }
        if (s.y[i] < s.y[lowIndex]) lowIndex = i;
        if (s.y[i] > s.y[highIndex]) highIndex = i;
    }
    flush();
    s = std::move(out);
}

std::string renderSvg(const PlotOptions& o, Series s, const std::string& title,
                      const std::string& xLabel) {
    const double left = 84, right = 24, top = 44, bottom = 56;
    const double width = o.width, height = o.height;
    const double plotW = width - left - right, plotH = height - top - bottom;

    double x0 = 0, x1 = 1, yMax = 0;
    if (!s.x.empty()) {
        const auto range = std::minmax_element(s.x.begin(), s.x.end());
        x0 = *range.first;
        x1 = *range.second;
        for (const float v : s.y)
            if (std::isfinite(v)) yMax = std::max(yMax, double(v));
    }
    if (x1 <= x0) {
        x0 -= 0.5;
        x1 += 0.5;
    }
    if (yMax <= 0) yMax = 1;
    // Large intensities print as multiples of a power of ten named in the axis label.
    const int exponent = yMax >= 1e4 ? static_cast<int>(std::floor(std::log10(yMax))) : 0;
    const double yScale = std::pow(10.0, exponent);
    const Ticks yTicks = niceTicks(0, yMax * 1.05 / yScale, 5);
    const double yTop =
        std::max(yMax * 1.05 / yScale, yTicks.first + (yTicks.count - 1) * yTicks.step) * yScale;
    const Ticks xTicks = niceTicks(x0, x1, std::max(3, static_cast<int>(plotW / 110)));
    decimate(s, x0, x1, static_cast<int>(plotW));

    const auto px = [&](double x) { return left + (x - x0) / (x1 - x0) * plotW; };
    const auto py = [&](double y) { return top + plotH - y / yTop * plotH; };
    std::string svg;
    const auto num = [&](double v) { appendDouble(svg, std::round(v * 100) / 100); };

    svg +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "width=\"";
    num(width);
    svg += "\" height=\"";
    num(height);
    svg += "\" viewBox=\"0 0 ";
    num(width);
    svg += ' ';
    num(height);
    svg += "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"";
    num(width / 2);
    svg += "\" y=\"26\" text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\">";
    appendXmlEscaped(svg, cleanText(title));
    svg += "</text>\n";

    // Grid and ticks.
    svg += "<g stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
    for (int i = 0; i < xTicks.count; ++i) {
        const double x = px(xTicks.first + i * xTicks.step);
        svg += "<line x1=\"";
        num(x);
        svg += "\" y1=\"";
        num(top);
        svg += "\" x2=\"";
        num(x);
        svg += "\" y2=\"";
        num(top + plotH);
        svg += "\"/>\n";
    }
    for (int i = 0; i < yTicks.count; ++i) {
        const double y = py((yTicks.first + i * yTicks.step) * yScale);
        svg += "<line x1=\"";
        num(left);
        svg += "\" y1=\"";
        num(y);
        svg += "\" x2=\"";
        num(left + plotW);
        svg += "\" y2=\"";
        num(y);
        svg += "\"/>\n";
    }
    svg += "</g>\n<g text-anchor=\"middle\">\n";
    for (int i = 0; i < xTicks.count; ++i) {
        const double v = xTicks.first + i * xTicks.step;
        svg += "<line x1=\"";
        num(px(v));
        svg += "\" y1=\"";
        num(top + plotH);
        svg += "\" x2=\"";
        num(px(v));
        svg += "\" y2=\"";
        num(top + plotH + 5);
        svg += "\" stroke=\"black\"/>\n<text x=\"";
        num(px(v));
        svg += "\" y=\"";
        num(top + plotH + 19);
        svg += "\">" + fixed(v, xTicks.decimals) + "</text>\n";
    }
    svg += "</g>\n<g text-anchor=\"end\">\n";
    for (int i = 0; i < yTicks.count; ++i) {
        const double v = yTicks.first + i * yTicks.step;
        svg += "<line x1=\"";
        num(left - 5);
        svg += "\" y1=\"";
        num(py(v * yScale));
        svg += "\" x2=\"";
        num(left);
        svg += "\" y2=\"";
        num(py(v * yScale));
        svg += "\" stroke=\"black\"/>\n<text x=\"";
        num(left - 8);
        svg += "\" y=\"";
        num(py(v * yScale) + 4);
        svg += "\">" + fixed(v, yTicks.decimals) + "</text>\n";
    }
    svg += "</g>\n";

    // Axis labels with units.
    svg += "<text x=\"";
    num(left + plotW / 2);
    svg += "\" y=\"";
    num(height - 14);
    svg += "\" text-anchor=\"middle\">";
    appendXmlEscaped(svg, xLabel);
    svg += "</text>\n<text transform=\"translate(20 ";
    num(top + plotH / 2);
    svg += ") rotate(-90)\" text-anchor=\"middle\">intensity (counts";
    if (exponent != 0) {
        svg += " \xC3\x97 10<tspan baseline-shift=\"super\" font-size=\"9\">" +
               formatInt(exponent) + "</tspan>";
    }
    svg += ")</text>\n";

    // The data, clipped to the plot area.
    svg += "<clipPath id=\"plot\"><rect x=\"";
    num(left);
    svg += "\" y=\"";
    num(top);
    svg += "\" width=\"";
    num(plotW);
    svg += "\" height=\"";
    num(plotH);
    svg += "\"/></clipPath>\n";
    if (!s.x.empty()) {
        if (s.sticks) {
            svg +=
                "<path clip-path=\"url(#plot)\" fill=\"none\" stroke=\"#1f5fa8\" "
                "stroke-width=\"1\" d=\"";
            for (size_t i = 0; i < s.x.size(); ++i) {
                svg += 'M';
                num(px(s.x[i]));
                svg += ' ';
                num(py(0));
                svg += 'V';
                num(py(std::isfinite(s.y[i]) ? std::max(0.0f, s.y[i]) : 0.0f));
            }
            svg += "\"/>\n";
        } else {
            svg +=
                "<polyline clip-path=\"url(#plot)\" fill=\"none\" stroke=\"#1f5fa8\" "
                "stroke-width=\"1.2\" stroke-linejoin=\"round\" points=\"";
            for (size_t i = 0; i < s.x.size(); ++i) {
                if (i) svg += ' ';
                num(px(s.x[i]));
                svg += ',';
                num(py(std::isfinite(s.y[i]) ? std::max(0.0f, s.y[i]) : 0.0f));
            }
            svg += "\"/>\n";
        }
    } else {
        svg += "<text x=\"";
        num(left + plotW / 2);
        svg += "\" y=\"";
        num(top + plotH / 2);
        svg += "\" text-anchor=\"middle\" fill=\"#888\">no data points</text>\n";
    }
    svg += "<rect x=\"";
    num(left);
    svg += "\" y=\"";
    num(top);
    svg += "\" width=\"";
    num(plotW);
    svg += "\" height=\"";
    num(plotH);
    svg += "\" fill=\"none\" stroke=\"black\"/>\n</svg>\n";
    return svg;
}

}  // namespace

int runPlot(const PlotOptions& o) {
    pr::PellarinRawReader reader(o.directory);
    pr::PellarinRawInfo info(reader);
    const int f = o.function - 1;
    std::string type;
    try {
        type = info.GetFunctionTypeString(f);
    } catch (const pr::PellarinRawException&) {
        info.GetScansInFunction(f);  // refuses a function number out of range
    }
    std::string title = runName(o.directory) + ": function " + formatInt(o.function);
    if (!type.empty()) title += " (" + type + ")";
    Series s;
    std::string xLabel = "time (min)";
    if (o.kind == PlotKind::Spectrum) {
        pr::PellarinRawScanReader scans(reader);
        scans.readSpectrum(f, o.scan - 1, s.x, s.y);
        bool continuum = false;
        try {
            continuum = info.GetIsContinuumFunction(f);
        } catch (const pr::PellarinRawException&) {
        }
        s.sticks = !continuum;
        // Channel data are sorted by mass already; scanning data ascend by construction.
        title += ", scan " + formatInt(o.scan);
        xLabel = "m/z";
    } else {
        pr::PellarinRawChromatogramReader chromatograms(reader);
        if (o.kind == PlotKind::Tic) {
            chromatograms.ReadTICChromatogram(f, s.x, s.y);
            title += ", TIC";
        } else if (o.kind == PlotKind::Bpi) {
            chromatograms.ReadBPIChromatogram(f, s.x, s.y);
            title += ", BPI";
        } else {
            chromatograms.ReadMassChromatogram(f, static_cast<float>(o.mass), s.x, s.y,
                                               static_cast<float>(o.tolerance), false);
            title += ", m/z " + formatDouble(o.mass) + " \xC2\xB1 " + formatDouble(o.tolerance / 2);
        }
    }
    const std::string svg = renderSvg(o, std::move(s), title, xLabel);
    std::FILE* out = o.output == "-" ? stdout : std::fopen(o.output.c_str(), "wb");
    if (out == nullptr) {
        reportError(o.output, std::strerror(errno));
        return kExitFailure;
    }
    const bool written = std::fwrite(svg.data(), 1, svg.size(), out) == svg.size();
    const bool closed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
    if (!written || !closed) {
        reportError(o.output, "write failed");
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace plraw_tool

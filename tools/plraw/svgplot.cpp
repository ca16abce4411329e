#include "svgplot.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "convert/text.h"

namespace plraw_tool {

using namespace plraw_convert;  // the text helpers

namespace {

// Axis ticks at 1, 2 or 5 times a power of ten, about `target` of them over [low, high].
struct Ticks {
    double first = 0, step = 1;
    int count = 0;
    int decimals = 0;
};

// No ticks for a range that is not finite: a picture has no place for inf or nan.
Ticks niceTicks(double low, double high, int target) {
    Ticks t;
    if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(high - low)) return t;
    const double span = std::max(high - low, 1e-12);
    const double raw = span / std::max(target, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / power;
    const double nice = fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10;
    t.step = nice * power;
    if (!std::isfinite(t.step) || t.step <= 0) return Ticks{};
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

// Characters of a UTF-8 text: the byte offset where each one starts.
std::vector<size_t> characterStarts(const std::string& text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    return starts;
}

// Text in sans-serif is about 0.62 em per character (bold) or 0.55 em (regular). A text wider
// than `available` shrinks, down to `minimum` px.
double fittingSize(size_t characters, double size, double minimum, double em, double available) {
    if (characters == 0 || characters * size * em <= available) return size;
    return std::max(minimum, available / (characters * em));
}

// The title "RUN: function F (TYPE), WHAT" shrinks to fit; when it still does not, the run name
// loses its end, so that what is shown stays readable.
std::string fitTitle(const std::string& run, const std::string& rest, double& size,
                     double available) {
    const double em = 0.62;
    const std::string whole = run + rest;
    const std::vector<size_t> starts = characterStarts(whole);
    size = fittingSize(starts.size(), 15, 8, em, available);
    const size_t fits = static_cast<size_t>(available / (size * em));
    if (starts.size() <= fits || fits < 2) return whole;
    const size_t runCount = characterStarts(run).size();
    const size_t restCount = starts.size() - runCount;
    const size_t keep = fits > restCount + 1 ? fits - restCount - 1 : 0;
    if (keep > 0) return whole.substr(0, starts[keep]) + "\xE2\x80\xA6" + rest;
    return whole.substr(0, starts[fits - 1]) + "\xE2\x80\xA6";
}

}  // namespace

void decimate(Series& s, double x0, double x1, int columns) {
    if (s.x.size() <= static_cast<size_t>(columns) * 4) return;
    Series out;  // its points; the rest of `s` stays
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
    s.x = std::move(out.x);
    s.y = std::move(out.y);
}

namespace {

// Where the plot area lies in the picture.
struct Frame {
    double left = 84, right = 24, top = 44, bottom = 56;
    double width = 0, height = 0, plotW = 0, plotH = 0;
    Frame(int w, int h) : width(w), height(h) {
        plotW = width - left - right;
        plotH = height - top - bottom;
    }
};

// From data to picture: the ranges of both axes, their ticks, and the power of ten that large
// intensities are printed in multiples of.
struct Scales {
    bool any = false;  // a series has a point to draw
    double x0 = 0, x1 = 1;
    double yBottom = 0, yTop = 0;
    int exponent = 0;
    double yScale = 1;
    Ticks xTicks, yTicks;
    bool fromZero = true;

    double px(const Frame& f, double x) const { return f.left + (x - x0) / (x1 - x0) * f.plotW; }
    double py(const Frame& f, double y) const {
        return f.top + f.plotH - (y - yBottom) / (yTop - yBottom) * f.plotH;
    }
    // What a value draws at: intensities below zero (and non-finite values) on the zero line.
    double shown(float v) const {
        if (!std::isfinite(v)) return fromZero ? 0.0 : yBottom;
        return fromZero ? std::max(0.0, double(v)) : double(v);
    }
};

// A point without a finite place along x (an index time or a mass of inf or nan) cannot be
// drawn; it is left out, and so is not part of the range.
void dropUnplaceable(std::vector<Series>& series) {
    for (Series& s : series) {
        size_t kept = 0;
        for (size_t i = 0; i < s.x.size(); ++i) {
            if (!std::isfinite(s.x[i])) continue;
            s.x[kept] = s.x[i];
            s.y[kept] = s.y[i];
            ++kept;
        }
        s.x.resize(kept);
        s.y.resize(kept);
    }
}

// The scales of the data; the frame's left margin widens to the widest y tick label.
Scales computeScales(const std::vector<Series>& series, const Axes& axes, Frame& f) {
    Scales sc;
    sc.fromZero = axes.fromZero;
    double x0 = 0, x1 = 1, yMin = 0, yHigh = 0;
    bool any = false, anyY = false, sticks = false;
    for (const Series& s : series) {
        if (s.x.empty()) continue;
        sticks = sticks || s.sticks;
        const auto range = std::minmax_element(s.x.begin(), s.x.end());
        x0 = any ? std::min(x0, double(*range.first)) : *range.first;
        x1 = any ? std::max(x1, double(*range.second)) : *range.second;
        any = true;
        for (const float v : s.y) {
            if (!std::isfinite(v)) continue;
            yMin = anyY ? std::min(yMin, double(v)) : v;
            yHigh = anyY ? std::max(yHigh, double(v)) : v;
            anyY = true;
        }
    }
    if (any && axes.yShared) {
        const auto [low, high] = *axes.yShared;
        yMin = anyY ? std::min(yMin, low) : low;
        yHigh = anyY ? std::max(yHigh, high) : high;
    }
    double yMax = axes.fromZero ? std::max(0.0, yHigh) : yHigh;
    if (x1 <= x0) {
        x0 -= 0.5;
        x1 += 0.5;
    } else if (sticks) {
        // Sticks at the ends of the range would fall on the frame.
        const double pad = (x1 - x0) * 0.03;
        x0 -= pad;
        x1 += pad;
    }
    // Intensities stand on zero; readings (temperatures, set masses) span their own range.
    double yBottom = 0;
    if (!axes.fromZero) {
        double span = yMax - yMin;
        if (span <= std::fabs(yMax) * 1e-9 || span <= 0) span = std::max(std::fabs(yMax), 1.0);
        yBottom = yMin - span * 0.05;
        yMax = yMax + span * 0.05;
    }
    if (axes.fromZero && yMax <= 0) yMax = 1;
    // Large intensities print as multiples of a power of ten named in the axis label.
    const int exponent =
        axes.fromZero && yMax >= 1e4 ? static_cast<int>(std::floor(std::log10(yMax))) : 0;
    const double yScale = std::pow(10.0, exponent);
    // About one tick per 40 px of height, and as many along x as their labels leave room for.
    const int yTarget = std::clamp(static_cast<int>(f.plotH / 40), 2, 5);
    const Ticks yTicks = axes.fromZero ? niceTicks(0, yMax * 1.05 / yScale, yTarget)
                                       : niceTicks(yBottom, yMax, yTarget);
    const double yTop = axes.fromZero ? std::max(yMax * 1.05 / yScale,
                                                 yTicks.first + (yTicks.count - 1) * yTicks.step) *
                                            yScale
                                      : yMax;
    // Room for the widest y tick label between the axis label (up to about x = 23) and the
    // ticks: digits of 12 px sans-serif are under 7 px wide.
    size_t widestY = 0;
    for (int i = 0; i < yTicks.count; ++i)
        widestY = std::max(widestY, fixed(yTicks.first + i * yTicks.step, yTicks.decimals).size());
    f.left = std::max(f.left, 36 + 7.0 * static_cast<double>(widestY));
    f.plotW = f.width - f.left - f.right;
    Ticks xTicks;
    for (int target = std::max(3, static_cast<int>(f.plotW / 110)); target >= 1; --target) {
        xTicks = niceTicks(x0, x1, target);
        size_t widest = 0;
        for (int i = 0; i < xTicks.count; ++i)
            widest =
                std::max(widest, fixed(xTicks.first + i * xTicks.step, xTicks.decimals).size());
        if (xTicks.count * (widest * 7.0 + 12) <= f.plotW) break;
    }
    sc.any = any;
    sc.x0 = x0;
    sc.x1 = x1;
    sc.yBottom = yBottom;
    sc.yTop = yTop;
    sc.exponent = exponent;
    sc.yScale = yScale;
    sc.xTicks = xTicks;
    sc.yTicks = yTicks;
    return sc;
}

// The picture's text, with the helpers every part writes its coordinates with.
class SvgText {
  public:
    std::string svg;
    // A coordinate or size, rounded to hundredths of a pixel.
    void num(double v) { appendDouble(svg, std::round(v * 100) / 100); }
    // x="X" y="Y" width="W" height="H" of a rectangle.
    void box(double x, double y, double w, double h) {
        svg += "x=\"";
        num(x);
        svg += "\" y=\"";
        num(y);
        svg += "\" width=\"";
        num(w);
        svg += "\" height=\"";
        num(h);
        svg += '"';
    }
    // A line from (x1, y1) to (x2, y2), its element left open for attributes to follow.
    void line(double x1, double y1, double x2, double y2) {
        svg += "<line x1=\"";
        num(x1);
        svg += "\" y1=\"";
        num(y1);
        svg += "\" x2=\"";
        num(x2);
        svg += "\" y2=\"";
        num(y2);
    }
};

// The <svg> element, its white background and the title.
void appendHead(SvgText& t, const SvgOptions& o, const Frame& f, const std::string& run,
                const std::string& rest) {
    std::string& svg = t.svg;
    if (o.standalone) svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "width=\"";
    t.num(f.width);
    svg += "\" height=\"";
    t.num(f.height);
    svg += "\" viewBox=\"0 0 ";
    t.num(f.width);
    svg += ' ';
    t.num(f.height);
    svg += "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    double titleSize = 15;
    const std::string title = fitTitle(cleanText(run), cleanText(rest), titleSize, f.width - 16);
    svg += "<text x=\"";
    t.num(f.width / 2);
    svg += "\" y=\"26\" text-anchor=\"middle\" font-size=\"";
    t.num(titleSize);
    svg += "\" font-weight=\"bold\">";
    appendXmlEscaped(svg, title);
    svg += "</text>\n";
}

// Grid lines at the ticks of both axes, the ticks and their labels.
void appendGrid(SvgText& t, const Frame& f, const Scales& sc) {
    std::string& svg = t.svg;
    const Ticks& xTicks = sc.xTicks;
    const Ticks& yTicks = sc.yTicks;
    svg += "<g stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
    for (int i = 0; i < xTicks.count; ++i) {
        const double x = sc.px(f, xTicks.first + i * xTicks.step);
        t.line(x, f.top, x, f.top + f.plotH);
        svg += "\"/>\n";
    }
    for (int i = 0; i < yTicks.count; ++i) {
        const double y = sc.py(f, (yTicks.first + i * yTicks.step) * sc.yScale);
        t.line(f.left, y, f.left + f.plotW, y);
        svg += "\"/>\n";
    }
    svg += "</g>\n<g text-anchor=\"middle\">\n";
    for (int i = 0; i < xTicks.count; ++i) {
        const double v = xTicks.first + i * xTicks.step;
        t.line(sc.px(f, v), f.top + f.plotH, sc.px(f, v), f.top + f.plotH + 5);
        svg += "\" stroke=\"black\"/>\n<text x=\"";
        t.num(sc.px(f, v));
        svg += "\" y=\"";
        t.num(f.top + f.plotH + 19);
        svg += "\">" + fixed(v, xTicks.decimals) + "</text>\n";
    }
    svg += "</g>\n<g text-anchor=\"end\">\n";
    for (int i = 0; i < yTicks.count; ++i) {
        const double v = yTicks.first + i * yTicks.step;
        t.line(f.left - 5, sc.py(f, v * sc.yScale), f.left, sc.py(f, v * sc.yScale));
        svg += "\" stroke=\"black\"/>\n<text x=\"";
        t.num(f.left - 8);
        svg += "\" y=\"";
        t.num(sc.py(f, v * sc.yScale) + 4);
        svg += "\">" + fixed(v, yTicks.decimals) + "</text>\n";
    }
    svg += "</g>\n";
}

// The axis labels with their units.
void appendAxisLabels(SvgText& t, const Frame& f, const Axes& axes, int exponent) {
    std::string& svg = t.svg;
    svg += "<text x=\"";
    t.num(f.left + f.plotW / 2);
    svg += "\" y=\"";
    t.num(f.height - 14);
    svg += "\" text-anchor=\"middle\">";
    appendXmlEscaped(svg, axes.x);
    svg += "</text>\n<text transform=\"translate(20 ";
    t.num(f.top + f.plotH / 2);
    // The vertical label fits the plot's height ("× 10^n" counts about four characters).
    const bool unit = !axes.yUnit.empty() || exponent != 0;
    const std::string yLabel = unit ? axes.y + " (" + axes.yUnit : axes.y;
    const size_t yChars = characterStarts(yLabel).size() + 1 + (exponent != 0 ? 6 : 0);
    svg += ") rotate(-90)\" text-anchor=\"middle\" font-size=\"";
    t.num(fittingSize(yChars, 12, 8, 0.55, f.plotH));
    svg += "\">";
    appendXmlEscaped(svg, yLabel);
    if (exponent != 0) {
        svg += " \xC3\x97 10<tspan baseline-shift=\"super\" font-size=\"9\">" +
               formatInt(exponent) + "</tspan>";
    }
    svg += unit ? ")</text>\n" : "</text>\n";
}

// The first colour is the one of single-series pictures.
const char* const kColours[] = {"#1f5fa8", "#d1495b", "#2e8b57", "#e89005",
                                "#7b4fa8", "#00798c", "#8c564b", "#555555"};

const char* colourOf(size_t k) {
    return kColours[k % (sizeof kColours / sizeof kColours[0])];
}

// The colour of series k: its own, or that of its place.
const char* colourOf(const Series& s, size_t k) {
    return colourOf(s.colour >= 0 ? static_cast<size_t>(s.colour) : k);
}

// Dash patterns (SVG stroke-dasharray): solid, dashed, dotted, dash-dotted.
const char* const kDashes[] = {"", "7 4", "2 3", "9 3 2 3"};

const char* dashOf(const Series& s) {
    return kDashes[static_cast<size_t>(std::max(s.dash, 0)) % (sizeof kDashes / sizeof kDashes[0])];
}

// The data, clipped to the plot area: sticks, dots, or lines (a lone point marked).
void appendSeries(SvgText& t, const Frame& f, const Scales& sc, const std::vector<Series>& series,
                  const std::string& clipId) {
    std::string& svg = t.svg;
    const std::string clip = cleanText(clipId);
    svg += "<clipPath id=\"";
    appendXmlEscaped(svg, clip);
    svg += "\"><rect ";
    t.box(f.left, f.top, f.plotW, f.plotH);
    svg += "/></clipPath>\n";
    // The opening of a series' element: clipped to the plot area, unfilled, in its colour and
    // dash pattern.
    const auto openSeries = [&](const char* element, const Series& s, const char* colour) {
        svg += element;
        svg += " clip-path=\"url(#";
        appendXmlEscaped(svg, clip);
        svg += ")\" fill=\"none\" stroke=\"";
        svg += colour;
        if (*dashOf(s)) {
            svg += "\" stroke-dasharray=\"";
            svg += dashOf(s);
        }
    };
    for (size_t k = 0; k < series.size(); ++k) {
        const Series& s = series[k];
        if (s.x.empty()) continue;
        const char* colour = colourOf(s, k);
        if (s.points) {
            svg += "<g clip-path=\"url(#";
            appendXmlEscaped(svg, clip);
            svg += ")\" fill=\"";
            svg += colour;
            svg += "\">\n";
            for (size_t i = 0; i < s.x.size(); ++i) {
                if (!std::isfinite(s.y[i])) continue;  // a gap
                svg += "<circle r=\"2\" cx=\"";
                t.num(sc.px(f, s.x[i]));
                svg += "\" cy=\"";
                t.num(sc.py(f, sc.shown(s.y[i])));
                svg += "\"/>\n";
            }
            svg += "</g>\n";
        } else if (s.sticks) {
            openSeries("<path", s, colour);
            svg += "\" stroke-width=\"1\" d=\"";
            for (size_t i = 0; i < s.x.size(); ++i) {
                svg += 'M';
                t.num(sc.px(f, s.x[i]));
                svg += ' ';
                t.num(sc.py(f, sc.fromZero ? 0.0 : sc.yBottom));
                svg += 'V';
                t.num(sc.py(f, sc.shown(s.y[i])));
            }
            svg += "\"/>\n";
        } else {
            openSeries("<polyline", s, colour);
            svg += "\" stroke-width=\"1.2\" stroke-linejoin=\"round\" points=\"";
            for (size_t i = 0; i < s.x.size(); ++i) {
                if (i) svg += ' ';
                t.num(sc.px(f, s.x[i]));
                svg += ',';
                t.num(sc.py(f, sc.shown(s.y[i])));
            }
            svg += "\"/>\n";
            if (s.x.size() == 1) {  // one point draws no line: mark it
                svg += "<circle fill=\"";
                svg += colour;
                svg += "\" r=\"3\" cx=\"";
                t.num(sc.px(f, s.x[0]));
                svg += "\" cy=\"";
                t.num(sc.py(f, sc.shown(s.y[0])));
                svg += "\"/>\n";
            }
        }
    }
    if (!sc.any) {
        svg += "<text x=\"";
        t.num(f.left + f.plotW / 2);
        svg += "\" y=\"";
        t.num(f.top + f.plotH / 2);
        svg += "\" text-anchor=\"middle\" fill=\"#888\">no data points</text>\n";
    }
}

// Several series: a legend in the top right corner of the plot area.
void appendLegend(SvgText& t, const Frame& f, const std::vector<Series>& series) {
    if (series.size() <= 1) return;
    std::string& svg = t.svg;
    svg += "<g font-size=\"11\" text-anchor=\"end\">\n";
    for (size_t k = 0; k < series.size(); ++k) {
        const double y = f.top + 14 + 14 * static_cast<double>(k);
        // A short piece of the series' line, in its dash pattern.
        t.line(f.left + f.plotW - 26, y - 6.5, f.left + f.plotW - 8, y - 6.5);
        svg += "\" stroke-width=\"2\" stroke=\"";
        svg += colourOf(series[k], k);
        if (*dashOf(series[k])) {
            svg += "\" stroke-dasharray=\"";
            svg += dashOf(series[k]);
        }
        svg += "\"/>\n<text x=\"";
        t.num(f.left + f.plotW - 30);
        svg += "\" y=\"";
        t.num(y - 3);
        svg += "\">";
        appendXmlEscaped(svg, cleanText(series[k].label));
        svg += "</text>\n";
    }
    svg += "</g>\n";
}

}  // namespace

std::string renderSvg(const SvgOptions& o, std::vector<Series> series, const std::string& run,
                      const std::string& rest, const Axes& axes) {
    Frame f(o.width, o.height);
    dropUnplaceable(series);
    const Scales scales = computeScales(series, axes, f);
    for (Series& s : series) decimate(s, scales.x0, scales.x1, static_cast<int>(f.plotW));
    SvgText t;
    appendHead(t, o, f, run, rest);
    appendGrid(t, f, scales);
    appendAxisLabels(t, f, axes, scales.exponent);
    appendSeries(t, f, scales, series, o.clipId);
    appendLegend(t, f, series);
    t.svg += "<rect ";
    t.box(f.left, f.top, f.plotW, f.plotH);
    t.svg += " fill=\"none\" stroke=\"black\"/>\n</svg>\n";
    return std::move(t.svg);
}

}  // namespace plraw_tool

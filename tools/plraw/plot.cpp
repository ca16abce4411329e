// plraw plot: a chromatogram or a spectrum as a self-contained SVG picture, with axes, ticks,
// units and a title naming the run and the function. Chromatograms and continuum spectra are
// lines, centroid spectra and channel data (SIR, MRM) are sticks. Data with more points than the
// picture has pixel columns keep each column's lowest and highest value, which preserves every
// peak's height.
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

// What the axes show: a diode array records absorbance against wavelength where the others
// record ion counts against m/z.
struct Axes {
    std::string x = "time (min)";
    std::string y = "intensity";
    std::string yUnit = "counts";
};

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

// `run` and `rest` make the title: the run's name, then function and what is shown.
std::string renderSvg(const PlotOptions& o, Series s, const std::string& run,
                      const std::string& rest, const Axes& axes) {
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
    } else if (s.sticks) {
        // Sticks at the ends of the range would fall on the frame.
        const double pad = (x1 - x0) * 0.03;
        x0 -= pad;
        x1 += pad;
    }
    if (yMax <= 0) yMax = 1;
    // Large intensities print as multiples of a power of ten named in the axis label.
    const int exponent = yMax >= 1e4 ? static_cast<int>(std::floor(std::log10(yMax))) : 0;
    const double yScale = std::pow(10.0, exponent);
    // About one tick per 40 px of height, and as many along x as their labels leave room for.
    const Ticks yTicks =
        niceTicks(0, yMax * 1.05 / yScale, std::clamp(static_cast<int>(plotH / 40), 2, 5));
    const double yTop =
        std::max(yMax * 1.05 / yScale, yTicks.first + (yTicks.count - 1) * yTicks.step) * yScale;
    Ticks xTicks;
    for (int target = std::max(3, static_cast<int>(plotW / 110)); target >= 1; --target) {
        xTicks = niceTicks(x0, x1, target);
        size_t widest = 0;
        for (int i = 0; i < xTicks.count; ++i)
            widest =
                std::max(widest, fixed(xTicks.first + i * xTicks.step, xTicks.decimals).size());
        if (xTicks.count * (widest * 7.0 + 12) <= plotW) break;
    }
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
    double titleSize = 15;
    const std::string title = fitTitle(cleanText(run), cleanText(rest), titleSize, width - 16);
    svg += "<text x=\"";
    num(width / 2);
    svg += "\" y=\"26\" text-anchor=\"middle\" font-size=\"";
    num(titleSize);
    svg += "\" font-weight=\"bold\">";
    appendXmlEscaped(svg, title);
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
    appendXmlEscaped(svg, axes.x);
    svg += "</text>\n<text transform=\"translate(20 ";
    num(top + plotH / 2);
    // The vertical label fits the plot's height ("× 10^n" counts about four characters).
    const std::string yLabel = axes.y + " (" + axes.yUnit;
    const size_t yChars = characterStarts(yLabel).size() + 1 + (exponent != 0 ? 6 : 0);
    svg += ") rotate(-90)\" text-anchor=\"middle\" font-size=\"";
    num(fittingSize(yChars, 12, 8, 0.55, plotH));
    svg += "\">";
    appendXmlEscaped(svg, yLabel);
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
            if (s.x.size() == 1) {  // one point draws no line: mark it
                svg += "<circle fill=\"#1f5fa8\" r=\"3\" cx=\"";
                num(px(s.x[0]));
                svg += "\" cy=\"";
                num(py(std::isfinite(s.y[0]) ? std::max(0.0f, s.y[0]) : 0.0f));
                svg += "\"/>\n";
            }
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
    const int scanCount = info.GetScansInFunction(f);  // refuses a function number out of range
    std::string type;
    try {
        type = info.GetFunctionTypeString(f);
    } catch (const pr::PellarinRawException&) {
    }
    const bool absorption = functionKind(type).absorption;
    Axes axes;
    if (absorption) {
        axes.y = "absorbance";
        axes.yUnit = "AU";
    }
    std::string title = ": function " + formatInt(o.function);
    if (!type.empty()) title += " (" + type + ")";
    const std::string window = formatDouble(o.mass) + " \xC2\xB1 " + formatDouble(o.tolerance / 2);
    switch (o.kind) {
        case PlotKind::Tic:
            title += absorption ? ", total absorbance" : ", TIC";
            break;
        case PlotKind::Bpi:
            title += ", BPI";
            break;
        case PlotKind::Mass:
            title += absorption ? ", " + window + " nm" : ", m/z " + window;
            break;
        case PlotKind::Spectrum:
            title += ", scan " + formatInt(o.scan);
            axes.x = absorption ? "wavelength (nm)" : "m/z";
            break;
    }

    Series s;
    if (o.kind == PlotKind::Spectrum) {
        pr::PellarinRawScanReader scans(reader);
        scans.readSpectrum(f, o.scan - 1, s.x, s.y);
        bool continuum = false;
        try {
            continuum = info.GetIsContinuumFunction(f);
        } catch (const pr::PellarinRawException&) {
        }
        // Channel data (SIR, MRM) are separate masses, whatever the continuum flag says; they
        // come sorted by mass, and scanning data ascend by construction.
        const int dataType = info.GetDataType(f);
        s.sticks = !continuum || dataType == 2 || dataType == 11;
    } else if (scanCount > 0) {  // a function without scans has empty chromatograms
        pr::PellarinRawChromatogramReader chromatograms(reader);
        if (o.kind == PlotKind::Tic)
            chromatograms.ReadTICChromatogram(f, s.x, s.y);
        else if (o.kind == PlotKind::Bpi)
            chromatograms.ReadBPIChromatogram(f, s.x, s.y);
        else
            chromatograms.ReadMassChromatogram(f, static_cast<float>(o.mass), s.x, s.y,
                                               static_cast<float>(o.tolerance), false);
    }
    const std::string svg = renderSvg(o, std::move(s), runName(o.directory), title, axes);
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

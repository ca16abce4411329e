// plraw report: one self-contained HTML page for one or several runs. It holds the runs'
// metadata and function tables, and plots of each function (TIC, BPI, the spectrum at the TIC
// apex, MRM transitions, the statistics that vary) and of the stored traces. The plots are drawn
// in the browser by uPlot, embedded in the page, with zoom and hover values; without uPlot the
// page carries the static SVG pictures of `plraw plot` and says so at the top. Nothing is loaded
// from anywhere when the page opens (its content security policy forbids it).
//
// The page is written through OUT.part like every output of the tool (target.h).
//
// Series longer than a few thousand points are reduced to the lowest and highest value of each
// of kColumns columns before they are written, so that a page of a long run stays small and
// every peak keeps its height.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
#include <optional>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "assets/report_css.h"
#include "assets/report_js.h"
#include "cli.h"
#include "commands.h"
#include "common/chartlibrary.h"
#include "convert/system.h"
#include "convert/progress.h"
#include "convert/run.h"
#include "svgplot.h"
#include "convert/target.h"
#include "convert/text.h"

#ifndef PLRAW_VERSION
// Used when the build passes no version. The macro is joined to the neighbouring string literals
// in PageWriter::page(), so it must stay a literal.
#define PLRAW_VERSION "0.0.0"
#endif
#ifndef PLRAW_UPLOT_DIR
#define PLRAW_UPLOT_DIR ""
#endif

namespace fs = std::filesystem;

namespace plraw_tool {

namespace {

// Pixel columns of the reduction: a little more than a wide screen's plot, two points each.
constexpr int kColumns = 2000;

// Plots of one run on the page, in page order; the rest are left out and counted. A run's own
// functions, statistics and traces come far below it, and the page stays one a browser opens.
constexpr size_t kMaxPlotsPerRun = 500;
// Traces without points named on the page; the others are counted.
constexpr size_t kEmptyTracesNamed = 20;
// A page of a run of more functions than this starts with a table of contents.
constexpr size_t kContentsFunctions = 5;

// The order matters twice: PlotKey compares kind after group, so this is the order of the plots
// within a function, and the values index kKindNames, so both lists must change together.
enum Kind { kTic, kBpi, kSpectrum, kMrm, kStatistic, kTrace };
const char* const kKindNames[] = {"tic", "bpi", "spectrum", "mrm", "statistic", "trace"};
// Far above the function numbers that fill the same field, so the stored traces sort behind the
// plots of the functions.
constexpr int kTraceGroup = 1 << 30;

// Where a plot sits on the page; the runs of one page are matched on it.
struct PlotKey {
    int group = 0;  // function number (from 1), or kTraceGroup
    int kind = 0;
    int item = 0;  // statistic index, trace number; 0 otherwise
    // Gives the page order, in readRun's sort and in the map of PageWriter::plots(). For function
    // 2 the TIC (2, 0, 0) comes before statistic 7 (2, 4, 7), and both come before the TIC of
    // function 3 (3, 0, 0).
    bool operator<(const PlotKey& o) const {
        return std::tie(group, kind, item) < std::tie(o.group, o.kind, o.item);
    }
};

// One plot of one run, as RunReader fills it. PageWriter later puts those with equal keys from
// different runs into one row or one overlay, which is why the run's own part of the title is kept
// apart in detail.
struct RunPlot {
    PlotKey key;
    std::string heading;  // of the page section: "Function 1: MS, ES+"
    std::string subject;  // "function 1 (MS)", "trace 1"
    std::string what;     // "TIC", "Set Mass"
    std::string detail;   // this run's own part: "scan 101 at 1.05 min"; often empty
    Axes axes;
    std::vector<Series> series;
    size_t points = 0;  // the longest series before reduction
};

struct RunReport {
    std::string directory, name;
    std::vector<std::pair<std::string, std::string>> metadata;
    std::vector<FunctionSummary> functions;
    std::vector<RunPlot> plots;
    size_t plotsLeftOut = 0;               // past kMaxPlotsPerRun
    std::vector<std::string> emptyTraces;  // "trace 3 (NAME)": listed, nothing to plot
    std::vector<std::string> problems;     // parts the library refused
    long long scans = 0;
    float ticMax = 0;
};

// Points in x order with the lengths of both arrays made equal, reduced per column. A point
// without a finite place along x (an index time or a mass of inf or nan) cannot be drawn and is
// left out; a value that is not finite stays, as a gap.
Series makeSeries(std::vector<float> x, std::vector<float> y, bool sticks, std::string label,
                  size_t& points) {
    // The arrays are compacted in place. n never runs ahead of i, so a write cannot hit an element
    // still to be read: x {1, inf, 3} with y {5, 6, 7} becomes {1, 3} and {5, 7}.
    size_t n = 0;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (!std::isfinite(x[i])) continue;
        x[n] = x[i];
        y[n] = y[i];
        ++n;
    }
    // Cuts off the stale tail left by the compaction and whatever the longer array had beyond the
    // shorter one.
    x.resize(n);
    y.resize(n);
    Series s;
    s.sticks = sticks;
    s.label = std::move(label);
    // Sorting indices instead of x keeps every y with its x: x {3, 1, 2} gives the order {1, 2,
    // 0}. Points with equal x keep their stored order. The non-finite x must be gone by now, since
    // a nan would break the ordering that both the check and the sort rely on.
    if (!std::is_sorted(x.begin(), x.end())) {
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return x[a] < x[b]; });
        for (const size_t i : order) {
            s.x.push_back(x[i]);
            s.y.push_back(y[i]);
        }
    } else {
        s.x = std::move(x);
        s.y = std::move(y);
    }
    // The count before reduction. Callers pass the same variable for each series of a plot, so it
    // ends up as the longest of them.
    points = std::max(points, n);
    // The range of the reduction is the series' own first and last x, which is why it follows the
    // sort; front() and back() are undefined on an empty vector.
    if (n > 0) decimate(s, s.x.front(), s.x.back(), kColumns);
    return s;
}

// FunctionSummary counts functions from 0, the page from 1. The text also opens the problem
// messages of RunReader::function.
std::string functionSubject(const FunctionSummary& s) {
    std::string subject = "function " + formatInt(s.function + 1);
    if (s.typeName) subject += " (" + cleanText(*s.typeName) + ")";
    return subject;
}

// The first known part follows a colon and the second a comma: type and ion mode give "Function 1:
// MS, ES+", an ion mode alone "Function 1: ES+", and neither just "Function 1". PageWriter starts
// a new section when this text changes.
std::string functionHeading(const FunctionSummary& s) {
    std::string heading = "Function " + formatInt(s.function + 1);
    if (s.typeName) heading += ": " + cleanText(*s.typeName);
    if (s.ionModeName) heading += (s.typeName ? ", " : ": ") + cleanText(*s.ionModeName);
    return heading;
}

class RunReader {
  public:
    RunReader(RunReport& report, pr::PellarinRawReader& reader)
        : m_report(report),
          m_chromatograms(reader),
          m_scans(reader),
          m_stats(reader),
          m_traces(reader) {}

    // Each part the library refuses is noted and left out; the others are still drawn.
    template <typename Read>
    void attempt(const std::string& what, Read&& read) {
        // Only the library's own exception is absorbed; another standard exception goes up to
        // runReport and ends the command. The callbacks push a plot only once it is finished, so a
        // refusal leaves no half-built plot behind.
        try {
            read();
        } catch (const pr::PellarinRawException& e) {
            m_report.problems.push_back(what + ": " + e.what());
        }
    }

    void function(const FunctionSummary& s) {
        if (s.scans.value_or(0) <= 0) return;  // nothing to plot; the table says 0 scans
        const FunctionKind& kind = functionKind(s.typeName.value_or(""));
        const int f = s.function;
        const std::string subject = functionSubject(s);
        RunPlot base;
        base.heading = functionHeading(s);
        base.subject = subject;
        base.key.group = f + 1;
        if (kind.absorption) {
            base.axes.y = "absorbance";
            base.axes.yUnit = "AU";
        }

        std::vector<float> times, tic;
        attempt(subject + ", TIC", [&] {
            m_chromatograms.ReadTICChromatogram(f, times, tic);
            RunPlot p = base;
            p.key.kind = kTic;
            p.what = kind.absorption ? "total absorbance" : "TIC";
            p.series.push_back(makeSeries(times, tic, false, p.what, p.points));
            m_report.plots.push_back(std::move(p));
        });
        attempt(subject + ", BPI", [&] {
            std::vector<float> t, bpi;
            m_chromatograms.ReadBPIChromatogram(f, t, bpi);
            RunPlot p = base;
            p.key.kind = kBpi;
            p.what = "BPI";
            p.series.push_back(makeSeries(std::move(t), std::move(bpi), false, "BPI", p.points));
            m_report.plots.push_back(std::move(p));
        });

        // The scan of the highest TIC (the first of equals), among the scans that have a time.
        size_t apex = tic.size();
        for (size_t i = 0; i < tic.size() && i < times.size(); ++i)
            if (std::isfinite(tic[i]) && std::isfinite(times[i]) &&
                (apex == tic.size() || tic[i] > tic[apex]))
                apex = i;
        // The statistics whose value changes over the function's scans, against scan time; the
        // set masses (the precursors of MS/MS scans) are kept for the spectrum's title.
        std::vector<double> setMasses;
        std::vector<RunPlot> statistics;
        if (!times.empty()) {
            attempt(subject + ", statistics", [&] {
                std::vector<pr::ExtendedStatsType> types;
                m_stats.getExtendedStatsTypes(f, types);
                for (const auto& type : types) {
                    // An identifier the statistics table does not know has no name and no slot.
                    if (type.index <= 0 || type.name.empty() || type.type == pr::StatsString)
                        continue;
                    std::vector<double> values;
                    m_stats.getExtendedStatsField(f, type, values);
                    const bool setMass = type.name == "Set Mass";
                    if (setMass) setMasses = values;
                    double low = INFINITY, high = -INFINITY;
                    for (const double v : values)
                        if (std::isfinite(v)) {
                            low = std::min(low, v);
                            high = std::max(high, v);
                        }
                    if (!(low < high)) continue;
                    RunPlot p = base;
                    p.key.kind = kStatistic;
                    p.key.item = type.index;
                    p.what = cleanText(type.name);
                    p.axes.y = p.what;
                    p.axes.yUnit.clear();
                    p.axes.fromZero = false;
                    std::vector<float> y(values.begin(), values.end());
                    p.series.push_back(makeSeries(times, std::move(y), false, p.what, p.points));
                    // Set masses step between the precursors of a cycle: a line between them
                    // would mean nothing.
                    p.series.back().points = setMass;
                    statistics.push_back(std::move(p));
                }
            });
        }

        if (apex < tic.size()) {
            m_report.ticMax = std::max(m_report.ticMax, tic[apex]);
            attempt(subject + ", spectrum", [&] {
                std::vector<float> masses, intensities;
                m_scans.readSpectrum(f, static_cast<int>(apex), masses, intensities);
                // Channel data (SIR, MRM) are separate masses, whatever the continuum flag says.
                const int dataType = s.dataType.value_or(0);
                const bool sticks = !s.continuum.value_or(false) || dataType == 2 || dataType == 11;
                RunPlot p = base;
                p.key.kind = kSpectrum;
                p.what = "spectrum at the TIC apex";
                p.detail = "scan " + formatInt(static_cast<long long>(apex) + 1) + " at " +
                           formatFloat(times[apex]) + " min";
                // A scan without a recorded precursor holds 0.
                if (kind.precursor && apex < setMasses.size() &&
                    std::isfinite(static_cast<float>(setMasses[apex])) && setMasses[apex] > 0)
                    p.detail +=
                        ", precursor m/z " + formatFloat(static_cast<float>(setMasses[apex]));
                p.axes.x = kind.absorption ? "wavelength (nm)" : "m/z";
                p.series.push_back(makeSeries(std::move(masses), std::move(intensities), sticks,
                                              "intensity", p.points));
                m_report.plots.push_back(std::move(p));
            });
        }

        if (kind.selectedReactions) {
            attempt(subject + ", MRM transitions", [&] {
                // Each transition is named by its set and daughter mass, as in the first scan.
                std::vector<float> setMasses, intensities, daughters;
                m_scans.readSpectrum(f, 0, setMasses, intensities, daughters);
                std::vector<float> t;
                std::vector<std::vector<float>> traces;
                m_chromatograms.ReadMRMChromatograms(f, t, traces);
                RunPlot p = base;
                p.key.kind = kMrm;
                p.what = "MRM transitions (set > daughter m/z)";
                for (size_t k = 0; k < traces.size(); ++k) {
                    std::string label = "transition " + formatInt(static_cast<long long>(k) + 1);
                    if (k < setMasses.size()) {
                        label = formatFloat(setMasses[k]);
                        if (k < daughters.size()) label += " > " + formatFloat(daughters[k]);
                    }
                    p.series.push_back(
                        makeSeries(t, std::move(traces[k]), false, std::move(label), p.points));
                }
                m_report.plots.push_back(std::move(p));
            });
        }

        for (RunPlot& p : statistics) m_report.plots.push_back(std::move(p));
    }

    void traces() {
        attempt("traces", [&] {
            const int count = m_traces.GetTraceCount();
            for (int t = 0; t < count; ++t) {
                RunPlot p;
                p.key = {kTraceGroup, kTrace, t + 1};
                p.heading = "Stored traces and analog channels";
                p.subject = "trace " + formatInt(t + 1);
                const std::string name = cleanText(m_traces.GetTraceName(t));
                p.what = name + (m_traces.GetTraceKind(t) == pr::StoredChromatogram
                                     ? " (stored chromatogram)"
                                     : " (analog channel)");
                p.axes.y = "value";
                p.axes.yUnit = cleanText(m_traces.GetTraceLabel(t));
                p.axes.fromZero = false;
                std::vector<float> times, values;
                if (m_traces.ReadTrace(t, times, values) == 0) {
                    m_report.emptyTraces.push_back(p.subject + " (" + name + ")");
                    continue;
                }
                p.series.push_back(
                    makeSeries(std::move(times), std::move(values), false, name, p.points));
                m_report.plots.push_back(std::move(p));
            }
        });
    }

  private:
    RunReport& m_report;
    pr::PellarinRawChromatogramReader m_chromatograms;
    pr::PellarinRawScanReader m_scans;
    pr::PellarinRawScanStatsReader m_stats;
    pr::PellarinRawTraceReader m_traces;
};

// Reads everything the page shows of one run. Throws when the directory cannot be opened.
RunReport readRun(const std::string& directory, Progress& progress) {
    RunReport r;
    r.directory = directory;
    r.name = runName(directory);
    pr::PellarinRawReader reader(directory);
    pr::PellarinRawInfo info(reader);
    const int count = info.GetFunctionCount();
    for (int f = 0; f < count; ++f) {
        r.functions.push_back(summarizeFunction(info, f));
        r.scans += r.functions.back().scans.value_or(0);
    }
    progress.addTotal(static_cast<uint64_t>(r.scans));
    RunReader read(r, reader);
    read.attempt("metadata", [&] { r.metadata = readHeaderValues(reader); });
    for (const FunctionSummary& s : r.functions) {
        if (stopRequested()) throw Stopped{};
        read.function(s);
        progress.addDone(static_cast<uint64_t>(s.scans.value_or(0)));
    }
    read.traces();
    std::stable_sort(r.plots.begin(), r.plots.end(),
                     [](const RunPlot& a, const RunPlot& b) { return a.key < b.key; });
    if (r.plots.size() > kMaxPlotsPerRun) {
        r.plotsLeftOut = r.plots.size() - kMaxPlotsPerRun;
        r.plots.resize(kMaxPlotsPerRun);
    }
    return r;
}

// ---- the page -------------------------------------------------------------------------------

// One plot of the page: several runs overlaid, or one run.
struct PagePlot {
    std::string kind, title;
    Axes axes;
    std::vector<Series> series;
    size_t points = 0;
    int row = -1;  // side by side: the row of plots it may share a y scale with
};

// For text that comes from a run or a path. Markup of the page itself is added to the string
// directly, since this would escape it.
void appendEscaped(std::string& out, const std::string& text) {
    appendXmlEscaped(out, cleanText(text));
}

// An absorption function gives "absorbance (AU)"; an empty unit leaves the name without brackets.
std::string yLabel(const Axes& axes) {
    return axes.yUnit.empty() ? axes.y : axes.y + " (" + axes.yUnit + ")";
}

void appendNumbers(std::string& out, const std::vector<float>& values) {
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        // JSON has no nan or infinity, and one of them would make the whole data block unparsable:
        // {1, nan, 2} is written as [1,null,2]. The script skips null when it draws sticks.
        if (std::isfinite(values[i]))
            appendFloat(out, values[i]);
        else
            out += "null";  // a gap
    }
    out += ']';
}

// A JSON string that may stand inside a <script> element.
void appendJsonString(std::string& out, const std::string& text) {
    // dump() adds the quotes and escapes quotes, backslashes and control characters. In its result
    // a "<" can only stand inside the string, so the escape is valid JSON and JSON.parse turns it
    // back, while a "</script>" in a run's text cannot end the element.
    const std::string json = nlohmann::json(cleanText(text)).dump();
    for (const char c : json) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
}

void appendPlotData(std::string& out, const std::vector<PagePlot>& plots) {
    out += "{\"plots\":[";
    for (size_t i = 0; i < plots.size(); ++i) {
        const PagePlot& p = plots[i];
        if (i) out += ",\n";
        out += "{\"title\":";
        appendJsonString(out, p.title);
        out += ",\"x\":";
        appendJsonString(out, p.axes.x);
        out += ",\"y\":";
        appendJsonString(out, yLabel(p.axes));
        // The label's parts, for the script to name a power of ten in.
        out += ",\"yName\":";
        appendJsonString(out, p.axes.y);
        out += ",\"yUnit\":";
        appendJsonString(out, p.axes.yUnit);
        out += p.axes.fromZero ? ",\"fromZero\":true" : ",\"fromZero\":false";
        if (p.row >= 0) {
            out += ",\"row\":";
            appendInt(out, p.row);
        }
        out += ",\"series\":[";
        for (size_t k = 0; k < p.series.size(); ++k) {
            const Series& s = p.series[k];
            if (k) out += ',';
            out += "{\"label\":";
            appendJsonString(out, s.label);
            if (s.colour >= 0) {
                out += ",\"colour\":";
                appendInt(out, s.colour);
            }
            if (s.dash > 0) {
                out += ",\"dash\":";
                appendInt(out, s.dash);
            }
            if (s.points) out += ",\"points\":true";
            out += s.sticks ? ",\"sticks\":true,\"x\":" : ",\"sticks\":false,\"x\":";
            appendNumbers(out, p.series[k].x);
            out += ",\"y\":";
            appendNumbers(out, p.series[k].y);
            out += '}';
        }
        out += "]}";
    }
    out += "]}";
}

class PageWriter {
  public:
    PageWriter(const std::vector<RunReport>& runs, bool sideBySide, const ChartLibrary& library)
        : m_runs(runs), m_side(sideBySide && runs.size() > 1), m_library(library) {}

    std::string page() {
        std::string title = m_runs.size() == 1
                                ? m_runs[0].name
                                : formatInt(static_cast<long long>(m_runs.size())) + " runs";
        m_html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
        m_html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
        // Nothing outside the page may be fetched: no script, style, picture or connection.
        m_html +=
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n";
        m_html += "<title>plraw report: ";
        appendEscaped(m_html, title);
        m_html += "</title>\n<style>\n";
        m_html += plraw_assets::kReportCss;
        m_html += "</style>\n";
        if (m_library.found()) {
            m_html += "<style>\n";
            m_html += forElement(m_library.style, "style");
            m_html += "\n</style>\n";
        }
        m_html += "</head>\n<body>\n<h1>plraw report: ";
        appendEscaped(m_html, title);
        m_html += "</h1>\n<p class=\"made\">Made by plraw " PLRAW_VERSION " from ";
        for (size_t r = 0; r < m_runs.size(); ++r) {
            if (r) m_html += ", ";
            m_html += "<code>";
            appendEscaped(m_html, m_runs[r].directory);
            m_html += "</code>";
        }
        m_html += ".</p>\n";
        if (m_library.found()) {
            m_html +=
                "<p class=\"hint\">Drag across a plot to zoom in, double-click it to zoom out; "
                "the values under the cursor show below the plot.</p>\n";
        } else {
            m_html +=
                "<p class=\"notice\" id=\"static-notice\">The charting library (uPlot) is not "
                "installed, so the plots are static pictures, without zoom or hover values. "
                "<code>bash scripts/deps.sh</code> fetches it (with npm); then make the report "
                "again.</p>\n";
        }
        if (m_side) {
            m_html += m_library.found()
                          ? "<p class=\"hint\"><label><input type=\"checkbox\" id=\"same-y\" "
                            "checked> one y scale for the plots of each row</label></p>\n"
                          : "<p class=\"hint\">The plots of each row share one y scale.</p>\n";
        }
        contents();
        problems();
        if (m_runs.size() > 1) summary();
        for (size_t r = 0; r < m_runs.size(); ++r) runTables(r);
        plots();
        if (m_library.found()) {
            m_html += "<script type=\"application/json\" id=\"plraw-data\">";
            appendPlotData(m_html, m_plots);
            m_html += "</script>\n<script>\n/*! uPlot, embedded under its licence:\n";
            std::string licence = m_library.licence;
            for (size_t at = 0; (at = licence.find("*/", at)) != std::string::npos;)
                licence.replace(at, 2, "* /");
            m_html += forElement(licence, "script");
            m_html += "\n*/\n";
            m_html += forElement(m_library.script, "script");
            // Draws every .plot element from the page's data with uPlot: zoom by dragging
            // (double-click zooms out), values under the cursor in the legend.
            m_html += "\n</script>\n<script>\n";
            m_html += plraw_assets::kReportJs;
            m_html += "</script>\n";
        }
        m_html += "</body>\n</html>\n";
        return std::move(m_html);
    }

  private:
    void problems() {
        bool any = false;
        // Looked through first so that the heading and the list appear only when there is an entry
        // for them.
        for (const RunReport& run : m_runs) any = any || !run.problems.empty();
        if (!any) return;
        m_html += "<h2>Not shown</h2>\n<ul class=\"problems\">\n";
        for (const RunReport& run : m_runs)
            for (const std::string& p : run.problems) {
                m_html += "<li>";
                appendEscaped(m_html, run.name + ": " + p);
                m_html += "</li>\n";
            }
        m_html += "</ul>\n";
    }

    // Escapes its text, so callers pass plain values. number only selects the right-aligned style
    // and does no conversion.
    void cell(const std::string& text, bool number = false) {
        m_html += number ? "<td class=\"num\">" : "<td>";
        appendEscaped(m_html, text);
        m_html += "</td>";
    }

    // Gives the first entry with exactly this name, or an empty string, which leaves the table
    // cell blank.
    std::string metadataValue(const RunReport& run, const char* key) {
        for (const auto& [k, v] : run.metadata)
            if (k == key) return v;
        return "";
    }

    static std::string range(const std::optional<float>& low, const std::optional<float>& high) {
        // A range with only one known end is left blank instead of being shown half.
        if (!low || !high) return "";
        return formatFloat(*low) + " \xE2\x80\x93 " + formatFloat(*high);
    }

    void summary() {
        m_html +=
            "<h2>Runs</h2>\n<table class=\"summary\">\n<tr><th>run</th><th>acquired</th>"
            "<th>sample</th><th>functions</th><th>scans</th><th>time (min)</th>"
            "<th>highest TIC</th></tr>\n";
        for (const RunReport& run : m_runs) {
            // The time span of the run: the earliest start and the latest end over its functions,
            // passing over those without a time. Functions of 0.1 to 5 and 0.2 to 9 minutes give
            // 0.1 to 9.
            std::optional<float> start, end;
            for (const FunctionSummary& f : run.functions) {
                if (f.startTime) start = start ? std::min(*start, *f.startTime) : *f.startTime;
                if (f.endTime) end = end ? std::max(*end, *f.endTime) : *f.endTime;
            }
            m_html += "<tr>";
            cell(run.name);
            std::string acquired = metadataValue(run, "Acquired Date");
            const std::string time = metadataValue(run, "Acquired Time");
            // The space is added only between two known parts, so a time without a date does not
            // begin with a blank.
            if (!time.empty()) acquired += (acquired.empty() ? "" : " ") + time;
            cell(acquired);
            cell(metadataValue(run, "Sample Description"));
            cell(formatInt(static_cast<long long>(run.functions.size())), true);
            cell(formatInt(run.scans), true);
            cell(range(start, end), true);
            cell(run.ticMax > 0 ? formatFloat(run.ticMax) : "", true);
            m_html += "</tr>\n";
        }
        m_html += "</table>\n";
    }

    void runTables(size_t r) {
        const RunReport& run = m_runs[r];
        m_html += m_runs.size() > 1 ? "<details>\n<summary><h2 style=\"display:inline\" id=\""
                                    : "<h2 id=\"";
        m_html += runId(r) + "\">";
        appendEscaped(m_html, run.name);
        m_html += m_runs.size() > 1 ? "</h2></summary>\n" : "</h2>\n";
        if (!run.metadata.empty()) {
            m_html += "<table class=\"metadata\">\n";
            for (const auto& [key, value] : run.metadata) {
                m_html += "<tr><th>";
                appendEscaped(m_html, key);
                m_html += "</th>";
                cell(value);
                m_html += "</tr>\n";
            }
            m_html += "</table>\n";
        }
        m_html +=
            "<table class=\"functions\">\n<tr><th>function</th><th>type</th><th>ion mode</th>"
            "<th>data type</th><th>scans</th><th>time (min)</th><th>mass range</th>"
            "<th>calibration</th></tr>\n";
        for (const FunctionSummary& f : run.functions) {
            m_html += "<tr>";
            cell(formatInt(f.function + 1), true);
            cell(f.typeName.value_or(""));
            cell(f.ionModeName.value_or(""));
            cell(f.dataType ? formatInt(*f.dataType) : "", true);
            cell(f.scans ? formatInt(*f.scans) : "", true);
            cell(range(f.startTime, f.endTime), true);
            cell(range(f.lowMass, f.highMass), true);
            m_html += "<td class=\"cal\">";
            appendEscaped(m_html, f.calibration);
            m_html += "</td></tr>\n";
        }
        m_html += "</table>\n";
        if (!run.emptyTraces.empty()) {
            m_html += "<p class=\"hint\">Traces without points, not plotted: ";
            const size_t named = std::min(run.emptyTraces.size(), kEmptyTracesNamed);
            for (size_t t = 0; t < named; ++t) {
                if (t) m_html += ", ";
                appendEscaped(m_html, run.emptyTraces[t]);
            }
            if (named < run.emptyTraces.size())
                m_html += " and " +
                          formatInt(static_cast<long long>(run.emptyTraces.size() - named)) +
                          " more (<code>plraw traces</code> lists them all)";
            m_html += ".</p>\n";
        }
        if (run.plotsLeftOut > 0) {
            m_html += "<p class=\"notice\">The first " +
                      formatInt(static_cast<long long>(kMaxPlotsPerRun)) + " plots of ";
            appendEscaped(m_html, run.name);
            m_html += " are drawn; " + formatInt(static_cast<long long>(run.plotsLeftOut)) +
                      " more are left out (<code>plraw chrom</code>, <code>plraw stats</code> "
                      "and <code>plraw traces</code> print them).</p>\n";
        }
        if (m_runs.size() > 1) m_html += "</details>\n";
    }

    // One plot element: the static picture, or an empty element that the script fills.
    void plotElement(PagePlot plot) {
        const size_t index = m_plots.size();
        m_html += "<div class=\"plot\" data-kind=\"";
        m_html += plot.kind;
        m_html += "\" data-plot=\"";
        appendInt(m_html, static_cast<long long>(index));
        m_html += "\">";
        if (!m_library.found()) {
            SvgOptions o;
            // About the width the page gives it, so that its text keeps its size.
            o.width = 640;
            o.height = 330;
            o.standalone = false;
            o.clipId = "clip" + formatInt(static_cast<long long>(index));
            m_html += renderSvg(o, plot.series, plot.title, "", plot.axes);
        }
        m_html += "</div>\n";
        if (plot.points > static_cast<size_t>(kColumns) * 4) {
            m_html += "<p class=\"reduced\">";
            appendInt(m_html, static_cast<long long>(plot.points));
            m_html += " points, reduced to the lowest and highest of each of " +
                      formatInt(kColumns) +
                      " columns (<code>plraw chrom</code> lists them all).</p>\n";
        }
        m_plots.push_back(std::move(plot));
    }

    // Leaves out an empty detail together with its comma. A spectrum of run A reads "A, function 1
    // (MS), spectrum at the TIC apex, scan 101 at 1.05 min".
    std::string runTitle(const RunPlot& p, bool withRun, const std::string& run) {
        std::string title = withRun ? run + ", " : "";
        title += p.subject + ", " + p.what;
        if (!p.detail.empty()) title += ", " + p.detail;
        return title;
    }

    // The plots of every run by place: one row per place, one column per run.
    using Places = std::map<PlotKey, std::vector<const RunPlot*>>;
    Places places() const {
        Places places;
        for (size_t r = 0; r < m_runs.size(); ++r)
            for (const RunPlot& p : m_runs[r].plots) {
                auto& row = places[p.key];
                row.resize(m_runs.size(), nullptr);
                row[r] = &p;
            }
        return places;
    }

    static const RunPlot* firstOf(const std::vector<const RunPlot*>& row) {
        for (const RunPlot* p : row)
            if (p) return p;
        return nullptr;
    }

    // The id of each section of plots, in page order: "function-N" or "traces", then "-2",
    // "-3"... for a function whose type differs between the runs (a section per heading).
    std::vector<std::string> sectionIds() const {
        std::vector<std::string> ids;
        std::map<std::string, int> used;
        std::string heading;
        for (const auto& [key, row] : places()) {
            const RunPlot* first = firstOf(row);
            if (first->heading == heading) continue;
            heading = first->heading;
            std::string id =
                key.group == kTraceGroup ? "traces" : "function-" + formatInt(key.group);
            const int n = ++used[id];
            if (n > 1) id += "-" + formatInt(n);
            ids.push_back(std::move(id));
        }
        return ids;
    }

    static std::string runId(size_t r) { return "run-" + formatInt(static_cast<long long>(r) + 1); }

    // A page of a run with many functions starts with links to its parts.
    void contents() {
        size_t most = 0;
        for (const RunReport& run : m_runs) most = std::max(most, run.functions.size());
        if (most <= kContentsFunctions) return;
        m_html += "<nav class=\"contents\">\n<h2>Contents</h2>\n<ul>\n";
        for (size_t r = 0; r < m_runs.size(); ++r) {
            m_html += "<li><a href=\"#" + runId(r) + "\">";
            appendEscaped(m_html, m_runs[r].name);
            m_html += "</a> (header values and functions)</li>\n";
        }
        const std::vector<std::string> ids = sectionIds();
        size_t section = 0;
        std::string heading;
        for (const auto& [key, row] : places()) {
            const RunPlot* first = firstOf(row);
            if (first->heading == heading) continue;
            heading = first->heading;
            m_html += "<li><a href=\"#" + ids[section++] + "\">";
            appendEscaped(m_html, heading);
            m_html += "</a></li>\n";
        }
        m_html += "</ul>\n</nav>\n";
    }

    // The lowest and highest finite value of the plots of a row, or nothing.
    static std::optional<std::pair<double, double>> rowExtent(
        const std::vector<const RunPlot*>& row) {
        double low = INFINITY, high = -INFINITY;
        for (const RunPlot* p : row) {
            if (!p) continue;
            for (const Series& s : p->series)
                for (const float v : s.y)
                    if (std::isfinite(v)) {
                        low = std::min(low, double(v));
                        high = std::max(high, double(v));
                    }
        }
        if (!(low <= high)) return std::nullopt;
        return std::make_pair(low, high);
    }

    void plots() {
        const std::vector<std::string> ids = sectionIds();
        size_t section = 0;
        std::string heading;
        bool open = false;
        int rowNumber = 0;
        for (const auto& [key, row] : places()) {
            const RunPlot* first = firstOf(row);
            if (first->heading != heading) {
                if (open) m_html += "</div>\n";
                heading = first->heading;
                m_html += "<h3 id=\"" + ids[section++] + "\">";
                appendEscaped(m_html, heading);
                m_html += "</h3>\n<div class=\"plots";
                if (m_side) {
                    m_html += " side\" style=\"--runs: ";
                    appendInt(m_html, static_cast<long long>(m_runs.size()));
                }
                m_html += "\">\n";
                open = true;
            }
            if (m_side) {
                // The static pictures of a row share one y scale; the page's script lets the
                // reader choose.
                const auto shared = rowExtent(row);
                for (size_t r = 0; r < row.size(); ++r) {
                    m_html += "<div class=\"cell\"><div class=\"run\">";
                    appendEscaped(m_html, m_runs[r].name);
                    m_html += "</div>\n";
                    if (row[r] == nullptr) {
                        m_html += "<div class=\"missing\">not in this run</div>\n";
                    } else {
                        PagePlot plot{kKindNames[key.kind], runTitle(*row[r], true, m_runs[r].name),
                                      row[r]->axes,         row[r]->series,
                                      row[r]->points,       rowNumber};
                        plot.axes.yShared = shared;
                        plotElement(std::move(plot));
                    }
                    m_html += "</div>\n";
                }
                ++rowNumber;
                continue;
            }
            // One run, or the runs overlaid: a series per run (and per transition).
            PagePlot plot;
            plot.kind = kKindNames[key.kind];
            plot.axes = first->axes;
            const bool several = m_runs.size() > 1;
            if (!several) {
                plot.title = runTitle(*first, true, m_runs[0].name);
            } else {
                plot.title = first->subject + ", " + first->what;
            }
            // Runs of one series each take a colour each; runs of several (MRM transitions) give
            // each series the colour of its name, the same in every run, and each run a dash
            // pattern.
            bool manyPerRun = false;
            for (const RunPlot* p : row) manyPerRun = manyPerRun || (p && p->series.size() > 1);
            std::map<std::string, int> colours;
            for (size_t r = 0; r < row.size(); ++r) {
                if (row[r] == nullptr) continue;
                plot.points = std::max(plot.points, row[r]->points);
                for (const Series& s : row[r]->series) {
                    Series copy = s;
                    if (several) {
                        copy.label = m_runs[r].name;
                        if (row[r]->series.size() > 1) copy.label += " " + s.label;
                        if (!row[r]->detail.empty()) copy.label += " (" + row[r]->detail + ")";
                        if (manyPerRun) {
                            copy.colour = colours.emplace(s.label, static_cast<int>(colours.size()))
                                              .first->second;
                            copy.dash = static_cast<int>(r);
                        } else {
                            copy.colour = static_cast<int>(r);
                        }
                    }
                    plot.series.push_back(std::move(copy));
                }
            }
            m_html += "<div class=\"cell\">\n";
            plotElement(std::move(plot));
            m_html += "</div>\n";
        }
        if (open) m_html += "</div>\n";
    }

    const std::vector<RunReport>& m_runs;
    const bool m_side;
    const ChartLibrary& m_library;
    std::string m_html;
    std::vector<PagePlot> m_plots;
};

}  // namespace

int runReport(const ReportOptions& options) {
    // The output is decided before anything is read: a refused one costs no reading.
    OutputTarget target;
    std::string problem;
    if (!resolveOutputTarget(options.output, options.directories, options.force, target, problem)) {
        std::fprintf(stderr, "plraw: -o: %s\n", problem.c_str());
        return kExitUsage;
    }
    if (target.kind == OutputTarget::File) {
        const fs::path parent = fs::u8path(target.finalPath).parent_path();
        std::error_code ec;
        if (!parent.empty() && !fs::is_directory(parent, ec)) {
            std::fprintf(stderr, "plraw: -o: %s: %s\n", parent.u8string().c_str(),
                         std::strerror(ec ? ec.value() : ENOTDIR));
            return kExitUsage;
        }
    }
    installStopSignals();
    const ChartLibrary library = findChartLibrary();
    std::vector<RunReport> runs;
    bool complete = true;
    {
        Progress progress(!options.quiet && plraw_convert::sys::standardErrorIsTerminal());
        for (const std::string& directory : options.directories) {
            try {
                runs.push_back(readRun(directory, progress));
            } catch (const Stopped&) {
                break;
            } catch (const std::exception& e) {
                progress.message("plraw: " + directory + ": " + e.what());
                return kExitFailure;
            }
            complete = complete && runs.back().problems.empty();
        }
    }
    // Stopped by a signal: the status a shell gives a command the signal ended.
    if (stopRequested()) return 128 + stopSignal();
    for (const RunReport& run : runs)
        for (const std::string& p : run.problems) reportError(run.directory, p);
    const std::string page = PageWriter(runs, options.sideBySide, library).page();

    // Written through OUT.part, renamed once complete; a stop or a failure leaves nothing.
    OutputFile output;
    if (!output.open(target, problem)) {
        reportError(target.path, problem);
        return kExitFailure;
    }
    const bool written = std::fwrite(page.data(), 1, page.size(), output.file()) == page.size();
    const int error = errno;
    if (stopRequested()) return 128 + stopSignal();
    if (!written) {
        reportError(target.path, std::strerror(error));
        return kExitFailure;
    }
    if (!output.commit(options.force, problem)) {
        if (stopRequested()) return 128 + stopSignal();
        reportError(target.path, problem);
        return kExitFailure;
    }
    return complete ? kExitOk : kExitFailure;
}

// ---- the command line -----------------------------------------------------------------------

Action reportCommand(CLI::App* sub) {
    struct State {
        ReportOptions options;
        std::string layout = "overlay";
    };
    auto s = std::make_shared<State>();
    sub->add_option("DIR", s->options.directories, "raw data directories")
        ->required()
        ->type_name("");
    sub->add_option("-o,--output", s->options.output, "HTML file to write ('-': standard output)")
        ->required()
        ->type_name("OUT.html");
    sub->add_option("--layout", s->layout,
                    "several runs: overlay (a series per run in each plot; the default) or side "
                    "(one column of plots per run)")
        ->type_name("LAYOUT");
    sub->add_flag("--force", s->options.force, "replace an existing output file");
    addQuiet(sub, "no progress bar, and none of the library's diagnostic lines", &s->options.quiet);
    return [s] {
        if (s->layout != "overlay" && s->layout != "side")
            throw UsageError{"--layout", "'" + s->layout + "' is not overlay or side"};
        s->options.sideBySide = s->layout == "side";
        return runReport(s->options);
    };
}

}  // namespace plraw_tool

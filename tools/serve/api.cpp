/*
 * Turns a request path and its parameters into a JSON reply about the runs of a catalog.
 * Api::handle chooses the handler and, for a single run, opens it, locks its mutex and refreshes
 * it first; the run list and the PROXI handler do these steps themselves. Handlers check
 * parameters through Query, read from the OpenRun, and build the answer with nlohmann json or, for
 * long arrays, by appending text. Errors travel as HttpError exceptions and become replies in
 * handle. Functions and scans count from 1 in requests and answers but from 0 inside, so each
 * crossing adds or subtracts one.
 */
#include "api.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <utility>

#include <nlohmann/json.hpp>

#include "convert/cvterms.h"
#include "convert/run.h"
#include "proxiterms.h"
#include "convert/text.h"

namespace plraw_serve {

using plraw_convert::appendFloat;
using plraw_convert::appendInt;
using plraw_convert::cleanText;
using plraw_convert::formatFloat;
using plraw_convert::formatInt;
using json = nlohmann::json;

namespace {

// A status without a case of its own gets a general title: 503 gives "Internal Server Error" and
// 418 gives "Error".
const char* statusTitle(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 421:
            return "Misdirected Request";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return status >= 500 ? "Internal Server Error" : "Error";
    }
}

// Being noreturn, it lets functions such as Query::flag end in this call without returning a
// value.
[[noreturn]] void badRequest(const std::string& message) {
    throw HttpError{400, message};
}

// Client text in a message: clean, and cut short.
std::string shown(const std::string& text) {
    // The cut comes before the cleaning, so cleanText also sees a UTF-8 character that the cut
    // after 64 bytes may have split.
    std::string t = cleanText(text.size() > 64 ? text.substr(0, 64) + "..." : text);
    return "'" + t + "'";
}

// The parameters of one request, taken strictly.
class Query {
  public:
    // Checks the names before a handler reads any value: an unknown or repeated one gives 400, so
    // a misspelt parameter is not silently ignored. A missing one is noticed only when text asks
    // for it.
    Query(const Params& params, std::initializer_list<const char*> known) : m_params(params) {
        // upper_bound steps to the next different name, so a name given three times is visited
        // once and then found by its count.
        for (auto it = params.begin(); it != params.end(); it = params.upper_bound(it->first)) {
            const bool ok = std::any_of(known.begin(), known.end(),
                                        [&](const char* k) { return it->first == k; });
            if (!ok) badRequest("unknown parameter " + shown(it->first));
            if (params.count(it->first) > 1)
                badRequest("parameter " + shown(it->first) + " given more than once");
        }
    }
    bool has(const char* name) const { return m_params.count(name) > 0; }
    // Throws 400 when the parameter is absent, so optional ones must be tested with has first.
    std::string text(const char* name) const {
        const auto it = m_params.find(name);
        if (it == m_params.end()) badRequest(std::string("parameter '") + name + "' is missing");
        return it->second;
    }
    // A whole number in [low, high].
    long long integer(const char* name, long long low, long long high) const {
        const std::string t = text(name);
        long long v = 0;
        // The length is tested first, so parseInt is not given a very long string. Both bounds are
        // allowed values: with 1 and 5, the numbers 0 and 6 are refused.
        if (t.size() > 20 || !plraw_convert::parseInt(t, v) || v < low || v > high)
            badRequest(std::string("parameter '") + name + "': " + shown(t) +
                       " is not a whole number from " + formatInt(low) + " to " + formatInt(high));
        return v;
    }
    // Takes the text apart from the name, so that xic can check each item of its list under the
    // name "mz". The isfinite test is needed for NaN, which would pass both range tests because
    // comparisons with it are false.
    double real(const std::string& name, const std::string& t, double low, double high) const {
        double v = 0;
        if (t.size() > 40 || !plraw_convert::parseDouble(t, v) || !std::isfinite(v) || v < low ||
            v > high)
            badRequest("parameter '" + name + "': " + shown(t) + " is not a number from " +
                       plraw_convert::formatDouble(low) + " to " +
                       plraw_convert::formatDouble(high));
        return v;
    }
    // An absent flag is false. A present one must be spelt out, so "1" or an empty value gives
    // 400.
    bool flag(const char* name) const {
        if (!has(name)) return false;
        const std::string t = text(name);
        if (t == "true") return true;
        if (t == "false") return false;
        badRequest(std::string("parameter '") + name + "': give true or false");
    }

  private:
    // Only a reference: the Params must live as long as the Query.
    const Params& m_params;
};

// Appends to the text directly, without a json value for each number. A value that is not finite
// still takes its place as null, so arrays written side by side, such as masses and intensities,
// keep matching by position.
void appendFloats(std::string& out, const float* values, size_t count) {
    out += '[';
    for (size_t i = 0; i < count; ++i) {
        if (i) out += ',';
        if (std::isfinite(values[i]))
            appendFloat(out, values[i]);
        else
            out += "null";  // JSON has no infinities
    }
    out += ']';
}
void appendFloats(std::string& out, const std::vector<float>& values) {
    appendFloats(out, values.data(), values.size());
}

void appendNumber(std::string& out, float value) {
    if (std::isfinite(value))
        appendFloat(out, value);
    else
        out += "null";
}

// dump adds the quotes and escapes, but it throws on text that is not valid UTF-8, which is why
// cleanText comes first.
void appendString(std::string& out, const std::string& text) {
    out += json(cleanText(text)).dump();
}

// The function of a request: `function` from 1, 404 beyond the run's functions.
int functionOf(const Query& q, OpenRun& run) {
    // Two limits with two answers: 0 is outside the accepted range and gives 400, while 9 in a run
    // of three functions is a proper number and gives 404.
    const long long f = q.integer("function", 1, 1000000);
    if (f > run.functionCount())
        throw HttpError{404, "the run has no function " + formatInt(f) + " (it has " +
                                 formatInt(run.functionCount()) + ")"};
    return static_cast<int>(f - 1);
}

// Expects a function index already checked by functionOf. The limit is the count of complete
// scans, so one still being written gives 404.
int scanOf(const Query& q, OpenRun& run, int function) {
    const long long s = q.integer("scan", 1, 2000000000);
    if (s > run.scans(function))
        throw HttpError{404, "function " + formatInt(function + 1) + " has no scan " +
                                 formatInt(s) + " (it has " + formatInt(run.scans(function)) +
                                 " complete scans)"};
    return static_cast<int>(s - 1);
}

// For strings this plain function wins over the template below, so they pass through cleanText.
json optionalJson(const std::optional<std::string>& v) {
    return v ? json(cleanText(*v)) : json(nullptr);
}
template <typename T>
json optionalJson(const std::optional<T>& v) {
    if (!v) return nullptr;
    // A compile-time test, so that isfinite is applied to floating types only; integers, booleans
    // and the like go straight to the return.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(*v)) return nullptr;
    return *v;
}

// A value the run does not record becomes null instead of being left out, so the object has the
// same keys for each function.
json functionJson(OpenRun& run, int f) {
    const auto& s = run.summary(f);
    const auto& kind = plraw_convert::functionKind(s.typeName.value_or(""));
    json j;
    j["function"] = f + 1;
    j["type"] = optionalJson(s.typeName);
    j["ion_mode"] = optionalJson(s.ionModeName);
    j["data_type"] = optionalJson(s.dataType);
    j["ms_level"] = kind.msLevel > 0 ? json(kind.msLevel) : json(nullptr);
    j["mrm"] = kind.selectedReactions;
    j["absorption"] = kind.absorption;
    j["low_mass"] = optionalJson(s.lowMass);
    j["high_mass"] = optionalJson(s.highMass);
    j["continuum"] = optionalJson(s.continuum);
    j["scans"] = run.scans(f);
    const auto& index = run.index(f);
    // Both times are given or neither: if the first or the last one is not finite, or there is no
    // scan, both are null.
    if (!index.empty() && std::isfinite(index.front().retentionTime) &&
        std::isfinite(index.back().retentionTime)) {
        j["start_time"] = index.front().retentionTime;
        j["end_time"] = index.back().retentionTime;
    } else {
        j["start_time"] = nullptr;
        j["end_time"] = nullptr;
    }
    return j;
}

// Serves as an entry of the run list and as the base of the run detail. The list also has the
// catalog remember its text, so apart from "growing", which runList works out again, nothing in it
// may depend on the moment of the request.
json runSummaryJson(const std::string& name, OpenRun& run) {
    json j;
    j["name"] = name;
    j["functions"] = run.functionCount();
    j["scans"] = run.totalScans();
    // Starting from crossed infinities, the first finite time replaces both. Functions covering
    // 0.1 to 5 and 0.2 to 7 give 0.1 and 7. If no time is finite, start stays above end and both
    // become null below.
    float start = INFINITY, end = -INFINITY;
    for (int f = 0; f < run.functionCount(); ++f) {
        const auto& index = run.index(f);
        if (index.empty()) continue;
        for (const float t : {index.front().retentionTime, index.back().retentionTime}) {
            if (!std::isfinite(t)) continue;
            start = std::min(start, t);
            end = std::max(end, t);
        }
    }
    j["start_time"] = start <= end ? json(start) : json(nullptr);
    j["end_time"] = start <= end ? json(end) : json(nullptr);
    j["growing"] = run.growing();
    return j;
}

// The precursor of an MS/MS scan: its set mass where one is recorded (positive, finite).
std::optional<float> precursorOf(OpenRun& run, int f, int s) {
    const auto& kind = plraw_convert::functionKind(run.summary(f).typeName.value_or(""));
    if (!kind.precursor) return std::nullopt;
    const auto& setMass = run.statistic(f, "Set Mass");
    const size_t i = static_cast<size_t>(s);
    // The statistic may have fewer values than the function has scans, so the index is tested
    // before it is used. A set mass of 0 or less counts as not recorded.
    if (i >= setMass.size() || !std::isfinite(setMass[i]) || setMass[i] <= 0) return std::nullopt;
    return setMass[i];
}

// "RUN function F (TYPE) scan S": the title of the scan's spectrum in plraw's mzML.
std::string spectrumTitle(const std::string& name, OpenRun& run, int f, int s) {
    // For run "A" with f = 0 and s = 4 this gives "A function 1 (TYPE) scan 5"; without a type
    // name the brackets are left out.
    std::string title = cleanText(name) + " function " + formatInt(f + 1);
    const auto& type = run.summary(f).typeName;
    if (type && !type->empty()) title += " (" + cleanText(*type) + ")";
    return title + " scan " + formatInt(s + 1);
}

// Parallel arrays: entry i of each belongs to the same point. daughters can be empty, so its size
// is tested before use.
struct Points {
    std::vector<float> masses, intensities, daughters;
};

Points readPoints(OpenRun& run, int f, int s) {
    Points p;
    const auto& index = run.index(f);
    // The point count comes from the index, so a scan that is too large is refused before its
    // points are read. A scan beyond the index skips this test and is left to the reader.
    if (static_cast<size_t>(s) < index.size() &&
        index[static_cast<size_t>(s)].pointCount > kMaxSpectrumPoints)
        badRequest("the scan has " + formatInt(index[static_cast<size_t>(s)].pointCount) +
                   " points, more than the " + formatInt(kMaxSpectrumPoints) +
                   " an answer may hold");
    try {
        run.scanReader().readSpectrum(f, s, p.masses, p.intensities, p.daughters);
    } catch (const pr::PellarinRawException& e) {
        // Converted here so that the message names the scan; otherwise handle would report the
        // whole run as unreadable.
        throw HttpError{500, std::string("the scan cannot be read: ") + e.what()};
    }
    return p;
}

// ---- the handlers ---------------------------------------------------------------------------

Reply ok(std::string body) {
    return Reply{200, "application/json", std::move(body)};
}

// An HttpError from one run becomes an entry with its name and the error, so the other runs are
// still listed.
Reply runList(RunCatalog& catalog, const Params& params) {
    // No names are known here, so any parameter at all is refused.
    Query q(params, {});
    json list = json::array();
    for (const auto& name : catalog.names()) {
        json entry;
        try {
            std::string kept;
            std::chrono::system_clock::time_point newest;
            if (catalog.remembered(name, kept, newest)) {
                entry = json::parse(kept);
                const auto age = std::chrono::system_clock::now() - newest;
                // The remembered text saves opening the run, but whether it still grows depends on
                // the clock, so that is worked out again. If idleSeconds is 60, a run last changed
                // 10 seconds ago counts as growing and one changed 90 seconds ago does not.
                entry["growing"] = age < std::chrono::duration<double>(catalog.idleSeconds());
            } else {
                auto run = catalog.open(name);
                // Declared after run and so destroyed before it: the mutex is released while the
                // run is still held.
                std::lock_guard<std::mutex> lock(run->mutex);
                run->refresh();
                entry = runSummaryJson(name, *run);
                catalog.remember(name, entry.dump(), run->newestChange());
            }
        } catch (const HttpError& e) {
            entry["name"] = name;
            entry["error"] = cleanText(e.message);
        }
        list.push_back(std::move(entry));
    }
    return ok(list.dump());
}

Reply runDetail(const std::string& name, OpenRun& run, const Params& params) {
    Query q(params, {});
    json j = runSummaryJson(name, run);
    json header = json::object();
    for (const auto& [key, value] : plraw_convert::readHeaderValues(run.reader()))
        header[cleanText(key)] = cleanText(value);
    j["header"] = std::move(header);
    json functions = json::array();
    for (int f = 0; f < run.functionCount(); ++f) functions.push_back(functionJson(run, f));
    // This replaces the number that runSummaryJson put under the same key with the list; the
    // number moves to "function_count".
    j["functions"] = std::move(functions);
    j["function_count"] = run.functionCount();
    return ok(j.dump());
}

// `lock` holds the run; it is let go once the points are read, for the picking and the text.
Reply spectrum(const std::string& name, OpenRun& run, const Params& params,
               std::unique_lock<std::mutex>& lock) {
    Query q(params, {"function", "scan", "number", "centroid"});
    const bool centroid = q.flag("centroid");
    int f = 0, s = 0;
    if (q.has("number")) {
        // The two ways to name a scan could contradict each other, so they may not be mixed.
        if (q.has("function") || q.has("scan")) badRequest("give number, or function and scan");
        const long long n = q.integer("number", 1, 4000000000LL);
        const auto fs = run.scanOf(n);
        if (!fs) throw HttpError{404, "the run has no scan number " + formatInt(n)};
        f = fs->first;
        s = fs->second;
    } else {
        f = functionOf(q, run);
        s = scanOf(q, run, f);
    }
    const auto& kind = plraw_convert::functionKind(run.summary(f).typeName.value_or(""));
    const int dataType = run.summary(f).dataType.value_or(-1);
    // Such a request fails with 400 before any points are read, instead of returning unpicked
    // points to a client that asked for peaks.
    if (centroid && (kind.absorption || kind.selectedReactions || dataType == 2 || dataType == 11))
        badRequest("centroid: function " + formatInt(f + 1) +
                   " holds no mass spectra to pick peaks in");
    Points p = readPoints(run, f, s);
    // A copy and not a reference, because it is used after the lock is released, when another
    // request may refresh the run and change its index.
    const pr::MSScanStats e = run.index(f)[static_cast<size_t>(s)];
    const long long number = run.numberOf(f, s);
    const auto precursor = precursorOf(run, f, s);
    lock.unlock();
    // Peak picking applies to the scans the library picks (IsPickedScan: profile, not channels,
    // which were refused above); centroid scans are given as they are.
    bool picked = false;
    if (centroid) {
        if (pr::IsPickedScan(run.summary(f).functionType.value_or(-1), dataType, e.continuum)) {
            std::vector<float> masses, intensities;
            pr::CentroidSpectrum(p.masses, p.intensities, masses, intensities);
            p.masses.swap(masses);
            p.intensities.swap(intensities);
            // The picked peaks are new points, so the old daughters no longer match them by
            // position. Once cleared, they are left out of the answer.
            p.daughters.clear();
            picked = true;
        }
    }
    std::string o;
    // A starting size of 24 bytes for each mass and intensity pair: 1000 points reserve 24064
    // bytes. The string still grows if that is too little.
    o.reserve(64 + p.masses.size() * 24);
    o += "{\"run\":";
    appendString(o, name);
    o += ",\"function\":";
    appendInt(o, f + 1);
    o += ",\"scan\":";
    appendInt(o, s + 1);
    o += ",\"number\":";
    appendInt(o, number);
    o += ",\"retention_time\":";
    appendNumber(o, e.retentionTime);
    o += ",\"ms_level\":";
    if (kind.msLevel > 0)
        appendInt(o, kind.msLevel);
    else
        o += "null";
    o += ",\"continuum\":";
    // "continuum" describes the scan as stored and "centroided" says whether peaks were picked for
    // this answer, so both are true for a picked profile scan.
    o += e.continuum ? "true" : "false";
    o += ",\"centroided\":";
    o += picked ? "true" : "false";
    o += ",\"precursor\":";
    if (precursor)
        appendNumber(o, *precursor);
    else
        o += "null";
    o += ",\"mz\":";
    appendFloats(o, p.masses);
    o += ",\"intensity\":";
    appendFloats(o, p.intensities);
    if (!p.daughters.empty()) {
        o += ",\"daughter\":";
        appendFloats(o, p.daughters);
    }
    o += '}';
    return ok(std::move(o));
}

// Chromatograms hold the complete scans only: a scan still being written is left out.
void trimTo(std::vector<float>& v, int scans) {
    // Only ever shortens; an array with fewer values than complete scans stays as it is.
    if (v.size() > static_cast<size_t>(scans)) v.resize(static_cast<size_t>(scans));
}

// `from` (a scan from 1): only the points of that scan and later, for a page that has the rest.
size_t firstOf(const Query& q) {
    // A page that has 100 scans asks for from=101 and gets the offset 100. Without the parameter
    // the offset is 0 and the whole trace is sent.
    return q.has("from") ? static_cast<size_t>(q.integer("from", 1, 2000000000) - 1) : 0;
}

void appendTail(std::string& o, const std::vector<float>& v, size_t from) {
    // A page may ask for a scan that is not there yet. Limiting the offset to the size then gives
    // an empty array instead of a pointer past the end and a count that wraps around.
    from = std::min(from, v.size());
    appendFloats(o, v.data() + from, v.size() - from);
}

Reply chromatogram(OpenRun& run, const Params& params) {
    Query q(params, {"function", "kind", "from"});
    const int f = functionOf(q, run);
    const std::string kind = q.text("kind");
    if (kind != "tic" && kind != "bpi") badRequest("parameter 'kind': give tic or bpi");
    const size_t from = firstOf(q);
    std::vector<float> times, values;
    // Without a complete scan the reader is not called, and the reply has empty arrays instead of
    // an error.
    if (run.scans(f) > 0) {
        try {
            if (kind == "tic")
                run.chromatograms().ReadTICChromatogram(f, times, values);
            else
                run.chromatograms().ReadBPIChromatogram(f, times, values);
        } catch (const pr::PellarinRawException& e) {
            throw HttpError{500, std::string("the chromatogram cannot be read: ") + e.what()};
        }
    }
    trimTo(times, run.scans(f));
    trimTo(values, run.scans(f));
    std::string o = "{\"function\":";
    appendInt(o, f + 1);
    o += ",\"kind\":\"" + kind + "\",\"from\":";
    // The requested start is repeated even if it lies beyond the last scan. Together with "scans"
    // it tells a page where to go on: at "scans" plus one.
    appendInt(o, static_cast<long long>(from) + 1);
    o += ",\"scans\":";
    appendInt(o, run.scans(f));
    o += ",\"times\":";
    appendTail(o, times, from);
    o += ",\"values\":";
    appendTail(o, values, from);
    o += '}';
    return ok(std::move(o));
}

Reply xic(OpenRun& run, const Params& params) {
    Query q(params, {"function", "mz", "tolerance", "daughters", "from"});
    const int f = functionOf(q, run);
    const std::string list = q.text("mz");
    // Bounds the work before the text is split; the exact number of masses is checked in the loop.
    if (list.size() > kMaxXicMasses * 24) badRequest("parameter 'mz': too long");
    std::vector<float> masses;
    for (size_t at = 0;;) {
        const size_t comma = list.find(',', at);
        // Without a further comma the length is npos and substr takes the rest. "500,600.5" gives
        // "500" and then "600.5".
        const std::string one = list.substr(at, comma == std::string::npos ? comma : comma - at);
        masses.push_back(static_cast<float>(q.real("mz", one, 0, 1e9)));
        // Tested after adding, so exactly kMaxXicMasses masses are accepted and the next one is
        // refused.
        if (masses.size() > kMaxXicMasses)
            badRequest("parameter 'mz': at most " + formatInt(kMaxXicMasses) + " masses");
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    const float tolerance = static_cast<float>(q.real("tolerance", q.text("tolerance"), 0, 1e9));
    const bool daughters = q.flag("daughters");
    const size_t from = firstOf(q);
    std::vector<float> times;
    std::vector<std::vector<float>> traces;
    if (run.scans(f) > 0) {
        try {
            run.chromatograms().ReadMultipleMassChromatograms(f, masses, times, traces, tolerance,
                                                              daughters);
        } catch (const pr::PellarinRawException& e) {
            throw HttpError{500, std::string("the chromatogram cannot be read: ") + e.what()};
        }
    }
    // The loop below takes one trace for each mass, but there are none if the function has no
    // complete scan. Resizing fills the gap with empty traces, so each mass still appears in the
    // answer.
    traces.resize(masses.size());
    trimTo(times, run.scans(f));
    std::string o = "{\"function\":";
    appendInt(o, f + 1);
    o += ",\"tolerance\":";
    appendFloat(o, tolerance);
    o += ",\"from\":";
    appendInt(o, static_cast<long long>(from) + 1);
    o += ",\"times\":";
    appendTail(o, times, from);
    o += ",\"traces\":[";
    for (size_t k = 0; k < masses.size(); ++k) {
        trimTo(traces[k], run.scans(f));
        if (k) o += ',';
        o += "{\"mz\":";
        appendFloat(o, masses[k]);
        o += ",\"values\":";
        appendTail(o, traces[k], from);
        o += '}';
    }
    o += "]}";
    return ok(std::move(o));
}

Reply mrm(OpenRun& run, const Params& params) {
    Query q(params, {"function", "from"});
    const int f = functionOf(q, run);
    const size_t from = firstOf(q);
    std::vector<float> times;
    std::vector<std::vector<float>> traces;
    Points first;
    if (run.scans(f) > 0) {
        try {
            run.chromatograms().ReadMRMChromatograms(f, times, traces);
        } catch (const pr::PellarinRawException& e) {
            throw HttpError{500, std::string("the chromatograms cannot be read: ") + e.what()};
        }
        // The masses of the transitions are taken from the function's first scan: its point k is
        // matched by position with trace k.
        first = readPoints(run, f, 0);
    }
    trimTo(times, run.scans(f));
    std::string o = "{\"function\":";
    appendInt(o, f + 1);
    o += ",\"from\":";
    appendInt(o, static_cast<long long>(from) + 1);
    o += ",\"times\":";
    appendTail(o, times, from);
    o += ",\"transitions\":[";
    for (size_t k = 0; k < traces.size(); ++k) {
        trimTo(traces[k], run.scans(f));
        if (k) o += ',';
        o += "{\"transition\":";
        appendInt(o, static_cast<long long>(k) + 1);
        o += ",\"set_mass\":";
        // A trace beyond the first scan's points is still sent, with null for the masses it lacks.
        if (k < first.masses.size())
            appendNumber(o, first.masses[k]);
        else
            o += "null";
        o += ",\"daughter_mass\":";
        if (k < first.daughters.size())
            appendNumber(o, first.daughters[k]);
        else
            o += "null";
        o += ",\"values\":";
        appendTail(o, traces[k], from);
        o += '}';
    }
    o += "]}";
    return ok(std::move(o));
}

// With "name" it returns the values of that statistic beside the scan times. Without it, it lists
// the statistics and whether each one varies, so that a page can leave out the constant ones.
Reply stats(OpenRun& run, const Params& params) {
    Query q(params, {"function", "name"});
    const int f = functionOf(q, run);
    std::vector<pr::ExtendedStatsType> types;
    try {
        run.stats().getExtendedStatsTypes(f, types);
    } catch (const pr::PellarinRawException& e) {
        throw HttpError{500, std::string("the statistics cannot be read: ") + e.what()};
    }
    // Reads one field, cut to the complete scans. A text field, or one that cannot be read, gives
    // no values, so a single bad field does not spoil the whole list.
    const auto values = [&](const pr::ExtendedStatsType& t) {
        std::vector<double> v;
        if (t.type != pr::StatsString && run.scans(f) > 0) {
            try {
                run.stats().getExtendedStatsField(f, t, v);
            } catch (const pr::PellarinRawException&) {
                v.clear();
            }
        }
        if (v.size() > static_cast<size_t>(run.scans(f)))
            v.resize(static_cast<size_t>(run.scans(f)));
        return v;
    };
    // NaN counts as equal to NaN here, so a field holding nothing else is constant. For an empty
    // vector the loop does not run, front is not called and the answer is false.
    const auto varies = [](const std::vector<double>& v) {
        for (const double x : v)
            if (!(x == v.front()) && !(std::isnan(x) && std::isnan(v.front()))) return true;
        return false;
    };
    if (q.has("name")) {
        const std::string wanted = q.text("name");
        for (const auto& t : types) {
            // Entries with an index of 0 or less are passed over here as in the list below, so one
            // that the list hides cannot be asked for by name.
            if (t.index <= 0 || t.name != wanted) continue;
            const auto v = values(t);
            std::string o = "{\"function\":";
            appendInt(o, f + 1);
            o += ",\"name\":";
            appendString(o, t.name);
            o += ",\"type\":\"";
            o += plraw_convert::statsTypeName(t.type);
            o += "\",\"times\":[";
            const auto& index = run.index(f);
            for (size_t s = 0; s < v.size(); ++s) {
                if (s) o += ',';
                // If the index is shorter than the field, the missing times become null (NAN is
                // written that way), which keeps both arrays equally long.
                appendNumber(o, s < index.size() ? index[s].retentionTime : NAN);
            }
            o += "],\"values\":[";
            for (size_t s = 0; s < v.size(); ++s) {
                if (s) o += ',';
                if (std::isfinite(v[s]))
                    plraw_convert::appendDouble(o, v[s]);
                else
                    o += "null";
            }
            o += "]}";
            return ok(std::move(o));
        }
        throw HttpError{404,
                        "function " + formatInt(f + 1) + " records no statistic " + shown(wanted)};
    }
    json fields = json::array();
    for (const auto& t : types) {
        if (t.index <= 0 || t.name.empty()) continue;
        fields.push_back({{"name", cleanText(t.name)},
                          {"type", plraw_convert::statsTypeName(t.type)},
                          {"varies", varies(values(t))}});
    }
    return ok(json{{"function", f + 1}, {"statistics", std::move(fields)}}.dump());
}

// ---- PROXI ----------------------------------------------------------------------------------

struct Usi {
    std::string collection, run;
    // The scan number over the whole run, which scanOf turns into a function and a scan; it is not
    // the number within a function.
    long long scan = 0;
};

// mzspec:COLLECTION:RUN:scan:N, optionally followed by ":INTERPRETATION" (ignored: the
// spectrum is the same whatever it is said to show).
Usi parseUsi(const std::string& text) {
    if (text.size() > 1024) badRequest("the USI is longer than 1024 characters");
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const size_t colon = text.find(':', at);
        parts.push_back(text.substr(at, colon == std::string::npos ? colon : colon - at));
        // Stops after five parts and keeps the rest in one piece, since an interpretation may hold
        // colons of its own: "mzspec:C:R:scan:7:AB:2" gives the scan "7" and the remainder "AB:2".
        if (colon == std::string::npos || parts.size() == 5) {
            if (colon != std::string::npos) parts.push_back(text.substr(colon + 1));
            break;
        }
        at = colon + 1;
    }
    if (parts.size() < 5 || parts[0] != "mzspec")
        badRequest("not a USI of the form mzspec:COLLECTION:RUN:scan:NUMBER: " + shown(text));
    if (parts[1].empty() || parts[2].empty()) badRequest("the USI names no collection or run");
    if (parts[3] != "scan")
        badRequest("USI index type " + shown(parts[3]) + " is not served; give scan");
    Usi u{parts[1], parts[2], 0};
    const std::string& n = parts[4];
    // At most 12 digits fit easily into a long long, so stoll below cannot overflow. The digit
    // test refuses signs and blanks, which stoll would accept, and the last test refuses "0" as
    // well as "007".
    if (n.empty() || n.size() > 12 ||
        !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        n[0] == '0')
        badRequest("USI scan " + shown(n) + " is not a scan number from 1");
    u.scan = std::stoll(n);
    return u;
}

// Where the value is itself a term, such as a polarity, valueTerm adds that term's accession
// beside its name.
void attribute(json& list, const plraw_convert::CvTerm& term, const std::string& value,
               const plraw_convert::CvTerm* valueTerm = nullptr) {
    json a{{"accession", term.accession}, {"name", term.name}, {"value", value}};
    if (valueTerm) a["value_accession"] = valueTerm->accession;
    list.push_back(std::move(a));
}

// Answers with an array of one spectrum. The parameters and the USI are checked in full before a
// run is opened, so a malformed request does not touch the catalog.
Reply proxiSpectra(RunCatalog& catalog, const std::string& collection, const Params& params) {
    Query q(params, {"resultType", "usi"});
    const std::string resultType = q.text("resultType");
    if (resultType != "full") badRequest("parameter 'resultType': only full is served");
    const std::string text = q.text("usi");
    const Usi usi = parseUsi(text);
    // With an empty collection setting, the one named in the USI is not checked.
    if (!collection.empty() && usi.collection != collection)
        throw HttpError{404, "this server serves collection " + shown(collection) + " only"};
    auto run = catalog.open(usi.run);
    std::unique_lock<std::mutex> lock(run->mutex);
    run->refresh();
    const auto fs = run->scanOf(usi.scan);
    if (!fs) throw HttpError{404, "run " + shown(usi.run) + " has no scan " + formatInt(usi.scan)};
    const int f = fs->first, s = fs->second;
    Points p = readPoints(*run, f, s);
    // As in plraw's mzML, points with a value that is not finite are left out (JSON has no
    // such numbers, and a PROXI client expects numbers in both arrays).
    size_t kept = 0;
    // Closes the gaps in place. kept never passes i, so no point is overwritten before it has been
    // read: masses 100, NaN, 300 become 100, 300. The daughters are only tested and not moved,
    // because this reply does not include them.
    for (size_t i = 0; i < p.masses.size(); ++i) {
        if (!std::isfinite(p.masses[i]) || !std::isfinite(p.intensities[i]) ||
            (i < p.daughters.size() && !std::isfinite(p.daughters[i])))
            continue;
        p.masses[kept] = p.masses[i];
        p.intensities[kept++] = p.intensities[i];
    }
    p.masses.resize(kept);
    p.intensities.resize(kept);
    // References are enough here, unlike in spectrum, because their last use comes before the
    // unlock.
    const auto& e = run->index(f)[static_cast<size_t>(s)];
    const auto& summary = run->summary(f);
    const auto& kind = plraw_convert::functionKind(summary.typeName.value_or(""));

    using namespace plraw_convert::cv;
    using namespace proxi;
    json attributes = json::array();
    attribute(attributes, kScanNumber, formatInt(usi.scan));
    if (kind.msLevel > 0) attribute(attributes, kMsLevel, formatInt(kind.msLevel));
    attribute(attributes, kSpectrumType, kind.spectrumType.name, &kind.spectrumType);
    const auto& representation = e.continuum ? kProfileSpectrum : kCentroidSpectrum;
    attribute(attributes, kSpectrumRepresentation, representation.name, &representation);
    if (std::isfinite(e.retentionTime))
        attribute(attributes, kScanStartTime, formatFloat(e.retentionTime));
    const auto ionization = plraw_convert::ionizationOf(summary.ionModeName.value_or(""));
    // A polarity of 0 leaves the attribute out instead of guessing a sign.
    if (!kind.absorption && ionization.polarity != 0) {
        const auto& polarity = ionization.polarity > 0 ? kPositiveScan : kNegativeScan;
        attribute(attributes, kScanPolarity, polarity.name, &polarity);
    }
    // The set mass is given both as the isolation target and as the selected ion. The collision
    // energy is looked up only for scans that have such a precursor.
    if (const auto precursor = precursorOf(*run, f, s)) {
        attribute(attributes, kIsolationWindowTarget, formatFloat(*precursor));
        attribute(attributes, kSelectedIonMz, formatFloat(*precursor));
        const auto& energy = run->statistic(f, "Collision Energy");
        if (static_cast<size_t>(s) < energy.size() && std::isfinite(energy[static_cast<size_t>(s)]))
            attribute(attributes, kCollisionEnergy, formatFloat(energy[static_cast<size_t>(s)]));
    }
    if (!kind.absorption) {
        // From the points, as plraw's mzML gives them: the index's base peak is the stored,
        // uncalibrated mass (and 0 for channel data).
        double tic = 0;
        size_t n = 0;
        float baseIntensity = 0, baseMass = 0, lowest = 0, highest = 0;
        for (size_t i = 0; i < p.masses.size(); ++i) {
            const float v = p.intensities[i], m = p.masses[i];
            // The first point sets the base peak and both ends of the range, so the starting zeros
            // do not count as data. After that only a higher intensity moves the base peak: of
            // equal ones the first stays.
            if (n++ == 0) {
                baseIntensity = v;
                baseMass = lowest = highest = m;
            }
            tic += v;
            if (v > baseIntensity) {
                baseIntensity = v;
                baseMass = m;
            }
            if (m < lowest) lowest = m;
            if (!(m < highest)) highest = m;
        }
        // The sum is kept in double and rounded to float once, so that small intensities are not
        // lost beside a large running total. An empty spectrum reports a total of 0 but no base
        // peak and no mass range.
        attribute(attributes, kTotalIonCurrent, formatFloat(static_cast<float>(tic)));
        if (n > 0) {
            attribute(attributes, kBasePeakMz, formatFloat(baseMass));
            attribute(attributes, kBasePeakIntensity, formatFloat(baseIntensity));
            attribute(attributes, kLowestObservedMz, formatFloat(lowest));
            attribute(attributes, kHighestObservedMz, formatFloat(highest));
        }
    }
    // Reads the run's summary, so it has to come before the unlock.
    attribute(attributes, kSpectrumTitle, spectrumTitle(usi.run, *run, f, s));

    lock.unlock();  // the text is made from copies
    std::string o = "[{\"usi\":";
    appendString(o, text);
    o += ",\"status\":\"READABLE\",\"mzs\":";
    appendFloats(o, p.masses);
    o += ",\"intensities\":";
    appendFloats(o, p.intensities);
    o += ",\"attributes\":";
    o += attributes.dump();
    o += "}]";
    return ok(std::move(o));
}

// Starts behind the leading slash. "/api/runs/A/xic" gives "api", "runs", "A" and "xic"; a slash
// at the end adds an empty last part, and an empty path gives no parts.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    for (size_t at = 1; at <= path.size();) {
        const size_t slash = path.find('/', at);
        parts.push_back(path.substr(at, slash == std::string::npos ? slash : slash - at));
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return parts;
}

}  // namespace

// The status goes into the reply and its body alike, so a client that sees only the JSON can still
// tell the kind of error.
Reply errorReply(int status, const std::string& message) {
    json j{{"status", status}, {"title", statusTitle(status)}, {"message", cleanText(message)}};
    return Reply{status, "application/json", j.dump()};
}

Api::Api(RunCatalog& catalog, std::string collection)
    : m_catalog(catalog), m_collection(std::move(collection)) {}

// The PROXI path is compared whole; other paths are split and must begin with api and runs.
// HttpError and PellarinRawException both end here as replies, while other exceptions pass to the
// caller.
Reply Api::handle(const std::string& path, const Params& params) {
    try {
        if (path == "/proxi/v0.1/spectra") return proxiSpectra(m_catalog, m_collection, params);
        const auto parts = splitPath(path);
        if (parts.size() < 2 || parts[0] != "api" || parts[1] != "runs")
            throw HttpError{404, "no such path"};
        if (parts.size() == 2) return runList(m_catalog, params);
        if (parts.size() > 4) throw HttpError{404, "no such path"};
        const std::string& name = parts[2];
        // Empty for a path that ends with the run's name, and also when a slash follows it, so
        // both forms give the run's detail.
        const std::string what = parts.size() == 4 ? parts[3] : "";
        static const char* const kKnown[] = {"", "spectrum", "chromatogram", "xic", "mrm", "stats"};
        // A mistyped last part is refused before the run is opened. This test also lets the last
        // return below stand for "stats" without comparing again, so a new name added here needs
        // its own branch.
        if (std::find(std::begin(kKnown), std::end(kKnown), what) == std::end(kKnown))
            throw HttpError{404, "no such path"};
        auto run = m_catalog.open(name);
        // Held through the refresh and the handler, so requests for the same run take turns with
        // its readers. spectrum is given the lock itself so that it can let go early. If a handler
        // throws, the destructor releases the lock if it is still held.
        std::unique_lock<std::mutex> lock(run->mutex);
        run->refresh();
        if (what.empty()) return runDetail(name, *run, params);
        if (what == "spectrum") return spectrum(name, *run, params, lock);
        if (what == "chromatogram") return chromatogram(*run, params);
        if (what == "xic") return xic(*run, params);
        if (what == "mrm") return mrm(*run, params);
        return stats(*run, params);
    } catch (const HttpError& e) {
        return errorReply(e.status, e.message);
    } catch (const pr::PellarinRawException& e) {
        // Catches what the handlers do not convert themselves, such as a failure while the run is
        // opened or refreshed.
        return errorReply(500, std::string("the run cannot be read: ") + e.what());
    }
}

}  // namespace plraw_serve

// Prints what the C++ interface returns for one run, so that the Python tests can check the
// bindings against it. Usage: plraw_py_dump RUN, then one command per line on standard input;
// each command answers one line of JSON, {"ok": value} or {"error": "library message"}.
//
//   functions | info F | spectrum F S | spectrumd F S | centroids F S | tic F | bpi F
//   pick N M (CentroidSpectrum of two vectors of N and M points: its refusal of sizes that differ)
//   xic F TOL DAUGHTERS M | xics F TOL DAUGHTERS M1 M2 ... | mrm F | mrmt F T
//   stats F | ext F | meta KEY... | cal F | traces | instrument F | tdc
//
// Floats print with 9 significant digits, which gives every float32 back exactly.
#include <PellarinRaw.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace plr = Corlane::Lib::PellarinRaw;

namespace {

// NaN and the infinities are spelled the way Python's json module reads them, since printf would
// write nan and inf. A float32 of 0.1 arrives widened to double and prints as 0.100000001.
std::string number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

std::string quote(const std::string& s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // Six characters and the terminating null need 7 bytes, so 8 are enough.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Widens each element to double so that one formatter serves integer and floating vectors alike.
// An empty vector gives [].
template <class T>
std::string list(const std::vector<T>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ",";
        out += number(static_cast<double>(values[i]));
    }
    return out + "]";
}

std::string rows(const std::vector<std::vector<float>>& r) {
    std::string out = "[";
    for (std::size_t i = 0; i < r.size(); ++i) out += (i ? "," : "") + list(r[i]);
    return out + "]";
}

// The text must begin with {"error", because main recognises a failed command by that prefix;
// change both together.
std::string error(const std::string& message) {
    return "{\"error\":" + quote(message) + "}";
}

// The reader must stay the first member: members are initialised in declaration order and the
// other five are constructed from it. It is also destroyed last, after the objects built on it.
struct Handles {
    explicit Handles(const std::string& path)
        : reader(path),
          info(reader),
          scans(reader),
          chromatograms(reader),
          stats(reader),
          traces(reader) {}
    plr::PellarinRawReader reader;
    plr::PellarinRawInfo info;
    plr::PellarinRawScanReader scans;
    plr::PellarinRawChromatogramReader chromatograms;
    plr::PellarinRawScanStatsReader stats;
    plr::PellarinRawTraceReader traces;
};

// One query of `info`, as a value or as the library's error.
template <class F>
std::string field(F&& produce) {
    // Catches the library's exception type alone; anything else propagates to the caller.
    try {
        return produce();
    } catch (const plr::PellarinRawException& e) {
        return error(e.what());
    }
}

// Wraps each query separately, so one that fails puts an error object under its own key, as in
// "mass_range":{"error":"..."}, and the other keys keep their values. The whole text begins with
// {"type", so main still reports it as ok.
std::string info(Handles& h, int f) {
    std::string out = "{";
    out += "\"type\":" + field([&] { return quote(h.info.GetFunctionTypeString(f)); });
    out += ",\"ion_mode\":" + field([&] { return quote(h.info.GetIonModeString(f)); });
    out += ",\"data_type\":" +
           field([&] { return std::to_string(static_cast<int>(h.info.GetDataType(f))); });
    out += ",\"scan_count\":" + field([&] { return std::to_string(h.info.GetScansInFunction(f)); });
    // One call fills both limits, so a failure replaces the pair and not a single number.
    out += ",\"mass_range\":" + field([&] {
               float low = 0, high = 0;
               h.info.GetAcquisitionMassRange(f, low, high);
               return "[" + number(low) + "," + number(high) + "]";
           });
    out += ",\"time_range\":" + field([&] {
               float start = 0, end = 0;
               h.info.GetAcquisitionTimeRange(f, start, end);
               return "[" + number(start) + "," + number(end) + "]";
           });
    out += ",\"continuum\":" +
           field([&] { return std::string(h.info.GetIsContinuumFunction(f) ? "true" : "false"); });
    return out + "}";
}

// Writes each record as a bare array of 13 values, in the same order as the fields of
// SCAN_STATS_DTYPE; the tests can only match them by position. Unlike the binding's scanStats
// there is no check for a function without scans, so an exception from the reader becomes the
// answer.
std::string stats(Handles& h, int f) {
    std::vector<plr::MSScanStats> records;
    h.stats.readScanStats(f, records);
    std::string out = "[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        const plr::MSScanStats& r = records[i];
        out += i ? "," : "";
        out += "[" + std::to_string(r.dataOffset) + "," + std::to_string(r.pointCount) + "," +
               std::to_string(r.packedBits22to26) + "," + std::to_string(r.flagBit27) + "," +
               std::to_string(r.flagBit28) + "," + std::to_string(r.flagBit29) + "," +
               std::to_string(r.flagBit30) + "," + std::to_string(r.flagBit31) + "," +
               (r.continuum ? "true" : "false") + "," + number(r.totalIonCurrent) + "," +
               number(r.retentionTime) + "," + number(r.basePeakIntensity) + "," +
               number(r.basePeakMass) + "]";
    }
    return out + "]";
}

// Gives one [name, index, type, values] entry per descriptor, in the library's order. It leaves in
// what the binding's extendedStats drops: descriptors without a name or with another type, and
// repeated names, which the Python dict holds once.
std::string extended(Handles& h, int f) {
    std::vector<plr::ExtendedStatsType> types;
    h.stats.getExtendedStatsTypes(f, types);
    std::string out = "[";
    for (std::size_t i = 0; i < types.size(); ++i) {
        const plr::ExtendedStatsType& t = types[i];
        // Stays null for a type that none of the cases below handles.
        std::string values = "null";
        switch (t.type) {
            case plr::StatsChar: {
                std::vector<char> v;
                h.stats.getExtendedStatsField(f, t, v);
                std::vector<unsigned> u(v.begin(), v.end());
                // Goes through unsigned char to match the uint8 arrays of the binding. Where char
                // is signed, the byte 0xFF is -1 and would convert straight to 4294967295; this
                // way it gives 255. The construction above merely sets the size.
                for (std::size_t k = 0; k < v.size(); ++k) u[k] = static_cast<unsigned char>(v[k]);
                values = list(u);
                break;
            }
            case plr::StatsShort: {
                std::vector<short> v;
                h.stats.getExtendedStatsField(f, t, v);
                values = list(v);
                break;
            }
            case plr::StatsInt: {
                std::vector<int> v;
                h.stats.getExtendedStatsField(f, t, v);
                values = list(v);
                break;
            }
            case plr::StatsFloat: {
                std::vector<float> v;
                h.stats.getExtendedStatsField(f, t, v);
                values = list(v);
                break;
            }
            case plr::StatsDouble: {
                std::vector<double> v;
                h.stats.getExtendedStatsField(f, t, v);
                values = list(v);
                break;
            }
            default:
                break;
        }
        // The explicit std::string is needed because two character pointers cannot be added with
        // +.
        out += (i ? "," : "") + std::string("[") + quote(t.name) + "," + std::to_string(t.index) +
               "," + std::to_string(static_cast<int>(t.type)) + "," + values + "]";
    }
    return out + "]";
}

// Has no error handling per trace, unlike info: if one trace throws, the whole command answers
// with that error.
std::string traces(Handles& h) {
    std::string out = "[";
    const int count = h.traces.GetTraceCount();
    for (int i = 0; i < count; ++i) {
        bool f0 = false, f1 = false, f2 = false;
        h.traces.GetTraceFlags(i, f0, f1, f2);
        std::vector<float> times, values;
        h.traces.ReadTrace(i, times, values);
        out += (i ? "," : "") + std::string("{\"name\":") + quote(h.traces.GetTraceName(i)) +
               ",\"label\":" + quote(h.traces.GetTraceLabel(i)) +
               ",\"kind\":" + std::to_string(static_cast<int>(h.traces.GetTraceKind(i))) +
               ",\"flags\":[" + (f0 ? "true" : "false") + "," + (f1 ? "true" : "false") + "," +
               (f2 ? "true" : "false") + "],\"scale\":" + number(h.traces.GetTraceScale(i)) +
               ",\"times\":" + list(times) + ",\"values\":" + list(values) + "}";
    }
    return out + "]";
}

// Returns bare JSON text, which main wraps, and lets library exceptions through to main. Commands
// without a function number are handled before f is read. A missing number leaves f at 0, so
// "info" alone asks about function 0.
std::string run(Handles& h, const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    int f = 0;
    if (command == "functions") return std::to_string(h.info.GetFunctionCount());
    if (command == "traces") return traces(h);
    if (command == "tdc") return number(h.traces.GetTdcGHz());
    if (command == "meta") {
        std::string key;
        // Takes the rest of the line after skipping the separating blanks, so a key may itself
        // contain spaces.
        std::getline(in >> std::ws, key);
        std::string value;
        h.reader.ReadMetaData(key, value);
        return quote(value);
    }
    in >> f;
    if (command == "info") return info(h, f);
    if (command == "stats") return stats(h, f);
    if (command == "ext") return extended(h, f);
    if (command == "cal") {
        std::string value;
        h.reader.ReadMetaData("Cal Function", f, value);
        return quote(value);
    }
    if (command == "instrument") {
        return "[" + number(h.traces.GetLteff(f)) + "," + number(h.traces.GetVeff(f)) + "," +
               number(h.traces.GetResolution(f)) + "," + number(h.traces.GetNpMultiplier(f)) + "]";
    }
    // Output buffers shared by the commands below; each call of run starts with empty ones.
    std::vector<float> a, b, c;
    // Here f is the first point count and not a function number: "pick 3 2" passes 3 zeros and 2
    // zeros.
    if (command == "pick") {
        int m = 0;
        in >> m;
        plr::CentroidSpectrum(std::vector<float>(static_cast<std::size_t>(f)),
                              std::vector<float>(static_cast<std::size_t>(m)), a, b);
        return "[" + list(a) + "," + list(b) + "]";
    }
    if (command == "centroids") {
        int s = 0;
        in >> s;
        h.scans.readCentroids(f, s, a, b);
        return "[" + list(a) + "," + list(b) + "]";
    }
    if (command == "spectrum" || command == "spectrumd") {
        int s = 0;
        in >> s;
        if (command == "spectrum") {
            h.scans.readSpectrum(f, s, a, b);
            return "[" + list(a) + "," + list(b) + "]";
        }
        // The five-argument overload fills a third array, which is the one difference between
        // spectrumd and spectrum.
        h.scans.readSpectrum(f, s, a, b, c);
        return "[" + list(a) + "," + list(b) + "," + list(c) + "]";
    }
    if (command == "tic" || command == "bpi") {
        if (command == "tic")
            h.chromatograms.ReadTICChromatogram(f, a, b);
        else
            h.chromatograms.ReadBPIChromatogram(f, a, b);
        return "[" + list(a) + "," + list(b) + "]";
    }
    if (command == "xic" || command == "xics") {
        float tolerance = 0;
        int daughters = 0;
        in >> tolerance >> daughters;
        std::vector<float> masses;
        // Reads masses until the line ends or a token is not a number. "xics 0 0.5 0 100 200"
        // gives tolerance 0.5, daughters false and the masses 100 and 200; xic uses the first mass
        // and ignores others.
        for (float m; in >> m;) masses.push_back(m);
        if (command == "xic") {
            h.chromatograms.ReadMassChromatogram(f, masses.at(0), a, b, tolerance, daughters != 0);
            return "[" + list(a) + "," + list(b) + "]";
        }
        // The answer holds the shared array a once, followed by the rows of r.
        std::vector<std::vector<float>> r;
        h.chromatograms.ReadMultipleMassChromatograms(f, masses, a, r, tolerance, daughters != 0);
        return "[" + list(a) + "," + rows(r) + "]";
    }
    if (command == "mrm") {
        std::vector<std::vector<float>> r;
        h.chromatograms.ReadMRMChromatograms(f, a, r);
        return "[" + list(a) + "," + rows(r) + "]";
    }
    if (command == "mrmt") {
        int t = 0;
        in >> t;
        h.chromatograms.ReadMRMChromatogram(f, t, a, b);
        return "[" + list(a) + "," + list(b) + "]";
    }
    // Reported as a returned error object and not as an exception; main passes it on because of
    // its prefix.
    return error("unknown command " + command);
}

}  // namespace

// Opens the run once and answers every command from the same handles. The exit code is 2 for wrong
// arguments and 0 after the input ends, even if commands failed, so callers must look at the
// answers.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plraw_py_dump RUN < commands\n");
        return 2;
    }
    // Stays null when opening fails. The program then goes on and answers each command with the
    // opening error, which keeps commands and answers paired.
    std::unique_ptr<Handles> handles;
    std::string openError;
    try {
        handles = std::make_unique<Handles>(argv[1]);
    } catch (const plr::PellarinRawException& e) {
        openError = e.what();
    }
    for (std::string line; std::getline(std::cin, line);) {
        // A blank line gets no answer, so a caller that counts answers must not count it.
        if (line.empty()) continue;
        std::string answer;
        if (!handles) {
            answer = error(openError);
        } else {
            try {
                const std::string value = run(*handles, line);
                // rfind with position 0 tests for a prefix. No successful value can match: they
                // are numbers, strings, arrays or the info object, which starts with {"type".
                answer = value.rfind("{\"error\"", 0) == 0 ? value : "{\"ok\":" + value + "}";
            } catch (const plr::PellarinRawException& e) {
                answer = error(e.what());
            }
        }
        // No explicit flush is needed for a caller that waits for each answer: std::cin is tied to
        // std::cout, so the next getline flushes it.
        std::cout << answer << '\n';
    }
    return 0;
}

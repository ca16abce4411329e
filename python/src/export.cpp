// plraw.export: a run written by the conversion engine, as `plraw export` writes it, and
// plraw.ExportError.
#include "binding.h"

#include <exception>
#include <string>
#include <tuple>
#include <utility>

// The conversion engine (convert/), linked as plraw_convert.
#include "convert/export.h"

namespace plraw_python {

namespace {

// A conversion that did not produce its file; the message is the line `plraw export` prints.
struct ExportFailure {
    std::string message;
    std::string path;  // the run's
};

// How Python spells the options in the engine's messages: as the keywords of export().
const char* exportKeyword(plraw_convert::ExportOption option) {
    using plraw_convert::ExportOption;
    switch (option) {
        case ExportOption::Functions:
            return "functions";
        case ExportOption::Numpress:
            return "numpress";
        case ExportOption::SourceFormat:
            return "source_format";
        case ExportOption::SourceFormatName:
            return "source_format_name";
        case ExportOption::Jobs:
            return "jobs";
        case ExportOption::Threads:
            return "threads";
        case ExportOption::BlockScans:
            return "block_scans";
        case ExportOption::BlockPoints:
            return "block_points";
        case ExportOption::MsLevels:
            return "ms_levels";
        case ExportOption::Scans:
            return "scans";
        case ExportOption::Time:
            return "time";
        case ExportOption::Mz:
            return "mz";
        case ExportOption::MinIntensity:
            return "min_intensity";
        case ExportOption::Top:
            return "top";
    }
    return "?";
}

// The two ends of a window, given as a pair such as (start, end).
std::pair<double, double> bounds(const py::handle& value, const std::string& key) {
    try {
        return value.cast<std::pair<double, double>>();
    } catch (const py::cast_error&) {
        throw py::type_error(key + ": give two numbers, (low, high)");
    }
}

// The options of `plraw export` from keyword arguments, refused by the engine's checks (the
// command line's reasons, as ValueError) before anything is opened; an unknown keyword is a
// TypeError. Functions are zero-based here, as everywhere in the Python API. A new option of the
// engine is one more keyword below.
plraw_convert::ExportOptions exportOptions(const py::kwargs& kwargs) {
    plraw_convert::ExportOptions o;
    std::string format = "mzml";
    py::object functions = py::none();
    for (const auto& [keyword, value] : kwargs) {
        const std::string key = py::str(keyword);
        if (key == "format")
            format = value.cast<std::string>();
        else if (key == "functions")
            functions = py::reinterpret_borrow<py::object>(value);
        else if (key == "float64")
            o.float64 = value.cast<bool>();
        else if (key == "zlib")
            o.zlib = value.cast<bool>();
        else if (key == "chromatograms")
            o.chromatograms = value.cast<bool>();
        else if (key == "traces")
            o.traces = value.cast<bool>();
        else if (key == "source_format")
            o.sourceFormatAccession = value.cast<std::string>();
        else if (key == "source_format_name")
            o.sourceFormatName = value.cast<std::string>();
        else if (key == "ontology")
            o.ontologyFile = pathArgument(py::reinterpret_borrow<py::object>(value));
        else if (key == "threads")
            o.threads = value.cast<int>();
        else if (key == "block_scans")
            o.blockScans = value.cast<int>();
        else if (key == "force")
            o.force = value.cast<bool>();
        else if (key == "group_by_function")
            o.groupByFunction = value.cast<bool>();
        else if (key == "numpress")
            o.numpress = value.cast<bool>();
        else if (key == "block_points")
            o.blockPoints = value.cast<long long>();
        else if (key == "skip_bad_scans")
            o.skipBadScans = value.cast<bool>();
        else if (value.is_none() && (key == "ms_levels" || key == "scans" || key == "time" ||
                                     key == "mz" || key == "min_intensity" || key == "top"))
            continue;  // not set, as when left out
        else if (key == "ms_levels") {
            o.msLevels = value.cast<std::vector<int>>();
            if (o.msLevels.empty()) throw py::value_error("ms_levels: give at least one level");
        } else if (key == "scans") {
            std::pair<int, int> range;
            try {
                range = value.cast<std::pair<int, int>>();
            } catch (const py::cast_error&) {
                throw py::type_error("scans: give two scan numbers, (first, last)");
            }
            const auto [first, last] = range;
            o.firstScan = first;
            o.lastScan = last;
            // (0, 0) is the engine's "every scan"; given here, it is refused as any number
            // below 1 is.
            if (first == 0 && last == 0) o.lastScan = -1;
        } else if (key == "time") {
            std::tie(o.startTime, o.endTime) = bounds(value, key);
            o.timeWindow = true;
        } else if (key == "centroid")
            o.centroid = value.cast<bool>();
        else if (key == "mz") {
            std::tie(o.lowMz, o.highMz) = bounds(value, key);
            o.mzWindow = true;
        } else if (key == "min_intensity") {
            o.minIntensity = value.cast<double>();
            o.intensityThreshold = true;
        } else if (key == "top") {
            o.top = value.cast<int>();
            // 0 is the engine's "every point"; given here, it is refused as a negative count is.
            if (o.top == 0) o.top = -1;
        } else if (key == "remove_zeros")
            o.removeZeros = value.cast<bool>();
        else
            throw py::type_error("export() got an unexpected keyword argument '" + key + "'");
    }
    std::string problem;
    if (!plraw_convert::parseExportFormat(format, o.format, problem))
        throw py::value_error("format: " + problem);
    // The engine's messages name functions as Python numbers them.
    o.firstFunctionNumber = 0;
    if (!functions.is_none()) {
        const auto list = functions.cast<std::vector<int>>();
        if (list.empty()) throw py::value_error("functions: give at least one function");
        for (const int f : list) o.functions.push_back(f + 1);
    }
    plraw_convert::ExportOptionProblem refused;
    if (!o.validate(exportKeyword, refused))
        throw py::value_error(std::string(exportKeyword(refused.option)) + ": " + refused.message);
    return o;
}

// Writes one run to `output` as `plraw export` does; returns the warnings it printed.
py::list exportRun(const py::object& path, const py::object& output,
                   const plraw_convert::ExportOptions& options) {
    const std::string directory = pathArgument(path);
    const std::string target = pathArgument(output);
    if (target.empty() || target == "-") throw py::value_error("output: give a file name");
    std::vector<std::string> messages;
    bool ok = false;
    {
        py::gil_scoped_release release;
        ok = plraw_convert::exportOneRun(directory, target, options, messages);
    }
    // The engine's lines start with "plraw: "; Python callers know who speaks.
    for (auto& line : messages)
        if (line.rfind("plraw: ", 0) == 0) line.erase(0, 7);
    if (!ok) throw ExportFailure{messages.empty() ? "export failed" : messages.back(), directory};
    py::list warnings;
    for (const auto& line : messages) warnings.append(line);
    return warnings;
}

}  // namespace

void bindExport(py::module_& m) {
    static py::exception<ExportFailure> exportError(m, "ExportError", PyExc_RuntimeError);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const ExportFailure& e) {
            py::object error = py::reinterpret_borrow<py::object>(exportError.ptr())(e.message);
            error.attr("path") = e.path;
            PyErr_SetObject(exportError.ptr(), error.ptr());
        }
    });
    m.attr("ExportError").attr("__doc__") =
        "Raised by export() when the file could not be written; str(error) is the line\n"
        "'plraw export' prints for it (the run or the output, then the reason), error.path the\n"
        "run's directory.";
    m.attr("ExportError").attr("path") = py::none();

    m.def(
        "export",
        [](const py::object& path, const py::object& output, const py::kwargs& options) {
            plraw_convert::ExportOptions o = exportOptions(options);
            // The output's name says what to write, as for plraw export -o: Run.mgf is MGF,
            // Run.mzML.gz gzip-compressed mzML; format= must agree with a known name and is
            // needed for any other.
            std::string option;
            const std::string problem = plraw_convert::settleFormatOfTarget(
                pathArgument(output), options.contains("format"), o.format, o.gzip, option);
            if (!problem.empty())
                throw py::value_error(option + ": " + problem +
                                      (option == "output" ? " (format= says what to write)" : ""));
            return exportRun(path, output, o);
        },
        py::arg("path"), py::arg("output"),
        "Converts the run at path to output (indexed mzML or MGF) with the writer of\n"
        "'plraw export': the same bytes for the same options. The file is written as\n"
        "output + '.part' and renamed once complete; a failed conversion leaves nothing and\n"
        "raises plraw.ExportError. output follows the command's rules: an existing file is\n"
        "replaced only with force=True, and nothing is written inside a raw data directory.\n"
        "Its name says what to write, as for plraw export -o (.mzML, .mgf, .mzML.gz, .mgf.gz);\n"
        "format= must agree with such a name and is needed for any other.\n"
        "Returns the warnings the tool prints, as a list of str.\n\n"
        "Options (keywords) are the command's: format 'mzml' (default) or 'mgf'; functions, a\n"
        "list of zero-based numbers (default all, for MGF the MS/MS functions); float64, zlib,\n"
        "chromatograms, traces, group_by_function, numpress (mzML), skip_bad_scans;\n"
        "source_format (a PSI-MS accession) with source_format_name or the ontology file to\n"
        "look it up in; threads\n"
        "(decoding and encoding threads, default 1 here; the output does not depend on them),\n"
        "block_scans and block_points (scans and points held in memory at once) and force.\n\n"
        "Processing, applied in this order (the command's --ms-levels ... --remove-zeros; None\n"
        "is the same as leaving a keyword out): ms_levels, a list of MS levels (1, 2, ...);\n"
        "scans=(first, last), scan numbers from 1 within each exported function as the command\n"
        "numbers them, both included; time=(start, end) in minutes, both included;\n"
        "centroid=True picks the peaks of every profile scan (centroided scans pass through);\n"
        "mz=(low, high), the points in that window; min_intensity, the points of that\n"
        "intensity or more; top=N, the N most intense points of each spectrum (in m/z order);\n"
        "remove_zeros=True drops the zero-intensity points of profile spectra except those\n"
        "next to a non-zero one. A value the command refuses raises ValueError naming the\n"
        "keyword, with the command's reason.");
}

}  // namespace plraw_python

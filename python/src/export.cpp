// plraw.export: a run written with the writer of `plraw export`, and plraw.ExportError.
#include "binding.h"

#include <exception>

// The tool's export code (tools/plraw), linked as plraw_tool_code.
#include "commands.h"
#include "ontology.h"

namespace plraw_python {

namespace {

// A conversion that did not produce its file; the message is the line `plraw export` prints.
struct ExportFailure {
    std::string message;
};

// The options of `plraw export` from keyword arguments, refused with the command line's reasons
// (as ValueError) before anything is opened; an unknown keyword is a TypeError. Functions are
// zero-based here, as everywhere in the Python API. A new option of the command is one more
// keyword below.
plraw_tool::ExportOptions exportOptions(const py::kwargs& kwargs) {
    plraw_tool::ExportOptions o;
    std::string format = "mzml", sourceFormat, sourceFormatName;
    py::object functions = py::none();
    int threads = 1, blockScans = 256;
    long long blockPoints = o.blockPoints;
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
            sourceFormat = value.cast<std::string>();
        else if (key == "source_format_name")
            sourceFormatName = value.cast<std::string>();
        else if (key == "ontology")
            o.ontologyFile = pathArgument(py::reinterpret_borrow<py::object>(value));
        else if (key == "threads")
            threads = value.cast<int>();
        else if (key == "block_scans")
            blockScans = value.cast<int>();
        else if (key == "force")
            o.force = value.cast<bool>();
        else if (key == "group_by_function")
            o.groupByFunction = value.cast<bool>();
        else if (key == "numpress")
            o.numpress = value.cast<bool>();
        else if (key == "block_points")
            blockPoints = value.cast<long long>();
        else if (key == "skip_bad_scans")
            o.skipBadScans = value.cast<bool>();
        else
            throw py::type_error("export() got an unexpected keyword argument '" + key + "'");
    }
    if (format == "mzml" || format == "mzML")
        o.format = plraw_tool::ExportFormat::Mzml;
    else if (format == "mgf" || format == "MGF")
        o.format = plraw_tool::ExportFormat::Mgf;
    else
        throw py::value_error("format: '" + format + "' is not mzml or mgf");
    if (o.numpress && o.format != plraw_tool::ExportFormat::Mzml)
        throw py::value_error("numpress: only applies to mzML");
    if (!functions.is_none()) {
        const auto list = functions.cast<std::vector<int>>();
        if (list.empty()) throw py::value_error("functions: give at least one function");
        for (const int f : list) {
            if (f < 0) throw py::value_error("functions: numbers count from 0");
            o.functions.push_back(f + 1);
        }
    }
    if (threads < 1 || threads > 256) throw py::value_error("threads: from 1 to 256");
    if (blockScans < 1 || blockScans > 65536) throw py::value_error("block_scans: from 1 to 65536");
    o.threads = threads;
    o.blockScans = blockScans;
    if (blockPoints < 1 || blockPoints > 1000000000)
        throw py::value_error("block_points: from 1 to 1000000000");
    o.blockPoints = blockPoints;
    if (!sourceFormatName.empty() && sourceFormat.empty())
        throw py::value_error("source_format_name: needs source_format");
    if (!sourceFormat.empty()) {
        if (o.format != plraw_tool::ExportFormat::Mzml)
            throw py::value_error("source_format: only applies to mzML");
        if (!plraw_tool::isPsiMsAccession(sourceFormat))
            throw py::value_error("source_format: '" + sourceFormat +
                                  "' is not an accession like MS:1000560");
        o.sourceFormatAccession = sourceFormat;
        o.sourceFormatName = sourceFormatName;
        if (o.sourceFormatName.empty()) {
            std::string problem;
            const std::string file =
                o.ontologyFile.empty() ? plraw_tool::kDefaultOntologyFile : o.ontologyFile;
            if (!plraw_tool::lookUpFileFormat(file, sourceFormat, o.sourceFormatName, problem))
                throw py::value_error("source_format: " + problem);
        }
    }
    return o;
}

// Writes one run to `output` with the writer of `plraw export`; returns the warnings it printed.
py::list exportRun(const py::object& path, const py::object& output,
                   const plraw_tool::ExportOptions& options) {
    const std::string directory = pathArgument(path);
    const std::string target = pathArgument(output);
    if (target.empty() || target == "-") throw py::value_error("output: give a file name");
    std::vector<std::string> messages;
    bool ok = false;
    {
        py::gil_scoped_release release;
        ok = plraw_tool::exportOneRun(directory, target, options, messages);
    }
    // The tool's lines start with "plraw: "; Python callers know who speaks.
    for (auto& line : messages)
        if (line.rfind("plraw: ", 0) == 0) line.erase(0, 7);
    if (!ok) throw ExportFailure{messages.empty() ? "export failed" : messages.back()};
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
            PyErr_SetString(exportError.ptr(), e.message.c_str());
        }
    });
    m.attr("ExportError").attr("__doc__") =
        "Raised by export() when the file could not be written; str(error) is the line\n"
        "'plraw export' prints for it (the run or the output, then the reason).";

    m.def(
        "export",
        [](const py::object& path, const py::object& output, const py::kwargs& options) {
            return exportRun(path, output, exportOptions(options));
        },
        py::arg("path"), py::arg("output"),
        "Converts the run at path to output (indexed mzML or MGF) with the writer of\n"
        "'plraw export': the same bytes for the same options. The file is written as\n"
        "output + '.part' and renamed once complete; a failed conversion leaves nothing and\n"
        "raises plraw.ExportError. output follows the command's rules: an existing file is\n"
        "replaced only with force=True, and nothing is written inside a raw data directory.\n"
        "Returns the warnings the tool prints, as a list of str.\n\n"
        "Options (keywords) are the command's: format 'mzml' (default) or 'mgf'; functions, a\n"
        "list of zero-based numbers (default all, for MGF the MS/MS functions); float64, zlib,\n"
        "chromatograms, traces, group_by_function, numpress (mzML), skip_bad_scans;\n"
        "source_format (a PSI-MS accession) with source_format_name or the ontology file to\n"
        "look it up in; threads\n"
        "(decoding and encoding threads, default 1 here; the output does not depend on them),\n"
        "block_scans and block_points (scans and points held in memory at once) and force.");
}

}  // namespace plraw_python

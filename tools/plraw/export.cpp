// plraw export: the command line of the conversion engine (convert/export.h). The options are
// parsed here and checked by ExportOptions::validate(), spelled as the command line spells them;
// the engine decides the targets and converts; this file prints and chooses the exit status.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli.h"
#include "commands.h"
#include "convert/system.h"
#include "convert/export.h"
#include "convert/ontology.h"

namespace plraw_tool {

namespace {

const char* optionName(ExportOption option) {
    switch (option) {
        case ExportOption::Functions:
            return "--functions";
        case ExportOption::Numpress:
            return "--numpress";
        case ExportOption::SourceFormat:
            return "--source-format";
        case ExportOption::SourceFormatName:
            return "--source-format-name";
        case ExportOption::Jobs:
            return "--jobs";
        case ExportOption::Threads:
            return "--threads";
        case ExportOption::BlockScans:
            return "--block-scans";
        case ExportOption::BlockPoints:
            return "--block-points";
    }
    return "--?";
}

// The file format terms a user picks --source-format from. The list names every format the
// ontology knows, vendors' included: listing them is not writing them, and an export writes one
// only when asked for it by accession.
int listSourceFormats(const std::string& ontologyFile) {
    const std::string file = ontologyFile.empty() ? kDefaultOntologyFile : ontologyFile;
    std::vector<FileFormatTerm> terms;
    std::string problem;
    if (!listFileFormats(file, terms, problem)) {
        std::fprintf(stderr, "plraw: --ontology: %s\n", problem.c_str());
        return kExitFailure;
    }
    std::string out;
    for (const auto& t : terms) out += t.accession + "\t" + t.name + "\n";
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        reportError("standard output", "write failed");
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

int runExport(const ExportOptions& options) {
    std::vector<OutputTarget> targets;
    std::string problem;
    if (!resolveTargets(options, targets, problem)) {
        std::fprintf(stderr, "plraw: %s\n", problem.c_str());
        return kExitUsage;
    }
    if (!options.outputDir.empty()) {
        // The output folder, and with --keep-tree the folders of the tree below it.
        std::vector<std::string> folders{options.outputDir};
        for (const auto& target : targets)
            if (target.kind == OutputTarget::File)
                folders.push_back(std::filesystem::path(target.finalPath).parent_path().string());
        for (const auto& folder : folders) {
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            if (ec) {
                reportError(folder, ec.message());
                return kExitFailure;
            }
        }
    }
    installStopSignals();
    Progress progress(!options.quiet && plraw_convert::sys::standardErrorIsTerminal());
    const bool allOk = convertRuns(options, targets, progress);
    // Stopped by a signal: the status a shell gives a command the signal ended.
    if (stopRequested()) return 128 + stopSignal();
    return allOk ? kExitOk : kExitFailure;
}

Action exportCommand(CLI::App* sub) {
    struct State {
        ExportOptions options;
        std::string format = "mzml", sourceFormatName, jobs, threads, blockScans, blockPoints;
        std::vector<std::string> functions;
        bool noZlib = false, noChromatograms = false, noTraces = false, listFormats = false;
    };
    auto s = std::make_shared<State>();
    ExportOptions& ex = s->options;
    sub->add_option("DIR", ex.directories, "raw data directories")->type_name("");
    auto* outOpt =
        sub->add_option("-o,--output", ex.output, "output file (one run)")->type_name("FILE");
    auto* dirOpt = sub->add_option("-d,--output-dir", ex.outputDir,
                                   "output directory: one RUN.mzML or RUN.mgf per run")
                       ->type_name("OUTDIR");
    outOpt->excludes(dirOpt);
    sub->add_option("--keep-tree", ex.keepTree,
                    "with -d: write each run's file at the run's place below ROOT "
                    "(ROOT/a/S1.raw to OUTDIR/a/S1.mzML); every run must lie below ROOT")
        ->type_name("ROOT")
        ->needs(dirOpt);
    auto* formatOpt = sub->add_option("--format", s->format,
                                      "mzml (indexed) or mgf; default: from the extension of -o "
                                      "(.mzML, .mgf), else mzml")
                          ->type_name("FORMAT");
    sub->add_flag("--force", ex.force, "replace existing output files");
    sub->add_option("--functions", s->functions,
                    "functions to export (comma-separated, from 1); default: all, and for MGF "
                    "the MS/MS functions")
        ->delimiter(',')
        ->option_text("F[,F...]");
    sub->add_flag("--64-bit", ex.float64, "write 64-bit float arrays (default 32-bit)");
    sub->add_flag("--no-zlib", s->noZlib, "write the arrays without zlib compression");
    sub->add_flag("--numpress", ex.numpress,
                  "write spectra with MS-Numpress: m/z linear, intensities pic (whole numbers) or "
                  "slof, each followed by zlib unless --no-zlib (mzML only)");
    sub->add_flag("--no-chromatograms", s->noChromatograms,
                  "leave out the TIC, SRM and SIM chromatograms");
    sub->add_flag("--no-traces", s->noTraces, "leave out the stored traces and analog channels");
    sub->add_flag("--group-by-function", ex.groupByFunction,
                  "spectra function by function (default: in acquisition order, all functions "
                  "interleaved by retention time)");
    auto* sfOpt = sub->add_option("--source-format", ex.sourceFormatAccession,
                                  "PSI-MS accession of the source file format (default: the "
                                  "generic 'mass spectrometer file format' term)")
                      ->type_name("ACCESSION");
    sub->add_option("--source-format-name", s->sourceFormatName,
                    "name of the --source-format term (default: looked up in the ontology)")
        ->needs(sfOpt);
    sub->add_option("--ontology", ex.ontologyFile,
                    "PSI-MS ontology file for looking up --source-format (default " +
                        std::string(kDefaultOntologyFile) + ")")
        ->type_name("FILE");
    sub->add_flag("--list-source-formats", s->listFormats,
                  "print the file format terms of the ontology (ACCESSION, tab, name), one of "
                  "which --source-format takes, and exit");
    addQuiet(sub, "no progress bar, and none of the library's diagnostic lines", &ex.quiet);
    sub->add_option("-j,--jobs", s->jobs, "convert N runs at once (default 1)")->type_name("N");
    // A block of the export: the scans decoded and encoded together before they are written, the
    // unit of the conversion's memory (ExportOptions, convert/options.h). Not the library block
    // reader's byte budget.
    sub->add_option("--block-points", s->blockPoints,
                    "decoded points per block (default 1048576); with --block-scans, bounds the "
                    "memory whatever the run's scans hold")
        ->type_name("N");
    sub->add_flag(
        "--skip-bad-scans", ex.skipBadScans,
        "leave out scans that cannot be read, with a warning, instead of failing the run");
    sub->add_option("--block-scans", s->blockScans,
                    "scans decoded and encoded per block; bounds the memory (default 256)")
        ->type_name("N");
    sub->add_option("--threads", s->threads,
                    "decoding and encoding threads per run (default: the number of processors, "
                    "at most 8); the output does not depend on it")
        ->type_name("N");
    return [s, formatOpt] {
        ExportOptions& ex = s->options;
        std::string problem;
        if (s->listFormats) return listSourceFormats(ex.ontologyFile);
        if (ex.directories.empty()) throw UsageError{"DIR", "give at least one raw data directory"};
        if (!parseExportFormat(s->format, ex.format, problem))
            throw UsageError{"--format", problem};
        // The extension of -o names the format, and must not contradict --format.
        std::string extension = std::filesystem::path(ex.output).extension().string();
        for (auto& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool mzmlName = extension == ".mzml", mgfName = extension == ".mgf";
        if (formatOpt->count() == 0 && mgfName) ex.format = ExportFormat::Mgf;
        if (formatOpt->count() > 0 && ((mzmlName && ex.format != ExportFormat::Mzml) ||
                                       (mgfName && ex.format != ExportFormat::Mgf)))
            throw UsageError{"--format",
                             "'" + s->format + "' contradicts the name " + ex.output + " (-o)"};
        if (ex.output.empty() && ex.outputDir.empty())
            throw UsageError{"-o|-d", "give an output file (-o) or directory (-d)"};
        if (!ex.output.empty() && ex.directories.size() > 1)
            throw UsageError{"-o", "one output file takes one run; use -d for several"};
        for (const auto& f : s->functions) ex.functions.push_back(positiveNumber("--functions", f));
        ex.zlib = !s->noZlib;
        ex.chromatograms = !s->noChromatograms;
        ex.traces = !s->noTraces;
        if (!s->jobs.empty()) ex.jobs = positiveNumber("--jobs", s->jobs);
        if (!s->threads.empty())
            ex.threads = positiveNumber("--threads", s->threads);
        else
            ex.threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        if (!s->blockScans.empty()) ex.blockScans = positiveNumber("--block-scans", s->blockScans);
        if (!s->blockPoints.empty())
            ex.blockPoints = positiveNumber("--block-points", s->blockPoints);
        ex.sourceFormatName = s->sourceFormatName;
        ExportOptionProblem refused;
        if (!ex.validate(optionName, refused))
            throw UsageError{optionName(refused.option), refused.message};
        return runExport(ex);
    };
}

}  // namespace plraw_tool

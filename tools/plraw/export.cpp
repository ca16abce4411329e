// plraw export: the command line of the conversion engine (convert/export.h). The options are
// parsed here and checked by ExportOptions::validate(), spelled as the command line spells them;
// the engine decides the targets and converts; this file prints and chooses the exit status.

#include <algorithm>
#include <cctype>
#include <cmath>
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

// Builds the export command in two phases around one shared State. exportCommand registers the
// options on a CLI11 subcommand and returns an action; once the command line has been parsed, that
// action converts the option texts, settles the output format against the name given to -o, and
// has ExportOptions::validate() check the whole before runExport is called. Faults in the command
// line leave the action as UsageError, while runExport prints its own failures and returns an exit
// status. The spelling function below is handed to validate(), so that a refusal names the option
// as the user typed it.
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
        case ExportOption::MsLevels:
            return "--ms-levels";
        case ExportOption::Scans:
            return "--scans";
        case ExportOption::Time:
            return "--time";
        case ExportOption::Mz:
            return "--mz";
        case ExportOption::MinIntensity:
            return "--min-intensity";
        case ExportOption::Top:
            return "--top";
    }
    // The switch has no default label, so a compiler that warns about unhandled enumerators can
    // point at an option added to the enum but not here. Such a value would be shown with this
    // text.
    return "--?";
}

// The file format terms a user picks --source-format from. The list names every format the
// ontology knows, vendors' included: listing them is not writing them, and an export writes one
// only when asked for it by accession.
int listSourceFormats(const std::string& ontologyFile) {
    // Without --ontology the string is empty and the default path stands in.
    const std::string file = ontologyFile.empty() ? kDefaultOntologyFile : ontologyFile;
    std::vector<FileFormatTerm> terms;
    std::string problem;
    if (!listFileFormats(file, terms, problem)) {
        std::fprintf(stderr, "plraw: --ontology: %s\n", problem.c_str());
        return kExitFailure;
    }
    // The listing is assembled in full before the one write, so a failed lookup above puts nothing
    // on standard output.
    std::string out;
    for (const auto& t : terms) out += t.accession + "\t" + t.name + "\n";
    // fwrite may only fill the stdio buffer, and a full disk can then show up first in fflush, so
    // both results count. An empty list compares 0 with 0 and passes.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        reportError("standard output", "write failed");
        return kExitFailure;
    }
    return kExitOk;
}

// "LOW-HIGH": two numbers joined by a hyphen (the hyphen of an exponent, 1e-3, is not one).
void parseRange(const std::string& option, const std::string& text, double& low, double& high) {
    // npos means that no separator has been found yet, and it is also what keeps the loop going,
    // so the first match wins.
    size_t dash = std::string::npos;
    // Starting at 1 leaves a leading minus to the first number: "-5-10" is split at index 2 into
    // "-5" and "10". In "1e-3-2" the hyphen at index 2 follows an e and is passed over, so the
    // split falls at index 4, giving "1e-3" and "2".
    for (size_t i = 1; i < text.size() && dash == std::string::npos; ++i)
        if (text[i] == '-' && text[i - 1] != 'e' && text[i - 1] != 'E') dash = i;
    // The tests short-circuit, so substr is reached only with a real separator. For a text ending
    // in the hyphen, dash + 1 equals the length, where substr gives an empty string instead of
    // throwing. The order of the two ends is not compared here.
    if (dash == std::string::npos || !parseDouble(text.substr(0, dash), low) ||
        !parseDouble(text.substr(dash + 1), high))
        throw UsageError{option, "'" + text + "' is not a range like 1-2.5"};
}

}  // namespace

// Expects options that have passed validate(). The order is targets, then folders, then
// conversion: a refused target leaves no new folder behind, and a folder that cannot be made ends
// the command before a run is converted.
int runExport(const ExportOptions& options) {
    std::vector<OutputTarget> targets;
    std::string problem;
    // A target that cannot be settled counts as a misuse of the command line, hence the usage
    // status and not the failure status.
    if (!resolveTargets(options, targets, problem)) {
        std::fprintf(stderr, "plraw: %s\n", problem.c_str());
        return kExitUsage;
    }
    // With -o the output directory is empty and no folder is created.
    if (!options.outputDir.empty()) {
        // The output folder, and with --keep-tree the folders of the tree below it.
        std::vector<std::string> folders{options.outputDir};
        // Runs that share a folder add it more than once. That is harmless, because
        // create_directories reports no error for a directory that already exists.
        for (const auto& target : targets)
            if (target.kind == OutputTarget::File)
                folders.push_back(std::filesystem::path(target.finalPath).parent_path().string());
        for (const auto& folder : folders) {
            // The error_code overload reports through ec instead of throwing. The return value is
            // of no use here: it is false for an existing directory too, so only ec tells a
            // failure.
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            if (ec) {
                reportError(folder, ec.message());
                return kExitFailure;
            }
        }
    }
    // Installed before the first run is converted, so that the check after convertRuns can tell a
    // conversion that was stopped from one that failed.
    installStopSignals();
    // The bar needs both conditions, so standard error redirected to a file does not receive it
    // even without -q.
    Progress progress(!options.quiet && plraw_convert::sys::standardErrorIsTerminal());
    // The result is held rather than returned at once because a stop outranks it: an interrupt,
    // signal 2, gives 128 + 2 = 130 whatever the runs so far returned.
    const bool allOk = convertRuns(options, targets, progress);
    // Stopped by a signal: the status a shell gives a command the signal ended.
    if (stopRequested()) return 128 + stopSignal();
    return allOk ? kExitOk : kExitFailure;
}

// Nothing has been parsed when this runs, so it can only register. Any check that depends on a
// value belongs in the returned action.
Action exportCommand(CLI::App* sub) {
    // Options whose type suits the engine are bound directly to fields of options. The others are
    // held here first: numbers and ranges as text, so that the tool's own parsing and messages
    // apply, and the --no flags in their negative sense, to be inverted by the action.
    struct State {
        ExportOptions options;
        // format starts as a valid name, so it can be parsed even when --format is left out. For
        // the other strings, empty means not given.
        std::string format = "mzml", sourceFormatName, jobs, threads, blockScans, blockPoints;
        std::string scans, time, mz, minIntensity, top;
        std::vector<std::string> functions, msLevels;
        bool noZlib = false, noChromatograms = false, noTraces = false, listFormats = false;
        bool unknownName = false;  // -o names no format, and --format is not given
    };
    // CLI11 keeps references to these fields and writes to them after this function has returned.
    // The action holds its own copy of the pointer, so the State lives as long as the action does,
    // and the action must be kept until parsing is over.
    auto s = std::make_shared<State>();
    ExportOptions& ex = s->options;
    // Not marked as required, because --list-source-formats works without a directory. The action
    // asks for one in the other cases.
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
    // The handle is kept for its count, which tells a typed "--format mzml" from the initial text
    // of the same value.
    auto* formatOpt = sub->add_option("--format", s->format,
                                      "mzml (indexed) or mgf; default: from the extension of -o "
                                      "(.mzML, .mgf, .mzML.gz, .mgf.gz; another needs "
                                      "--format), else mzml")
                          ->type_name("FORMAT");
    sub->add_flag("--force", ex.force, "replace existing output files");
    // Collected as strings split at the commas, so "1,3" arrives as two elements, each converted
    // and checked by the action.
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
    // Processing at conversion, in the order it applies (ExportOptions, convert/options.h).
    sub->add_option("--ms-levels", s->msLevels,
                    "only the spectra of these MS levels (comma-separated; the level each "
                    "function's spectra are written with)")
        ->delimiter(',')
        ->option_text("L[,L...]");
    sub->add_option("--scans", s->scans,
                    "only the spectra of these scan numbers, from 1 within each exported "
                    "function, both ends included")
        ->option_text("FIRST-LAST");
    sub->add_option("--time", s->time,
                    "only the spectra whose retention time (minutes) lies in the range, both "
                    "ends included")
        ->option_text("START-END");
    sub->add_flag("--centroid", ex.centroid,
                  "pick the peaks of every continuum (profile) scan and write its centroids; "
                  "scans stored centroided pass through unchanged");
    sub->add_option("--mz", s->mz, "only the points in this m/z window, both ends included")
        ->option_text("LOW-HIGH");
    sub->add_option("--min-intensity", s->minIntensity, "only the points of this intensity or more")
        ->option_text("X");
    sub->add_option("--top", s->top,
                    "only the N most intense points of each spectrum, in m/z order (of equal "
                    "intensities, the lower m/z)")
        ->option_text("N");
    sub->add_flag("--remove-zeros", ex.removeZeros,
                  "drop the zero-intensity points of profile spectra, except the zero before and "
                  "after each run of non-zero points");
    sub->add_flag("--gzip", ex.gzip,
                  "gzip the output: with -d, RUN.mzML.gz or RUN.mgf.gz; with -o -, standard output "
                  "(-o NAME.gz needs no --gzip)");
    // The extra pointer makes one flag do two things: silence the library's log and set the quiet
    // field that runExport consults for the bar.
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
    // formatOpt is a plain pointer to an option owned by the subcommand, so the CLI11 app must
    // still exist when the action runs. The checks go in order and the first fault ends them, so
    // their order decides which message a user with several mistakes sees.
    return [s, formatOpt] {
        ExportOptions& ex = s->options;
        std::string problem;
        // Placed ahead of the directory and output checks, so that listing needs neither.
        if (s->listFormats) return listSourceFormats(ex.ontologyFile);
        if (ex.directories.empty()) throw UsageError{"DIR", "give at least one raw data directory"};
        // The text must be converted before the name of -o is examined, since the two are compared
        // next.
        if (!parseExportFormat(s->format, ex.format, problem))
            throw UsageError{"--format", problem};
        // The extension of -o names the format (and gzip), and must not contradict --format.
        // A named file's extension says what to write (a stream's name says nothing).
        std::string targetOption;
        // targetOption comes back naming the option at fault, "format", "gzip" or "output", and
        // the tests below turn it into the matching message.
        const std::string targetProblem = settleFormatOfTarget(ex.output, formatOpt->count() > 0,
                                                               ex.format, ex.gzip, targetOption);
        if (targetOption == "format")
            throw UsageError{"--format", "'" + s->format + "' " + targetProblem + " (-o)"};
        if (targetOption == "gzip")
            throw UsageError{"--gzip", "the name of a gzip file (-o) ends in .gz"};
        // Only noted here and thrown after validate(), so a fault in another option is reported
        // first.
        if (targetOption == "output") s->unknownName = true;
        if (ex.output.empty() && ex.outputDir.empty())
            throw UsageError{"-o|-d", "give an output file (-o) or directory (-d)"};
        if (!ex.output.empty() && ex.directories.size() > 1)
            throw UsageError{"-o", "one output file takes one run; use -d for several"};
        // Values are appended, so the action is good for one run per parsed command line; a second
        // call would list each function twice.
        for (const auto& f : s->functions) ex.functions.push_back(positiveNumber("--functions", f));
        ex.zlib = !s->noZlib;
        ex.chromatograms = !s->noChromatograms;
        ex.traces = !s->noTraces;
        if (!s->jobs.empty()) ex.jobs = positiveNumber("--jobs", s->jobs);
        // hardware_concurrency may return 0 when the number is unknown, and the clamp lifts that
        // to 1. With 4 processors the result is 4, with 16 it is 8.
        if (!s->threads.empty())
            ex.threads = positiveNumber("--threads", s->threads);
        else
            ex.threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        // When the text is empty the field keeps the default of ExportOptions.
        if (!s->blockScans.empty()) ex.blockScans = positiveNumber("--block-scans", s->blockScans);
        if (!s->blockPoints.empty())
            ex.blockPoints = positiveNumber("--block-points", s->blockPoints);
        ex.sourceFormatName = s->sourceFormatName;
        for (const auto& l : s->msLevels) ex.msLevels.push_back(positiveNumber("--ms-levels", l));
        if (!s->scans.empty()) {
            // parseRange yields doubles, so whole numbers are recognised by comparing with floor:
            // "2-40" passes and "1.5-3" is refused. A NaN is unequal to itself and is refused too.
            double first = 0, last = 0;
            parseRange("--scans", s->scans, first, last);
            if (first != std::floor(first) || last != std::floor(last) || first < 1 || last > 1e9)
                throw UsageError{"--scans", "'" + s->scans + "' is not a range of scan numbers"};
            ex.firstScan = static_cast<int>(first);
            ex.lastScan = static_cast<int>(last);
        }
        if (!s->time.empty()) {
            parseRange("--time", s->time, ex.startTime, ex.endTime);
            // The flag records that a window was given. Zero is a valid start, so the two numbers
            // could not show it by themselves.
            ex.timeWindow = true;
        }
        if (!s->mz.empty()) {
            parseRange("--mz", s->mz, ex.lowMz, ex.highMz);
            ex.mzWindow = true;
        }
        if (!s->minIntensity.empty()) {
            // No finite number lies below -HUGE_VAL, so the lower bound has no effect and negative
            // thresholds are accepted; the text must still be a finite number.
            ex.minIntensity = realNumber("--min-intensity", s->minIntensity, -HUGE_VAL);
            ex.intensityThreshold = true;
        }
        if (!s->top.empty()) ex.top = positiveNumber("--top", s->top);
        ExportOptionProblem refused;
        // Runs after every field has been filled, so it judges the options together and not one at
        // a time.
        if (!ex.validate(optionName, refused))
            throw UsageError{optionName(refused.option), refused.message};
        if (s->unknownName)
            throw UsageError{"-o", "the name " + ex.output +
                                       " ends in none of .mzML, .mgf, .mzML.gz, .mgf.gz (--format "
                                       "says what to write)"};
        // Called without runGuarded, which ties a failure to a single directory, whereas an export
        // may take several.
        return runExport(ex);
    };
}

}  // namespace plraw_tool

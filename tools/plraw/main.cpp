// plraw: inspect a raw data directory from the command line, and convert it to mzML or MGF.
//
// main() only parses: every argument is checked into one options struct before any directory or
// file is opened. Each subcommand is one entry of kCommands: its function registers the options
// and returns the action that validates them into the command's options struct and runs it.
// Usage errors exit with 2 and name the option; a refusal of the library exits with 1 and prints
// the directory with the library's message.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>
#include <PellarinRaw.h>

#include "commands.h"
#include "ontology.h"
#include "run.h"
#include "serve.h"
#include "text.h"

#ifndef PLRAW_VERSION
#define PLRAW_VERSION "0.0.0"
#endif

namespace plraw_tool {

namespace {

// A usage error found after parsing: reported like the parser's own errors.
struct UsageError {
    std::string option;
    std::string message;
};

struct TableFlags {
    bool json = false;
    bool csv = false;
    TableOptions options;
};

void addTableFlags(CLI::App* sub, TableFlags& flags) {
    auto* json = sub->add_flag("--json", flags.json, "print JSON instead of tab-separated columns");
    auto* csv = sub->add_flag("--csv", flags.csv, "print comma-separated columns");
    json->excludes(csv);
    sub->add_option("-o,--output", flags.options.output, "write to FILE instead of standard output")
        ->type_name("FILE");
}

TableOptions tableOptions(const TableFlags& flags) {
    TableOptions o = flags.options;
    o.format = flags.json ? TableFormat::Json : flags.csv ? TableFormat::Csv : TableFormat::Tsv;
    return o;
}

int positiveNumber(const std::string& option, const std::string& text) {
    long long n = 0;
    if (!parseInt(text, n) || n < 1 || n > 1000000000)
        throw UsageError{option, "'" + text + "' is not a number of 1 or more"};
    return static_cast<int>(n);
}

double realNumber(const std::string& option, const std::string& text, double minimum) {
    double v = 0;
    if (!parseDouble(text, v) || !std::isfinite(v))
        throw UsageError{option, "'" + text + "' is not a number"};
    if (v < minimum) throw UsageError{option, "'" + text + "' is below " + formatDouble(minimum)};
    return v;
}

// The action of a parsed subcommand: validates the options (throwing UsageError) and runs.
using Action = std::function<int()>;

void addDirectory(CLI::App* sub, std::string& directory) {
    sub->add_option("DIR", directory, "raw data directory")->required()->type_name("");
}

// FUNCTION as a positional argument; the raw text is converted by the action, so that our
// locale-independent parsing and messages apply.
void addFunction(CLI::App* sub, std::string& text) {
    sub->add_option("FUNCTION", text, "function number (from 1)")->required()->type_name("");
}

Action infoCommand(CLI::App* sub) {
    struct State {
        InfoOptions options;
        TableFlags table;
    };
    auto s = std::make_shared<State>();
    addDirectory(sub, s->options.directory);
    addTableFlags(sub, s->table);
    return [s] {
        s->options.table = tableOptions(s->table);
        return runGuarded(s->options.directory, [&] { return runInfo(s->options); });
    };
}

Action spectrumCommand(CLI::App* sub) {
    struct State {
        SpectrumOptions options;
        TableFlags table;
        std::string function, scan;
    };
    auto s = std::make_shared<State>();
    addDirectory(sub, s->options.directory);
    addFunction(sub, s->function);
    sub->add_option("SCAN", s->scan,
                    "scan number (from 1), or FIRST-LAST for a range of scans, one row per point "
                    "with its scan number")
        ->required()
        ->type_name("");
    addTableFlags(sub, s->table);
    return [s] {
        s->options.function = positiveNumber("FUNCTION", s->function);
        const std::string::size_type dash = s->scan.find('-');
        if (dash == std::string::npos) {
            s->options.scan = positiveNumber("SCAN", s->scan);
        } else {
            s->options.scan = positiveNumber("SCAN", s->scan.substr(0, dash));
            s->options.lastScan = positiveNumber("SCAN", s->scan.substr(dash + 1));
            if (s->options.lastScan < s->options.scan)
                throw UsageError{"SCAN", "'" + s->scan + "': the last scan is below the first"};
        }
        s->options.table = tableOptions(s->table);
        return runGuarded(s->options.directory, [&] { return runSpectrum(s->options); });
    };
}

Action chromCommand(CLI::App* sub) {
    struct State {
        ChromOptions options;
        TableFlags table;
        std::string function, tolerance;
        std::vector<std::string> masses, mrm;
        bool tic = false, bpi = false;
        CLI::Option *mass = nullptr, *tol = nullptr, *mrmOpt = nullptr;
    };
    auto s = std::make_shared<State>();
    addDirectory(sub, s->options.directory);
    addFunction(sub, s->function);
    sub->add_flag("--tic", s->tic, "total ion current (from the scan index)");
    sub->add_flag("--bpi", s->bpi, "base peak intensity (from the scan index)");
    s->mass = sub->add_option("--mass", s->masses,
                              "summed intensity around each mass (comma-separated list)")
                  ->delimiter(',')
                  ->option_text("M[,M...]");
    s->tol = sub->add_option("--tolerance", s->tolerance,
                             "full width of the mass window, centred on the mass (default 1)")
                 ->type_name("T");
    sub->add_flag("--daughters", s->options.daughters,
                  "compare the daughter masses of MRM data instead of the set masses");
    s->mrmOpt = sub->add_option("--mrm", s->mrm, "MRM transitions: all, or transition N (from 1)")
                    ->expected(0, 1)
                    ->type_name("[N]");
    addTableFlags(sub, s->table);
    return [s] {
        ChromOptions& chrom = s->options;
        chrom.function = positiveNumber("FUNCTION", s->function);
        const bool mass = s->mass->count() > 0, mrm = s->mrmOpt->count() > 0;
        const int kinds = int(s->tic) + int(s->bpi) + int(mass) + int(mrm);
        if (kinds != 1)
            throw UsageError{"--tic|--bpi|--mass|--mrm", "give exactly one of these options"};
        if (s->tic) chrom.kind = ChromKind::Tic;
        if (s->bpi) chrom.kind = ChromKind::Bpi;
        if (mass) {
            chrom.kind = ChromKind::Mass;
            for (const auto& m : s->masses) chrom.masses.push_back(realNumber("--mass", m, 0));
            if (chrom.masses.empty()) throw UsageError{"--mass", "give at least one mass"};
        }
        if (s->tol->count() > 0) {
            if (chrom.kind != ChromKind::Mass)
                throw UsageError{"--tolerance", "only applies to --mass"};
            chrom.tolerance = realNumber("--tolerance", s->tolerance, 0);
        }
        if (chrom.daughters && chrom.kind != ChromKind::Mass)
            throw UsageError{"--daughters", "only applies to --mass"};
        if (mrm) {
            chrom.kind = ChromKind::Mrm;
            if (!s->mrm.empty() && !s->mrm[0].empty())
                chrom.transition = positiveNumber("--mrm", s->mrm[0]);
        }
        chrom.table = tableOptions(s->table);
        return runGuarded(chrom.directory, [&] { return runChrom(chrom); });
    };
}

Action statsCommand(CLI::App* sub) {
    struct State {
        StatsOptions options;
        TableFlags table;
        std::string function;
    };
    auto s = std::make_shared<State>();
    addDirectory(sub, s->options.directory);
    addFunction(sub, s->function);
    addTableFlags(sub, s->table);
    return [s] {
        s->options.function = positiveNumber("FUNCTION", s->function);
        s->options.table = tableOptions(s->table);
        return runGuarded(s->options.directory, [&] { return runStats(s->options); });
    };
}

Action tracesCommand(CLI::App* sub) {
    struct State {
        TracesOptions options;
        TableFlags table;
        std::string trace;
        CLI::Option* traceOpt = nullptr;
    };
    auto s = std::make_shared<State>();
    addDirectory(sub, s->options.directory);
    s->traceOpt = sub->add_option("N", s->trace, "trace number (from 1)")->type_name("");
    addTableFlags(sub, s->table);
    return [s] {
        if (s->traceOpt->count() > 0) s->options.trace = positiveNumber("N", s->trace);
        s->options.table = tableOptions(s->table);
        return runGuarded(s->options.directory, [&] { return runTraces(s->options); });
    };
}

Action metaCommand(CLI::App* sub) {
    struct State {
        MetaOptions options;
        TableFlags table;
    };
    auto s = std::make_shared<State>();
    addDirectory(sub, s->options.directory);
    sub->add_option("KEY", s->options.key,
                    "a header key (\"Acquired Date\") or a per-function key with its function "
                    "number (\"Cal Function 1\")");
    addTableFlags(sub, s->table);
    return [s] {
        MetaOptions& meta = s->options;
        if (!meta.key.empty()) {
            std::string base;
            int number = 0;
            bool known = splitNumberedMetaKey(meta.key, base, number);
            for (const auto& k : fixedHeaderKeys()) known = known || k == meta.key;
            if (!known)
                throw UsageError{"KEY", "'" + meta.key +
                                            "' is not a header key ('plraw meta DIR' lists "
                                            "the keys that have values)"};
        }
        meta.table = tableOptions(s->table);
        return runGuarded(meta.directory, [&] { return runMeta(meta); });
    };
}

Action exportCommand(CLI::App* sub) {
    struct State {
        ExportOptions options;
        std::string format = "mzml", sourceFormatName, jobs, threads, block, blockPoints;
        std::vector<std::string> functions;
        bool noZlib = false, noChromatograms = false, noTraces = false;
    };
    auto s = std::make_shared<State>();
    ExportOptions& ex = s->options;
    sub->add_option("DIR", ex.directories, "raw data directories")->required()->type_name("");
    auto* outOpt =
        sub->add_option("-o,--output", ex.output, "output file (one run)")->type_name("FILE");
    auto* dirOpt = sub->add_option("-d,--output-dir", ex.outputDir,
                                   "output directory: one RUN.mzML or RUN.mgf per run")
                       ->type_name("OUTDIR");
    outOpt->excludes(dirOpt);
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
    sub->add_flag("-q,--quiet", ex.quiet, "no progress bar");
    sub->add_option("-j,--jobs", s->jobs, "convert N runs at once (default 1)")->type_name("N");
    sub->add_option("--block-points", s->blockPoints,
                    "decoded points per block (default 1048576); with --block-scans, bounds the "
                    "memory whatever the run's scans hold")
        ->type_name("N");
    sub->add_flag(
        "--skip-bad-scans", ex.skipBadScans,
        "leave out scans that cannot be read, with a warning, instead of failing the run");
    sub->add_option("--block-scans", s->block,
                    "scans decoded and encoded per block; bounds the memory (default 256)")
        ->type_name("N");
    sub->add_option("--threads", s->threads,
                    "decoding and encoding threads per run (default: the number of processors, "
                    "at most 8); the output does not depend on it")
        ->type_name("N");
    return [s, formatOpt] {
        ExportOptions& ex = s->options;
        if (s->format == "mzml" || s->format == "mzML")
            ex.format = ExportFormat::Mzml;
        else if (s->format == "mgf" || s->format == "MGF")
            ex.format = ExportFormat::Mgf;
        else
            throw UsageError{"--format", "'" + s->format + "' is not mzml or mgf"};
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
        if (!s->block.empty()) ex.blockScans = positiveNumber("--block-scans", s->block);
        if (ex.blockScans > 65536) throw UsageError{"--block-scans", "at most 65536"};
        if (!s->blockPoints.empty())
            ex.blockPoints = positiveNumber("--block-points", s->blockPoints);
        if (ex.jobs > 256) throw UsageError{"--jobs", "at most 256"};
        if (ex.threads > 256) throw UsageError{"--threads", "at most 256"};
        if (ex.numpress && ex.format != ExportFormat::Mzml)
            throw UsageError{"--numpress", "only applies to mzML"};
        if (!ex.sourceFormatAccession.empty()) {
            if (ex.format != ExportFormat::Mzml)
                throw UsageError{"--source-format", "only applies to mzML"};
            if (!isPsiMsAccession(ex.sourceFormatAccession))
                throw UsageError{"--source-format", "'" + ex.sourceFormatAccession +
                                                        "' is not an accession like MS:1000560"};
            if (!s->sourceFormatName.empty()) {
                ex.sourceFormatName = s->sourceFormatName;
            } else {
                const std::string file =
                    ex.ontologyFile.empty() ? kDefaultOntologyFile : ex.ontologyFile;
                std::string problem;
                if (!lookUpFileFormat(file, ex.sourceFormatAccession, ex.sourceFormatName, problem))
                    throw UsageError{"--source-format", problem};
            }
        }
        return runExport(ex);
    };
}

Action plotCommand(CLI::App* sub) {
    struct State {
        PlotOptions options;
        std::string function, mass, tolerance, scan, width, height;
        bool tic = false, bpi = false;
        CLI::Option *massOpt = nullptr, *tol = nullptr;
    };
    auto s = std::make_shared<State>();
    addDirectory(sub, s->options.directory);
    addFunction(sub, s->function);
    sub->add_flag("--tic", s->tic, "total ion current chromatogram");
    sub->add_flag("--bpi", s->bpi, "base peak intensity chromatogram");
    s->massOpt = sub->add_option("--mass", s->mass, "mass chromatogram around M")->type_name("M");
    s->tol =
        sub->add_option("--tolerance", s->tolerance, "full width of the mass window (default 1)")
            ->type_name("T");
    sub->add_option("--spectrum", s->scan, "spectrum of scan S (from 1)")->type_name("S");
    sub->add_option("-o,--output", s->options.output, "SVG file to write")
        ->required()
        ->type_name("OUT.svg");
    sub->add_option("--width", s->width, "picture width in pixels (default 800)")->type_name("PX");
    sub->add_option("--height", s->height, "picture height in pixels (default 450)")
        ->type_name("PX");
    return [s] {
        PlotOptions& plot = s->options;
        plot.function = positiveNumber("FUNCTION", s->function);
        const bool mass = s->massOpt->count() > 0;
        const int kinds = int(s->tic) + int(s->bpi) + int(mass) + int(!s->scan.empty());
        if (kinds != 1)
            throw UsageError{"--tic|--bpi|--mass|--spectrum", "give exactly one of these options"};
        if (s->tic) plot.kind = PlotKind::Tic;
        if (s->bpi) plot.kind = PlotKind::Bpi;
        if (mass) {
            plot.kind = PlotKind::Mass;
            plot.mass = realNumber("--mass", s->mass, 0);
        }
        if (s->tol->count() > 0) {
            if (plot.kind != PlotKind::Mass)
                throw UsageError{"--tolerance", "only applies to --mass"};
            plot.tolerance = realNumber("--tolerance", s->tolerance, 0);
        }
        if (!s->scan.empty()) {
            plot.kind = PlotKind::Spectrum;
            plot.scan = positiveNumber("--spectrum", s->scan);
        }
        if (!s->width.empty()) plot.width = positiveNumber("--width", s->width);
        if (!s->height.empty()) plot.height = positiveNumber("--height", s->height);
        if (plot.width < 200 || plot.width > 10000)
            throw UsageError{"--width", "between 200 and 10000 pixels"};
        if (plot.height < 150 || plot.height > 10000)
            throw UsageError{"--height", "between 150 and 10000 pixels"};
        return runGuarded(plot.directory, [&] { return runPlot(plot); });
    };
}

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
    sub->add_flag("-q,--quiet", s->options.quiet, "no progress bar");
    return [s] {
        if (s->layout != "overlay" && s->layout != "side")
            throw UsageError{"--layout", "'" + s->layout + "' is not overlay or side"};
        s->options.sideBySide = s->layout == "side";
        return runReport(s->options);
    };
}

Action watchCommand(CLI::App* sub) {
    struct State {
        WatchOptions options;
        std::vector<std::string> functions, masses;
        std::string tolerance, interval, idleExit;
        CLI::Option *mass = nullptr, *tol = nullptr;
    };
    auto s = std::make_shared<State>();
    addDirectory(sub, s->options.directory);
    sub->add_flag("--json", s->options.json, "print one JSON object per scan (JSON lines)");
    sub->add_option("--function", s->functions, "only these functions (comma-separated list)")
        ->delimiter(',')
        ->option_text("N[,N...]");
    s->mass = sub->add_option("--mass", s->masses,
                              "add the summed intensity around each mass (comma-separated list)")
                  ->delimiter(',')
                  ->option_text("M[,M...]");
    s->tol = sub->add_option("--tolerance", s->tolerance,
                             "full width of the mass window, centred on the mass (default 1)")
                 ->type_name("T");
    sub->add_option("--interval", s->interval, "seconds between looks at the run (default 1)")
        ->type_name("SECONDS");
    sub->add_option("--idle-exit", s->idleExit,
                    "stop once the run has not changed for this long (default: never)")
        ->type_name("SECONDS");
    sub->add_option("--svg", s->options.svg,
                    "rewrite an SVG picture of the TIC of each function after each batch")
        ->type_name("FILE");
    return [s] {
        WatchOptions& w = s->options;
        for (const auto& f : s->functions) w.functions.push_back(positiveNumber("--function", f));
        for (const auto& m : s->masses) w.masses.push_back(realNumber("--mass", m, 0));
        if (s->mass->count() > 0 && w.masses.empty())
            throw UsageError{"--mass", "give at least one mass"};
        if (s->tol->count() > 0) {
            if (w.masses.empty()) throw UsageError{"--tolerance", "only applies to --mass"};
            w.tolerance = realNumber("--tolerance", s->tolerance, 0);
        }
        if (!s->interval.empty()) w.interval = realNumber("--interval", s->interval, 0.001);
        if (w.interval > 3600) throw UsageError{"--interval", "at most 3600 seconds"};
        if (!s->idleExit.empty()) w.idleExit = realNumber("--idle-exit", s->idleExit, 0.001);
        if (w.svg == "-") throw UsageError{"--svg", "the picture is rewritten; give a file"};
        return runGuarded(w.directory, [&] { return runWatch(w); });
    };
}

// One subcommand of plraw. `note` opens the command's help footer, before the numbering note.
Action tableCommand(CLI::App* sub) {
    struct State {
        StudyTableOptions options;
        TableFlags table;
        std::vector<std::string> masses;
        std::string tolerance, function, window, jobs;
        bool summary = false, mrm = false;
        CLI::Option *xic = nullptr, *tol = nullptr, *fn = nullptr, *win = nullptr;
    };
    auto s = std::make_shared<State>();
    sub->add_option("DIR", s->options.directories, "raw data directories")
        ->required()
        ->type_name("");
    sub->add_flag("--summary", s->summary,
                  "one row per run and function: type, scans, ranges, TIC, header dates");
    s->xic = sub->add_option("--xic", s->masses,
                             "mass chromatograms around each mass (comma-separated list)")
                 ->delimiter(',')
                 ->option_text("M[,M...]");
    s->tol = sub->add_option("--tolerance", s->tolerance,
                             "full width of the mass window, centred on the mass (with --xic)")
                 ->type_name("T");
    s->fn = sub->add_option("--function", s->function,
                            "only this function (from 1) for --xic; default: every function")
                ->type_name("F");
    sub->add_flag("--daughters", s->options.daughters,
                  "compare the daughter masses of MRM data instead of the set masses (--xic)");
    sub->add_flag("--mrm", s->mrm, "the MRM transition traces of every channel function");
    sub->add_flag("--peaks", s->options.peaks,
                  "one row per run and mass or transition: apex time, apex intensity, "
                  "trapezoid area");
    s->win = sub->add_option("--window", s->window,
                             "retention time window of --peaks in minutes (default: the whole "
                             "trace)")
                 ->type_name("START,END");
    sub->add_option("-j,--jobs", s->jobs, "read N runs at once (default: one per processor)")
        ->type_name("N");
    addTableFlags(sub, s->table);
    return [s] {
        StudyTableOptions& o = s->options;
        const bool xic = s->xic->count() > 0;
        if (int(s->summary) + int(xic) + int(s->mrm) != 1)
            throw UsageError{"--summary|--xic|--mrm", "give exactly one of these options"};
        o.kind = s->summary ? StudyTableKind::Summary
                 : xic      ? StudyTableKind::Xic
                            : StudyTableKind::Mrm;
        if (xic) {
            for (const auto& m : s->masses) o.masses.push_back(realNumber("--xic", m, 0));
            if (o.masses.empty()) throw UsageError{"--xic", "give at least one mass"};
            if (s->tol->count() == 0) throw UsageError{"--tolerance", "--xic needs it"};
            o.tolerance = realNumber("--tolerance", s->tolerance, 0);
            if (s->fn->count() > 0) o.function = positiveNumber("--function", s->function);
        } else {
            if (s->tol->count() > 0) throw UsageError{"--tolerance", "only applies to --xic"};
            if (s->fn->count() > 0) throw UsageError{"--function", "only applies to --xic"};
            if (o.daughters) throw UsageError{"--daughters", "only applies to --xic"};
        }
        if (o.peaks && o.kind == StudyTableKind::Summary)
            throw UsageError{"--peaks", "applies to --xic and --mrm"};
        if (s->win->count() > 0) {
            if (!o.peaks) throw UsageError{"--window", "only applies to --peaks"};
            const auto comma = s->window.find(',');
            if (comma == std::string::npos)
                throw UsageError{"--window", "'" + s->window + "' is not START,END"};
            o.window = true;
            o.windowStart = realNumber("--window", s->window.substr(0, comma), 0);
            o.windowEnd = realNumber("--window", s->window.substr(comma + 1), 0);
            if (o.windowEnd < o.windowStart) throw UsageError{"--window", "END is before START"};
        }
        const unsigned processors = std::thread::hardware_concurrency();
        o.jobs = s->jobs.empty() ? static_cast<int>(std::max(1u, std::min(processors, 256u)))
                                 : positiveNumber("--jobs", s->jobs);
        if (o.jobs > 256) throw UsageError{"--jobs", "at most 256"};
        o.table = tableOptions(s->table);
        // A .csv name asks for CSV unless a format flag was given.
        std::string extension = std::filesystem::path(o.table.output).extension().string();
        for (auto& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!s->table.json && !s->table.csv && extension == ".csv")
            o.table.format = TableFormat::Csv;
        return runTable(o);
    };
}

// plraw serve: the runs over HTTP (tools/serve).
Action serveCommand(CLI::App* sub) {
    struct State {
        plraw_serve::ServeOptions options;
        std::string port, threads, maxOpen, idle;
    };
    auto s = std::make_shared<State>();
    sub->add_option("DIR", s->options.directories, "raw data directories to serve")->type_name("");
    sub->add_option("--root", s->options.root,
                    "also serve every run directory below DIR, found when asked")
        ->type_name("DIR");
    sub->add_option("--host", s->options.host,
                    "address to listen on (default 127.0.0.1: this machine only)")
        ->type_name("H");
    sub->add_option("--port", s->port, "port to listen on (default 8080; 0: any free port)")
        ->type_name("P");
    sub->add_option("--threads", s->threads,
                    "requests answered at once (default: one per processor, 64 at most)")
        ->type_name("N");
    sub->add_option("--max-open", s->maxOpen, "runs kept open at once (default 16)")
        ->type_name("N");
    sub->add_option("--idle", s->idle,
                    "a run whose files have not changed for this long is shown as no longer "
                    "growing (default 30)")
        ->type_name("SECONDS");
    sub->add_option("--collection", s->options.collection,
                    "the USI collection to answer for (default: any)")
        ->type_name("NAME");
    return [s] {
        plraw_serve::ServeOptions& o = s->options;
        if (o.directories.empty() && o.root.empty())
            throw UsageError{"DIR", "give run directories or --root"};
        if (!s->port.empty()) {
            long long port = 0;
            if (!parseInt(s->port, port) || port < 0 || port > 65535)
                throw UsageError{"--port", "'" + s->port + "' is not a port from 0 to 65535"};
            o.port = static_cast<int>(port);
        }
        const unsigned processors = std::thread::hardware_concurrency();
        o.threads = s->threads.empty() ? static_cast<int>(std::max(1u, std::min(processors, 64u)))
                                       : positiveNumber("--threads", s->threads);
        if (o.threads > 1024) throw UsageError{"--threads", "at most 1024"};
        if (!s->maxOpen.empty()) o.maxOpen = positiveNumber("--max-open", s->maxOpen);
        if (o.maxOpen > 4096) throw UsageError{"--max-open", "at most 4096"};
        if (!s->idle.empty()) o.idleSeconds = realNumber("--idle", s->idle, 0.001);
        if (o.host.empty()) throw UsageError{"--host", "give an address"};
        return plraw_serve::runServe(o);
    };
}

struct Command {
    const char* name;
    const char* description;
    Action (*setup)(CLI::App* sub);
    const char* note;
};

// The subcommands in the order of `plraw --help`. A new subcommand is one entry here.
const Command kCommands[] = {
    {"info", "The run at a glance: metadata, functions, statistics fields, traces", infoCommand,
     ""},
    {"spectrum", "The points of one scan (mass, intensity[, daughter mass]) or of a range of scans",
     spectrumCommand, ""},
    {"chrom", "A chromatogram of one function: time and values", chromCommand,
     "Give exactly one of --tic, --bpi, --mass, --mrm. "},
    {"stats", "One row per scan: the index fields and every extended statistic", statsCommand, ""},
    {"traces", "List the stored traces and analog channels, or print trace N", tracesCommand, ""},
    {"meta", "Header values: every key that has one, or the value of KEY", metaCommand, ""},
    {"export", "Convert runs to indexed mzML or to MGF", exportCommand, ""},
    {"plot", "Draw a chromatogram or a spectrum as an SVG picture", plotCommand,
     "Give exactly one of --tic, --bpi, --mass, --spectrum. "},
    {"report", "One self-contained HTML page of plots and tables for one or several runs",
     reportCommand, ""},
    {"watch", "Follow a run being acquired: one line per scan as soon as it is complete",
     watchCommand,
     "Exits 0 once the run has been idle for --idle-exit seconds, 1 when it can no longer be "
     "read. "},
    {"table", "One table over many runs: summary, mass chromatograms, MRM traces or peaks",
     tableCommand, "Give exactly one of --summary, --xic, --mrm. "},
    {"serve", "Serve runs to the browser and spectra by USI to PROXI clients (HTTP)", serveCommand,
     ""},
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Inspect raw mass-spectrometry data directories and convert them to mzML or MGF.",
                 "plraw"};
    app.set_version_flag("--version", std::string("plraw ") + PLRAW_VERSION);
    app.require_subcommand(1);

    std::vector<std::pair<CLI::App*, Action>> actions;
    std::string names;
    for (const Command& c : kCommands) {
        CLI::App* sub = app.add_subcommand(c.name, c.description);
        actions.emplace_back(sub, c.setup(sub));
        names += (names.empty() ? "" : ", ") + std::string(c.name);
    }

    // Footers are set last: a subcommand copies its parent's footer when it is made.
    const std::string numbering = "Functions, scans, transitions and traces are numbered from 1.";
    app.footer(numbering + " Run 'plraw COMMAND --help' for a command's options.");
    for (std::size_t i = 0; i < actions.size(); ++i)
        actions[i].first->footer(kCommands[i].note + numbering);

    CLI::App* parsed = nullptr;
    try {
        // A word in the command's place that names no command would otherwise be reported as a
        // missing command.
        if (argc > 1 && argv[1][0] != '-') {
            bool known = false;
            for (const Command& c : kCommands) known = known || c.name == std::string(argv[1]);
            if (!known) throw UsageError{argv[1], "not a plraw command (" + names + ")"};
        }
        app.parse(argc, argv);
        for (CLI::App* sub : app.get_subcommands()) parsed = sub;
        for (const auto& [sub, action] : actions)
            if (sub == parsed) return action();
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        std::fprintf(stderr, "plraw: %s\n", e.what());
        std::string command = "plraw";
        if (parsed == nullptr && !app.get_subcommands().empty())
            parsed = app.get_subcommands().back();
        if (parsed != nullptr) command += " " + parsed->get_name();
        std::fprintf(stderr, "Run '%s --help' for usage.\n", command.c_str());
        return kExitUsage;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "plraw: %s: %s\n", e.option.c_str(), e.message.c_str());
        const std::string command = parsed ? "plraw " + parsed->get_name() : "plraw";
        std::fprintf(stderr, "Run '%s --help' for usage.\n", command.c_str());
        return kExitUsage;
    }
    return kExitUsage;
}

}  // namespace plraw_tool

int main(int argc, char** argv) {
    // A write past the file-size limit (ulimit -f) would end the process by SIGXFSZ, with no
    // message and the .part left behind; ignored, the write fails with EFBIG ("File too large")
    // and is reported and cleaned up as any other failed write.
    std::signal(SIGXFSZ, SIG_IGN);
    return plraw_tool::main(argc, argv);
}

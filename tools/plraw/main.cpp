// plraw: inspect a raw data directory from the command line, and convert it to mzML or MGF.
//
// main() only parses: every argument is checked into one options struct before any directory or
// file is opened. Usage errors exit with 2 and name the option; a refusal of the library exits
// with 1 and prints the directory with the library's message.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>
#include <PellarinRaw.h>

#include "commands.h"
#include "ontology.h"
#include "run.h"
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

// Raw texts of the number arguments, converted by us (locale-independent, with our messages).
struct Texts {
    std::string function, scan, tolerance, trace, mass, width, height, jobs, threads, block;
    std::vector<std::string> masses, mrm, functions;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Inspect raw mass-spectrometry data directories and convert them to mzML or MGF.",
                 "plraw"};
    app.set_version_flag("--version", std::string("plraw ") + PLRAW_VERSION);
    app.require_subcommand(1);

    Texts t;
    TableFlags tf;

    InfoOptions info;
    auto* infoCmd = app.add_subcommand(
        "info", "The run at a glance: metadata, functions, statistics fields, traces");
    infoCmd->add_option("DIR", info.directory, "raw data directory")->required()->type_name("");
    addTableFlags(infoCmd, tf);

    SpectrumOptions spectrum;
    auto* spectrumCmd =
        app.add_subcommand("spectrum", "The points of one scan: mass, intensity[, daughter mass]");
    spectrumCmd->add_option("DIR", spectrum.directory, "raw data directory")
        ->required()
        ->type_name("");
    spectrumCmd->add_option("FUNCTION", t.function, "function number (from 1)")
        ->required()
        ->type_name("");
    spectrumCmd->add_option("SCAN", t.scan, "scan number (from 1)")->required()->type_name("");
    addTableFlags(spectrumCmd, tf);

    ChromOptions chrom;
    bool tic = false, bpi = false;
    auto* chromCmd = app.add_subcommand("chrom", "A chromatogram of one function: time and values");
    chromCmd->add_option("DIR", chrom.directory, "raw data directory")->required()->type_name("");
    chromCmd->add_option("FUNCTION", t.function, "function number (from 1)")
        ->required()
        ->type_name("");
    chromCmd->add_flag("--tic", tic, "total ion current (from the scan index)");
    chromCmd->add_flag("--bpi", bpi, "base peak intensity (from the scan index)");
    auto* massOpt = chromCmd
                        ->add_option("--mass", t.masses,
                                     "summed intensity around each mass (comma-separated list)")
                        ->delimiter(',')
                        ->option_text("M[,M...]");
    auto* tolOpt =
        chromCmd
            ->add_option("--tolerance", t.tolerance,
                         "full width of the mass window, centred on the mass (default 1)")
            ->type_name("T");
    chromCmd->add_flag("--daughters", chrom.daughters,
                       "compare the daughter masses of MRM data instead of the set masses");
    auto* mrmOpt =
        chromCmd->add_option("--mrm", t.mrm, "MRM transitions: all, or transition N (from 1)")
            ->expected(0, 1)
            ->type_name("[N]");
    addTableFlags(chromCmd, tf);

    StatsOptions stats;
    auto* statsCmd = app.add_subcommand(
        "stats", "One row per scan: the index fields and every extended statistic");
    statsCmd->add_option("DIR", stats.directory, "raw data directory")->required()->type_name("");
    statsCmd->add_option("FUNCTION", t.function, "function number (from 1)")
        ->required()
        ->type_name("");
    addTableFlags(statsCmd, tf);

    TracesOptions traces;
    auto* tracesCmd = app.add_subcommand(
        "traces", "List the stored traces and analog channels, or print trace N");
    tracesCmd->add_option("DIR", traces.directory, "raw data directory")->required()->type_name("");
    auto* traceOpt = tracesCmd->add_option("N", t.trace, "trace number (from 1)")->type_name("");
    addTableFlags(tracesCmd, tf);

    MetaOptions meta;
    auto* metaCmd =
        app.add_subcommand("meta", "Header values: every key that has one, or the value of KEY");
    metaCmd->add_option("DIR", meta.directory, "raw data directory")->required()->type_name("");
    metaCmd->add_option("KEY", meta.key,
                        "a header key (\"Acquired Date\") or a per-function key with its function "
                        "number (\"Cal Function 1\")");
    addTableFlags(metaCmd, tf);

    ExportOptions ex;
    std::string exportFormat = "mzml";
    bool noZlib = false, noChromatograms = false, noTraces = false;
    std::string sourceFormatName;
    auto* exportCmd = app.add_subcommand("export", "Convert runs to indexed mzML or to MGF");
    exportCmd->add_option("DIR", ex.directories, "raw data directories")->required()->type_name("");
    auto* outOpt =
        exportCmd->add_option("-o,--output", ex.output, "output file (one run)")->type_name("FILE");
    auto* dirOpt = exportCmd
                       ->add_option("-d,--output-dir", ex.outputDir,
                                    "output directory: one RUN.mzML or RUN.mgf per run")
                       ->type_name("OUTDIR");
    outOpt->excludes(dirOpt);
    exportCmd->add_option("--format", exportFormat, "mzml (indexed, the default) or mgf")
        ->type_name("FORMAT");
    exportCmd
        ->add_option("--functions", t.functions,
                     "functions to export (comma-separated, from 1); default: all, and for MGF "
                     "the MS/MS functions")
        ->delimiter(',')
        ->option_text("F[,F...]");
    exportCmd->add_flag("--64-bit", ex.float64, "write 64-bit float arrays (default 32-bit)");
    exportCmd->add_flag("--no-zlib", noZlib, "write the arrays without zlib compression");
    exportCmd->add_flag("--no-chromatograms", noChromatograms,
                        "leave out the TIC and SRM chromatograms");
    exportCmd->add_flag("--no-traces", noTraces, "leave out the stored traces and analog channels");
    auto* sfOpt = exportCmd
                      ->add_option("--source-format", ex.sourceFormatAccession,
                                   "PSI-MS accession of the source file format (default: the "
                                   "generic 'mass spectrometer file format' term)")
                      ->type_name("ACCESSION");
    exportCmd
        ->add_option("--source-format-name", sourceFormatName,
                     "name of the --source-format term (default: looked up in the ontology)")
        ->needs(sfOpt);
    exportCmd
        ->add_option("--ontology", ex.ontologyFile,
                     "PSI-MS ontology file for looking up --source-format (default " +
                         std::string(kDefaultOntologyFile) + ")")
        ->type_name("FILE");
    exportCmd->add_flag("-q,--quiet", ex.quiet, "no progress bar");
    exportCmd->add_option("-j,--jobs", t.jobs, "convert N runs at once (default 1)")
        ->type_name("N");
    exportCmd
        ->add_option("--block-scans", t.block,
                     "scans decoded and encoded per block; bounds the memory (default 256)")
        ->type_name("N");
    exportCmd
        ->add_option("--threads", t.threads,
                     "encoding threads per run (default 1); the output does not depend on it")
        ->type_name("N");

    PlotOptions plot;
    bool plotTic = false, plotBpi = false;
    std::string plotMass, plotScan;
    auto* plotCmd =
        app.add_subcommand("plot", "Draw a chromatogram or a spectrum as an SVG picture");
    plotCmd->add_option("DIR", plot.directory, "raw data directory")->required()->type_name("");
    plotCmd->add_option("FUNCTION", t.function, "function number (from 1)")
        ->required()
        ->type_name("");
    plotCmd->add_flag("--tic", plotTic, "total ion current chromatogram");
    plotCmd->add_flag("--bpi", plotBpi, "base peak intensity chromatogram");
    auto* plotMassOpt =
        plotCmd->add_option("--mass", plotMass, "mass chromatogram around M")->type_name("M");
    auto* plotTolOpt =
        plotCmd->add_option("--tolerance", t.tolerance, "full width of the mass window (default 1)")
            ->type_name("T");
    plotCmd->add_option("--spectrum", plotScan, "spectrum of scan S (from 1)")->type_name("S");
    plotCmd->add_option("-o,--output", plot.output, "SVG file to write")
        ->required()
        ->type_name("OUT.svg");
    plotCmd->add_option("--width", t.width, "picture width in pixels (default 800)")
        ->type_name("PX");
    plotCmd->add_option("--height", t.height, "picture height in pixels (default 450)")
        ->type_name("PX");

    // Footers are set last: a subcommand copies its parent's footer when it is made.
    const std::string numbering = "Functions, scans, transitions and traces are numbered from 1.";
    app.footer(numbering + " Run 'plraw COMMAND --help' for a command's options.");
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
        sub->footer(numbering);
    chromCmd->footer("Give exactly one of --tic, --bpi, --mass, --mrm. " + numbering);
    plotCmd->footer("Give exactly one of --tic, --bpi, --mass, --spectrum. " + numbering);

    CLI::App* parsed = nullptr;
    try {
        // A word in the command's place that names no command would otherwise be reported as a
        // missing command.
        if (argc > 1 && argv[1][0] != '-') {
            bool known = false;
            for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
                known = known || sub->get_name() == argv[1];
            if (!known)
                throw UsageError{argv[1],
                                 "not a plraw command (info, spectrum, chrom, stats, "
                                 "traces, meta, export, plot)"};
        }
        app.parse(argc, argv);
        for (CLI::App* sub : app.get_subcommands()) parsed = sub;

        // Checks beyond the parser's, each naming its argument.
        const bool needsFunction =
            parsed == spectrumCmd || parsed == chromCmd || parsed == statsCmd || parsed == plotCmd;
        const int function = needsFunction ? positiveNumber("FUNCTION", t.function) : 0;
        if (parsed == infoCmd) {
            info.table = tableOptions(tf);
            return runGuarded(info.directory, [&] { return runInfo(info); });
        }
        if (parsed == spectrumCmd) {
            spectrum.function = function;
            spectrum.scan = positiveNumber("SCAN", t.scan);
            spectrum.table = tableOptions(tf);
            return runGuarded(spectrum.directory, [&] { return runSpectrum(spectrum); });
        }
        if (parsed == chromCmd) {
            chrom.function = function;
            const int kinds =
                int(tic) + int(bpi) + int(massOpt->count() > 0) + int(mrmOpt->count() > 0);
            if (kinds != 1)
                throw UsageError{"--tic|--bpi|--mass|--mrm", "give exactly one of these options"};
            if (tic) chrom.kind = ChromKind::Tic;
            if (bpi) chrom.kind = ChromKind::Bpi;
            if (massOpt->count() > 0) {
                chrom.kind = ChromKind::Mass;
                for (const auto& m : t.masses) chrom.masses.push_back(realNumber("--mass", m, 0));
                if (chrom.masses.empty()) throw UsageError{"--mass", "give at least one mass"};
            }
            if (tolOpt->count() > 0) {
                if (chrom.kind != ChromKind::Mass)
                    throw UsageError{"--tolerance", "only applies to --mass"};
                chrom.tolerance = realNumber("--tolerance", t.tolerance, 0);
            }
            if (chrom.daughters && chrom.kind != ChromKind::Mass)
                throw UsageError{"--daughters", "only applies to --mass"};
            if (mrmOpt->count() > 0) {
                chrom.kind = ChromKind::Mrm;
                if (!t.mrm.empty() && !t.mrm[0].empty())
                    chrom.transition = positiveNumber("--mrm", t.mrm[0]);
            }
            chrom.table = tableOptions(tf);
            return runGuarded(chrom.directory, [&] { return runChrom(chrom); });
        }
        if (parsed == statsCmd) {
            stats.function = function;
            stats.table = tableOptions(tf);
            return runGuarded(stats.directory, [&] { return runStats(stats); });
        }
        if (parsed == tracesCmd) {
            if (traceOpt->count() > 0) traces.trace = positiveNumber("N", t.trace);
            traces.table = tableOptions(tf);
            return runGuarded(traces.directory, [&] { return runTraces(traces); });
        }
        if (parsed == metaCmd) {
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
            meta.table = tableOptions(tf);
            return runGuarded(meta.directory, [&] { return runMeta(meta); });
        }
        if (parsed == exportCmd) {
            if (exportFormat == "mzml" || exportFormat == "mzML")
                ex.format = ExportFormat::Mzml;
            else if (exportFormat == "mgf" || exportFormat == "MGF")
                ex.format = ExportFormat::Mgf;
            else
                throw UsageError{"--format", "'" + exportFormat + "' is not mzml or mgf"};
            if (ex.output.empty() && ex.outputDir.empty())
                throw UsageError{"-o|-d", "give an output file (-o) or directory (-d)"};
            if (!ex.output.empty() && ex.directories.size() > 1)
                throw UsageError{"-o", "one output file takes one run; use -d for several"};
            for (const auto& f : t.functions)
                ex.functions.push_back(positiveNumber("--functions", f));
            ex.zlib = !noZlib;
            ex.chromatograms = !noChromatograms;
            ex.traces = !noTraces;
            if (!t.jobs.empty()) ex.jobs = positiveNumber("--jobs", t.jobs);
            if (!t.threads.empty()) ex.threads = positiveNumber("--threads", t.threads);
            if (!t.block.empty()) ex.blockScans = positiveNumber("--block-scans", t.block);
            if (ex.blockScans > 65536) throw UsageError{"--block-scans", "at most 65536"};
            if (ex.jobs > 256) throw UsageError{"--jobs", "at most 256"};
            if (ex.threads > 256) throw UsageError{"--threads", "at most 256"};
            if (!ex.sourceFormatAccession.empty()) {
                if (ex.format != ExportFormat::Mzml)
                    throw UsageError{"--source-format", "only applies to mzML"};
                if (!isPsiMsAccession(ex.sourceFormatAccession))
                    throw UsageError{
                        "--source-format",
                        "'" + ex.sourceFormatAccession + "' is not an accession like MS:1000560"};
                if (!sourceFormatName.empty()) {
                    ex.sourceFormatName = sourceFormatName;
                } else {
                    const std::string file =
                        ex.ontologyFile.empty() ? kDefaultOntologyFile : ex.ontologyFile;
                    std::string problem;
                    if (!lookUpFileFormat(file, ex.sourceFormatAccession, ex.sourceFormatName,
                                          problem))
                        throw UsageError{"--source-format", problem};
                }
            }
            return runExport(ex);
        }
        if (parsed == plotCmd) {
            plot.function = function;
            const int kinds = int(plotTic) + int(plotBpi) + int(plotMassOpt->count() > 0) +
                              int(!plotScan.empty());
            if (kinds != 1)
                throw UsageError{"--tic|--bpi|--mass|--spectrum",
                                 "give exactly one of these options"};
            if (plotTic) plot.kind = PlotKind::Tic;
            if (plotBpi) plot.kind = PlotKind::Bpi;
            if (plotMassOpt->count() > 0) {
                plot.kind = PlotKind::Mass;
                plot.mass = realNumber("--mass", plotMass, 0);
            }
            if (plotTolOpt->count() > 0) {
                if (plot.kind != PlotKind::Mass)
                    throw UsageError{"--tolerance", "only applies to --mass"};
                plot.tolerance = realNumber("--tolerance", t.tolerance, 0);
            }
            if (!plotScan.empty()) {
                plot.kind = PlotKind::Spectrum;
                plot.scan = positiveNumber("--spectrum", plotScan);
            }
            if (!t.width.empty()) plot.width = positiveNumber("--width", t.width);
            if (!t.height.empty()) plot.height = positiveNumber("--height", t.height);
            if (plot.width < 200 || plot.width > 10000)
                throw UsageError{"--width", "between 200 and 10000 pixels"};
            if (plot.height < 150 || plot.height > 10000)
                throw UsageError{"--height", "between 150 and 10000 pixels"};
            return runGuarded(plot.directory, [&] { return runPlot(plot); });
        }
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
    return plraw_tool::main(argc, argv);
}

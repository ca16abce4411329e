// The subcommands of plraw. Each command's setup (cli.h) parses and validates the command line
// into one of these option structs before anything is opened (`plraw export` takes the
// engine's ExportOptions); each command then returns the exit status
// (0 success, 1 the library or the file system refused). Functions, scans, transitions and
// traces are numbered from 1 on the command line, as in the directory's file names.
#ifndef PLRAW_TOOL_COMMANDS_H
#define PLRAW_TOOL_COMMANDS_H

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <PellarinRawException.h>

#include "convert/options.h"
#include "convert/refusal.h"
#include "convert/run.h"
#include "convert/target.h"
#include "output.h"

namespace plraw_tool {

// The command line is the conversion engine's front end: its names (the options, the run
// summaries, the text helpers, the output targets) are used here as the tool's own.
using namespace plraw_convert;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct TableOptions {
    TableFormat format = TableFormat::Tsv;
    std::string output;  // empty or "-": standard output
};

struct InfoOptions {
    std::string directory;
    TableOptions table;
};

struct SpectrumOptions {
    std::string directory;
    int function = 0;       // 1-based
    int scan = 0;           // 1-based
    int lastScan = 0;       // 1-based last scan of a range (a scan column first); 0 for one scan
    bool centroid = false;  // profile scans as their centroids (readCentroids)
    TableOptions table;
};

enum class ChromKind { Tic, Bpi, Mass, Mrm };

struct ChromOptions {
    std::string directory;
    int function = 0;
    ChromKind kind = ChromKind::Tic;
    std::vector<double> masses;
    double tolerance = 1.0;  // full width of the window, centred on each mass
    bool daughters = false;  // MRM data: compare daughter masses instead of set masses
    int transition = 0;      // --mrm N; 0 for all transitions
    TableOptions table;
};

struct StatsOptions {
    std::string directory;
    int function = 0;
    TableOptions table;
};

struct TracesOptions {
    std::string directory;
    int trace = 0;  // 0 lists the traces
    TableOptions table;
};

struct MetaOptions {
    std::string directory;
    std::string key;  // empty lists every key with a value
    TableOptions table;
};

enum class StudyTableKind { Summary, Xic, Mrm };

// plraw table: one table over many runs.
struct StudyTableOptions {
    std::vector<std::string> directories;
    StudyTableKind kind = StudyTableKind::Summary;
    std::vector<double> masses;  // --xic
    double tolerance = 1.0;      // full width of the window, centred on each mass
    int function = 0;            // --function, 1-based; 0: every function
    bool daughters = false;
    bool peaks = false;  // one row per trace: apex and area
    bool window = false;
    double windowStart = 0.0, windowEnd = 0.0;  // minutes, both included
    int jobs = 1;                               // runs read at once
    TableOptions table;
};

enum class PlotKind { Tic, Bpi, Mass, Spectrum };

struct PlotOptions {
    std::string directory;
    int function = 0;
    PlotKind kind = PlotKind::Tic;
    double mass = 0.0;
    double tolerance = 1.0;
    int scan = 0;
    std::string output;
    int width = 800;
    int height = 450;
};

struct ReportOptions {
    std::vector<std::string> directories;
    std::string output;       // "-": standard output
    bool sideBySide = false;  // several runs: one column per run instead of overlaid series
    bool force = false;       // replace an existing output file
    bool quiet = false;
};

// plraw watch: one line per new complete scan of a run being acquired.
struct WatchOptions {
    std::string directory;
    bool json = false;           // JSON lines instead of tab-separated columns
    std::vector<int> functions;  // 1-based; empty: every function
    std::vector<double> masses;  // XIC values of each scan, one per mass
    double tolerance = 1.0;      // full width of the XIC window, centred on each mass
    double interval = 1.0;       // seconds between looks
    double idleExit = 0.0;       // seconds without change that end the watch; 0: never
    std::string svg;             // TIC picture rewritten after each batch; empty: none
};

int runInfo(const InfoOptions& options);
int runSpectrum(const SpectrumOptions& options);
int runChrom(const ChromOptions& options);
int runStats(const StatsOptions& options);
int runTraces(const TracesOptions& options);
int runMeta(const MetaOptions& options);
int runExport(const ExportOptions& options);
int runPlot(const PlotOptions& options);
int runReport(const ReportOptions& options);
int runWatch(const WatchOptions& options);
int runTable(const StudyTableOptions& options);

// Prints "plraw: SUBJECT: MESSAGE" on standard error.
void reportError(const std::string& subject, const std::string& message);

// A usage error found once the directory is read (a number beyond what the run holds): reported
// like the parser's errors, naming the argument; returns kExitUsage.
int usageError(const std::string& command, const std::string& argument, const std::string& message);

// Runs a command; a refusal of the library (or any other failure) is reported with the
// directory and gives exit status 1. The library's message is followed by what is wrong with the
// path, when that is known (refusal.h).
template <typename Command>
int runGuarded(const std::string& directory, Command&& command) {
    try {
        return command();
    } catch (const Corlane::Lib::PellarinRaw::PellarinRawException& e) {
        reportError(directory, plraw_convert::withRefusalContext(directory, e.what(), 1));
        return kExitFailure;
    } catch (const std::exception& e) {
        reportError(directory, e.what());
        return kExitFailure;
    }
}

// The table output of a command: standard output or the -o file, opened only once the
// directory has been read, so that a refused directory leaves no file behind. A file is written
// through FILE.part and replaces an existing regular file once complete (see target.h: devices
// and FIFOs are streams, links are followed, nothing lands inside a raw data directory).
class TableOutput {
  public:
    explicit TableOutput(const TableOptions& options, bool sectioned = false);
    ~TableOutput();
    TableOutput(const TableOutput&) = delete;
    TableOutput& operator=(const TableOutput&) = delete;
    // Opens the destination; false (after reporting) when it cannot be written.
    bool open();
    TableWriter& writer() { return *m_writer; }
    // Finishes the document; false (after reporting) when writing failed.
    bool close();

  private:
    TableOptions m_options;
    bool m_sectioned;
    std::FILE* m_file = nullptr;
    std::unique_ptr<OutputFile> m_output;  // the -o file; standard output otherwise
    std::unique_ptr<TableWriter> m_writer;
};

}  // namespace plraw_tool

#endif

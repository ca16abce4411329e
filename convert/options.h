// What a conversion is asked to do, and the one check of it. The command line (`plraw export`)
// and the Python module (`plraw.export`, `plraw.batch.convert`) fill an ExportOptions each from
// their own syntax, then call validate(): every bound and every refusal of an option comes from
// here, named the way the caller names its options.
//
// A new option of the conversion is a field here, its check in validate(), and its spelling in
// each caller's ExportOptionNames. A processing step that changes a spectrum's points before it
// is encoded (a filter, peak picking) is an option here and one step of prepareSpectrum
// (decode.h), which every scan of every conversion passes through.
#ifndef PLRAW_CONVERT_OPTIONS_H
#define PLRAW_CONVERT_OPTIONS_H

#include <string>
#include <vector>

namespace plraw_convert {

enum class ExportFormat { Mzml, Mgf };

// "mzml"/"mzML" or "mgf"/"MGF"; false with `problem` set ("'TEXT' is not mzml or mgf").
bool parseExportFormat(const std::string& text, ExportFormat& format, std::string& problem);

// The format that an output name's extension names: .mzML, .mgf, .mzML.gz or .mgf.gz, in any
// letter case (`gzip` for the last two). False for any other name (gzip then false).
bool formatOfName(const std::string& name, ExportFormat& format, bool& gzip);

// What an output target's name says of the file to write, for one-run exports to a named file
// (a symbolic link is judged by its target's name; a stream, a FIFO or a device, whatever its
// name, by nothing). `formatGiven`: the caller's options name a format, `format` holds it.
// Sets format from a known name when none was given and gzip from a .gz name. Returns "" or
// what is wrong, with `option` naming what the caller must change: "format" (it contradicts the
// name), "gzip" (gzip asked of a name without .gz) or "output" (a file name of no known
// extension, and no format given).
std::string settleFormatOfTarget(const std::string& output, bool formatGiven, ExportFormat& format,
                                 bool& gzip, std::string& option);

// The options that validate() may refuse, for the caller to name.
enum class ExportOption {
    Functions,
    Numpress,
    SourceFormat,
    SourceFormatName,
    Jobs,
    Threads,
    BlockScans,
    BlockPoints,
    MsLevels,
    Scans,
    Time,
    Mz,
    MinIntensity,
    Top,
};

// How a caller spells each option in its messages ("--block-scans", "block_scans").
using ExportOptionNames = const char* (*)(ExportOption option);

struct ExportOptionProblem {
    ExportOption option;
    std::string message;  // without the option's name
};

struct ExportOptions {
    std::vector<std::string> directories;  // the runs of a multi-run job (runExport)
    std::string output;                    // one run: its file (the command line's -o)
    std::string outputDir;                 // any number of runs: RUN.mzML or RUN.mgf in it (-d)
    // With outputDir: each run's file goes to outputDir at the run's place below this folder
    // (ROOT/a/S1.raw -> OUT/a/S1.mzML), so runs of one name from different folders convert
    // together. Empty: every file directly in outputDir.
    std::string keepTree;
    ExportFormat format = ExportFormat::Mzml;
    std::vector<int> functions;  // 1-based; empty: every function (MGF: the MS/MS functions)
    bool float64 = false;
    bool zlib = true;
    bool numpress = false;  // spectra: m/z numpress linear, intensities pic or slof
    bool chromatograms = true;
    bool traces = true;
    std::string sourceFormatAccession;  // empty: the generic file format term
    std::string sourceFormatName;       // empty: looked up in the ontology file by validate()
    std::string ontologyFile;           // empty: kDefaultOntologyFile
    bool quiet = false;                 // no progress bar (multi-run job)
    int jobs = 1;                       // runs converted at once (multi-run job)
    int threads = 1;                    // decoding and encoding threads per run
    // A block of the export is the unit of memory of one run's conversion: the scans decoded
    // and encoded together before they are written in document order. It ends after
    // blockScans scans or once its decoded points reach blockPoints (it holds one scan at least).
    int blockScans = 256;
    long long blockPoints = 1 << 20;
    bool force = false;            // replace existing regular files
    bool groupByFunction = false;  // spectra function by function instead of acquisition order
    bool skipBadScans = false;     // leave out scans that cannot be read, with a warning

    // Processing at conversion, in the order it applies. First the selection of the spectra
    // (chromatograms and traces stay whole): by the MS level the export gives each function,
    // by scan number within each exported function (from 1, both ends included), by retention
    // time in minutes (both ends included). Then, per spectrum of a mass spectrum function
    // (absorption spectra pass through): peak picking of the scans the library picks
    // (IsPickedScan: continuum scans whose points are not channels), the m/z window, the intensity
    // threshold, the `top` most intense points and the removal of zero-intensity points of profile
    // spectra. A bound that is not set is empty, 0 or false; each step that is set is named in the
    // mzML's data processing.
    std::vector<int> msLevels;          // empty: every level
    int firstScan = 0, lastScan = 0;    // 0 and 0: every scan
    bool timeWindow = false;            // startTime..endTime applies
    double startTime = 0, endTime = 0;  // minutes
    bool centroid = false;
    bool mzWindow = false;  // lowMz..highMz applies
    double lowMz = 0, highMz = 0;
    bool intensityThreshold = false;  // points below minIntensity are dropped
    double minIntensity = 0;
    int top = 0;  // 0: all points
    bool removeZeros = false;
    // Whether any of the options above is set: the spectra then refer to a data processing
    // that names the steps.
    bool processing() const {
        return !msLevels.empty() || firstScan > 0 || timeWindow || centroid || mzWindow ||
               intensityThreshold || top > 0 || removeZeros;
    }
    bool gzip = false;  // the output is gzip (-o NAME.gz; -d: --gzip)

    // How the caller numbers functions and spells options in its messages: `functions` above is
    // 1-based whatever the caller's numbering; a message names function f (1-based) as
    // f - 1 + firstFunctionNumber. validate() keeps the names it is given for the messages of
    // the conversion itself.
    int firstFunctionNumber = 1;  // 1 on the command line, 0 in Python
    ExportOptionNames names = nullptr;
    const char* functionsName() const {
        return names != nullptr ? names(ExportOption::Functions) : "--functions";
    }

    // Checks the bounds and the combinations of the options, in a fixed order, and looks up
    // sourceFormatName in the ontology file when an accession is given without a name. False
    // with `problem` set at the first refusal; `names` spell other options in a message.
    bool validate(ExportOptionNames names, ExportOptionProblem& problem);
};

}  // namespace plraw_convert

#endif

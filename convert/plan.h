// The planning of a run's conversion: everything known about the run before its scans are read
// (the exported functions, their index and statistics, the instrument configurations, the source
// files), and the document order of its scans. The document order is the acquisition order: the
// scans of all functions interleaved by retention time (or, with --group-by-function, function by
// function). The document writers (writer.h) serialise what the plan holds; the plan's channel
// chromatograms are filled while the scans are decoded (collectChannels).
#ifndef PLRAW_CONVERT_PLAN_H
#define PLRAW_CONVERT_PLAN_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <PellarinRaw.h>

#include "options.h"
#include "progress.h"
#include "run.h"

namespace plraw_convert {

// What the export keeps of a scan's index entry (12 bytes where the library's MSScanStats has
// 40): a run of 1,000,000 scans holds its index in 12 MB.
struct ScanIndexEntry {
    float retentionTime = 0.0f;  // minutes
    uint32_t pointCount = 0;     // stored points, as the index gives them
    bool continuum = false;
};

// One exported function with everything its spectra need besides their points.
struct FunctionPlan {
    int function = 0;  // zero-based
    FunctionSummary summary;
    const FunctionKind* kind = nullptr;
    Ionization ionization;
    int configuration = 0;     // index of its instrument configuration
    unsigned corrections = 0;  // Correction flags
    bool channels = false;     // data types 2 and 11: points are channels (set masses)
    int scans = 0;
    std::vector<ScanIndexEntry> index;   // one entry per scan (empty when unavailable)
    std::vector<float> setMass;          // "Set Mass" per scan, empty when not recorded
    std::vector<float> collisionEnergy;  // "Collision Energy" per scan, empty when not recorded
    long long withoutSetMass = 0;        // MS/MS scans whose precursor has no set mass
    // Channel chromatograms (one SRM chromatogram per MRM transition, one SIM chromatogram per
    // SIR channel): the channels of the first scan that every scan holds (-1 until the first
    // scan is read), with their set and daughter masses in the first scan.
    bool channelChromatograms = false;
    // False for MRM and SIR channel data in mzML: their scans are written as SRM and SIM
    // chromatograms only, which is how readers load them (a reader drops SRM spectra with
    // several precursors, and takes SIM spectra for survey scans).
    bool spectra = true;
    int transitions = -1;
    int firstScanChannels = 0;
    std::vector<float> transitionSetMass, transitionDaughterMass;
    std::vector<std::vector<float>> transitionValues;
    std::vector<int> skipped;  // --skip-bad-scans: the scans that could not be read, ascending
};

// One scan in the document's order. `number` is the scan's native id number: its 1-based
// position in the acquisition order of the whole run (every function, exported or not), so an
// id does not depend on what --functions selects. `survey` is the number of the closest
// preceding survey (MS1) scan of the run, 0 when there is none or it is not exported (a
// reference must name a spectrum of the file); only MS/MS scans use it.
struct OrderedScan {
    uint32_t plan = 0;
    int32_t scan = 0;
    int64_t number = 0;
    int64_t survey = 0;
};

// The parts of the instrument that acquired a function's scans: one mzML instrument
// configuration for each distinct combination in the exported functions.
struct InstrumentConfiguration {
    std::string ionMode;               // "ES+" ...; unused for absorption
    const CvTerm* analyzer = nullptr;  // quadrupole, time-of-flight or the generic term
    bool absorption = false;           // diode array: no ion source, no mass analyzer
    bool operator==(const InstrumentConfiguration& o) const {
        return ionMode == o.ionMode && analyzer == o.analyzer && absorption == o.absorption;
    }
};

// The corrections applied to a function's masses while its scans were decoded.
enum Correction : unsigned {
    kCalibrated = 1,           // the function's calibration from the header
    kLockMassCorrected = 2,    // per-scan lock mass in place of the calibration's linear term
    kTemperatureCorrected = 4  // per-scan temperature correction before the calibration
};

struct SourceFile {
    std::string name;
    std::string sha1;
};

// Everything about a run that is read before its scans.
struct RunContext {
    std::string directory;
    std::string name;      // the directory name without ".raw"
    std::string location;  // file URI of the directory
    const ExportOptions* options = nullptr;
    std::vector<std::pair<std::string, std::string>> header;  // fixed keys with values
    std::vector<FunctionPlan> plans;
    std::vector<InstrumentConfiguration> configurations;
    std::vector<unsigned> corrections;  // each distinct Correction set of the exported functions
    std::vector<const CvTerm*> traceTypes;  // chromatogram type of each exported trace
    std::vector<SourceFile> sourceFiles;
    bool hasChromatograms = false;   // the mzML holds at least one chromatogram
    std::vector<OrderedScan> order;  // every scan read, in document order
    // The run's TIC (mzML with chromatograms): each mass spectrum written that has a retention
    // time, with the total ion current of its points as written, collected block by block
    // while the spectra are encoded (in document order; gatherChromatograms puts them in
    // acquisition order).
    struct TicSample {
        int64_t number = 0;  // OrderedScan::number
        float time = 0, tic = 0;
    };
    std::vector<TicSample> runTic;
    long long totalScans = 0;  // scans read (spectra and the scans of SRM chromatograms)
    long long spectra = 0;     // spectra written
    Progress* progress = nullptr;
    // A warning on standard error: "plraw: DIR: warning: TEXT".
    void warn(const std::string& text) const;
};

// Plans the conversion of the run that `reader` opened in `directory`: the functions that
// `options` select, in the document order of their scans, and (mzML) the header values and the
// types of the traces. Warnings go through `progress`; throws what the library throws, and
// std::runtime_error for a selected function the run does not have.
RunContext planRun(pr::PellarinRawReader& reader, const std::string& directory,
                   const ExportOptions& options, Progress& progress);

// The document order of the run's scans (order.cpp): the acquisition order (order.h) of every
// function's scans, `times[f]` holding function f's (every function of the run, exported or not:
// they number the scans). `kinds[f]` is its kind, `planOf[f]` its plan in run.plans or -1. Fills
// run.order with the scans of the exported functions.
void orderScans(RunContext& run, const std::vector<std::vector<float>>& times,
                const std::vector<const FunctionKind*>& kinds, const std::vector<int>& planOf);

// A usable precursor set mass for scan `scan`: recorded, positive and finite (a scan without
// one records 0).
bool hasSetMass(const FunctionPlan& plan, size_t scan);

// "RUN function F (TYPE) scan S", the title of a spectrum in mzML and MGF.
std::string spectrumTitle(const RunContext& run, const FunctionPlan& plan, int scan);

}  // namespace plraw_convert

#endif

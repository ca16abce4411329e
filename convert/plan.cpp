/*
 * Works out, before any spectrum is converted, what the export of one run will contain and in
 * which order. planRun goes through all functions of the run, because even those left out supply
 * retention times for the scan numbering, and planFunction completes the plans of the exported
 * ones. orderScans then merges the scans into run.order, whose entries refer to run.plans by
 * index. The counts, warnings, trace types and header values that follow are gathered in the same
 * RunContext. It points to the caller's options and progress, which must outlive it.
 */
#include "plan.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "chromatograms.h"
#include "text.h"

namespace plraw_convert {

namespace fs = std::filesystem;

namespace {

// Builds a file URI from a path taken as UTF-8: made absolute, normalized, then percent-encoded
// byte by byte.
std::string fileUri(const std::string& directory) {
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::u8path(directory), ec);
    // If the current folder cannot be determined, the path is used as given instead of failing the
    // export over a location.
    if (ec) absolute = fs::u8path(directory);
    // Works on the text alone: "." and ".." are resolved, symbolic links are not.
    absolute = absolute.lexically_normal();
    std::string path = absolute.u8string();
    std::string uri = "file://";
#if defined(_WIN32)
    // file:///C:/dir/run.raw, forward slashes and the drive's colon as it is; a share's path
    // (//server/share/...) gives its server as the authority: file://server/share/....
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        path = "/" + path;
    else if (path.compare(0, 2, "//") == 0)
        uri = "file:";
#endif
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    static const char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
#if defined(_WIN32)
        const bool driveColon = i == 2 && c == ':';
#else
        const bool driveColon = false;
#endif
        // Other bytes become % and two hex digits: a space, 0x20, gives 2 and 0, so "%20". A UTF-8
        // character of two bytes gives two such groups.
        if (std::isalnum(c) || std::strchr("/-._~", c) != nullptr || driveColon) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

// Reads the per-scan values of one extended statistic, when the function records it.
std::vector<float> statisticValues(pr::PellarinRawScanStatsReader& stats,
                                   const std::vector<pr::ExtendedStatsType>& types, int function,
                                   const char* name) {
    // Stays empty when the function does not record the statistic or reading it fails, so callers
    // must check the size before indexing by scan.
    std::vector<float> values;
    for (const auto& t : types) {
        if (t.name != name) continue;
        try {
            stats.getExtendedStatsField(function, t, values);
        } catch (const pr::PellarinRawException&) {
            values.clear();  // a statistics file cut short records no value for some scans
        }
        break;
    }
    return values;
}

// The zero-based functions that options.functions selects (all when it is empty), ascending.
std::vector<int> selectedFunctions(const ExportOptions& options, int count) {
    std::vector<int> selected;
    if (!options.functions.empty()) {
        // validate() has refused numbers below 1, so f - 1 is a valid lower index here.
        for (const int f : options.functions) {
            if (f > count)
                throw std::runtime_error("--functions: the run has no function " + formatInt(f) +
                                         " (it has " + formatInt(count) + ")");
            // Repeated numbers count once: 3, 1, 3 is collected as 2, 0 and sorted to 0, 2.
            if (std::find(selected.begin(), selected.end(), f - 1) == selected.end())
                selected.push_back(f - 1);
        }
        std::sort(selected.begin(), selected.end());
    } else {
        for (int f = 0; f < count; ++f) selected.push_back(f);
    }
    return selected;
}

// The index entries of an exported function (p.index), and the retention times of any function
// (`times`), which place its scans in the acquisition order.
void readIndex(pr::PellarinRawScanStatsReader& stats, FunctionPlan& p, bool exported,
               std::vector<float>& times) {
    // The library gives a function's index whole; only what the export uses is kept.
    std::vector<pr::MSScanStats> index;
    try {
        stats.readScanStats(p.function, index);
    } catch (const pr::PellarinRawException&) {
        // An exported function cannot do without its index, so the error ends the planning. For
        // another function the scans merely take no number in the acquisition order.
        if (exported) throw;
        index.clear();  // its scans cannot be placed; the others still can
    }
    times.reserve(index.size());
    for (const auto& e : index) times.push_back(e.retentionTime);
    if (exported) {
        p.index.reserve(index.size());
        for (const auto& e : index) p.index.push_back({e.retentionTime, e.pointCount, e.continuum});
    }
}

// What an exported function's spectra need besides their points: statistics, how its channels
// are written, its instrument configuration and its corrections.
void planFunction(RunContext& run, pr::PellarinRawScanStatsReader& stats, FunctionPlan& p) {
    const ExportOptions& options = *run.options;
    const int f = p.function;
    p.ionization = ionizationOf(p.summary.ionModeName.value_or(""));
    p.channels = p.summary.dataType == 2 || p.summary.dataType == 11;
    if (p.scans > 0) {
        std::vector<pr::ExtendedStatsType> types;
        stats.getExtendedStatsTypes(f, types);
        // Read only for functions with scans, and only for those kinds of function that have a use
        // for the value.
        if (p.kind->precursor || p.kind->selectedReactions)
            p.collisionEnergy = statisticValues(stats, types, f, "Collision Energy");
        if (p.kind->precursor) {
            p.setMass = statisticValues(stats, types, f, "Set Mass");
            // Counts the scans without a usable mass for the warning in planRun. If the statistic
            // is missing altogether, this is every scan of the function.
            for (size_t s = 0; s < static_cast<size_t>(p.scans); ++s)
                if (!hasSetMass(p, s)) ++p.withoutSetMass;
        }
    }
    // In mzML, the channels of SRM and SIM functions become chromatograms in place of spectra; in
    // MGF the same functions keep their spectra. The two flags are not opposites: with
    // chromatograms turned off, both are false for such a function, and nothing of it is exported.
    p.channelChromatograms = options.format == ExportFormat::Mzml && options.chromatograms &&
                             p.channels && (p.kind->selectedReactions || p.kind->selectedIons);
    p.spectra = !(options.format == ExportFormat::Mzml && p.channels &&
                  (p.kind->selectedReactions || p.kind->selectedIons));
    // Must come before the selection by MS level, which also clears p.spectra and would otherwise
    // set off this warning for functions the caller filtered out.
    if (!p.spectra && !p.channelChromatograms && p.scans > 0)
        run.warn("function " + formatInt(f + 1) + ": its " +
                 (p.kind->selectedReactions ? "SRM" : "SIM") +
                 " chromatograms are its only export, and --no-chromatograms leaves them out");
    // --ms-levels selects spectra: a function of another level keeps its chromatograms.
    if (!options.msLevels.empty() && std::find(options.msLevels.begin(), options.msLevels.end(),
                                               p.kind->msLevel) == options.msLevels.end())
        p.spectra = false;
    InstrumentConfiguration ic;
    // Absorption functions leave ion mode and analyzer at their defaults, so these fields do not
    // tell their configurations apart.
    ic.absorption = p.kind->absorption;
    if (!ic.absorption) {
        ic.ionMode = p.summary.ionModeName.value_or("unknown");
        ic.analyzer = &analyzerOf(p.summary.typeName.value_or(""));
    }
    const auto found = std::find(run.configurations.begin(), run.configurations.end(), ic);
    // Taken before push_back, which may invalidate `found`. For a new configuration it equals the
    // old size, the very index that push_back then fills: with two present, the third gets index
    // 2.
    p.configuration = static_cast<int>(found - run.configurations.begin());
    if (found == run.configurations.end()) run.configurations.push_back(ic);
    if (!p.summary.calibration.empty() && p.scans > 0) {
        // The library applies the per-scan corrections only to a calibrated function.
        p.corrections = kCalibrated;
        std::vector<pr::ExtendedStatsType> types;
        stats.getExtendedStatsTypes(f, types);
        // One scan with a value other than zero is enough to mark the correction as used for the
        // whole function.
        const auto used = [&](const char* name) {
            const std::vector<float> v = statisticValues(stats, types, f, name);
            return std::any_of(v.begin(), v.end(), [](float x) { return x != 0.0f; });
        };
        if (used("Use LockMass Correction")) p.corrections |= kLockMassCorrected;
        if (used("Use Temperature Correction")) p.corrections |= kTemperatureCorrected;
    }
    // run.corrections collects each distinct combination of flags once, whichever functions share
    // it.
    if (std::find(run.corrections.begin(), run.corrections.end(), p.corrections) ==
        run.corrections.end())
        run.corrections.push_back(p.corrections);
}

}  // namespace

// Throws when the selection names a function the run lacks or the index of an exported function
// cannot be read. Failing metadata only produces a message.
RunContext planRun(pr::PellarinRawReader& reader, const std::string& directory,
                   const ExportOptions& options, Progress& progress) {
    RunContext run;
    run.directory = directory;
    run.name = runName(directory);
    run.location = fileUri(directory);
    run.options = &options;
    run.progress = &progress;
    pr::PellarinRawInfo info(reader);
    pr::PellarinRawScanStatsReader stats(reader);
    const int count = info.GetFunctionCount();
    const std::vector<int> selected = selectedFunctions(options, count);

    // Every function takes part in the acquisition order, exported or not: its retention times
    // number the scans of the run.
    std::vector<std::vector<float>> times(static_cast<size_t>(count));
    std::vector<const FunctionKind*> kinds(static_cast<size_t>(count));
    // -1 marks a function without a plan; orderScans still numbers its scans but adds none of them
    // to run.order.
    std::vector<int> planOf(static_cast<size_t>(count), -1);
    for (int f = 0; f < count; ++f) {
        const bool exported = std::find(selected.begin(), selected.end(), f) != selected.end();
        FunctionPlan p;
        p.function = f;
        p.summary = summarizeFunction(info, f);
        p.kind = &functionKind(p.summary.typeName.value_or(""));
        // Needed for functions that are not exported too: orderScans looks at each scan's kind to
        // find the latest survey scan.
        kinds[static_cast<size_t>(f)] = p.kind;
        p.scans = p.summary.scans.value_or(0);
        // Has to stay ahead of the `continue` below, or the times of skipped functions would be
        // missing and the numbers of the exported scans would shift.
        if (p.scans > 0) readIndex(stats, p, exported, times[static_cast<size_t>(f)]);
        // MGF holds MS/MS peak lists: without an explicit selection, only those functions.
        if (!exported || (options.format == ExportFormat::Mgf && options.functions.empty() &&
                          !p.kind->precursor))
            continue;
        planFunction(run, stats, p);
        // The size before push_back is the index this plan is about to get. Plans are numbered
        // without gaps, so they differ from function numbers when functions are skipped.
        planOf[static_cast<size_t>(f)] = static_cast<int>(run.plans.size());
        run.plans.push_back(std::move(p));
    }
    // Reached when no function is exported, for example MGF from a run without MS/MS functions;
    // the list then still has one generic entry.
    if (run.configurations.empty())
        run.configurations.push_back({"unknown", &cv::kMassAnalyzerType});
    // Needs the finished plans, since it reads their spectra and channelChromatograms flags to
    // choose the scans.
    orderScans(run, times, kinds, planOf);
    run.totalScans = static_cast<long long>(run.order.size());
    // run.order also holds scans that are read just for channel chromatograms, so run.spectra can
    // be smaller than totalScans.
    for (const auto& o : run.order)
        if (run.plans[o.plan].spectra) ++run.spectra;

    for (const auto& p : run.plans)
        if (p.withoutSetMass > 0)
            run.warn("function " + formatInt(p.function + 1) + ": " + formatInt(p.withoutSetMass) +
                     " of " + formatInt(p.scans) + " MS/MS scans record no precursor set mass (" +
                     (options.format == ExportFormat::Mgf ? "no PEPMASS"
                                                          : "precursor without selected ion") +
                     ")");

    if (options.format == ExportFormat::Mzml) {
        for (const auto& p : run.plans)
            run.hasChromatograms |= options.chromatograms && p.scans > 0;
        if (options.traces) {
            // A trace without points is no chromatogram: it is counted, not written (a small
            // trace list may name tens of thousands of them).
            pr::PellarinRawTraceReader traces(reader);
            std::vector<float> times, values;
            long long empty = 0;
            for (int t = 0; t < traces.GetTraceCount(); ++t) {
                if (traces.ReadTrace(t, times, values) == 0) {
                    ++empty;
                    continue;
                }
                // Holds only traces with points, so a position here is not a trace number: if
                // trace 1 of 0 to 2 is empty, trace 2 sits at index 1.
                run.traceTypes.push_back(&traceType(traces.GetTraceKind(t) == pr::AnalogChannel,
                                                    cleanText(traces.GetTraceLabel(t))));
            }
            if (empty > 0) run.warn("traces without points left out: " + formatInt(empty));
            run.hasChromatograms |= !run.traceTypes.empty();
        }
        try {
            run.header = readHeaderValues(reader);
        } catch (const pr::PellarinRawException& e) {
            // The header keeps its default values and the conversion goes on, as the spectra do
            // not depend on it.
            progress.message("plraw: " + directory + ": metadata: " + e.what());
        }
    }
    return run;
}

// The size test covers a statistic that is absent or shorter than the function. A zero, negative
// or non-finite value counts as not recorded.
bool hasSetMass(const FunctionPlan& plan, size_t scan) {
    return scan < plan.setMass.size() && std::isfinite(plan.setMass[scan]) &&
           plan.setMass[scan] > 0.0f;
}

// `scan` and plan.function count from 0, the title from 1: function 1, scan 0 reads "NAME function
// 2 (TYPE) scan 1". The numbering does not follow firstFunctionNumber, so titles are the same for
// every caller.
std::string spectrumTitle(const RunContext& run, const FunctionPlan& plan, int scan) {
    std::string title = cleanText(run.name) + " function " + formatInt(plan.function + 1);
    if (plan.summary.typeName && !plan.summary.typeName->empty())
        title += " (" + cleanText(*plan.summary.typeName) + ")";
    return title + " scan " + formatInt(scan + 1);
}

// Requires `progress` and `directory`, which planRun sets before its first step that can warn.
void RunContext::warn(const std::string& text) const {
    progress->message("plraw: " + directory + ": warning: " + text);
}

}  // namespace plraw_convert

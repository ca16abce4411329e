// plraw export: runs to indexed mzML or MGF. Several runs convert at once (-j), each with its
// own cluster (clusters opened separately share nothing); within a run, encoding threads work
// on one block of scans at a time (see exportrun.h).
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "export.h"
#include "exportrun.h"
#include "parallel.h"
#include "progress.h"
#include "target.h"
#include "text.h"

namespace plraw_convert {

namespace fs = std::filesystem;

namespace {

std::string fileUri(const std::string& directory) {
    std::error_code ec;
    fs::path absolute = fs::absolute(directory, ec);
    if (ec) absolute = directory;
    absolute = absolute.lexically_normal();
    std::string path = absolute.string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string uri = "file://";
    static const char kHex[] = "0123456789ABCDEF";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c) != nullptr) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

// A write to the output failed: reported with the output's name and the system's reason.
struct WriteFailed {
    int error;
};

// The regular files of the directory with their SHA-1, sorted by name. Up to `threads` files are
// hashed at once, the largest first: the largest data file, hashed by one thread alone, sets the
// time (about half a second for a data file of 600 MB).
std::vector<SourceFile> sourceFiles(const std::string& directory, int threads) {
    std::vector<SourceFile> files;
    std::vector<std::string> paths;
    std::vector<uintmax_t> sizes;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (stopRequested()) throw Stopped{};
        std::error_code ec;
        if (!entry.is_regular_file(ec)) continue;
        SourceFile f;
        f.name = entry.path().filename().string();
        files.push_back(std::move(f));
        paths.push_back(entry.path().string());
        const uintmax_t size = entry.file_size(ec);
        sizes.push_back(ec ? 0 : size);
    }
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
    std::vector<std::string> errors(files.size());
    parallelFor(order.size(), threads, [&](size_t k) {
        const size_t i = order[k];
        if (!stopRequested()) sha1OfFile(paths[i], files[i].sha1, errors[i]);
    });
    if (stopRequested()) throw Stopped{};
    for (size_t i = 0; i < files.size(); ++i)
        if (!errors[i].empty()) throw std::runtime_error(files[i].name + ": " + errors[i]);
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
    return files;
}

// The source files' SHA-1s of an mzML export, computed on threads of their own from the start of
// the run's conversion, while the run is opened and planned and the workers' readers are opened:
// the document's header lists them, so it is written once they are known. With one thread they
// are computed by take(), on the caller's.
class SourceHashing {
  public:
    SourceHashing(const std::string& directory, int threads, bool wanted)
        : m_directory(directory), m_wanted(wanted && threads <= 1) {
        if (!wanted || threads <= 1) return;
        m_thread = std::thread([this, directory, threads] {
            try {
                m_files = sourceFiles(directory, threads);
            } catch (...) {
                m_error = std::current_exception();
            }
        });
    }
    ~SourceHashing() {
        if (m_thread.joinable()) m_thread.join();
    }
    SourceHashing(const SourceHashing&) = delete;
    SourceHashing& operator=(const SourceHashing&) = delete;

    // Waits for the hashes and hands them over (none when not wanted); rethrows the hashing's
    // failure.
    std::vector<SourceFile> take() {
        if (m_wanted) {
            m_wanted = false;
            return sourceFiles(m_directory, 1);
        }
        if (m_thread.joinable()) m_thread.join();
        if (m_error) std::rethrow_exception(m_error);
        return std::move(m_files);
    }

  private:
    std::string m_directory;
    bool m_wanted;  // to be computed by take()
    std::thread m_thread;
    std::vector<SourceFile> m_files;
    std::exception_ptr m_error;
};

// Reads the per-scan values of one extended statistic, when the function records it.
std::vector<float> statisticValues(pr::PellarinRawScanStatsReader& stats,
                                   const std::vector<pr::ExtendedStatsType>& types, int function,
                                   const char* name) {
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

// The kind of scan that MS/MS precursors refer to.
bool isSurvey(const FunctionKind& kind) {
    return std::strcmp(kind.spectrumType.accession, cv::kMs1Spectrum.accession) == 0;
}

// The acquisition order of the run: the scans of every function merged by retention time, the
// earlier function first at equal times and each function's scans kept in their own order
// (a scan whose time is not finite stays right after the scan before it). Fills run.order with
// the scans of the exported functions.
void orderScans(RunContext& run, const std::vector<std::vector<float>>& times,
                const std::vector<const FunctionKind*>& kinds, const std::vector<int>& planOf) {
    struct Head {
        float key;
        int function;
    };
    const auto later = [](const Head& a, const Head& b) {
        return a.key > b.key || (a.key == b.key && a.function > b.function);
    };
    std::vector<Head> heap;
    std::vector<size_t> next(times.size(), 0);
    std::vector<float> last(times.size(), -std::numeric_limits<float>::infinity());
    const auto key = [&](size_t f) {
        const float t = times[f][next[f]];
        if (std::isfinite(t)) last[f] = t;
        return last[f];
    };
    for (size_t f = 0; f < times.size(); ++f)
        if (!times[f].empty()) heap.push_back({key(f), static_cast<int>(f)});
    std::make_heap(heap.begin(), heap.end(), later);
    int64_t number = 0, survey = 0;  // survey: 0 unless the closest survey scan is exported
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const size_t f = static_cast<size_t>(heap.back().function);
        heap.pop_back();
        ++number;
        const FunctionPlan* plan =
            planOf[f] >= 0 ? &run.plans[static_cast<size_t>(planOf[f])] : nullptr;
        if (plan != nullptr && (plan->spectra || plan->channelChromatograms)) {
            OrderedScan o;
            o.plan = static_cast<uint32_t>(planOf[f]);
            o.scan = static_cast<int32_t>(next[f]);
            o.number = number;
            o.survey = plan->kind->precursor ? survey : 0;
            run.order.push_back(o);
        }
        if (isSurvey(*kinds[f])) survey = plan != nullptr ? number : 0;
        if (++next[f] < times[f].size()) {
            heap.push_back({key(f), static_cast<int>(f)});
            std::push_heap(heap.begin(), heap.end(), later);
        }
    }
    if (run.options->groupByFunction)
        std::stable_sort(
            run.order.begin(), run.order.end(),
            [](const OrderedScan& a, const OrderedScan& b) { return a.plan < b.plan; });
}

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

    std::vector<int> selected;
    if (!options.functions.empty()) {
        for (const int f : options.functions) {
            if (f > count)
                throw std::runtime_error("--functions: the run has no function " + formatInt(f) +
                                         " (it has " + formatInt(count) + ")");
            if (std::find(selected.begin(), selected.end(), f - 1) == selected.end())
                selected.push_back(f - 1);
        }
        std::sort(selected.begin(), selected.end());
    } else {
        for (int f = 0; f < count; ++f) selected.push_back(f);
    }

    // Every function takes part in the acquisition order, exported or not: its retention times
    // number the scans of the run.
    std::vector<std::vector<float>> times(static_cast<size_t>(count));
    std::vector<const FunctionKind*> kinds(static_cast<size_t>(count));
    std::vector<int> planOf(static_cast<size_t>(count), -1);
    for (int f = 0; f < count; ++f) {
        const bool exported = std::find(selected.begin(), selected.end(), f) != selected.end();
        FunctionPlan p;
        p.function = f;
        p.summary = summarizeFunction(info, f);
        p.kind = &functionKind(p.summary.typeName.value_or(""));
        kinds[static_cast<size_t>(f)] = p.kind;
        p.scans = p.summary.scans.value_or(0);
        if (p.scans > 0) {
            // The library gives a function's index whole; only what the export uses is kept.
            std::vector<pr::MSScanStats> index;
            try {
                stats.readScanStats(f, index);
            } catch (const pr::PellarinRawException&) {
                if (exported) throw;
                index.clear();  // its scans cannot be placed; the others still can
            }
            auto& t = times[static_cast<size_t>(f)];
            t.reserve(index.size());
            for (const auto& e : index) t.push_back(e.retentionTime);
            if (exported) {
                p.index.reserve(index.size());
                for (const auto& e : index)
                    p.index.push_back({e.retentionTime, e.pointCount, e.continuum});
            }
        }
        // MGF holds MS/MS peak lists: without an explicit selection, only those functions.
        if (!exported || (options.format == ExportFormat::Mgf && options.functions.empty() &&
                          !p.kind->precursor))
            continue;
        p.ionization = ionizationOf(p.summary.ionModeName.value_or(""));
        p.channels = p.summary.dataType == 2 || p.summary.dataType == 11;
        if (p.scans > 0) {
            std::vector<pr::ExtendedStatsType> types;
            stats.getExtendedStatsTypes(f, types);
            if (p.kind->precursor || p.kind->selectedReactions)
                p.collisionEnergy = statisticValues(stats, types, f, "Collision Energy");
            if (p.kind->precursor) {
                p.setMass = statisticValues(stats, types, f, "Set Mass");
                for (size_t s = 0; s < static_cast<size_t>(p.scans); ++s)
                    if (!hasSetMass(p, s)) ++p.withoutSetMass;
            }
        }
        p.channelChromatograms = options.format == ExportFormat::Mzml && options.chromatograms &&
                                 p.channels && (p.kind->selectedReactions || p.kind->selectedIons);
        p.spectra = !(options.format == ExportFormat::Mzml && p.channels &&
                      (p.kind->selectedReactions || p.kind->selectedIons));
        if (!p.spectra && !p.channelChromatograms && p.scans > 0)
            run.warn("function " + formatInt(f + 1) + ": its " +
                     (p.kind->selectedReactions ? "SRM" : "SIM") +
                     " chromatograms are its only export, and --no-chromatograms leaves them out");
        InstrumentConfiguration ic;
        ic.absorption = p.kind->absorption;
        if (!ic.absorption) {
            ic.ionMode = p.summary.ionModeName.value_or("unknown");
            ic.analyzer = &analyzerOf(p.summary.typeName.value_or(""));
        }
        const auto found = std::find(run.configurations.begin(), run.configurations.end(), ic);
        p.configuration = static_cast<int>(found - run.configurations.begin());
        if (found == run.configurations.end()) run.configurations.push_back(ic);
        if (!p.summary.calibration.empty() && p.scans > 0) {
            // The library applies the per-scan corrections only to a calibrated function.
            p.corrections = kCalibrated;
            std::vector<pr::ExtendedStatsType> types;
            stats.getExtendedStatsTypes(f, types);
            const auto used = [&](const char* name) {
                const std::vector<float> v = statisticValues(stats, types, f, name);
                return std::any_of(v.begin(), v.end(), [](float x) { return x != 0.0f; });
            };
            if (used("Use LockMass Correction")) p.corrections |= kLockMassCorrected;
            if (used("Use Temperature Correction")) p.corrections |= kTemperatureCorrected;
        }
        if (std::find(run.corrections.begin(), run.corrections.end(), p.corrections) ==
            run.corrections.end())
            run.corrections.push_back(p.corrections);
        planOf[static_cast<size_t>(f)] = static_cast<int>(run.plans.size());
        run.plans.push_back(std::move(p));
    }
    if (run.configurations.empty())
        run.configurations.push_back({"unknown", &cv::kMassAnalyzerType});
    orderScans(run, times, kinds, planOf);
    run.totalScans = static_cast<long long>(run.order.size());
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
                run.traceTypes.push_back(&traceType(traces.GetTraceKind(t) == pr::AnalogChannel,
                                                    cleanText(traces.GetTraceLabel(t))));
            }
            if (empty > 0) run.warn("traces without points left out: " + formatInt(empty));
            run.hasChromatograms |= !run.traceTypes.empty();
        }
        try {
            run.header = readHeaderValues(reader);
        } catch (const pr::PellarinRawException& e) {
            progress.message("plraw: " + directory + ": metadata: " + e.what());
        }
    }
    return run;
}

// Keeps the channel values of one scan for its function's channel chromatograms. The channels
// are those of the function's first scan, each found again in every later scan by its set (and
// daughter) mass: a scan holding fewer points has fewer channels, and as its points are sorted
// by mass, position alone would take one channel for another. A channel that some scan lacks
// is left out.
void collectChannels(FunctionPlan& plan, const ScanData& d) {
    const size_t n = std::min(d.masses.size(), d.intensities.size());
    const bool daughters = d.daughters.size() == d.masses.size() && n > 0;
    if (plan.transitions < 0) {
        // The first scan of the function (scans of a function are read in their order).
        plan.transitions = static_cast<int>(n);
        plan.firstScanChannels = static_cast<int>(n);
        plan.transitionSetMass.assign(d.masses.begin(), d.masses.begin() + n);
        if (daughters)
            plan.transitionDaughterMass.assign(d.daughters.begin(), d.daughters.begin() + n);
        plan.transitionValues.assign(n, std::vector<float>(static_cast<size_t>(plan.scans), 0.0f));
    }
    // Calibration may move a channel's masses a little from scan to scan (lock mass).
    const auto same = [](float a, float b) {
        return std::fabs(a - b) <= 0.01f + 1e-4f * std::fabs(b);
    };
    std::vector<bool> used(n, false);
    size_t kept = 0;
    for (size_t t = 0; t < plan.transitionValues.size(); ++t) {
        size_t found = n;
        for (size_t i = 0; i < n && found == n; ++i)
            if (!used[i] && same(d.masses[i], plan.transitionSetMass[t]) &&
                (plan.transitionDaughterMass.empty() || !daughters ||
                 same(d.daughters[i], plan.transitionDaughterMass[t])))
                found = i;
        if (found == n) continue;
        used[found] = true;
        if (kept != t) {
            plan.transitionValues[kept] = std::move(plan.transitionValues[t]);
            plan.transitionSetMass[kept] = plan.transitionSetMass[t];
            if (!plan.transitionDaughterMass.empty())
                plan.transitionDaughterMass[kept] = plan.transitionDaughterMass[t];
        }
        if (static_cast<size_t>(d.scan) < plan.transitionValues[kept].size())
            plan.transitionValues[kept][static_cast<size_t>(d.scan)] = d.intensities[found];
        ++kept;
    }
    plan.transitionValues.resize(kept);
    plan.transitionSetMass.resize(kept);
    if (!plan.transitionDaughterMass.empty()) plan.transitionDaughterMass.resize(kept);
    plan.transitions = static_cast<int>(kept);
}

thread_local long long t_nonFinite = 0;

}  // namespace

void noteNonFinite() {
    ++t_nonFinite;
}

long long takeNonFiniteCount() {
    const long long count = t_nonFinite;
    t_nonFinite = 0;
    return count;
}

namespace {

// Leaves out the points of a scan whose mass, intensity or daughter mass is infinite or not a
// number; returns how many points that left out.
long long dropNonFinitePoints(ScanData& d) {
    const size_t n = std::min(d.masses.size(), d.intensities.size());
    const bool daughters = d.daughters.size() == d.masses.size();
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(d.masses[i]) || !std::isfinite(d.intensities[i]) ||
            (daughters && !std::isfinite(d.daughters[i])))
            continue;
        if (kept != i) {
            d.masses[kept] = d.masses[i];
            d.intensities[kept] = d.intensities[i];
            if (daughters) d.daughters[kept] = d.daughters[i];
        }
        ++kept;
    }
    if (kept == n) return 0;
    d.masses.resize(kept);
    d.intensities.resize(kept);
    if (daughters) d.daughters.resize(kept);
    return static_cast<long long>(n - kept);
}

// After a block: scan buffers that together hold more than a few blocks' budget are released,
// so that a few large scans do not leave every slot of the block holding their size.
void releaseLargeBuffers(std::vector<ScanData>& block, uint64_t pointBudget) {
    uint64_t held = 0;
    for (const ScanData& d : block)
        held += d.masses.capacity() + d.intensities.capacity() + d.daughters.capacity() +
                d.encoded.capacity() / sizeof(float);
    if (held <= 4 * pointBudget) return;
    for (ScanData& d : block) {
        std::vector<float>().swap(d.masses);
        std::vector<float>().swap(d.intensities);
        std::vector<float>().swap(d.daughters);
        std::string().swap(d.encoded);
    }
}

// --skip-bad-scans: every scan is read once before anything is written, so that the document
// declares exactly the spectra it holds. A scan that cannot be read is left out of the document
// order with a warning (its native id number stays unused).
void findBadScans(pr::PellarinRawScanReader& scans, RunContext& run) {
    ScanData d;
    std::vector<OrderedScan> kept;
    kept.reserve(run.order.size());
    for (size_t i = 0; i < run.order.size(); ++i) {
        if ((i & 255) == 255 && stopRequested()) throw Stopped{};
        const OrderedScan& o = run.order[i];
        FunctionPlan& plan = run.plans[o.plan];
        try {
            scans.readSpectrum(plan.function, o.scan, d.masses, d.intensities, d.daughters);
            kept.push_back(o);
        } catch (const pr::PellarinRawException& e) {
            run.warn("function " + formatInt(plan.function + 1) + " scan " + formatInt(o.scan + 1) +
                     ": " + e.what() + "; left out (--skip-bad-scans)");
            plan.skipped.push_back(o.scan);
            --run.totalScans;
            if (plan.spectra) --run.spectra;
        }
    }
    // A precursor refers to the closest preceding survey scan only when the file holds it.
    if (kept.size() != run.order.size()) {
        std::set<int64_t> left;
        size_t k = 0;
        for (const OrderedScan& o : run.order) {
            if (k < kept.size() && kept[k].number == o.number)
                ++k;
            else
                left.insert(o.number);
        }
        for (OrderedScan& o : kept)
            if (o.survey != 0 && left.count(o.survey) > 0) o.survey = 0;
    }
    run.order = std::move(kept);
    for (FunctionPlan& plan : run.plans) std::sort(plan.skipped.begin(), plan.skipped.end());
}

std::string scanFailure(const FunctionPlan& plan, int scan, const char* message) {
    return "function " + formatInt(plan.function + 1) + " scan " + formatInt(scan + 1) + ": " +
           message;
}

// Decoding on the worker threads as well as encoding. Each worker reads through a block reader
// of its own cluster (worker 0 through the run's reader, the others through the directory opened
// once more each: clusters opened separately share nothing), a piece of consecutive scans of one
// function at a time. Every scan decodes to the same values whichever cluster reads it, and the
// steps that depend on the order (a function's channels, the first failure) run afterwards in
// document order, so the output is the same for any thread count.
//
// Used when every exported function has its index (blocks are then cut by the index's point
// counts); with several threads, only when the scans are large enough for decoding to matter. One
// thread reads through the run's own block reader alone: one open of a data file per piece
// instead of one per scan. Otherwise, or when the directory cannot be opened again, the run's
// thread reads every scan by readSpectrum.
class ParallelDecoding {
  public:
    ParallelDecoding(const std::string& directory, pr::PellarinRawReader& reader, RunContext& run,
                     WorkerPool& pool)
        : m_run(run) {
        const int workers = pool.size();
        if (run.order.empty()) return;
        uint64_t points = 0;
        for (const FunctionPlan& plan : run.plans) {
            if (plan.index.size() != static_cast<size_t>(plan.scans)) return;
            for (const ScanIndexEntry& e : plan.index) points += e.pointCount;
        }
        // Below a few dozen points a scan costs more in hand-overs than in decoding.
        if (workers > 1 && points < 64 * run.order.size()) return;
        // The other workers' clusters are opened at once, each on its worker's thread.
        m_readers.resize(static_cast<size_t>(workers - 1));
        std::atomic<bool> failed{false};
        pool.run(m_readers.size(), [&](int, size_t w) {
            try {
                m_readers[w] = std::make_unique<pr::PellarinRawReader>(directory);
            } catch (const pr::PellarinRawException&) {
                failed = true;
            }
        });
        if (failed) {
            m_readers.clear();
            return;
        }
        m_blocks.push_back(std::make_unique<pr::PellarinRawSpectrumBlockReader>(reader));
        for (const auto& r : m_readers)
            m_blocks.push_back(std::make_unique<pr::PellarinRawSpectrumBlockReader>(*r));
    }
    bool enabled() const { return !m_blocks.empty(); }

    // Decodes scans 0..n-1 of the block and encodes those that need nothing else first; then,
    // in document order, throws the first failure, collects channels and encodes what waited
    // for them.
    void decodeAndEncode(std::vector<ScanData>& block, size_t n, WorkerPool& pool,
                         const std::function<void(int, size_t)>& encode) {
        // Pieces of consecutive scans of one function, each one buffering of a block reader. The
        // acquisition order interleaves the functions' scans, but each function's scans in a
        // block follow each other: a piece takes them whatever lies between. A piece ends at
        // about a third of a worker's share of the block's points, so that the workers end the
        // block at about the same time.
        uint64_t points = 0;
        for (size_t k = 0; k < n; ++k) points += 1 + indexPoints(block[k]);
        const uint64_t most = std::max<uint64_t>(1, points / (3 * m_blocks.size()));
        m_pieceCount = 0;
        m_openPiece.assign(m_run.plans.size(), -1);
        for (size_t k = 0; k < n; ++k) {
            long& open = m_openPiece[block[k].plan];
            if (open < 0 || m_pieces[static_cast<size_t>(open)].points >= most ||
                block[m_pieces[static_cast<size_t>(open)].items.back()].scan + 1 != block[k].scan) {
                if (m_pieceCount == m_pieces.size()) m_pieces.emplace_back();
                m_pieces[m_pieceCount].items.clear();
                m_pieces[m_pieceCount].points = 0;
                open = static_cast<long>(m_pieceCount++);
            }
            Piece& piece = m_pieces[static_cast<size_t>(open)];
            piece.items.push_back(k);
            piece.points += 1 + indexPoints(block[k]);
        }
        m_errors.assign(n, std::string());
        const auto waits = [&](size_t k) {
            return block[k].globalIndex >= 0 && m_run.plans[block[k].plan].channelChromatograms;
        };
        // One run of the pool: first the pieces' decoding, then the encoding of each scan as an
        // item of its own, piece by piece, which waits only for its own piece's decoding. Every
        // worker takes what is next, so the block ends with the encoding of single scans.
        m_decoded.assign(m_pieceCount, 0);
        m_encodeOrder.clear();
        m_pieceOf.resize(n);
        for (size_t p = 0; p < m_pieceCount; ++p)
            for (const size_t k : m_pieces[p].items) {
                m_encodeOrder.push_back(k);
                m_pieceOf[k] = p;
            }
        pool.run(m_pieceCount + n, [&](int worker, size_t item) {
            if (item >= m_pieceCount) {
                const size_t k = m_encodeOrder[item - m_pieceCount];
                const size_t p = m_pieceOf[k];
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_pieceDone.wait(lock, [&] { return m_decoded[p] != 0; });
                }
                // A piece that failed leaves the rest of its scans undecoded; the block throws.
                if (m_decoded[p] == 1 && !waits(k)) encode(worker, k);
                return;
            }
            const std::vector<size_t>& items = m_pieces[item].items;
            const FunctionPlan& plan = m_run.plans[block[items.front()].plan];
            pr::PellarinRawSpectrumBlockReader& blocks = *m_blocks[static_cast<size_t>(worker)];
            size_t i = 0;
            bool failed = false;
            try {
                blocks.Start(plan.function, block[items.front()].scan, block[items.back()].scan);
                pr::SpectrumView v;
                for (; i < items.size() && blocks.Next(v); ++i) {
                    ScanData& d = block[items[i]];
                    d.masses.assign(v.masses, v.masses + v.pointCount);
                    d.intensities.assign(v.intensities, v.intensities + v.pointCount);
                    d.daughters.assign(v.daughterMasses, v.daughterMasses + v.daughterCount);
                }
            } catch (const pr::PellarinRawException& e) {
                m_errors[items[i]] = scanFailure(plan, block[items[i]].scan, e.what());
                failed = true;
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_decoded[item] = failed ? 2 : 1;
            }
            m_pieceDone.notify_all();
        });
        for (size_t k = 0; k < n; ++k)
            if (!m_errors[k].empty()) throw std::runtime_error(m_errors[k]);
        m_waiting.clear();
        for (size_t k = 0; k < n; ++k) {
            FunctionPlan& plan = m_run.plans[block[k].plan];
            if (plan.channelChromatograms) collectChannels(plan, block[k]);
            if (waits(k)) m_waiting.push_back(k);
        }
        if (!m_waiting.empty())
            pool.run(m_waiting.size(), [&](int worker, size_t i) { encode(worker, m_waiting[i]); });
    }

  private:
    // The scans of one buffering: block positions, ascending, of consecutive scans of a function.
    struct Piece {
        std::vector<size_t> items;
        uint64_t points = 0;  // the index's point counts, plus one per scan
    };
    uint64_t indexPoints(const ScanData& d) const {
        return m_run.plans[d.plan].index[static_cast<size_t>(d.scan)].pointCount;
    }

    RunContext& m_run;
    std::vector<std::unique_ptr<pr::PellarinRawReader>> m_readers;
    std::vector<std::unique_ptr<pr::PellarinRawSpectrumBlockReader>> m_blocks;
    std::vector<Piece> m_pieces;  // the first m_pieceCount are this block's
    size_t m_pieceCount = 0;
    std::vector<long> m_openPiece;  // per plan: its piece still taking scans, or -1
    // Per piece: 0 while it is decoded, 1 once decoded, 2 when a scan of it failed (m_mutex).
    std::vector<unsigned char> m_decoded;
    std::vector<size_t> m_encodeOrder, m_pieceOf;  // scans by piece; each scan's piece
    std::mutex m_mutex;
    std::condition_variable m_pieceDone;
    std::vector<size_t> m_waiting;
    std::vector<std::string> m_errors;
};

// Writes the encoded scans of a block in document order. With several threads the writing runs
// on a thread of its own, so that the next block is decoded and encoded meanwhile (memory then
// holds two blocks), and the block's bytes are hashed on another thread while they are written
// (the sink collects them first); with one thread it runs on the caller's. The bytes are the
// same either way.
class BlockWriter {
  public:
    BlockWriter(DocumentWriter& writer, const RunContext& run, OutputSink& sink, Progress& progress,
                bool ownThread)
        : m_writer(writer), m_run(run), m_sink(sink), m_progress(progress) {
        if (!ownThread) return;
        m_thread = std::thread([this] { loop(); });
        m_hasher = std::thread([this] { hashLoop(); });
    }
    ~BlockWriter() {
        if (!m_thread.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
        // The hasher stops only after the writer: a block being written still needs it.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hasherStop = true;
        }
        m_hashWake.notify_all();
        m_hasher.join();
    }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Waits until the block handed over last is written; then throws a write failure.
    void wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_block == nullptr; });
        if (m_sink.error() != 0) throw WriteFailed{m_sink.error()};
    }
    // Hands over the first n scans of `block`, which stays untouched until wait() returns.
    void write(std::vector<ScanData>& block, size_t n) {
        if (!m_thread.joinable()) {
            writeBlock(block, n);
            if (m_sink.error() != 0) throw WriteFailed{m_sink.error()};
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_block = &block;
            m_count = n;
        }
        m_wake.notify_all();
    }
    long long nonFinite() const { return m_nonFinite; }  // after wait()

  private:
    void writeBlock(std::vector<ScanData>& block, size_t n) {
        for (size_t k = 0; k < n; ++k) {
            if (block[k].globalIndex < 0) continue;
            m_writer.writeScan(m_run, block[k], m_sink);
            m_nonFinite += block[k].nonFinite;
        }
        m_progress.addDone(n);
    }
    void loop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_block != nullptr; });
            if (m_block == nullptr) return;  // stopped with nothing left to write
            std::vector<ScanData>* const block = m_block;
            const size_t n = m_count;
            lock.unlock();
            m_sink.startCollecting();
            writeBlock(*block, n);
            m_sink.stopCollecting();
            lock.lock();
            m_hashing = true;
            lock.unlock();
            m_hashWake.notify_all();
            m_sink.putCollected();
            lock.lock();
            m_hashDone.wait(lock, [this] { return !m_hashing; });
            m_sink.clearCollected();
            m_block = nullptr;
            m_done.notify_all();
        }
    }
    void hashLoop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_hashWake.wait(lock, [this] { return m_hasherStop || m_hashing; });
            if (!m_hashing) return;
            lock.unlock();
            m_sink.hashCollected();
            lock.lock();
            m_hashing = false;
            m_hashDone.notify_all();
        }
    }

    DocumentWriter& m_writer;
    const RunContext& m_run;
    OutputSink& m_sink;
    Progress& m_progress;
    std::thread m_thread, m_hasher;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done, m_hashWake, m_hashDone;
    std::vector<ScanData>* m_block = nullptr;
    size_t m_count = 0;
    long long m_nonFinite = 0;
    bool m_hashing = false;  // the collected bytes are being hashed
    bool m_stop = false, m_hasherStop = false;
};

void exportRun(const std::string& directory, std::FILE* file, const ExportOptions& options,
               Progress& progress) {
    SourceHashing hashing(directory, options.threads, options.format == ExportFormat::Mzml);
    pr::PellarinRawReader reader(directory);
    pr::PellarinRawScanReader scans(reader);
    RunContext run = planRun(reader, directory, options, progress);
    // What the hashing reports comes before what reading every scan first reports.
    if (options.skipBadScans) {
        run.sourceFiles = hashing.take();
        findBadScans(scans, run);
    }

    WorkerPool pool(options.threads);
    ParallelDecoding parallel(directory, reader, run, pool);
    if (!options.skipBadScans) run.sourceFiles = hashing.take();
    if (run.plans.empty())
        progress.message(
            "plraw: " + directory + ": warning: " +
            (options.format == ExportFormat::Mgf
                 ? "no MS/MS function, the MGF file holds no spectrum (--functions selects others)"
                 : "no function, the mzML file holds no spectrum"));
    progress.addTotal(static_cast<uint64_t>(run.totalScans));

    std::unique_ptr<DocumentWriter> writer =
        options.format == ExportFormat::Mgf ? makeMgfWriter() : makeMzmlWriter();
    OutputSink sink(file);
    writer->begin(run, sink);

    std::vector<std::unique_ptr<EncodeScratch>> scratch;
    for (int i = 0; i < pool.size(); ++i) scratch.push_back(std::make_unique<EncodeScratch>());
    // Two blocks: one is written while the next is decoded and encoded.
    std::vector<ScanData> blocks[2];
    for (auto& b : blocks) b.resize(static_cast<size_t>(std::max(1, options.blockScans)));
    std::vector<ScanData>* current = &blocks[0];
    const uint64_t pointBudget = static_cast<uint64_t>(std::max<long long>(1, options.blockPoints));
    long long global = 0;
    long long nonFinite = 0;

    const std::function<void(int, size_t)> encode = [&](int worker, size_t k) {
        ScanData& d = (*current)[k];
        if (d.globalIndex < 0) return;
        d.nonFinite = dropNonFinitePoints(d);
        takeNonFiniteCount();
        writer->encodeScan(run, d, *scratch[static_cast<size_t>(worker)]);
        d.nonFinite += takeNonFiniteCount();
    };
    BlockWriter blockWriter(*writer, run, sink, progress, pool.size() > 1);

    for (size_t next = 0; next < run.order.size();) {
        std::vector<ScanData>& block = *current;
        // A block ends after --block-scans scans or once its decoded points reach the budget,
        // whichever comes first: the index's point count stops it before a scan that would pass
        // the budget, the decoded count after one that did (decoded in parallel, the index's
        // count, which the decoded count never passes, stands for it).
        size_t n = 0;
        uint64_t points = 0;
        for (; n < block.size() && next < run.order.size(); ++next) {
            const OrderedScan& o = run.order[next];
            FunctionPlan& plan = run.plans[o.plan];
            const size_t s = static_cast<size_t>(o.scan);
            if (n > 0 &&
                (points >= pointBudget ||
                 (s < plan.index.size() && points + plan.index[s].pointCount > pointBudget)))
                break;
            ScanData& d = block[n++];
            d.plan = o.plan;
            d.scan = o.scan;
            d.number = o.number;
            d.survey = o.survey;
            d.globalIndex = plan.spectra ? global++ : -1;
            d.nonFinite = 0;
            if (parallel.enabled()) {
                points += plan.index[s].pointCount;
                continue;
            }
            try {
                scans.readSpectrum(plan.function, d.scan, d.masses, d.intensities, d.daughters);
            } catch (const pr::PellarinRawException& e) {
                throw std::runtime_error(scanFailure(plan, d.scan, e.what()));
            }
            points += d.masses.size();
            if (plan.channelChromatograms) collectChannels(plan, d);
        }
        if (parallel.enabled()) {
            parallel.decodeAndEncode(block, n, pool, encode);
        } else {
            pool.run(n, encode);
        }
        blockWriter.wait();  // the other block, handed over before this one
        blockWriter.write(block, n);
        current = current == &blocks[0] ? &blocks[1] : &blocks[0];
        releaseLargeBuffers(*current, pointBudget);  // written: wait() above
        if (stopRequested()) throw Stopped{};
    }
    blockWriter.wait();
    nonFinite += blockWriter.nonFinite();
    takeNonFiniteCount();
    for (const auto& p : run.plans)
        if (p.channelChromatograms && p.transitions < p.firstScanChannels)
            run.warn("function " + formatInt(p.function + 1) + ": " +
                     formatInt(p.firstScanChannels - p.transitions) + " of " +
                     formatInt(p.firstScanChannels) +
                     " channels are not held by every scan, their chromatograms are left out");
    writer->end(run, reader, sink);
    sink.flush();
    nonFinite += takeNonFiniteCount();
    if (sink.error() != 0) throw WriteFailed{sink.error()};
    if (nonFinite > 0)
        run.warn("infinite or not-a-number values left out: " + formatInt(nonFinite));
}

std::string outputPath(const ExportOptions& options, const std::string& directory) {
    if (!options.output.empty()) return options.output;
    const char* extension = options.format == ExportFormat::Mgf ? ".mgf" : ".mzML";
    return (fs::path(options.outputDir) / (runName(directory) + extension)).string();
}

enum class Outcome { Ok, Failed, Stopped };

// Converts one run into its target. A file is written through NAME.part beside it, renamed once
// complete, so that a failed or stopped conversion leaves no partial output.
Outcome convert(const std::string& directory, const OutputTarget& target,
                const ExportOptions& options, Progress& progress) {
    if (stopRequested()) return Outcome::Stopped;
    OutputFile output;
    std::string problem;
    if (!output.open(target, problem)) {
        // An open of a FIFO waits for its reader; a stop signal ends the wait.
        if (stopRequested()) return Outcome::Stopped;
        progress.message("plraw: " + target.path + ": " + problem);
        return Outcome::Failed;
    }
    try {
        exportRun(directory, output.file(), options, progress);
    } catch (const Stopped&) {
        return Outcome::Stopped;
    } catch (const WriteFailed& e) {
        if (stopRequested()) return Outcome::Stopped;  // a write cut short by the signal
        progress.message("plraw: " + target.path + ": " + std::strerror(e.error));
        return Outcome::Failed;
    } catch (const std::exception& e) {
        if (stopRequested()) return Outcome::Stopped;
        progress.message("plraw: " + directory + ": " + e.what());
        return Outcome::Failed;
    }
    if (stopRequested()) return Outcome::Stopped;
    if (!output.commit(options.force, problem)) {
        if (stopRequested()) return Outcome::Stopped;
        progress.message("plraw: " + target.path + ": " + problem);
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

}  // namespace

bool hasSetMass(const FunctionPlan& plan, size_t scan) {
    return scan < plan.setMass.size() && std::isfinite(plan.setMass[scan]) &&
           plan.setMass[scan] > 0.0f;
}

std::string spectrumTitle(const RunContext& run, const FunctionPlan& plan, int scan) {
    std::string title = cleanText(run.name) + " function " + formatInt(plan.function + 1);
    if (plan.summary.typeName && !plan.summary.typeName->empty())
        title += " (" + cleanText(*plan.summary.typeName) + ")";
    return title + " scan " + formatInt(scan + 1);
}

void RunContext::warn(const std::string& text) const {
    progress->message("plraw: " + directory + ": warning: " + text);
}

bool resolveTargets(const ExportOptions& options, std::vector<OutputTarget>& targets,
                    std::string& problem) {
    const std::string option = options.output.empty() ? "-d" : "-o";
    std::string where;
    if (!options.outputDir.empty() &&
        insideRunDirectory(options.outputDir, options.directories, where)) {
        problem = "-d: " + options.outputDir + " is inside " + where;
        return false;
    }
    std::set<std::string> seen;
    for (const auto& d : options.directories) {
        OutputTarget target;
        if (!resolveOutputTarget(outputPath(options, d), options.directories, options.force, target,
                                 where)) {
            problem = option + ": " + where;
            return false;
        }
        // Two runs must not write the same file.
        if (target.kind == OutputTarget::File &&
            !seen.insert(fs::absolute(target.finalPath).lexically_normal().string()).second) {
            problem = option + ": two runs would both write " + target.path;
            return false;
        }
        targets.push_back(std::move(target));
    }
    return true;
}

bool convertRuns(const ExportOptions& options, const std::vector<OutputTarget>& targets,
                 Progress& progress) {
    std::atomic<bool> allOk{true};
    parallelFor(options.directories.size(), options.jobs, [&](size_t i) {
        if (convert(options.directories[i], targets[i], options, progress) != Outcome::Ok)
            allOk = false;
    });
    return allOk;
}

bool exportOneRun(const std::string& directory, const std::string& path,
                  const ExportOptions& options, std::vector<std::string>& messages) {
    Progress progress([&messages](const std::string& line) { messages.push_back(line); });
    OutputTarget target;
    std::string problem;
    if (!resolveOutputTarget(path, {directory}, options.force, target, problem)) {
        progress.message("plraw: " + problem);  // the problem names the path
        return false;
    }
    return convert(directory, target, options, progress) == Outcome::Ok;
}

}  // namespace plraw_convert

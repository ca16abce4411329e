// The conversion of runs into files. Several runs convert at once (-j), each with its own cluster
// (clusters opened separately share nothing). Within a run, the threads have these roles:
//
//  - the run's own thread (the caller's, or a worker of the multi-run job) plans the run
//    (plan.h), cuts the document order into blocks and hands each block to the block writer;
//    with one thread it also reads every scan (decode.h: takeBlock);
//  - the workers of the run's pool (parallel.h: the run's thread is worker 0, --threads in all)
//    decode the scans of a block piece by piece through block readers of their own clusters
//    (ParallelDecoding), pass each scan through prepareSpectrum and encode it;
//  - with several threads, a block writer thread writes the previous block in document order
//    while the next is decoded, beside a hasher thread that adds its bytes to the checksum
//    (blockwriter.h), and a thread of the source hashing computes the source files' SHA-1s
//    while the run is planned (sources.h).
//
// Each scan's bytes depend only on the scan and the plan, so the output is the same for any
// thread count, and memory holds at most two blocks of decoded and encoded scans.
#include "export.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>

#include "blockwriter.h"
#include "decode.h"
#include "parallel.h"
#include "plan.h"
#include "sink.h"
#include "sources.h"
#include "text.h"
#include "writer.h"

namespace plraw_convert {

namespace fs = std::filesystem;

namespace {

// Decodes, encodes and writes every scan of the document order, block by block: two blocks, one
// written while the next is decoded and encoded. Returns the values left out of the spectra for
// not being finite.
long long writeSpectra(RunContext& run, pr::PellarinRawScanReader& scans,
                       ParallelDecoding& parallel, WorkerPool& pool, DocumentWriter& writer,
                       OutputSink& sink) {
    const ExportOptions& options = *run.options;
    std::vector<std::unique_ptr<EncodeScratch>> scratch;
    for (int i = 0; i < pool.size(); ++i) scratch.push_back(std::make_unique<EncodeScratch>());
    std::vector<ScanData> blocks[2];
    for (auto& b : blocks) b.resize(static_cast<size_t>(std::max(1, options.blockScans)));
    std::vector<ScanData>* current = &blocks[0];
    const uint64_t pointBudget = static_cast<uint64_t>(std::max<long long>(1, options.blockPoints));
    long long global = 0;

    const std::function<void(int, size_t)> encode = [&](int worker, size_t k) {
        ScanData& d = (*current)[k];
        if (d.globalIndex < 0) return;
        prepareSpectrum(run, d);
        takeNonFiniteCount();
        writer.encodeScan(run, d, *scratch[static_cast<size_t>(worker)]);
        d.nonFinite += takeNonFiniteCount();
    };
    BlockWriter blockWriter(writer, run, sink, *run.progress, pool.size() > 1);
    const bool collectTic = options.format == ExportFormat::Mzml && options.chromatograms;
    for (size_t next = 0; next < run.order.size();) {
        std::vector<ScanData>& block = *current;
        const size_t n =
            takeBlock(run, next, global, block, pointBudget, parallel.enabled() ? nullptr : &scans);
        if (parallel.enabled()) {
            parallel.decodeAndEncode(block, n, pool, encode);
        } else {
            pool.run(n, encode);
        }
        if (collectTic) {
            for (size_t k = 0; k < n; ++k) {
                const ScanData& d = block[k];
                const FunctionPlan& p = run.plans[d.plan];
                const size_t s = static_cast<size_t>(d.scan);
                if (d.globalIndex >= 0 && d.hasTic && s < p.index.size())
                    run.runTic.push_back({d.number, p.index[s].retentionTime, d.tic});
            }
        }
        blockWriter.wait();  // the other block, handed over before this one
        blockWriter.write(block, n);
        current = current == &blocks[0] ? &blocks[1] : &blocks[0];
        releaseLargeBuffers(*current, pointBudget);  // written: wait() above
        if (stopRequested()) throw Stopped{};
    }
    blockWriter.wait();
    return blockWriter.nonFinite();
}

// Converts the run in `directory` into `file`.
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
    std::unique_ptr<GzipStream> gzip;
    if (options.gzip) gzip = std::make_unique<GzipStream>(file, options.threads);
    OutputSink sink(file, gzip.get());
    writer->begin(run, sink);
    long long nonFinite = writeSpectra(run, scans, parallel, pool, *writer, sink);
    takeNonFiniteCount();
    for (const auto& p : run.plans)
        if (p.channelChromatograms && p.transitions < p.firstScanChannels)
            run.warn("function " + formatInt(p.function + 1) + ": " +
                     formatInt(p.firstScanChannels - p.transitions) + " of " +
                     formatInt(p.firstScanChannels) +
                     " channels are not held by every scan, their chromatograms are left out");
    std::vector<Chromatogram> chromatograms;
    if (options.format == ExportFormat::Mzml) chromatograms = gatherChromatograms(run, reader);
    writer->end(run, chromatograms, sink);
    sink.flush();
    nonFinite += takeNonFiniteCount();
    if (sink.error() != 0) throw WriteFailed{sink.error()};
    if (nonFinite > 0)
        run.warn("infinite or not-a-number values left out: " + formatInt(nonFinite));
}

// The file of `directory`: options.output, or RUN.mzML (RUN.mgf) in options.outputDir, below
// it at the run's place under options.keepTree when that is given. False when the run does not
// lie below options.keepTree.
bool outputPath(const ExportOptions& options, const std::string& directory, std::string& path) {
    if (!options.output.empty()) {
        path = options.output;
        return true;
    }
    std::string extension = options.format == ExportFormat::Mgf ? ".mgf" : ".mzML";
    if (options.gzip) extension += ".gz";
    fs::path folder = options.outputDir;
    if (!options.keepTree.empty()) {
        std::string relative;
        if (!pathBelow(directory, options.keepTree, relative)) return false;
        folder /= fs::path(relative).parent_path();
    }
    path = (folder / (runName(directory) + extension)).lexically_normal().string();
    return true;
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
        std::string path;
        if (!outputPath(options, d, path)) {
            problem = "--keep-tree: the run " + d + " is not inside " + options.keepTree;
            return false;
        }
        if (!resolveOutputTarget(path, options.directories, options.force, target, where)) {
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

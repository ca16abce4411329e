#include "decode.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <stdexcept>

#include <PellarinRawPeakPicker.h>

#include "target.h"
#include "text.h"

namespace plraw_convert {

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

// Keeps the points i for which keep(i) holds, in their order (daughter masses with them).
template <typename Keep>
void keepPoints(ScanData& d, Keep keep) {
    const size_t n = std::min(d.masses.size(), d.intensities.size());
    const bool daughters = d.daughters.size() == d.masses.size();
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!keep(i)) continue;
        if (kept != i) {
            d.masses[kept] = d.masses[i];
            d.intensities[kept] = d.intensities[i];
            if (daughters) d.daughters[kept] = d.daughters[i];
        }
        ++kept;
    }
    d.masses.resize(kept);
    d.intensities.resize(kept);
    if (daughters) d.daughters.resize(kept);
}

// The `top` most intense points, kept in their (m/z) order. Of equal intensities the point of
// lower m/z (earlier in the spectrum) is kept: the choice depends on the spectrum alone.
void keepMostIntense(ScanData& d, size_t top) {
    const size_t n = std::min(d.masses.size(), d.intensities.size());
    if (n <= top) return;
    thread_local std::vector<uint32_t> order;
    thread_local std::vector<unsigned char> chosen;
    order.resize(n);
    std::iota(order.begin(), order.end(), 0u);
    const std::vector<float>& y = d.intensities;
    std::nth_element(
        order.begin(), order.begin() + static_cast<std::ptrdiff_t>(top - 1), order.end(),
        [&y](uint32_t a, uint32_t b) { return y[a] > y[b] || (y[a] == y[b] && a < b); });
    chosen.assign(n, 0);
    for (size_t k = 0; k < top; ++k) chosen[order[k]] = 1;
    keepPoints(d, [](size_t i) { return chosen[i] != 0; });
}

// Drops the zero-intensity points of a profile spectrum except the zero just before and the
// zero just after each run of non-zero points (which readers need to see where a peak ends).
void removeZeros(ScanData& d) {
    const std::vector<float>& y = d.intensities;
    const size_t n = std::min(d.masses.size(), y.size());
    thread_local std::vector<unsigned char> keep;
    keep.assign(n, 0);
    for (size_t i = 0; i < n; ++i)
        keep[i] = y[i] != 0.0f || (i > 0 && y[i - 1] != 0.0f) || (i + 1 < n && y[i + 1] != 0.0f);
    keepPoints(d, [](size_t i) { return keep[i] != 0; });
}

}  // namespace

void prepareSpectrum(const RunContext& run, ScanData& scan) {
    scan.nonFinite = dropNonFinitePoints(scan);
    scan.centroided = false;
    const ExportOptions& options = *run.options;
    const FunctionPlan& plan = run.plans[scan.plan];
    if (plan.kind->absorption) return;  // the filters are of mass spectra
    const size_t s = static_cast<size_t>(scan.scan);
    const bool continuum =
        s < plan.index.size() ? plan.index[s].continuum : plan.summary.continuum.value_or(false);
    if (options.centroid && pr::IsPickedScan(plan.summary.functionType.value_or(-1),
                                             plan.summary.dataType.value_or(-1), continuum)) {
        // The centroids go into buffers of this thread, which then take the scan's own: the
        // buffers go round without an allocation per scan.
        thread_local std::vector<float> masses, intensities;
        pr::CentroidSpectrum(scan.masses, scan.intensities, masses, intensities);
        scan.masses.swap(masses);
        scan.intensities.swap(intensities);
        scan.daughters.clear();
        scan.centroided = true;
    }
    if (options.mzWindow) {
        const double low = options.lowMz, high = options.highMz;
        keepPoints(scan, [&](size_t i) { return scan.masses[i] >= low && scan.masses[i] <= high; });
    }
    if (options.intensityThreshold) {
        const double least = options.minIntensity;
        keepPoints(scan, [&](size_t i) { return scan.intensities[i] >= least; });
    }
    if (options.top > 0) keepMostIntense(scan, static_cast<size_t>(options.top));
    if (options.removeZeros && continuum && !scan.centroided) removeZeros(scan);
}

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

size_t takeBlock(RunContext& run, size_t& next, long long& global, std::vector<ScanData>& block,
                 uint64_t pointBudget, pr::PellarinRawScanReader* scans) {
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
        if (n > 0 && (points >= pointBudget ||
                      (s < plan.index.size() && points + plan.index[s].pointCount > pointBudget)))
            break;
        ScanData& d = block[n++];
        d.plan = o.plan;
        d.scan = o.scan;
        d.number = o.number;
        d.survey = o.survey;
        d.globalIndex = plan.spectra ? global++ : -1;
        d.nonFinite = 0;
        if (scans == nullptr) {
            points += plan.index[s].pointCount;
            continue;
        }
        try {
            scans->readSpectrum(plan.function, d.scan, d.masses, d.intensities, d.daughters);
        } catch (const pr::PellarinRawException& e) {
            throw std::runtime_error(scanFailure(plan, d.scan, e.what()));
        }
        points += d.masses.size();
        if (plan.channelChromatograms) collectChannels(plan, d);
    }
    return n;
}

ParallelDecoding::ParallelDecoding(const std::string& directory, pr::PellarinRawReader& reader,
                                   RunContext& run, WorkerPool& pool)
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
    m_blockReaders.push_back(std::make_unique<pr::PellarinRawSpectrumBlockReader>(reader));
    for (const auto& r : m_readers)
        m_blockReaders.push_back(std::make_unique<pr::PellarinRawSpectrumBlockReader>(*r));
}

void ParallelDecoding::cutPieces(const std::vector<ScanData>& block, size_t n) {
    // Pieces of consecutive scans of one function, each one buffering of a block reader. The
    // acquisition order interleaves the functions' scans, but each function's scans in a
    // block follow each other: a piece takes them whatever lies between. A piece ends at
    // about a third of a worker's share of the block's points, so that the workers end the
    // block at about the same time.
    uint64_t points = 0;
    for (size_t k = 0; k < n; ++k) points += 1 + indexPoints(block[k]);
    const uint64_t most = std::max<uint64_t>(1, points / (3 * m_blockReaders.size()));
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
}

void ParallelDecoding::decodePiece(std::vector<ScanData>& block, size_t piece, int worker) {
    const std::vector<size_t>& items = m_pieces[piece].items;
    const FunctionPlan& plan = m_run.plans[block[items.front()].plan];
    pr::PellarinRawSpectrumBlockReader& reader = *m_blockReaders[static_cast<size_t>(worker)];
    size_t i = 0;
    bool failed = false;
    try {
        reader.Start(plan.function, block[items.front()].scan, block[items.back()].scan);
        pr::SpectrumView v;
        for (; i < items.size() && reader.Next(v); ++i) {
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
        m_decoded[piece] = failed ? 2 : 1;
    }
    m_pieceDone.notify_all();
}

void ParallelDecoding::decodeAndEncode(std::vector<ScanData>& block, size_t n, WorkerPool& pool,
                                       const std::function<void(int, size_t)>& encode) {
    cutPieces(block, n);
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
        decodePiece(block, item, worker);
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

}  // namespace plraw_convert

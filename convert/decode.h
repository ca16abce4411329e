// The decoding of a run's scans, one block of the export at a time (a block: the scans decoded
// and encoded together, options.h), and the steps every scan passes through before a writer
// encodes it.
//
// Words: a *block* is the export's (--block-scans, --block-points); a *piece* is one buffering of
// the library's block reader (PellarinRawSpectrumBlockReader: consecutive scans of one function,
// read with the library's own byte budget), a block holding several pieces.
#ifndef PLRAW_CONVERT_DECODE_H
#define PLRAW_CONVERT_DECODE_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <PellarinRaw.h>

#include "parallel.h"
#include "plan.h"
#include "writer.h"

namespace plraw_convert {

// The steps every spectrum passes through between its decoding and its encoding, on the worker
// that encodes it: today the removal of the points that are not finite (counted in
// scan.nonFinite). A step that changes a spectrum (a filter, peak picking) goes here, in the
// order the steps apply; each sees the scan and the plan alone, so the output stays the same for
// any thread count.
void prepareSpectrum(const RunContext& run, ScanData& scan);

// Keeps the channel values of one scan for its function's channel chromatograms (channels.cpp).
// The channels are those of the function's first scan, each found again in every later scan by
// its set (and daughter) mass: a scan holding fewer points has fewer channels, and as its points
// are sorted by mass, position alone would take one channel for another. A channel that some scan
// lacks is left out. Called in document order.
void collectChannels(FunctionPlan& plan, const ScanData& d);

// --skip-bad-scans: every scan is read once before anything is written, so that the document
// declares exactly the spectra it holds. A scan that cannot be read is left out of the document
// order with a warning (its native id number stays unused).
void findBadScans(pr::PellarinRawScanReader& scans, RunContext& run);

// "function F scan S: MESSAGE", the failure of a scan that could not be read.
std::string scanFailure(const FunctionPlan& plan, int scan, const char* message);

// The next block of the document order, from run.order[next] on: it ends after block.size()
// scans or once its decoded points reach `pointBudget`, whichever comes first (one scan at
// least). `global` numbers the spectra of the document. With `scans`, each scan is read here (on
// the caller's thread) and its channels collected; without, only the slots are filled, for
// ParallelDecoding. Returns the number of scans taken; advances `next`.
size_t takeBlock(RunContext& run, size_t& next, long long& global, std::vector<ScanData>& block,
                 uint64_t pointBudget, pr::PellarinRawScanReader* scans);

// After a block: scan buffers that together hold more than a few blocks' budget are released,
// so that a few large scans do not leave every slot of the block holding their size.
void releaseLargeBuffers(std::vector<ScanData>& block, uint64_t pointBudget);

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
                     WorkerPool& pool);
    bool enabled() const { return !m_blockReaders.empty(); }

    // Decodes scans 0..n-1 of the block and encodes those that need nothing else first; then,
    // in document order, throws the first failure, collects channels and encodes what waited
    // for them.
    void decodeAndEncode(std::vector<ScanData>& block, size_t n, WorkerPool& pool,
                         const std::function<void(int, size_t)>& encode);

  private:
    // The scans of one buffering: block positions, ascending, of consecutive scans of a function.
    struct Piece {
        std::vector<size_t> items;
        uint64_t points = 0;  // the index's point counts, plus one per scan
    };
    void cutPieces(const std::vector<ScanData>& block, size_t n);
    void decodePiece(std::vector<ScanData>& block, size_t piece, int worker);
    uint64_t indexPoints(const ScanData& d) const {
        return m_run.plans[d.plan].index[static_cast<size_t>(d.scan)].pointCount;
    }

    RunContext& m_run;
    std::vector<std::unique_ptr<pr::PellarinRawReader>> m_readers;
    std::vector<std::unique_ptr<pr::PellarinRawSpectrumBlockReader>> m_blockReaders;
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

}  // namespace plraw_convert

#endif

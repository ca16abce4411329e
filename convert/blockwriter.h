// The writing of a run's blocks (a block: the scans of the export decoded and encoded together,
// options.h) in document order.
#ifndef PLRAW_CONVERT_BLOCKWRITER_H
#define PLRAW_CONVERT_BLOCKWRITER_H

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "plan.h"
#include "progress.h"
#include "sink.h"
#include "writer.h"

namespace plraw_convert {

// A write to the output failed: reported with the output's name and the system's reason.
struct WriteFailed {
    int error;
};

// Writes the encoded scans of a block in document order. With several threads the writing runs
// on a thread of its own, so that the next block is decoded and encoded meanwhile (memory then
// holds two blocks), and the block's bytes are hashed on another thread while they are written
// (the sink collects them first); with one thread it runs on the caller's. The bytes are the
// same either way.
class BlockWriter {
  public:
    BlockWriter(DocumentWriter& writer, const RunContext& run, OutputSink& sink, Progress& progress,
                bool ownThread);
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Waits until the block handed over last is written; then throws a write failure.
    void wait();
    // Hands over the first n scans of `block`, which stays untouched until wait() returns.
    void write(std::vector<ScanData>& block, size_t n);
    long long nonFinite() const { return m_nonFinite; }  // after wait()

  private:
    void writeBlock(std::vector<ScanData>& block, size_t n);
    void loop();
    void hashLoop();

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

}  // namespace plraw_convert

#endif

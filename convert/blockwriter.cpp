/*
 * Writes blocks of encoded scans, either directly on the caller's thread or through a writer
 * thread and a hashing thread. In the threaded case write() hands a block over in m_block, loop()
 * collects its bytes in the sink and puts them out while hashLoop() hashes them, and wait()
 * returns once m_block is null again. There is one slot for a block, so a threaded write() needs a
 * wait() before the next one.
 */
#include "blockwriter.h"

namespace plraw_convert {

BlockWriter::BlockWriter(DocumentWriter& writer, const RunContext& run, OutputSink& sink,
                         Progress& progress, bool ownThread)
    : m_writer(writer), m_run(run), m_sink(sink), m_progress(progress) {
    if (!ownThread) return;
    m_thread = std::thread([this] { loop(); });
    m_hasher = std::thread([this] { hashLoop(); });
}

BlockWriter::~BlockWriter() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A block already handed over is still written, since loop() returns only when m_block is
        // null.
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

void BlockWriter::wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_block == nullptr; });
    if (m_sink.error() != 0) throw WriteFailed{m_sink.error()};
}

void BlockWriter::write(std::vector<ScanData>& block, size_t n) {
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

void BlockWriter::writeBlock(std::vector<ScanData>& block, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        // Skipped scans still count as progress: of 10 scans with 2 skipped, 8 are written and 10
        // are added.
        if (block[k].globalIndex < 0) continue;
        m_writer.writeScan(m_run, block[k], m_sink);
        m_nonFinite += block[k].nonFinite;
    }
    m_progress.addDone(n);
}

void BlockWriter::loop() {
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
        // Set under the mutex, so the hasher cannot miss it between testing its condition and
        // going to sleep.
        m_hashing = true;
        lock.unlock();
        m_hashWake.notify_all();
        m_sink.putCollected();
        lock.lock();
        // The hasher may still be reading the collected bytes after they are put out, so clearing
        // them has to wait.
        m_hashDone.wait(lock, [this] { return !m_hashing; });
        m_sink.clearCollected();
        m_block = nullptr;
        m_done.notify_all();
    }
}

void BlockWriter::hashLoop() {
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

}  // namespace plraw_convert

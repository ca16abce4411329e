// The bytes of a document on their way to the output file (see OutputSink).
#ifndef PLRAW_CONVERT_SINK_H
#define PLRAW_CONVERT_SINK_H

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "encode.h"

namespace plraw_convert {

// Bytes to the output file, with the running offset and (for indexed mzML) the SHA-1 of
// everything written while hashing is on.
//
// While collecting, writes are only noted (the offset advances): putCollected() then writes the
// noted bytes to the file and hashCollected() adds them to the hash, in the order they came. The
// two may run at the same time on two threads (both only read what was noted), so that a block's
// hashing does not wait for its writing. Bytes given to writeKept must stay valid and unchanged
// until the collected bytes are put out and hashed; other writes are copied.
class OutputSink {
  public:
    // With `gzip`, the bytes go through it to the file (the offsets stay those of the plain
    // bytes).
    explicit OutputSink(std::FILE* file, GzipStream* gzip = nullptr) : m_file(file), m_gzip(gzip) {}
    void write(std::string_view bytes) {
        if (bytes.empty()) return;
        if (m_collecting) {
            m_noted.push_back({nullptr, m_copies.size(), bytes.size()});
            m_copies.append(bytes);
            m_offset += bytes.size();
            return;
        }
        put(bytes);
        if (m_hashing) m_sha.update(bytes.data(), bytes.size());
        m_offset += bytes.size();
    }
    // write() without a copy while collecting (see above).
    void writeKept(std::string_view bytes) {
        if (!m_collecting || bytes.empty()) return write(bytes);
        m_noted.push_back({bytes.data(), 0, bytes.size()});
        m_offset += bytes.size();
    }
    uint64_t offset() const { return m_offset; }
    void startHashing() { m_hashing = true; }
    // The digest of what was written so far; hashing stops.
    std::string finishHash() {
        m_hashing = false;
        return m_sha.hexDigest();
    }
    // The errno of the first write that failed, or 0.
    int error() const { return m_error; }

    void startCollecting() { m_collecting = true; }
    void stopCollecting() { m_collecting = false; }
    void putCollected() {
        for (const Noted& n : m_noted) put(bytesOf(n));
    }
    void hashCollected() {
        if (!m_hashing) return;
        for (const Noted& n : m_noted) {
            const std::string_view b = bytesOf(n);
            m_sha.update(b.data(), b.size());
        }
    }
    // Writes what is still held back (see put); the export calls it once its last bytes are
    // given, before it looks at error().
    void flush() {
        flushPending();
        if (m_gzip != nullptr && m_error == 0) m_error = m_gzip->finish();
    }
    // After putCollected and hashCollected: forgets the noted bytes (keeping the room).
    void clearCollected() {
        m_noted.clear();
        m_copies.clear();
    }

  private:
    // Bytes noted while collecting: kept by the caller (data), or copied (at `copy` of m_copies).
    struct Noted {
        const char* data;
        size_t copy;
        size_t size;
    };
    std::string_view bytesOf(const Noted& n) const {
        return {n.data != nullptr ? n.data : m_copies.data() + n.copy, n.size};
    }
    // Bytes reach the file in writes of about a megabyte, not a scan's text at a time: the
    // system calls and the file system's work per call would take a good part of the writing's
    // time (bench/RESULTS.md).
    void flushPending() {
        if (m_error == 0 && !m_pending.empty()) writeOut(m_pending);
        m_pending.clear();
    }
    void put(std::string_view bytes) {
        if (m_error != 0) return;
        if (m_pending.size() + bytes.size() > kWriteBytes) {
            flushPending();
            if (m_error != 0) return;
        }
        if (bytes.size() >= kWriteBytes) {
            writeOut(bytes);
            return;
        }
        if (m_pending.capacity() < kWriteBytes) m_pending.reserve(kWriteBytes);
        m_pending.append(bytes);
    }
    void writeOut(std::string_view bytes) {
        if (m_gzip != nullptr) {
            m_error = m_gzip->write(bytes.data(), bytes.size());
            return;
        }
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
            m_error = errno ? errno : EIO;
    }
    static constexpr size_t kWriteBytes = size_t{1} << 20;

    std::FILE* m_file;
    GzipStream* m_gzip;
    Sha1 m_sha;
    uint64_t m_offset = 0;
    bool m_hashing = false;
    bool m_collecting = false;
    int m_error = 0;
    std::vector<Noted> m_noted;
    std::string m_copies;
    std::string m_pending;  // bytes held back for the next write
};

}  // namespace plraw_convert

#endif

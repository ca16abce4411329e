// Byte encodings of the converters: base64, zlib streams (libdeflate) and SHA-1 (libcrypto; on
// Windows the system's own, CNG's bcrypt, which every Windows has: no OpenSSL DLL to ship).
#ifndef PLRAW_CONVERT_ENCODE_H
#define PLRAW_CONVERT_ENCODE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

struct libdeflate_compressor;
struct evp_md_ctx_st;

namespace plraw_convert {

// Standard base64 with padding, appended to `out`.
void appendBase64(std::string& out, const unsigned char* data, size_t size);

// A zlib-format compressor (RFC 1950). One per thread: not shareable. The output depends only
// on the input and the level, never on the thread that compresses.
class ZlibCompressor {
  public:
    explicit ZlibCompressor(int level = 6);
    ~ZlibCompressor();
    ZlibCompressor(const ZlibCompressor&) = delete;
    ZlibCompressor& operator=(const ZlibCompressor&) = delete;
    // Writes the zlib stream of `size` bytes at `data` to the start of `out` and returns its
    // length; `out` is enlarged when needed and never shrunk (bytes past the stream are
    // unspecified), so that a buffer kept across calls is reused as it is.
    size_t compress(const void* data, size_t size, std::vector<unsigned char>& out);

  private:
    libdeflate_compressor* m_compressor;
};

// Gzip (RFC 1952) of a byte stream, written to a file as it comes: the bytes are cut into
// members of kGzipMemberBytes each (the last one shorter), compressed on `threads` threads at
// once and written in order. A file of several members is valid gzip and inflates to the
// bytes given, in order; the cut depends on the bytes alone, so the file is the same for any
// number of threads. A batch (one member per thread) is compressed while the next is taken:
// memory holds about three members per thread.
constexpr size_t kGzipMemberBytes = size_t{4} << 20;

class GzipStream {
  public:
    GzipStream(std::FILE* file, int threads, int level = 6);
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;
    // Returns 0, or the errno of a write that failed (every later call then fails the same).
    int write(const char* data, size_t size);
    // Compresses and writes what is left (one empty member when nothing was given at all).
    int finish();

  private:
    // Starts the compression of members 0..count-1 of m_input (the last one `lastSize` bytes,
    // the others full), one thread each, after the batch before it is written; m_input is then
    // empty again.
    void startBatch(size_t count, size_t lastSize);
    // Waits for the batch being compressed and writes its members in order.
    void writeBatch();

    std::FILE* m_file;
    std::vector<libdeflate_compressor*> m_compressors;
    std::vector<std::vector<unsigned char>> m_outputs;
    std::vector<size_t> m_sizes;
    std::string m_input, m_compressing;  // the batch being taken, the one being compressed
    std::vector<std::thread> m_workers;
    size_t m_members = 0;  // in the batch being compressed
    bool m_wroteMember = false;
    int m_error = 0;
};

class Sha1 {
  public:
    Sha1();
    ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;
    void update(const void* data, size_t size);
    // Lower-case hexadecimal digest; ends the computation.
    std::string hexDigest();

  private:
#if defined(_WIN32)
    void* m_algorithm = nullptr;  // BCRYPT_ALG_HANDLE
    void* m_hash = nullptr;       // BCRYPT_HASH_HANDLE
#else
    evp_md_ctx_st* m_context;
#endif
};

// SHA-1 of a whole file; false (with a message in `error`) when it cannot be read.
bool sha1OfFile(const std::string& path, std::string& digest, std::string& error);

}  // namespace plraw_convert

#endif

// Byte encodings of the converters: base64, zlib streams (libdeflate) and SHA-1 (libcrypto; on
// Windows the system's own, CNG's bcrypt, which every Windows has: no OpenSSL DLL to ship).
#ifndef PLRAW_CONVERT_ENCODE_H
#define PLRAW_CONVERT_ENCODE_H

#include <cstddef>
#include <cstdint>
#include <string>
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

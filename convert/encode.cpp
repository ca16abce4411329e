#include "encode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

#if (defined(__x86_64__) || defined(__i386__)) && !defined(PLRAW_NO_AVX2)
#include <immintrin.h>
#define PLRAW_TOOL_AVX2 1
#endif
#include <libdeflate.h>
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include "system.h"
#include "text.h"

namespace plraw_convert {

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit group: three bytes make two lookups.
struct Base64Pairs {
    char pairs[4096][2];
    Base64Pairs() {
        for (int v = 0; v < 4096; ++v) {
            pairs[v][0] = kBase64Alphabet[v >> 6];
            pairs[v][1] = kBase64Alphabet[v & 63];
        }
    }
};

// Whole groups of three bytes; the caller writes the padded end.
void base64Groups(const unsigned char* data, size_t groups, char* p) {
    static const Base64Pairs table;
    for (size_t g = 0; g < groups; ++g, data += 3, p += 4) {
        const uint32_t v = (uint32_t(data[0]) << 16) | (uint32_t(data[1]) << 8) | data[2];
        std::memcpy(p, table.pairs[v >> 12], 2);
        std::memcpy(p + 2, table.pairs[v & 0xFFF], 2);
    }
}

#ifdef PLRAW_TOOL_AVX2
// 24 bytes to 32 characters per step: the bytes of each group of three spread over a 32-bit
// lane, the four 6-bit fields moved into the lane's bytes by multiplies, and each field mapped
// to its character by adding the offset of its range ('A'..'Z', 'a'..'z', '0'..'9', '+', '/').
// Reads 4 bytes past each 24 it encodes: returns the groups done while 28 bytes remain readable.
__attribute__((target("avx2"))) size_t base64GroupsAvx2(const unsigned char* data, size_t groups,
                                                        char* p) {
    size_t done = 0;
    // Input bytes 0..11 of each 128-bit half, as (b1 b0 b2 b1) per group of three.
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0,
                                            2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i offsets =
        _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4,
                         -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    for (; done + 10 <= groups; done += 8, data += 24, p += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 12));
        const __m256i in = _mm256_shuffle_epi8(
            _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread);
        // Fields a (bits 18..23) and c (6..11) by a high multiply, b (12..17) and d (0..5) by a
        // low one, each landing in its own byte.
        const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00)),
                                              _mm256_set1_epi32(0x04000040));
        const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0)),
                                              _mm256_set1_epi32(0x01000010));
        const __m256i fields = _mm256_or_si256(ac, bd);
        // Range of each field: 0 for 0..25, 1 for 26..51, 2..11 for 52..61, 12 and 13 for 62, 63.
        __m256i range = _mm256_subs_epu8(fields, _mm256_set1_epi8(51));
        range = _mm256_sub_epi8(range, _mm256_cmpgt_epi8(fields, _mm256_set1_epi8(25)));
        const __m256i chars = _mm256_add_epi8(fields, _mm256_shuffle_epi8(offsets, range));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), chars);
    }
    return done;
}
#endif

}  // namespace

void appendBase64(std::string& out, const unsigned char* data, size_t size) {
    const size_t start = out.size();
    out.resize(start + (size + 2) / 3 * 4);
    char* p = &out[start];
    size_t groups = size / 3;
#ifdef PLRAW_TOOL_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        const size_t done = base64GroupsAvx2(data, groups, p);
        data += 3 * done;
        p += 4 * done;
        groups -= done;
    }
#endif
    base64Groups(data, groups, p);
    data += 3 * groups;
    p += 4 * groups;
    const size_t rest = size % 3;
    if (rest > 0) {
        uint32_t v = uint32_t(data[0]) << 16;
        if (rest > 1) v |= uint32_t(data[1]) << 8;
        *p++ = kBase64Alphabet[(v >> 18) & 63];
        *p++ = kBase64Alphabet[(v >> 12) & 63];
        *p++ = rest > 1 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        *p++ = '=';
    }
}

GzipStream::GzipStream(std::FILE* file, int threads, int level) : m_file(file) {
    for (int i = 0; i < std::max(1, threads); ++i) {
        m_compressors.push_back(libdeflate_alloc_compressor(level));
        if (m_compressors.back() == nullptr) {
            m_compressors.pop_back();
            for (libdeflate_compressor* c : m_compressors) libdeflate_free_compressor(c);
            throw std::bad_alloc();
        }
    }
    m_outputs.resize(m_compressors.size());
    m_sizes.resize(m_compressors.size());
    m_input.reserve(m_compressors.size() * kGzipMemberBytes);
}

GzipStream::~GzipStream() {
    for (std::thread& t : m_workers) t.join();
    for (libdeflate_compressor* c : m_compressors) libdeflate_free_compressor(c);
}

int GzipStream::write(const char* data, size_t size) {
    const size_t batch = m_compressors.size() * kGzipMemberBytes;
    while (m_error == 0 && size > 0) {
        const size_t take = std::min(size, batch - m_input.size());
        m_input.append(data, take);
        data += take;
        size -= take;
        if (m_input.size() == batch) startBatch(m_compressors.size(), kGzipMemberBytes);
    }
    return m_error;
}

int GzipStream::finish() {
    if (m_error == 0 && (!m_input.empty() || !m_wroteMember)) {
        const size_t full = m_input.size() / kGzipMemberBytes;
        const size_t rest = m_input.size() % kGzipMemberBytes;
        if (rest > 0 || full == 0)
            startBatch(full + 1, rest);
        else
            startBatch(full, kGzipMemberBytes);
    }
    writeBatch();
    return m_error;
}

void GzipStream::startBatch(size_t count, size_t lastSize) {
    writeBatch();
    m_compressing.swap(m_input);
    m_input.clear();
    if (m_input.capacity() < m_compressing.size()) m_input.reserve(m_compressing.size());
    m_members = count;
    m_wroteMember = true;
    for (size_t k = 0; k < count; ++k)
        m_workers.emplace_back([this, k, count, lastSize] {
            const char* in = m_compressing.data() + k * kGzipMemberBytes;
            const size_t n = k + 1 == count ? lastSize : kGzipMemberBytes;
            libdeflate_compressor* c = m_compressors[k];
            std::vector<unsigned char>& out = m_outputs[k];
            m_sizes[k] = 0;
            try {
                const size_t bound = libdeflate_gzip_compress_bound(c, n);
                if (out.size() < bound) out.resize(bound);
            } catch (const std::bad_alloc&) {
                return;  // a size of 0: writeBatch fails with ENOMEM
            }
            m_sizes[k] = libdeflate_gzip_compress(c, in, n, out.data(), out.size());
        });
}

void GzipStream::writeBatch() {
    for (std::thread& t : m_workers) t.join();
    m_workers.clear();
    for (size_t k = 0; k < m_members && m_error == 0; ++k) {
        errno = 0;
        if (m_sizes[k] == 0)
            m_error = ENOMEM;  // no room for the output (the bound is enough for the rest)
        else if (std::fwrite(m_outputs[k].data(), 1, m_sizes[k], m_file) != m_sizes[k])
            m_error = errno ? errno : EIO;
    }
    m_members = 0;
}

ZlibCompressor::ZlibCompressor(int level) : m_compressor(libdeflate_alloc_compressor(level)) {
    if (m_compressor == nullptr) throw std::bad_alloc();
}

ZlibCompressor::~ZlibCompressor() {
    libdeflate_free_compressor(m_compressor);
}

size_t ZlibCompressor::compress(const void* data, size_t size, std::vector<unsigned char>& out) {
    // The buffer only grows: a resize within its size writes nothing, where growing it from the
    // last stream's size would clear the bytes up to the bound every time.
    const size_t bound = libdeflate_zlib_compress_bound(m_compressor, size);
    if (out.size() < bound) out.resize(bound);
    const size_t written = libdeflate_zlib_compress(m_compressor, data, size, out.data(), bound);
    if (written == 0) throw std::runtime_error("zlib compression failed");
    return written;
}

#if defined(_WIN32)
Sha1::Sha1() {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0) < 0)
        throw std::runtime_error("SHA-1 is not available");
    if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) < 0) {
        BCryptCloseAlgorithmProvider(algorithm, 0);
        throw std::runtime_error("SHA-1 is not available");
    }
    m_algorithm = algorithm;
    m_hash = hash;
}

Sha1::~Sha1() {
    if (m_hash != nullptr) BCryptDestroyHash(m_hash);
    if (m_algorithm != nullptr) BCryptCloseAlgorithmProvider(m_algorithm, 0);
}

void Sha1::update(const void* data, size_t size) {
    // The call takes at most 4 GiB - 1 at a time.
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        BCryptHashData(m_hash, const_cast<PUCHAR>(p), piece, 0);
        p += piece;
        size -= piece;
    }
}

std::string Sha1::hexDigest() {
    unsigned char digest[20];
    BCryptFinishHash(m_hash, digest, sizeof digest, 0);
    return toHex(digest, sizeof digest);
}
#else
Sha1::Sha1() : m_context(EVP_MD_CTX_new()) {
    if (m_context == nullptr || EVP_DigestInit_ex(m_context, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 is not available");
}

Sha1::~Sha1() {
    EVP_MD_CTX_free(m_context);
}

void Sha1::update(const void* data, size_t size) {
    if (size > 0) EVP_DigestUpdate(m_context, data, size);
}

std::string Sha1::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context, digest, &length);
    return toHex(digest, length);
}
#endif

bool sha1OfFile(const std::string& path, std::string& digest, std::string& error) {
    std::FILE* f = sys::openFile(path, "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    Sha1 sha;
    // Reads small enough to stay in the processor's cache while they are hashed (bench/RESULTS.md
    // compares them with reads of a megabyte).
    std::vector<unsigned char> buffer(1 << 16);
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) sha.update(buffer.data(), n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = "read error";
        return false;
    }
    digest = sha.hexDigest();
    return true;
}

}  // namespace plraw_convert

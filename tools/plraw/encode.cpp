/*
 * Turns bytes into the forms the converters write: base64 text, zlib streams and SHA-1 digests.
 * The two classes each own a C library context from constructor to destructor and throw if it
 * cannot be set up. A compressor can be used again for one buffer after another, whereas a Sha1
 * takes updates in order and is finished by its digest. sha1OfFile feeds a file through one such
 * object in pieces, so its memory use does not grow with the file.
 */
#include "encode.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include <libdeflate.h>
#include <openssl/evp.h>

#include "text.h"

namespace plraw_tool {

void appendBase64(std::string& out, const unsigned char* data, size_t size) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t start = out.size();
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, and no
    // bytes give none.
    out.resize(start + (size + 2) / 3 * 4);
    char* p = &out[start];
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        *p++ = kAlphabet[(v >> 18) & 63];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = kAlphabet[v & 63];
    }
    // One leftover byte ends in two padding signs and two leftover bytes in one, with the absent
    // bits taken as zero.
    if (i < size) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (i + 1 < size) v |= uint32_t(data[i + 1]) << 8;
        *p++ = kAlphabet[(v >> 18) & 63];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        *p++ = '=';
    }
}

ZlibCompressor::ZlibCompressor(int level) : m_compressor(libdeflate_alloc_compressor(level)) {
    if (m_compressor == nullptr) throw std::bad_alloc();
}

ZlibCompressor::~ZlibCompressor() {
    libdeflate_free_compressor(m_compressor);
}

void ZlibCompressor::compress(const unsigned char* data, size_t size,
                              std::vector<unsigned char>& out) {
    // The bound is the worst case for this size, so a zero return means failure; the buffer is cut
    // to the real length afterwards.
    out.resize(libdeflate_zlib_compress_bound(m_compressor, size));
    const size_t written =
        libdeflate_zlib_compress(m_compressor, data, size, out.data(), out.size());
    if (written == 0) throw std::runtime_error("zlib compression failed");
    out.resize(written);
}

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

bool sha1OfFile(const std::string& path, std::string& digest, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    Sha1 sha;
    std::vector<unsigned char> buffer(1 << 20);
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) sha.update(buffer.data(), n);
    // fread returns 0 at the end of the file and on an error alike; the stream must be asked which
    // before it is closed.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = "read error";
        return false;
    }
    digest = sha.hexDigest();
    return true;
}

}  // namespace plraw_tool

// The engine's byte encodings against independent implementations: base64 against OpenSSL's
// encoder (Windows' CryptBinaryToStringA there), zlib streams inflated back with libdeflate, for
// every length around the steps of the vectorised base64 loop and with buffers reused from longer
// and shorter inputs.
#include <gtest/gtest.h>
#include <libdeflate.h>
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: wincrypt.h needs its types.
#include <wincrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <random>
#include <string>
#include <vector>

#include "convert/encode.h"

namespace {

std::string referenceBase64(const std::vector<unsigned char>& bytes) {
#if defined(_WIN32)
    if (bytes.empty()) return std::string();
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = 0;
    CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, nullptr, &size);
    std::string out(size, '\0');
    CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, &out[0], &size);
    out.resize(size);
    return out;
#else
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
#endif
}

std::vector<unsigned char> randomBytes(size_t n, std::mt19937& rng) {
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

TEST(Base64, MatchesOpenSslForEveryLengthAndByte) {
    std::mt19937 rng(7);
    // Every length up to several vector steps, and a long one; appended after a prefix, as the
    // writer appends to the document text.
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    lengths.push_back(100003);
    for (const size_t n : lengths) {
        const std::vector<unsigned char> bytes = randomBytes(n, rng);
        std::string out = "<binary>";
        plraw_convert::appendBase64(out, bytes.data(), bytes.size());
        ASSERT_EQ(out, "<binary>" + referenceBase64(bytes)) << n << " bytes";
    }
    // All 64 characters in every position of a group: every byte value at each offset.
    std::vector<unsigned char> all;
    for (int k = 0; k < 3; ++k)
        for (int b = 0; b < 256; ++b) {
            all.push_back(static_cast<unsigned char>(b));
            all.push_back(static_cast<unsigned char>(255 - b));
            all.push_back(static_cast<unsigned char>(b * 7 + k));
        }
    std::string out;
    plraw_convert::appendBase64(out, all.data(), all.size());
    EXPECT_EQ(out, referenceBase64(all));
}

TEST(ZlibCompressor, StreamsInflateBackWithReusedBuffers) {
    std::mt19937 rng(11);
    plraw_convert::ZlibCompressor zlib;
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    ASSERT_NE(inflater, nullptr);
    std::vector<unsigned char> compressed;  // kept across calls, as the writers keep it
    // Long, short, empty-ish and repetitive inputs in an order that shrinks and grows the need.
    for (const size_t n : {size_t(100000), size_t(1), size_t(5000), size_t(0), size_t(300000)}) {
        std::vector<unsigned char> input = randomBytes(n, rng);
        for (size_t i = 0; i < n / 2; ++i) input[i] = static_cast<unsigned char>(i % 7);
        const size_t written = zlib.compress(input.data(), input.size(), compressed);
        ASSERT_GT(written, 0u);
        ASSERT_LE(written, compressed.size());
        std::vector<unsigned char> back(n + 1);
        size_t actual = 0;
        ASSERT_EQ(libdeflate_zlib_decompress(inflater, compressed.data(), written, back.data(),
                                             back.size(), &actual),
                  LIBDEFLATE_SUCCESS)
            << n;
        back.resize(actual);
        EXPECT_EQ(back, input) << n;
    }
    libdeflate_free_decompressor(inflater);
}

}  // namespace

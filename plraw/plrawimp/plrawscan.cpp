// Scan record decoding: one small decoder per record layout, chosen once per scan, and the point
// loop that filters, assigns, corrects, calibrates and stores the decoded points.
#include "plraw/plrawimp/plrawscan.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(PLRAW_NO_AVX2)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "api/PellarinRawErrors.h"
#include "plraw/plrawimp/plrawbytes.h"
#include "plraw/plrawimp/plrawfile.h"
#include "plraw/plrawimp/plrawfunctiondescriptors.h"
#include "plraw/plrawimp/plrawlayouts.h"
#include "plraw/plrawimp/plrawlog.h"

namespace vessandor_plraw_version_1 {

using namespace Corlane::Lib::PellarinRaw;

namespace {

using namespace layouts;

constexpr const char* kSource = "plrawscan";
constexpr int kLogLevel = 10;

// recordBytes * ceil(points / pointsPerRecord), in 64 bits.
template <class L>
uint64_t blockBytes(uint32_t points) {
    return static_cast<uint64_t>(L::kBytes) *
           ((static_cast<uint64_t>(points) + L::kPoints - 1) / L::kPoints);
}

int clampForLog(uint64_t value) {
    return value > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

int reportShortRead(FILE* file, uint64_t got, uint64_t wanted) {
    if (std::feof(file)) {
        PLRAW_LOG(kSource, kLogLevel, "File eof error - bytes read = %i of %i.\n", clampForLog(got),
                  clampForLog(wanted));
        return kEofScanFileReadError;
    }
    if (std::ferror(file)) {
        PLRAW_LOG(kSource, kLogLevel, "File read error - bytes read = %i of %i.\n",
                  clampForLog(got), clampForLog(wanted));
        return kScanReadError;
    }
    PLRAW_LOG(kSource, kLogLevel, "Unknown read error - bytes read = %i of %i.\n", clampForLog(got),
              clampForLog(wanted));
    return kScanReadError;
}

// One stream read of the whole block.
int readBlock(FILE* file, uint64_t bytes, unsigned char* buffer) {
    if (bytes == 0) return 0;
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(bytes), file);
    if (got == bytes) return 0;
    return reportShortRead(file, got, bytes);
}

// The block at `offset` of a descriptor by positioned reads, reporting a short block as the
// stream read would: the end of the file reached, or a read that failed.
int preadBlock(int descriptor, uint64_t offset, uint64_t bytes, unsigned char* buffer) {
    uint64_t got = 0;
    while (got < bytes) {
        const uint64_t left = bytes - got;
        const std::size_t want = static_cast<std::size_t>(left < (1u << 30) ? left : (1u << 30));
        const long long r = readAt(descriptor, buffer + got, want, offset + got);
        if (r > 0) {
            got += static_cast<uint64_t>(r);
        } else if (r == 0) {
            PLRAW_LOG(kSource, kLogLevel, "File eof error - bytes read = %i of %i.\n",
                      clampForLog(got), clampForLog(bytes));
            return kEofScanFileReadError;
        } else {
            PLRAW_LOG(kSource, kLogLevel, "File read error - bytes read = %i of %i.\n",
                      clampForLog(got), clampForLog(bytes));
            return kScanReadError;
        }
    }
    return 0;
}

template <class T>
bool allocate(std::unique_ptr<T[]>& out, uint64_t count) {
    if (count > SIZE_MAX / sizeof(T)) return false;
    out.reset(new (std::nothrow) T[static_cast<std::size_t>(count)]);
    return out != nullptr;
}

// An array of `count` elements: the one `out` holds (made for that count), or a new one.
template <class T>
bool keep(std::unique_ptr<T[]>& out, uint64_t count) {
    return out != nullptr || allocate(out, count);
}

// What the point loop needs besides the scan itself.
struct PointContext {
    const PLRawFunctionDescriptorImp* descriptor;
    const FunctionCalibration* calibration;
    float rangeLow;
    float rangeHigh;
    float lowMass;
    bool temperatureCorrection;
    double temperatureFactor;    // 1 - (scan temperature - calibration temperature) * coef * 1e-6
    ChannelOrder* channelOrder;  // the last channel order of this reading, or null
};

// Points decoded per pass of the plausibility walk (a multiple of every layout's points per
// record, small enough for the pass to stay in the first-level cache).
constexpr uint32_t kChunkPoints = 1024;

// The scan's output arrays; moves point `from` to `to` of every array in use.
template <class L>
struct Output {
    float* masses;
    float* intensities;
    float* daughters;  // data type 2 of MRM functions only
    uint8_t* pointFlags;
    float* accurateMassValues1;
    float* accurateMassValues2;
    uint8_t* accurateMassFlags;

    Sink sink() const {
        return {masses,           intensities, pointFlags, accurateMassValues1, accurateMassValues2,
                accurateMassFlags};
    }
    void move(uint32_t to, uint32_t from) const {
        masses[to] = masses[from];
        intensities[to] = intensities[from];
        if (daughters != nullptr) daughters[to] = daughters[from];
        if constexpr (L::kFlags) pointFlags[to] = pointFlags[from];
        if constexpr (L::kAccurate) {
            accurateMassValues1[to] = accurateMassValues1[from];
            accurateMassValues2[to] = accurateMassValues2[from];
            accurateMassFlags[to] = accurateMassFlags[from];
        }
    }
};

template <class L, class = void>
struct ReadsWords : std::false_type {};
template <class L>
struct ReadsWords<L, std::void_t<typename L::Word>> : std::true_type {};
template <class L, class = void>
struct DecodesFields : std::false_type {};
template <class L>
struct DecodesFields<L, std::void_t<decltype(L::kFields)>> : std::true_type {};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(PLRAW_NO_AVX2)
#define PLRAW_DECODE_AVX2 1
const bool kAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

// The fields of data type 1 records (Layout1::fields: a0, a1 into `words`, m0, m1 into `masses`)
// two records at a time with byte shuffles. Each record is loaded as 16 bytes from its start, 6
// past its end, so the last two records are left to the caller. Returns the records done.
__attribute__((target("avx2"))) std::size_t layout1FieldsAvx2(const unsigned char* bytes,
                                                              std::size_t records, uint32_t* words,
                                                              uint32_t* masses) {
    // Per record: bytes 0-1, 2-3, 4-6 and 7-9, each widened to 32 bits.
    const __m256i shuffle =
        _mm256_setr_epi8(0, 1, -1, -1, 2, 3, -1, -1, 4, 5, 6, -1, 7, 8, 9, -1,  //
                         0, 1, -1, -1, 2, 3, -1, -1, 4, 5, 6, -1, 7, 8, 9, -1);
    std::size_t r = 0;
    for (; r + 3 <= records; r += 2) {
        const unsigned char* const p = bytes + r * 10;
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 10));
        __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
        v = _mm256_shuffle_epi8(v, shuffle);    // a0 a1 m0 m1 | a0' a1' m0' m1'
        v = _mm256_permute4x64_epi64(v, 0xD8);  // a0 a1 a0' a1' | m0 m1 m0' m1'
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 2 * r), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(masses + 2 * r),
                         _mm256_extracti128_si256(v, 1));
    }
    return r;
}
#endif

#ifdef PLRAW_DECODE_AVX2
// The fields of data types 4 to 7 (LayoutShared4::fields: the signed mantissas and the exponent
// nibbles of each record's Points points) one record at a time with vector shifts. Each record
// is loaded as 16 bytes from its start, 6 past its end, so the last record is left to the
// caller. Returns the records done.
template <uint32_t Points>
__attribute__((target("avx2"))) std::size_t shared4FieldsAvx2(const unsigned char* bytes,
                                                              std::size_t records,
                                                              uint32_t* mantissas,
                                                              uint32_t* exponents) {
    // Bytes 8-9 (the exponent word) into every 32-bit lane.
    const __m128i word = _mm_setr_epi8(8, 9, -1, -1, 8, 9, -1, -1, 8, 9, -1, -1, 8, 9, -1, -1);
    const __m128i shifts = _mm_setr_epi32(0, 4, 8, 12);
    const __m128i nibble = _mm_set1_epi32(0xF);
    std::size_t r = 0;
    for (; r + 2 <= records; ++r) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + r * 10));
        const __m128i m = _mm_cvtepi16_epi32(v);  // s0..s3, sign-extended
        const __m128i e = _mm_and_si128(_mm_srlv_epi32(_mm_shuffle_epi8(v, word), shifts), nibble);
        if constexpr (Points == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(mantissas + 4 * r), m);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(exponents + 4 * r), e);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(mantissas + Points * r), m);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(exponents + Points * r), e);
        }
    }
    return r;
}
#endif

// Records `first` .. `first + records - 1` of a block into the output arrays at `at` (point k of
// record r at at + r * points per record + k), as whole records.
template <class L>
inline __attribute__((always_inline)) void decodeWholeRecords(const unsigned char* block,
                                                              std::size_t first,
                                                              std::size_t records, const Sink& out,
                                                              uint32_t at) {
    // The arrays never overlap each other or the records: said so, the loops vectorise.
    float* __restrict const masses = out.masses + at;
    float* __restrict const intensities = out.intensities + at;
    uint8_t* __restrict const flags = L::kFlags ? out.pointFlags + at : nullptr;
    float* __restrict const values1 = L::kAccurate ? out.accurateMassValues1 + at : nullptr;
    float* __restrict const values2 = L::kAccurate ? out.accurateMassValues2 + at : nullptr;
    uint8_t* __restrict const accurateFlags = L::kAccurate ? out.accurateMassFlags + at : nullptr;
    // Each record's points addressed from the record's own position (an index in 64 bits, which
    // the vectoriser can follow).
    auto sinkAt = [&](std::size_t r) {
        const std::size_t k = r * L::kPoints;
        return Sink{masses + k,
                    intensities + k,
                    L::kFlags ? flags + k : nullptr,
                    L::kAccurate ? values1 + k : nullptr,
                    L::kAccurate ? values2 + k : nullptr,
                    L::kAccurate ? accurateFlags + k : nullptr};
    };
    const unsigned char* const bytes = block + first * L::kBytes;
    if constexpr (ReadsWords<L>::value) {
        // The records copied as words into a typed array a piece at a time: a loop over the words
        // of a typed array is one the vectoriser takes (over the file bytes it is not).
        using Word = typename L::Word;
        constexpr std::size_t kWordsPerRecord = L::kWords;
        constexpr std::size_t kPieceRecords = 512;
        alignas(32) Word words[kPieceRecords * kWordsPerRecord];
        for (std::size_t done = 0; done < records; done += kPieceRecords) {
            const std::size_t piece = std::min(kPieceRecords, records - done);
            loadWords(bytes + done * L::kBytes, words, piece * kWordsPerRecord);
            const Sink pieceSink = sinkAt(done);
            if constexpr (L::kAccurate) {
                for (std::size_t r = 0; r < piece; ++r)
                    L::decodeMassWords(words, r, pieceSink, r * L::kPoints);
                for (std::size_t r = 0; r < piece; ++r)
                    L::decodeAccurateWords(words, r, pieceSink, r * L::kPoints);
            } else {
                for (std::size_t r = 0; r < piece; ++r)
                    L::decodeWords(words, r, pieceSink, r * L::kPoints);
            }
        }
    } else if constexpr (DecodesFields<L>::value) {
        // The fields of a piece of records, then the floats of its points.
        constexpr std::size_t kPiecePoints = 1024;
        constexpr std::size_t kPieceRecords = kPiecePoints / L::kPoints;
        alignas(32) uint32_t first[kPiecePoints];
        alignas(32) uint32_t second[kPiecePoints];
        for (std::size_t done = 0; done < records; done += kPieceRecords) {
            const std::size_t piece = std::min(kPieceRecords, records - done);
            std::size_t r = 0;
#ifdef PLRAW_DECODE_AVX2
            if constexpr (std::is_same<L, Layout1>::value) {
                if (kAvx2) r = layout1FieldsAvx2(bytes + done * L::kBytes, piece, first, second);
            } else if constexpr (std::is_same<L, LayoutShared4<L::kPoints>>::value) {
                if (kAvx2)
                    r = shared4FieldsAvx2<L::kPoints>(bytes + done * L::kBytes, piece, first,
                                                      second);
            }
#endif
            for (; r < piece; ++r)
                L::fields(bytes + (done + r) * L::kBytes, first + r * L::kPoints,
                          second + r * L::kPoints);
            const Sink pieceSink = sinkAt(done);
            for (std::size_t k = 0; k < piece * L::kPoints; ++k)
                L::convert(first, second, k, pieceSink, k);
        }
    } else {
        for (std::size_t r = 0; r < records; ++r) L::decode(bytes + r * L::kBytes, sinkAt(r), 0);
    }
}

// Decodes the `count` points of a block from point `start` on (a record boundary) into the
// output arrays at `at`. A last record that holds more points than are stored is decoded aside,
// so that nothing is written past the stored points.
template <class L>
inline __attribute__((always_inline)) void decodeRecords(const unsigned char* block, uint32_t start,
                                                         uint32_t count, const Sink& out,
                                                         uint32_t at) {
    const uint32_t whole = count / L::kPoints;
    decodeWholeRecords<L>(block, start / L::kPoints, whole, out, at);
    const uint32_t rest = count - whole * L::kPoints;
    if (rest != 0) {
        const unsigned char* const record =
            block + (static_cast<std::size_t>(start / L::kPoints) + whole) * L::kBytes;
        float masses[L::kPoints] = {}, intensities[L::kPoints] = {};
        float values1[L::kPoints] = {}, values2[L::kPoints] = {};
        uint8_t flags[L::kPoints] = {}, accurateFlags[L::kPoints] = {};
        L::decode(record, Sink{masses, intensities, flags, values1, values2, accurateFlags}, 0);
        const uint32_t to = at + whole * L::kPoints;
        for (uint32_t k = 0; k < rest; ++k) {
            if constexpr (L::kMass == MassSource::Stored) out.masses[to + k] = masses[k];
            out.intensities[to + k] = intensities[k];
            if constexpr (L::kFlags) out.pointFlags[to + k] = flags[k];
            if constexpr (L::kAccurate) {
                out.accurateMassValues1[to + k] = values1[k];
                out.accurateMassValues2[to + k] = values2[k];
                out.accurateMassFlags[to + k] = accurateFlags[k];
            }
        }
    }
}

// The largest float not above `limit` and the smallest not below it (NaN stays NaN). For any
// float x, x > limit exactly when x > floatAtMost(limit), and x < limit exactly when
// x < floatAtLeast(limit): no float lies between a double and these neighbours.
float floatAtMost(double limit) {
    const float f = static_cast<float>(limit);  // nearest, or an infinity beyond the range
    return static_cast<double>(f) > limit ? std::nextafter(f, -INFINITY) : f;
}
float floatAtLeast(double limit) {
    const float f = static_cast<float>(limit);
    return static_cast<double>(f) < limit ? std::nextafter(f, INFINITY) : f;
}

// The channel masses of a descriptor: its flat table when the descriptor file was read, else
// (a descriptor filled by hand) the same table made here from getMassRange.
struct ChannelTable {
    const float* lows = nullptr;
    const float* highs = nullptr;
    uint32_t count = 0;
    std::vector<float> madeLows, madeHighs;

    ChannelTable(const PLRawFunctionDescriptorImp& d, bool needed) {
        if (!needed) return;
        if (d.segmentsTabulated()) {
            lows = d.segmentLowMasses().data();
            highs = d.segmentHighMasses().data();
            count = static_cast<uint32_t>(d.segmentLowMasses().size());
            return;
        }
        tabulateSegments(d, madeLows, madeHighs);
        lows = madeLows.data();
        highs = madeHighs.data();
        count = static_cast<uint32_t>(madeLows.size());
    }
};

// Keeps channels sorted by mass, equal masses in their arrival order: each point goes behind the
// points before it whose masses are not greater than its own (no mass is NaN here). Already in
// order, as channels set up ascending are, nothing moves; otherwise a stable sort of the
// positions, then every array in that order. The order depends on the masses alone: a scan whose
// masses are those of the last sorted scan, bit for bit, takes that scan's order without sorting.
template <class L>
void sortChannels(const Output<L>& out, uint32_t count, ChannelOrder* kept) {
    if (std::is_sorted(out.masses, out.masses + count)) return;
    ChannelOrder own;
    ChannelOrder& memo = kept != nullptr ? *kept : own;
    const bool known = memo.order.size() == count &&
                       std::memcmp(memo.masses.data(), out.masses, count * sizeof(float)) == 0;
    if (!known) {
        memo.masses.assign(out.masses, out.masses + count);
        memo.order.resize(count);
        for (uint32_t i = 0; i < count; ++i) memo.order[i] = i;
        std::stable_sort(memo.order.begin(), memo.order.end(),
                         [&out](uint32_t a, uint32_t b) { return out.masses[a] < out.masses[b]; });
        memo.sorted.resize(count);
        for (uint32_t i = 0; i < count; ++i) memo.sorted[i] = memo.masses[memo.order[i]];
        if (memo.values.size() < count) memo.values.resize(count);
        memo.daughters.clear();
        memo.sortedDaughters.clear();
    }
    const uint32_t* const order = memo.order.data();
    // The masses in order are those of the memo, bit for bit.
    std::memcpy(out.masses, memo.sorted.data(), count * sizeof(float));
    float* const values = memo.values.data();
    auto permute = [&](float* array) {
        std::memcpy(values, array, count * sizeof(float));
        for (uint32_t i = 0; i < count; ++i) array[i] = values[order[i]];
    };
    permute(out.intensities);
    if (out.daughters != nullptr) {
        // Daughter masses follow the channels, so they are usually the memo's too.
        if (memo.daughters.size() == count &&
            std::memcmp(memo.daughters.data(), out.daughters, count * sizeof(float)) == 0) {
            std::memcpy(out.daughters, memo.sortedDaughters.data(), count * sizeof(float));
        } else {
            memo.daughters.assign(out.daughters, out.daughters + count);
            permute(out.daughters);
            memo.sortedDaughters.assign(out.daughters, out.daughters + count);
        }
    }
}

// The point loop of one layout over a block of n stored points; returns the points kept. In
// stages, each a simple loop over an array: records decoded straight into the output arrays, a
// pass of points at a time; the plausibility walk over the pass, which moves the points it keeps
// down in place (or the mass assignment); then, over the kept masses, the temperature correction
// and the calibration; then the points below the lowest mass dropped; channels last sorted by
// mass. The order of the steps per point, and so every float, is that of a point-by-point loop.
template <class L>
inline __attribute__((always_inline)) uint32_t decodePointsBody(const unsigned char* block,
                                                                uint32_t n, const PointContext& c,
                                                                const PLRawScan::Arrays& scan) {
    const Output<L> out{scan.masses,           scan.intensities,         scan.daughterMasses,
                        scan.pointFlags,       scan.accurateMassValues1, scan.accurateMassValues2,
                        scan.accurateMassFlags};
    const Sink sink = out.sink();
    uint32_t p = 0;

    if constexpr (L::kPlausibility) {
        // Outside the acquisition range by more than 1, or not above the previous kept mass: a
        // point the instrument cannot have produced. The range test is made in float against
        // the float neighbours of the limits, which decides every float as the test in double
        // would. The first position never becomes the reference: the test of position 1
        // compares with 1.0 whatever position 0 held.
        const float high = floatAtMost(static_cast<double>(c.rangeHigh) + 1.0);
        const float low = floatAtLeast(static_cast<double>(c.rangeLow) - 1.0);
        auto dropped = [high, low](float mass, float reference) {
            return (mass > high) | (mass < low) | ((reference > 0.0f) & (mass <= reference));
        };
        float previousMass = 1.0f;
        for (uint32_t start = 0; start < n; start += kChunkPoints) {
            const uint32_t count = std::min(kChunkPoints, n - start);
            // The pass is decoded at p (never beyond its own position: p <= start).
            decodeRecords<L>(block, start, count, sink, p);
            // Most passes keep every point: masses in range and ascending. That is checked first
            // over the whole pass without a chain from point to point (the reference of point j
            // is then point j - 1, position 1 excepted); only a pass that drops a point is
            // walked point by point.
            const float* const m = out.masses + p;
            const uint32_t firstChained = start == 0 ? 2 : 1;  // position 1 compares with 1.0
            bool any = dropped(m[0], previousMass);
            if (start == 0 && count > 1) any = any | dropped(m[1], previousMass);
            unsigned bad = 0;
            for (std::size_t j = firstChained; j < count; ++j)
                bad |= dropped(m[j], m[j - 1]) ? 1u : 0u;
            if (!any && bad == 0) {
                p += count;
                if (start + count - 1 > 0) previousMass = m[count - 1];
                continue;
            }
            // Every point is moved to q, which moves on only for those kept; q never passes the
            // point being read, so no point is overwritten before it is read.
            const uint32_t from = p;
            for (uint32_t j = 0; j < count; ++j) {
                const float mass = out.masses[from + j];
                const bool drop = dropped(mass, previousMass);
                out.move(p, from + j);
                p += drop ? 0u : 1u;
                previousMass = !drop && start + j > 0 ? mass : previousMass;
            }
        }
    } else if constexpr (L::kMass == MassSource::Linear) {
        // Linear mass scale: position times step; the range's low end is not added.
        const float step = n > 1 ? (c.rangeHigh - c.rangeLow) / static_cast<float>(n - 1) : 1.0f;
        decodeRecords<L>(block, 0, n, sink, 0);
        for (uint32_t g = 0; g < n; ++g) out.masses[g] = static_cast<float>(g) * step;
        p = n;
    } else {
        // Point g is the channel of segment g. Positions without a segment have no mass;
        // segment numbers are 16 bits wide, so larger positions never alias a segment. The
        // segments are the leading positions.
        const ChannelTable channels(*c.descriptor, true);
        p = std::min(n, channels.count);
        decodeRecords<L>(block, 0, p, sink, 0);
        if (p != 0) {
            std::memcpy(out.masses, channels.lows, p * sizeof(float));
            if (out.daughters != nullptr)
                std::memcpy(out.daughters, channels.highs, p * sizeof(float));
        }
    }

    // Corrections over the kept masses, in place.
    if (c.temperatureCorrection) {
        const double factor = c.temperatureFactor;
        float* const masses = out.masses;
        for (std::size_t i = 0; i < p; ++i)
            masses[i] = static_cast<float>(static_cast<double>(masses[i]) * factor);
    }
    if (c.calibration != nullptr) c.calibration->calibrateMasses(out.masses, p);
    // Below the lowest mass, or not a number (square-root form of a negative mass). Usually no
    // point is: the arrays are only moved from the first that is.
    uint32_t kept = 0;
    const float lowMass = c.lowMass;
    for (; kept + 64 <= p; kept += 64) {  // 64 at a time, no exit inside
        const float* const span = out.masses + kept;
        unsigned below = 0;
        for (std::size_t k = 0; k < 64; ++k) below |= span[k] >= lowMass ? 0u : 1u;
        if (below != 0) break;
    }
    while (kept < p && out.masses[kept] >= c.lowMass) ++kept;
    for (uint32_t i = kept; i < p; ++i) {
        const bool keep = out.masses[i] >= c.lowMass;
        out.move(kept, i);
        kept += keep ? 1u : 0u;
    }

    if constexpr (L::kMass == MassSource::Channel) sortChannels(out, kept, c.channelOrder);
    return kept;
}

template <class L>
uint32_t decodePointsPortable(const unsigned char* block, uint32_t n, const PointContext& c,
                              const PLRawScan::Arrays& scan) {
    return decodePointsBody<L>(block, n, c, scan);
}

#ifdef PLRAW_DECODE_AVX2
// The same loops compiled for AVX2 (eight floats per operation). No FMA: every product and sum is
// rounded as in the portable build.
template <class L>
__attribute__((target("avx2"))) uint32_t decodePointsAvx2(const unsigned char* block, uint32_t n,
                                                          const PointContext& c,
                                                          const PLRawScan::Arrays& scan) {
    return decodePointsBody<L>(block, n, c, scan);
}
#endif

// The point loop for this processor, chosen once.
template <class L>
uint32_t decodePoints(const unsigned char* block, uint32_t n, const PointContext& c,
                      const PLRawScan::Arrays& scan) {
#ifdef PLRAW_DECODE_AVX2
    if (kAvx2) return decodePointsAvx2<L>(block, n, c, scan);
#endif
    return decodePointsPortable<L>(block, n, c, scan);
}

}  // namespace

PLRawScan::~PLRawScan() {}

void PLRawScan::release() {
    m_arrays = Arrays();
    masses.reset();
    intensities.reset();
    accurateMassValues1.reset();
    accurateMassValues2.reset();
    daughterMasses.reset();
    pointFlags.reset();
    accurateMassFlags.reset();
    recordBuffer.reset();
    pointCount = 0;
    capacity = 0;
    packed = false;
}

void PLRawScan::adoptArrays(PLRawScan& other) {
    release();
    masses = std::move(other.masses);
    intensities = std::move(other.intensities);
    accurateMassValues1 = std::move(other.accurateMassValues1);
    accurateMassValues2 = std::move(other.accurateMassValues2);
    daughterMasses = std::move(other.daughterMasses);
    pointFlags = std::move(other.pointFlags);
    accurateMassFlags = std::move(other.accurateMassFlags);
    capacity = masses != nullptr ? other.capacity : 0;
    other.release();
}

bool PLRawScan::takeArrays(std::unique_ptr<float[]>& massesOut,
                           std::unique_ptr<float[]>& intensitiesOut,
                           std::unique_ptr<float[]>& daughtersOut) {
    if (ownsArrays()) {
        massesOut = std::move(masses);
        intensitiesOut = std::move(intensities);
        daughtersOut = std::move(daughterMasses);
    } else {
        std::unique_ptr<float[]> copies[3];
        const float* const sources[3] = {m_arrays.masses, m_arrays.intensities,
                                         m_arrays.daughterMasses};
        for (int k = 0; k < 3; ++k) {
            if (sources[k] == nullptr) continue;
            if (!allocate(copies[k], pointCount)) return false;
            std::memcpy(copies[k].get(), sources[k], pointCount * sizeof(float));
        }
        massesOut = std::move(copies[0]);
        intensitiesOut = std::move(copies[1]);
        daughtersOut = std::move(copies[2]);
    }
    release();
    return true;
}

int PLRawScan::readScan(FILE* file, uint32_t storedPoints,
                        const PLRawFunctionDescriptorImp* descriptor,
                        const FunctionCalibration* calibration, float rangeLow, float rangeHigh,
                        float lowMass, float highMass, bool keepPacked, int16_t correctionSwitch,
                        float scanTemperature, float temperatureCoefficient,
                        uint64_t availableBytes) {
    (void)highMass;  // no mass window is ever requested; decoding covers the whole scan
    release();
    if (file == nullptr || descriptor == nullptr) return kInternalNullPointer;
    return decodeFrom(
        [file](uint64_t bytes, unsigned char* buffer) { return readBlock(file, bytes, buffer); },
        [](uint64_t, const unsigned char*& data) {
            data = nullptr;
            return 0;
        },
        storedPoints, descriptor, calibration, rangeLow, rangeHigh, lowMass, keepPacked,
        correctionSwitch, scanTemperature, temperatureCoefficient, availableBytes, nullptr,
        nullptr);
}

int PLRawScan::readScanAt(BlockReader& reader, uint64_t offset, uint32_t storedPoints,
                          const PLRawFunctionDescriptorImp* descriptorRecord,
                          const FunctionCalibration* calibration, float rangeLow, float rangeHigh,
                          float lowMass, float highMass, bool keepPacked, int16_t correctionSwitch,
                          float scanTemperature, float temperatureCoefficient,
                          uint64_t availableBytes) {
    (void)highMass;
    if (reader.keepArrays && reader.storage == nullptr && !packed && ownsArrays()) {
        // The arrays stay for allocateArrays to reuse; nothing of the last scan is handed out.
        m_arrays = Arrays();
        recordBuffer.reset();
        pointCount = 0;
    } else {
        release();
    }
    if (descriptorRecord == nullptr) return kInternalNullPointer;
    return decodeFrom(
        [&reader, offset](uint64_t bytes, unsigned char* buffer) {
            return reader.read(offset, bytes, buffer);
        },
        [&reader, offset](uint64_t bytes, const unsigned char*& data) {
            return reader.view(offset, bytes, data);
        },
        storedPoints, descriptorRecord, calibration, rangeLow, rangeHigh, lowMass, keepPacked,
        correctionSwitch, scanTemperature, temperatureCoefficient, availableBytes,
        &reader.channelOrder(), reader.storage);
}

int PLRawScan::readScanAt(int descriptor, uint64_t offset, uint32_t storedPoints,
                          const PLRawFunctionDescriptorImp* descriptorRecord,
                          const FunctionCalibration* calibration, float rangeLow, float rangeHigh,
                          float lowMass, float highMass, bool keepPacked, int16_t correctionSwitch,
                          float scanTemperature, float temperatureCoefficient,
                          uint64_t availableBytes) {
    if (descriptor < 0) {
        release();
        return kInternalNullPointer;
    }
    BlockReader reader(descriptor, 0);
    return readScanAt(reader, offset, storedPoints, descriptorRecord, calibration, rangeLow,
                      rangeHigh, lowMass, highMass, keepPacked, correctionSwitch, scanTemperature,
                      temperatureCoefficient, availableBytes);
}

BlockReader::BlockReader(int descriptor, std::size_t windowBytes) : m_descriptor(descriptor) {
    if (windowBytes == 0) return;
    m_window.reset(new (std::nothrow) unsigned char[windowBytes]);
    if (m_window != nullptr) m_windowBytes = windowBytes;  // else every block is read directly
}

int BlockReader::read(uint64_t offset, uint64_t bytes, unsigned char* buffer) {
    if (bytes == 0) return 0;
    if (m_windowBytes == 0 || bytes > m_windowBytes / 2)
        return preadBlock(m_descriptor, offset, bytes, buffer);
    const unsigned char* data = nullptr;
    if (int rc = view(offset, bytes, data)) return rc;
    std::memcpy(buffer, data, static_cast<std::size_t>(bytes));
    return 0;
}

int BlockReader::view(uint64_t offset, uint64_t bytes, const unsigned char*& data) {
    data = nullptr;
    if (bytes == 0 || m_windowBytes == 0 || bytes > m_windowBytes / 2) return 0;
    if (offset < m_start || offset - m_start + bytes > m_length) {
        // Refill from `offset` on: as much of the window as the file holds.
        m_start = offset;
        m_length = 0;
        bool failed = false;
        while (m_length < m_windowBytes) {
            const long long r = readAt(m_descriptor, m_window.get() + m_length,
                                       m_windowBytes - m_length, offset + m_length);
            if (r > 0) {
                m_length += static_cast<uint64_t>(r);
            } else if (r == 0) {
                break;
            } else {
                failed = true;
                break;
            }
        }
        if (m_length < bytes) {
            // What a read of the block alone would have met: the end of the file, or the error,
            // after the same bytes.
            const uint64_t got = m_length;
            m_length = 0;
            if (failed) {
                PLRAW_LOG(kSource, kLogLevel, "File read error - bytes read = %i of %i.\n",
                          clampForLog(got), clampForLog(bytes));
                return kScanReadError;
            }
            PLRAW_LOG(kSource, kLogLevel, "File eof error - bytes read = %i of %i.\n",
                      clampForLog(got), clampForLog(bytes));
            return kEofScanFileReadError;
        }
    }
    data = m_window.get() + (offset - m_start);
    return 0;
}

template <class ReadBlock, class ViewBlock>
int PLRawScan::decodeFrom(ReadBlock readBlock, ViewBlock viewBlock, uint32_t storedPoints,
                          const PLRawFunctionDescriptorImp* descriptor,
                          const FunctionCalibration* calibration, float rangeLow, float rangeHigh,
                          float lowMass, bool keepPacked, int16_t correctionSwitch,
                          float scanTemperature, float temperatureCoefficient,
                          uint64_t availableBytes, ChannelOrder* channelOrder,
                          SlotStorage* storage) {
    const uint32_t dataType = descriptor->dataType;
    const uint32_t n = storedPoints;
    int result = kUnsupportedDataType;
    const bool supported = withLayout(dataType, [&](auto layout) {
        using L = decltype(layout);
        const uint64_t bytes = blockBytes<L>(n);
        // A block that runs past the end of the file fails as its read would, before any
        // allocation: a damaged point count must not cost memory.
        if (bytes > availableBytes) {
            PLRAW_LOG(kSource, kLogLevel, "File eof error - bytes read = %i of %i.\n",
                      clampForLog(availableBytes), clampForLog(bytes));
            result = kEofScanFileReadError;
            return;
        }
        if (keepPacked) {
            if (!allocate(recordBuffer, bytes)) {
                PLRAW_LOG(kSource, kLogLevel, "Fatal Error - no memory for scan buffer.\n");
                result = kScanBufferAllocError2;
                return;
            }
            result = readBlock(bytes, recordBuffer.get());
            if (result == 0) {
                pointCount = n;
                packed = true;
            }
            return;
        }
        result = allocateArrays(n, dataType == 2 && carriesDaughterMasses(descriptor->functionType),
                                L::kFlags, L::kAccurate, storage);
        if (result != 0) return;
        // A block in the reader's window is decoded where it lies; any other is read into a
        // buffer of its own.
        const unsigned char* block = nullptr;
        result = viewBlock(bytes, block);
        if (result != 0) return;
        if (block == nullptr) {
            if (!allocate(recordBuffer, bytes)) {
                PLRAW_LOG(kSource, kLogLevel, "Fatal Error - no memory for scan buffer.\n");
                result = kScanBufferAllocError2;
                return;
            }
            result = readBlock(bytes, recordBuffer.get());
            if (result != 0) return;
            block = recordBuffer.get();
        }

        PointContext context{descriptor, calibration, rangeLow, rangeHigh,
                             lowMass,    false,       1.0,      channelOrder};
        if (correctionSwitch != 0 && calibration != nullptr) {
            context.temperatureCorrection = true;
            context.temperatureFactor =
                1.0 - (static_cast<double>(scanTemperature) - calibration->data().temperature) *
                          (static_cast<double>(temperatureCoefficient) * 1e-6);
        }
        pointCount = decodePoints<L>(block, n, context, m_arrays);
        recordBuffer.reset();
    });
    if (!supported) return kUnsupportedDataType;
    if (result != 0) release();
    return result;
}

namespace {

// Bytes of an array of `count` elements of `size` bytes in lent storage: a multiple of 32.
constexpr uint64_t lentBytes(uint64_t count, uint64_t size) {
    return (count * size + 31) / 32 * 32;
}

// What a slot of `points` points takes from lent storage: its float arrays, then its bytes.
uint64_t lentSlotBytes(uint32_t points, bool daughters, bool flags, bool accurate) {
    const uint64_t floats = 2 + (daughters ? 1 : 0) + (accurate ? 2 : 0);
    const uint64_t byteArrays = (flags ? 1 : 0) + (accurate ? 1 : 0);
    return floats * lentBytes(points, sizeof(float)) + byteArrays * lentBytes(points, 1);
}

}  // namespace

int PLRawScan::allocateArrays(uint32_t n, bool daughters, bool flags, bool accurate,
                              SlotStorage* storage) {
    if (storage != nullptr) {
        unsigned char* at = storage->carve(lentSlotBytes(n, daughters, flags, accurate));
        if (at != nullptr) {
            // The order of lentSlotBytes: the floats, then the bytes.
            const uint64_t floats = lentBytes(n, sizeof(float));
            const uint64_t bytes = lentBytes(n, 1);
            auto nextFloats = [&] {
                float* const array = reinterpret_cast<float*>(at);
                at += floats;
                return array;
            };
            auto nextBytes = [&] {
                unsigned char* const array = at;
                at += bytes;
                return array;
            };
            m_arrays.masses = nextFloats();
            m_arrays.intensities = nextFloats();
            if (daughters) m_arrays.daughterMasses = nextFloats();
            if (accurate) {
                m_arrays.accurateMassValues1 = nextFloats();
                m_arrays.accurateMassValues2 = nextFloats();
            }
            if (flags) m_arrays.pointFlags = nextBytes();
            if (accurate) m_arrays.accurateMassFlags = nextBytes();
            return 0;
        }
        // No chunk to be had: the scan's own arrays, which fail with their own lines.
    }
    // Arrays kept from the scan's last decoding serve when they hold the n points and not many
    // more; otherwise every array is made anew (a scan read afresh has none).
    const uint64_t size = capacity >= n && uint64_t{capacity} <= 2 * uint64_t{n} + 1024 &&
                                  masses != nullptr && intensities != nullptr
                              ? capacity
                              : n;
    if (size != capacity || masses == nullptr) release();
    capacity = static_cast<uint32_t>(size);
    if (!keep(masses, size) || !keep(intensities, size)) {
        PLRAW_LOG(kSource, kLogLevel, "Fatal Error - no memory for mass and intensity buffers.\n");
        return kScanBufferAllocError2;
    }
    if (flags && !keep(pointFlags, size)) {
        PLRAW_LOG(kSource, kLogLevel, "Fatal Error - no memory for scan flag buffer.\n");
        return kScanBufferAllocError2;
    }
    if (accurate && (!keep(accurateMassFlags, size) || !keep(accurateMassValues1, size) ||
                     !keep(accurateMassValues2, size))) {
        PLRAW_LOG(kSource, kLogLevel, "Fatal Error - no memory for accurate mass buffers.\n");
        return kScanBufferAllocError2;
    }
    if (daughters && !keep(daughterMasses, size)) {
        PLRAW_LOG(kSource, kLogLevel, "Fatal Error - no memory for daughter mass buffer.\n");
        return kScanBufferAllocError2;
    }
    m_arrays.masses = masses.get();
    m_arrays.intensities = intensities.get();
    m_arrays.daughterMasses = daughterMasses.get();
    m_arrays.accurateMassValues1 = accurateMassValues1.get();
    m_arrays.accurateMassValues2 = accurateMassValues2.get();
    m_arrays.pointFlags = pointFlags.get();
    m_arrays.accurateMassFlags = accurateMassFlags.get();
    return 0;
}

uint64_t slotStorageBytes(uint32_t dataType, uint32_t functionType, uint32_t points) {
    uint64_t bytes = 0;
    withLayout(dataType, [&](auto layout) {
        using L = decltype(layout);
        bytes = lentSlotBytes(points, dataType == 2 && carriesDaughterMasses(functionType),
                              L::kFlags, L::kAccurate);
    });
    return bytes;
}

void SlotStorage::begin(uint64_t expectedBytes) {
    m_sharedNext = 0;
    m_sharedUsed = 0;
    m_ownNext = 0;
    m_expected = expectedBytes;
}

unsigned char* SlotStorage::carve(uint64_t bytes) {
    // An empty slot still has arrays (never null, never written).
    alignas(32) static unsigned char empty[32];
    if (bytes == 0) return empty;
    if (bytes > SIZE_MAX / 2) return nullptr;
    auto make = [](Chunk& chunk, uint64_t size) {
        chunk.bytes.reset();
        chunk.size = 0;
        chunk.bytes.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]);
        if (chunk.bytes != nullptr) chunk.size = size;
        return chunk.bytes != nullptr;
    };
    if (bytes > kChunkBytes / 8) {
        // A chunk of its own: the next kept one when its size fits (not more than twice what
        // is asked), else one made to measure in its place.
        if (m_ownNext == m_own.size()) m_own.emplace_back();
        Chunk& chunk = m_own[m_ownNext];
        if ((chunk.size < bytes || chunk.size / 2 > bytes) && !make(chunk, bytes)) return nullptr;
        ++m_ownNext;
        return chunk.bytes.get();
    }
    if (m_sharedNext > 0 && m_shared[m_sharedNext - 1].size - m_sharedUsed >= bytes) {
        unsigned char* const at = m_shared[m_sharedNext - 1].bytes.get() + m_sharedUsed;
        m_sharedUsed += bytes;
        return at;
    }
    if (m_expected < kChunkBytes) m_expected -= std::min(m_expected, m_sharedUsed);
    // The next chunk: a kept one that holds the slot, else a new one of a chunk's size, or of
    // what the buffering still expects when that is less (a buffering that asks for more than
    // it expected gets whole chunks).
    if (m_sharedNext == m_shared.size()) m_shared.emplace_back();
    Chunk& chunk = m_shared[m_sharedNext];
    if (chunk.size < bytes) {
        const uint64_t size =
            std::max(bytes, m_expected == 0 ? kChunkBytes : std::min(kChunkBytes, m_expected));
        if (!make(chunk, size)) return nullptr;
    }
    ++m_sharedNext;
    m_sharedUsed = bytes;
    return chunk.bytes.get();
}

void SlotStorage::end() {
    // A chunk made but not filled (its allocation failed) is among those freed.
    m_shared.resize(m_sharedNext);
    m_own.resize(m_ownNext);
}

void SlotStorage::clear() {
    m_shared.clear();
    m_own.clear();
    begin(0);
}

int readRecordBlock(FILE* file, uint32_t dataType, uint32_t storedPoints, unsigned char* buffer) {
    uint64_t bytes = 0;
    if (!withLayout(dataType,
                    [&](auto layout) { bytes = blockBytes<decltype(layout)>(storedPoints); }))
        return kUnsupportedDataType;
    if (file == nullptr || (buffer == nullptr && bytes != 0)) return kInternalNullPointer;
    return readBlock(file, bytes, buffer);
}

unsigned decodeRecord(uint32_t dataType, const unsigned char* record, DecodedRecord& out) {
    out = DecodedRecord();
    unsigned points = 0;
    const Sink sink{out.masses,
                    out.intensities,
                    &out.pointFlag,
                    &out.accurateMassValue1,
                    &out.accurateMassValue2,
                    &out.accurateMassFlag};
    withLayout(dataType, [&](auto layout) {
        using L = decltype(layout);
        L::decode(record, sink, 0);
        points = L::kPoints;
    });
    return points;
}

}  // namespace vessandor_plraw_version_1

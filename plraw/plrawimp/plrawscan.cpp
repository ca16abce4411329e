// Scan record decoding: one small decoder per record layout, chosen once per scan, and the point
// loop that filters, assigns, corrects, calibrates and stores the decoded points.
// Offsets of positioned reads reach 4 GiB: a 64-bit off_t on every host.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "plraw/plrawimp/plrawscan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "api/PellarinRawErrors.h"
#include "plraw/plrawimp/plrawbytes.h"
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
        const ssize_t r = ::pread(descriptor, buffer + got, want, static_cast<off_t>(offset + got));
        if (r > 0) {
            got += static_cast<uint64_t>(r);
        } else if (r == 0) {
            PLRAW_LOG(kSource, kLogLevel, "File eof error - bytes read = %i of %i.\n",
                      clampForLog(got), clampForLog(bytes));
            return kEofScanFileReadError;
        } else if (errno != EINTR) {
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

// Points decoded per pass into the temporaries (a multiple of every layout's points per record,
// small enough to stay in the first-level cache).
constexpr uint32_t kChunkPoints = 1024;

// The decoded points of one pass, before any of them is dropped.
struct Chunk {
    float masses[kChunkPoints];
    float intensities[kChunkPoints];
    uint8_t pointFlags[kChunkPoints];
    float accurateMassValues1[kChunkPoints];
    float accurateMassValues2[kChunkPoints];
    uint8_t accurateMassFlags[kChunkPoints];
    Sink sink() {
        return {masses,           intensities, pointFlags, accurateMassValues1, accurateMassValues2,
                accurateMassFlags};
    }
};

// The scan's output arrays as a sink; moves point `from` to `to` of every array in use.
template <class L>
struct Output {
    float* masses;
    float* intensities;
    float* daughters;  // data type 2 of MRM functions only
    uint8_t* pointFlags;
    float* accurateMassValues1;
    float* accurateMassValues2;
    uint8_t* accurateMassFlags;

    // Point `from` of the chunk to point `to`; the mass only where the records store one.
    void take(uint32_t to, const Chunk& c, uint32_t from) const {
        if constexpr (L::kMass == MassSource::Stored) masses[to] = c.masses[from];
        intensities[to] = c.intensities[from];
        if constexpr (L::kFlags) pointFlags[to] = c.pointFlags[from];
        if constexpr (L::kAccurate) {
            accurateMassValues1[to] = c.accurateMassValues1[from];
            accurateMassValues2[to] = c.accurateMassValues2[from];
            accurateMassFlags[to] = c.accurateMassFlags[from];
        }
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
    }
    const uint32_t* const order = memo.order.data();
    // The decoded masses are still in memo.masses: they are the first array's source.
    for (uint32_t i = 0; i < count; ++i) out.masses[i] = memo.masses[order[i]];
    for (float* array : {out.intensities, out.daughters}) {
        if (array == nullptr) continue;
        memo.values.assign(array, array + count);
        for (uint32_t i = 0; i < count; ++i) array[i] = memo.values[order[i]];
    }
}

// The point loop of one layout over a block of n stored points; returns the points kept. In
// stages, each a simple loop over an array: records decoded into a chunk of temporaries; the
// plausibility walk (or the mass assignment) storing the points it keeps; then, over the kept
// masses, the temperature correction and the calibration; then the points below the lowest
// mass dropped; channels last sorted by mass. The order of the steps per point, and so every
// float, is that of a point-by-point loop.
template <class L>
uint32_t decodePoints(const unsigned char* block, uint32_t n, const PointContext& c,
                      PLRawScan& scan) {
    const Output<L> out{
        scan.masses.get(),           scan.intensities.get(),         scan.daughterMasses.get(),
        scan.pointFlags.get(),       scan.accurateMassValues1.get(), scan.accurateMassValues2.get(),
        scan.accurateMassFlags.get()};
    const double highLimit = static_cast<double>(c.rangeHigh) + 1.0;
    const double lowLimit = static_cast<double>(c.rangeLow) - 1.0;
    // Linear mass scale: position times step; the range's low end is not added.
    const float step = n > 1 ? (c.rangeHigh - c.rangeLow) / static_cast<float>(n - 1) : 1.0f;
    float previousMass = 1.0f;
    uint32_t p = 0;

    const ChannelTable channels(*c.descriptor, L::kMass == MassSource::Channel);

    Chunk chunk;
    const Sink sink = chunk.sink();
    for (uint32_t start = 0; start < n; start += kChunkPoints) {
        const uint32_t count = std::min(kChunkPoints, n - start);
        const unsigned char* records =
            block + static_cast<std::size_t>(start / L::kPoints) * L::kBytes;
        const uint32_t recordCount = (count + L::kPoints - 1) / L::kPoints;
        for (uint32_t r = 0; r < recordCount; ++r)
            L::decode(records + r * L::kBytes, sink, r * L::kPoints);

        if constexpr (L::kPlausibility) {
            // Outside the acquisition range by more than 1, or not above the previous kept mass:
            // a point the instrument cannot have produced. Every point is written at p and p
            // moves on only for those kept. The first position never becomes the reference:
            // the test of position 1 compares with 1.0 whatever position 0 held.
            //
            // Most passes keep every point: masses in range and ascending. That is checked first
            // over the whole pass without a chain from point to point (the reference of point j
            // is then point j - 1, position 1 excepted); only a pass that drops a point is walked
            // point by point.
            const float* const m = chunk.masses;
            auto dropped = [&](float mass, float reference) {
                const double wide = mass;
                return (wide > highLimit) | (wide < lowLimit) |
                       ((reference > 0.0f) & (mass <= reference));
            };
            const uint32_t firstChained = start == 0 ? 2 : 1;  // position 1 compares with 1.0
            bool any = dropped(m[0], previousMass);
            if (start == 0 && count > 1) any = any | dropped(m[1], previousMass);
            unsigned bad = 0;
            for (uint32_t j = firstChained; j < count; ++j)
                bad |= dropped(m[j], m[j - 1]) ? 1u : 0u;
            if (!any && bad == 0) {
                for (uint32_t j = 0; j < count; ++j) out.take(p + j, chunk, j);
                p += count;
                if (start + count - 1 > 0) previousMass = m[count - 1];
            } else {
                for (uint32_t j = 0; j < count; ++j) {
                    const float mass = m[j];
                    const bool drop = dropped(mass, previousMass);
                    out.take(p, chunk, j);
                    p += drop ? 0u : 1u;
                    previousMass = !drop && start + j > 0 ? mass : previousMass;
                }
            }
        } else if constexpr (L::kMass == MassSource::Linear) {
            for (uint32_t j = 0; j < count; ++j) {
                out.take(p + j, chunk, j);
                out.masses[p + j] = static_cast<float>(start + j) * step;
            }
            p += count;
        } else {
            // Point g is the channel of segment g. Positions without a segment have no mass;
            // segment numbers are 16 bits wide, so larger positions never alias a segment.
            for (uint32_t j = 0; j < count; ++j) {
                const uint32_t g = start + j;
                if (g >= channels.count) break;  // the segments are the leading positions
                out.take(p, chunk, j);
                out.masses[p] = channels.lows[g];
                if (out.daughters != nullptr) out.daughters[p] = channels.highs[g];
                ++p;
            }
        }
    }

    // Corrections over the kept masses, in place.
    if (c.temperatureCorrection) {
        for (uint32_t i = 0; i < p; ++i)
            out.masses[i] =
                static_cast<float>(static_cast<double>(out.masses[i]) * c.temperatureFactor);
    }
    if (c.calibration != nullptr) c.calibration->calibrateMasses(out.masses, p);
    // Below the lowest mass, or not a number (square-root form of a negative mass). Usually no
    // point is: the arrays are only moved from the first that is.
    uint32_t kept = 0;
    for (; kept + 64 <= p; kept += 64) {  // 64 at a time, no exit inside
        unsigned below = 0;
        for (uint32_t k = 0; k < 64; ++k) below |= out.masses[kept + k] >= c.lowMass ? 0u : 1u;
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

}  // namespace

PLRawScan::~PLRawScan() {}

void PLRawScan::release() {
    masses.reset();
    intensities.reset();
    accurateMassValues1.reset();
    accurateMassValues2.reset();
    daughterMasses.reset();
    pointFlags.reset();
    accurateMassFlags.reset();
    recordBuffer.reset();
    pointCount = 0;
    packed = false;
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
        correctionSwitch, scanTemperature, temperatureCoefficient, availableBytes, nullptr);
}

int PLRawScan::readScanAt(BlockReader& reader, uint64_t offset, uint32_t storedPoints,
                          const PLRawFunctionDescriptorImp* descriptorRecord,
                          const FunctionCalibration* calibration, float rangeLow, float rangeHigh,
                          float lowMass, float highMass, bool keepPacked, int16_t correctionSwitch,
                          float scanTemperature, float temperatureCoefficient,
                          uint64_t availableBytes) {
    (void)highMass;
    release();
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
        &reader.channelOrder());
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
            const ssize_t r =
                ::pread(m_descriptor, m_window.get() + m_length, m_windowBytes - m_length,
                        static_cast<off_t>(offset + m_length));
            if (r > 0) {
                m_length += static_cast<uint64_t>(r);
            } else if (r == 0) {
                break;
            } else if (errno != EINTR) {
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
                          uint64_t availableBytes, ChannelOrder* channelOrder) {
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
        if (!allocate(masses, n) || !allocate(intensities, n)) {
            PLRAW_LOG(kSource, kLogLevel,
                      "Fatal Error - no memory for mass and intensity buffers.\n");
            result = kScanBufferAllocError2;
            return;
        }
        if constexpr (L::kFlags) {
            if (!allocate(pointFlags, n)) {
                PLRAW_LOG(kSource, kLogLevel, "Fatal Error - no memory for scan flag buffer.\n");
                result = kScanBufferAllocError2;
                return;
            }
        }
        if constexpr (L::kAccurate) {
            if (!allocate(accurateMassFlags, n) || !allocate(accurateMassValues1, n) ||
                !allocate(accurateMassValues2, n)) {
                PLRAW_LOG(kSource, kLogLevel,
                          "Fatal Error - no memory for accurate mass buffers.\n");
                result = kScanBufferAllocError2;
                return;
            }
        }
        if (dataType == 2 && carriesDaughterMasses(descriptor->functionType)) {
            if (!allocate(daughterMasses, n)) {
                PLRAW_LOG(kSource, kLogLevel,
                          "Fatal Error - no memory for daughter mass buffer.\n");
                result = kScanBufferAllocError2;
                return;
            }
        }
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
        pointCount = decodePoints<L>(block, n, context, *this);
        recordBuffer.reset();
    });
    if (!supported) return kUnsupportedDataType;
    if (result != 0) release();
    return result;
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

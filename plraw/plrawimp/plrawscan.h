// One scan decoded from its packed record block.
//
// A scan is stored as recordBytes * ceil(storedPoints / pointsPerRecord) bytes of fixed-size
// records whose layout is chosen by the function's data type (0 to 9, 11, 12, 13). Decoding turns
// them into parallel arrays of 32-bit floats (masses, intensities) plus per-point extras for some
// types. The byte maps of the layouts are in plrawscan.cpp, above each decoder.
#ifndef PLRAW_SCAN_H
#define PLRAW_SCAN_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "calibrate/functioncalibration.h"

namespace vessandor_plraw_version_1 {

class PLRawFunctionDescriptorImp;
using vessandor_calibrate_version_1::FunctionCalibration;

// Passed as `availableBytes` when the caller does not know how many bytes the file still holds.
constexpr uint64_t kUnknownAvailableBytes = ~static_cast<uint64_t>(0);

// The order that sorts a scan's channels by mass, kept for the next scan: the scans of one
// function usually list the same channels in the same order, and the same masses, bit for bit,
// always sort into the same order.
struct ChannelOrder {
    std::vector<float> masses;    // the masses as decoded, before sorting
    std::vector<float> sorted;    // the same masses in order
    std::vector<uint32_t> order;  // position of the i-th smallest mass (equal masses as they came)
    std::vector<float> values;    // room to permute the other arrays in
    // The daughter masses of the scan that made `order`, before and after sorting (empty when
    // it had none): the same daughter masses, bit for bit, sort into the same.
    std::vector<float> daughters;
    std::vector<float> sortedDaughters;
};

// Storage that a buffering lends its slots for their decoded arrays, kept from one buffering of
// a function to the next: the slots of a buffering take their arrays from a few large chunks
// instead of several allocations each, and a buffering like the last one reuses memory that is
// already mapped (first touches of fresh pages, not the decoding, were most of what a buffering
// of many short scans cost). What is kept is bounded by what the current buffering uses: the
// chunks it did not need are freed when it ends.
class SlotStorage {
  public:
    SlotStorage() = default;
    SlotStorage(const SlotStorage&) = delete;
    SlotStorage& operator=(const SlotStorage&) = delete;

    // Starts a buffering whose slots will ask for `expectedBytes` together, or for at least
    // kChunkBytes when it is that large (new chunks are no larger than what is still expected);
    // what earlier bufferings carved is given up.
    void begin(uint64_t expectedBytes);
    // `bytes` of storage for one slot, 32-byte aligned within its chunk; null when no memory.
    unsigned char* carve(uint64_t bytes);
    // Ends the buffering: frees the chunks it did not use.
    void end();
    // Frees everything.
    void clear();

    // Chunks shared by the slots of a buffering; a slot that needs more than a chunk's eighth
    // has a chunk of its own.
    static constexpr uint64_t kChunkBytes = uint64_t{1} << 20;

  private:
    struct Chunk {
        std::unique_ptr<unsigned char[]> bytes;
        uint64_t size = 0;
    };
    // Shared chunks in the order they are filled, and the one being filled; chunks of one slot
    // each, in the order they are taken.
    std::vector<Chunk> m_shared;
    std::size_t m_sharedNext = 0;  // chunks of m_shared in use by this buffering
    uint64_t m_sharedUsed = 0;     // bytes used of m_shared[m_sharedNext - 1]
    std::vector<Chunk> m_own;
    std::size_t m_ownNext = 0;
    uint64_t m_expected = 0;  // bytes this buffering still expects to carve (below a chunk)
};

// Bytes a slot of a buffering takes from the storage for `points` points of a data type: every
// array the decoded scan fills (daughter masses for data type 2 of MRM function types), each
// rounded up to 32 bytes. 0 for a data type without records.
uint64_t slotStorageBytes(uint32_t dataType, uint32_t functionType, uint32_t points);

// Reads the record blocks of one open data file by positioned reads (the descriptor's own position
// is neither used nor moved). With a window, blocks that follow each other in the file come from
// one read of up to `windowBytes` ahead, so a buffering of many small scans costs few reads; a
// block longer than half the window is read directly into its buffer.
class BlockReader {
  public:
    BlockReader(int descriptor, std::size_t windowBytes);
    // Reads `bytes` at `offset` into `buffer`. 0; 42 and the "eof" line when the file ends first;
    // 30 and the "read error" line when a read fails; each line with the bytes that did arrive.
    int read(uint64_t offset, uint64_t bytes, unsigned char* buffer);
    // The block in the window itself, without a copy: `data` points at its bytes (valid until the
    // next call), or is null when the block does not come through the window (no window, an
    // empty block or one longer than half the window), which is then read with read(). The
    // codes and lines of read() otherwise.
    int view(uint64_t offset, uint64_t bytes, const unsigned char*& data);
    // The channel order of the last scan read through this reader that needed sorting.
    ChannelOrder& channelOrder() { return m_channelOrder; }
    // Storage the scans read through this reader decode into, or null (each scan allocates its
    // own arrays).
    SlotStorage* storage = nullptr;
    // Without storage: whether the scans read through this reader decode into the arrays of
    // their own that they already hold, where those hold the new scan (see PLRawScan::capacity),
    // instead of allocating new ones.
    bool keepArrays = false;

  private:
    int m_descriptor;
    ChannelOrder m_channelOrder;
    std::unique_ptr<unsigned char[]> m_window;
    std::size_t m_windowBytes = 0;
    uint64_t m_start = 0;   // file offset of the window's first byte
    uint64_t m_length = 0;  // bytes the window holds
};

class PLRawScan {
  public:
    PLRawScan() = default;
    virtual ~PLRawScan();
    PLRawScan(const PLRawScan&) = delete;
    PLRawScan& operator=(const PLRawScan&) = delete;

    // Reads the scan's record block at the file's position and decodes it.
    //   storedPoints: the index entry's point count (the arrays are sized with it).
    //   descriptor:   the function's descriptor; data types 2 and 11 take their masses (and data
    //                 type 2 of MRM functions its daughter masses) from its segment tables.
    //   calibration:  the scan's calibration copy, or null for uncalibrated masses.
    //   rangeLow/rangeHigh: acquisition range of segment 0 (plausibility test, linear masses).
    //   lowMass:      points whose final mass is below it, or not a number, are dropped.
    //   highMass:     not used (-1.0 means no window).
    //   keepPacked:   read the block and keep it undecoded (`packed`); no arrays of points.
    //   the last three: temperature correction switch and values of the scan.
    //   availableBytes: bytes the file holds from its position on; a block longer than that
    //                 fails with kEofScanFileReadError before anything is allocated.
    // Returns 0, kUnsupportedDataType, kScanBufferAllocError2 (no memory),
    // kEofScanFileReadError (block cut short by the end of the file) or kScanReadError (other
    // read failure). After a failure the scan holds no points.
    int readScan(FILE* file, uint32_t storedPoints, const PLRawFunctionDescriptorImp* descriptor,
                 const FunctionCalibration* calibration, float rangeLow, float rangeHigh,
                 float lowMass, float highMass, bool keepPacked, int16_t correctionSwitch,
                 float scanTemperature, float temperatureCoefficient,
                 uint64_t availableBytes = kUnknownAvailableBytes);
    // readScan with the block read at `offset` of an open file descriptor by positioned reads
    // (the descriptor's own position is neither used nor moved). The same results, codes and log
    // lines: a read that ends early at the end of the file gives kEofScanFileReadError and the
    // "eof" line, a failing read kScanReadError and the "read error" line, each with the bytes
    // that did arrive.
    int readScanAt(BlockReader& reader, uint64_t offset, uint32_t storedPoints,
                   const PLRawFunctionDescriptorImp* descriptorRecord,
                   const FunctionCalibration* calibration, float rangeLow, float rangeHigh,
                   float lowMass, float highMass, bool keepPacked, int16_t correctionSwitch,
                   float scanTemperature, float temperatureCoefficient,
                   uint64_t availableBytes = kUnknownAvailableBytes);
    int readScanAt(int descriptor, uint64_t offset, uint32_t storedPoints,
                   const PLRawFunctionDescriptorImp* descriptorRecord,
                   const FunctionCalibration* calibration, float rangeLow, float rangeHigh,
                   float lowMass, float highMass, bool keepPacked, int16_t correctionSwitch,
                   float scanTemperature, float temperatureCoefficient,
                   uint64_t availableBytes = kUnknownAvailableBytes);
    // Releases every array; pointCount 0, packed false.
    void release();

    // The arrays of the decoded points, wherever they are: the members below for a scan that
    // allocated its own (a scan read on its own always does), or storage lent by the buffering
    // (SlotStorage) for a slot read with one, whose own members then stay null. Null where not
    // in use; valid until the scan is read again or released, and for lent storage until the
    // buffering that lent it is replaced.
    struct Arrays {
        float* masses = nullptr;
        float* intensities = nullptr;
        float* daughterMasses = nullptr;
        float* accurateMassValues1 = nullptr;
        float* accurateMassValues2 = nullptr;
        unsigned char* pointFlags = nullptr;
        unsigned char* accurateMassFlags = nullptr;
    };
    const Arrays& arrays() const { return m_arrays; }
    // Whether the arrays are the scan's own (the members below) rather than lent storage.
    bool ownsArrays() const { return m_arrays.masses == nullptr || masses != nullptr; }
    // Hands the masses, intensities and daughter masses over: the scan's own arrays as they
    // are, lent ones as copies of their pointCount elements. The scan keeps no arrays and no
    // points. False, with nothing handed over or changed, when a copy finds no memory.
    bool takeArrays(std::unique_ptr<float[]>& massesOut, std::unique_ptr<float[]>& intensitiesOut,
                    std::unique_ptr<float[]>& daughtersOut);
    // Takes over the arrays of its own that `other` holds (and their capacity), releasing its
    // own first; `other` keeps none and no points.
    void adoptArrays(PLRawScan& other);

    std::unique_ptr<float[]> masses;  // ascending for data types 2 and 11, record order otherwise
    std::unique_ptr<float[]> intensities;
    std::unique_ptr<float[]> accurateMassValues1;        // data type 13
    std::unique_ptr<float[]> accurateMassValues2;        // data type 13
    std::unique_ptr<float[]> daughterMasses;             // data type 2 of MRM functions (9, 29, 31)
    std::unique_ptr<unsigned char[]> pointFlags;         // data types 12 and 13
    std::unique_ptr<unsigned char[]> accurateMassFlags;  // data type 13
    std::unique_ptr<unsigned char[]> recordBuffer;       // only while decoding, or when packed
    uint32_t pointCount = 0;                             // valid entries of every array in use
    // Elements each of the scan's own arrays holds (0 without). A scan read through a
    // BlockReader that keeps arrays decodes into them when they hold its stored points and at
    // most about twice as many: slots of one block reader after the other then reuse memory
    // already mapped, where glibc's arenas of threads other than the first would have returned
    // every freed block's arrays to the kernel, to be faulted in again.
    uint32_t capacity = 0;
    bool packed = false;

  private:
    Arrays m_arrays;

    template <class ReadBlock, class ViewBlock>
    int decodeFrom(ReadBlock readBlock, ViewBlock viewBlock, uint32_t storedPoints,
                   const PLRawFunctionDescriptorImp* descriptor,
                   const FunctionCalibration* calibration, float rangeLow, float rangeHigh,
                   float lowMass, bool keepPacked, int16_t correctionSwitch, float scanTemperature,
                   float temperatureCoefficient, uint64_t availableBytes,
                   ChannelOrder* channelOrder, SlotStorage* storage);
    // The arrays of n points: carved from `storage` when given (and it has the memory), else
    // allocated as the members. 0, or kScanBufferAllocError2 with the line of the array that
    // failed.
    int allocateArrays(uint32_t n, bool daughters, bool flags, bool accurate, SlotStorage* storage);
};

// Reads recordBytes * ceil(storedPoints / pointsPerRecord) bytes with one read into `buffer`,
// which must hold that many. Returns 0, kEofScanFileReadError (end of file reached early),
// kScanReadError (read error or a short read of unknown cause) or kUnsupportedDataType (data
// type without records).
int readRecordBlock(FILE* file, uint32_t dataType, uint32_t storedPoints, unsigned char* buffer);

// What one record yields: up to four points, and the extras of data types 12 and 13. Unused
// entries are 0.
struct DecodedRecord {
    float masses[4] = {};
    float intensities[4] = {};
    uint8_t pointFlag = 0;
    float accurateMassValue1 = 0.0f;
    float accurateMassValue2 = 0.0f;
    uint8_t accurateMassFlag = 0;
};

// Decodes one record of a data type as stored, before plausibility, mass assignment and
// calibration (channel and linear types leave the masses 0). `record` must hold the data type's
// record bytes. Returns the number of points the record holds, 0 for a data type without
// records. For inspection and tests; the scan decoder does not go through it.
unsigned decodeRecord(uint32_t dataType, const unsigned char* record, DecodedRecord& out);

}  // namespace vessandor_plraw_version_1

#endif

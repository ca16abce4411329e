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
    std::vector<uint32_t> order;  // position of the i-th smallest mass (equal masses as they came)
    std::vector<float> values;    // room to permute the other arrays in
};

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
    //                 fails with 42 before anything is allocated.
    // Returns 0, 24 (unsupported data type), 31 (no memory), 42 (block cut short by the end of
    // the file) or 30 (other read failure). After a failure the scan holds no points.
    int readScan(FILE* file, uint32_t storedPoints, const PLRawFunctionDescriptorImp* descriptor,
                 const FunctionCalibration* calibration, float rangeLow, float rangeHigh,
                 float lowMass, float highMass, bool keepPacked, int16_t correctionSwitch,
                 float scanTemperature, float temperatureCoefficient,
                 uint64_t availableBytes = kUnknownAvailableBytes);
    // readScan with the block read at `offset` of an open file descriptor by positioned reads
    // (the descriptor's own position is neither used nor moved). The same results, codes and log
    // lines: a read that ends early at the end of the file gives 42 and the "eof" line, a failing
    // read 30 and the "read error" line, each with the bytes that did arrive.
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

    std::unique_ptr<float[]> masses;  // ascending for data types 2 and 11, record order otherwise
    std::unique_ptr<float[]> intensities;
    std::unique_ptr<float[]> accurateMassValues1;        // data type 13
    std::unique_ptr<float[]> accurateMassValues2;        // data type 13
    std::unique_ptr<float[]> daughterMasses;             // data type 2 of MRM functions (9, 29, 31)
    std::unique_ptr<unsigned char[]> pointFlags;         // data types 12 and 13
    std::unique_ptr<unsigned char[]> accurateMassFlags;  // data type 13
    std::unique_ptr<unsigned char[]> recordBuffer;       // only while decoding, or when packed
    uint32_t pointCount = 0;                             // valid entries of every array in use
    bool packed = false;

  private:
    template <class ReadBlock, class ViewBlock>
    int decodeFrom(ReadBlock readBlock, ViewBlock viewBlock, uint32_t storedPoints,
                   const PLRawFunctionDescriptorImp* descriptor,
                   const FunctionCalibration* calibration, float rangeLow, float rangeHigh,
                   float lowMass, bool keepPacked, int16_t correctionSwitch, float scanTemperature,
                   float temperatureCoefficient, uint64_t availableBytes,
                   ChannelOrder* channelOrder);
};

// Reads recordBytes * ceil(storedPoints / pointsPerRecord) bytes with one read into `buffer`,
// which must hold that many. Returns 0, 42 (end of file reached early), 30 (read error or a short
// read of unknown cause) or 24 (data type without records).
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

// The sizes and values of the raw directory's formats as the fixture writer knows them.
//
// These are written down here once more, on purpose, and not taken from the reader: a fixture
// made with the reader's own constants agrees with the reader even where the reader is wrong.
// tests/test_synth_format.cpp compares the two copies.
#ifndef PLRAW_SYNTH_FORMAT_H
#define PLRAW_SYNTH_FORMAT_H

#include <cstdint>

namespace plraw_synth {
namespace format {

// "_header.inf" holds the header text with every byte combined with this mask by exclusive or.
constexpr unsigned char kHeaderMask = 0xB5;

// "_functns.inf": one record per function; the ordinary layout ends with three tables of one
// float per segment (the mass table, the segments' start and end masses).
constexpr uint32_t kDescriptorBytes = 416;
constexpr uint32_t kSegmentEntries = 32;

// "_funcNNN.idx": one record per scan.
constexpr uint32_t kIndexRecordBytes = 22;

// The statistics table layout (statistics files, "_CHROMS.INF", "_CHROnnn.DAT"): a header, one
// descriptor per field holding the field's name, then the records.
constexpr uint32_t kTableHeaderBytes = 32;
constexpr uint32_t kTableFieldBytes = 48;
constexpr uint32_t kTableFieldNameBytes = 26;

// Trace names: the name field of an analog channel's record (after two 16-bit values) and of a
// stored chromatogram's text field.
constexpr uint32_t kTraceNameBytes = 81;
constexpr uint32_t kAnalogRecordBytes = 4 + kTraceNameBytes;

// Scan records by data type (0 to 13; 10 has no layout): bytes of one record and the points it
// holds.
constexpr uint32_t kDataTypes = 14;
constexpr uint32_t kRecordBytes[kDataTypes] = {4, 10, 2, 2, 10, 10, 10, 10, 6, 6, 0, 4, 8, 12};
constexpr uint32_t kPointsPerRecord[kDataTypes] = {1, 2, 1, 1, 4, 2, 4, 2, 1, 1, 0, 1, 1, 1};

}  // namespace format
}  // namespace plraw_synth

#endif

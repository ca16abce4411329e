// The fixture writer's own copy of the formats' constants (synth/format.h) against the reader's.
// Each is stated twice on purpose: were one of the reader's wrong, fixtures made with it would
// agree with the reader and no other test would notice.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "plraw/plrawimp/plrawextendedstats.h"
#include "plraw/plrawimp/plrawfunctiondescriptors.h"
#include "plraw/plrawimp/plrawfunctionscanindeximp.h"
#include "plraw/plrawimp/plrawheader.h"
#include "plraw/plrawimp/plrawstoredtraces.h"
#include "plraw/plrawimp/stsfile.h"
#include "synth/format.h"
#include "synth/synth.h"

namespace reader = vessandor_plraw_version_1;
namespace format = plraw_synth::format;

TEST(SynthFormat, ConstantsAgreeWithTheReader) {
    EXPECT_EQ(format::kHeaderMask, reader::kHeaderMask);
    EXPECT_EQ(format::kDescriptorBytes, reader::kDescriptorBytes);
    EXPECT_EQ(format::kSegmentEntries, reader::kSegmentTableEntries);
    EXPECT_EQ(format::kIndexRecordBytes, reader::kIndexRecordBytes);
    EXPECT_EQ(format::kTableHeaderBytes, reader::kStatsHeaderBytes);
    EXPECT_EQ(format::kTableFieldBytes, reader::kStatsDescriptorBytes);
    EXPECT_EQ(format::kTableFieldNameBytes, sizeof(reader::STSFieldDescriptor{}.name));
    EXPECT_EQ(format::kTraceNameBytes, reader::kTraceNameFieldBytes);
    EXPECT_EQ(format::kTraceNameBytes, reader::kStringFieldBytes);
    for (uint32_t type = 0; type < format::kDataTypes; ++type) {
        EXPECT_EQ(format::kRecordBytes[type], reader::recordBytes(type)) << "data type " << type;
        EXPECT_EQ(format::kPointsPerRecord[type], reader::pointsPerRecord(type))
            << "data type " << type;
    }
}

// The writer's pieces have the sizes its constants state: a function descriptor, an index
// record, and a scan of every data type (records of kPointsPerRecord points, the last one
// partly filled).
TEST(SynthFormat, WrittenPiecesHaveTheStatedSizes) {
    plraw_synth::Function f;
    f.segments = {{100.0f, 200.0f}, {300.0f, 400.0f}};
    EXPECT_EQ(plraw_synth::encodeDescriptor(f, false).size(), format::kDescriptorBytes);
    EXPECT_EQ(plraw_synth::encodeDescriptor(f, true).size(), format::kDescriptorBytes);
    EXPECT_EQ(plraw_synth::encodeIndexRecord(0, 5, 0, 1.0f, 0.5f, 1, 2.0f, 300.0f).size(),
              format::kIndexRecordBytes);
    for (uint32_t type = 0; type < format::kDataTypes; ++type) {
        f.dataType = type;
        plraw_synth::Scan scan;
        for (int k = 0; k < 7; ++k) scan.points.push_back({100.0 + k, 10.0 + k});
        uint32_t stored = 0;
        const std::size_t bytes = plraw_synth::encodeScan(f, scan, stored).size();
        const uint32_t perRecord = format::kPointsPerRecord[type];
        const std::size_t records = perRecord == 0 ? 0 : (7 + perRecord - 1) / perRecord;
        EXPECT_EQ(bytes, records * format::kRecordBytes[type]) << "data type " << type;
    }
}

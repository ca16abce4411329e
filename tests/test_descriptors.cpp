// "_functns.inf": record count, the two dialects, the common bit fields and segment mass ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PellarinRawErrors.h"
#include "plraw/plrawimp/plrawfunctiondescriptors.h"
#include "synth/synth.h"

using namespace vessandor_plraw_version_1;
using namespace Corlane::Lib::PellarinRaw;
using plraw_synth::Bytes;
using plraw_synth::TempDir;

namespace {

// One 416-byte record written byte by byte: packed codes, segment count and an ordinary
// layout whose tables are filled with recognisable values.
struct RecordBytes {
    // Zero filled, so a field that a test does not set reads back as 0, and a later setter
    // overwrites the bytes of an earlier one.
    Bytes bytes = Bytes(kDescriptorBytes, 0);

    // Stores the low byte first and returns the record, so that setters can be chained. The offset
    // need not be even or aligned, because single bytes are written.
    RecordBytes& u16(std::size_t at, uint16_t v) {
        bytes[at] = static_cast<unsigned char>(v & 0xFF);
        bytes[at + 1] = static_cast<unsigned char>(v >> 8);
        return *this;
    }
    // Little-endian, as the file stores it, whatever the host's order.
    RecordBytes& f32(std::size_t at, float v) {
        // The float's bit pattern is copied into an integer, since shifts need one. Byte i then
        // takes bits 8*i to 8*i+7.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(bits >> (8 * i));
        return *this;
    }
    RecordBytes& codes(unsigned type, unsigned ionMode, unsigned dataType, unsigned top = 0) {
        // Type takes bits 0-4, ion mode 5-9, data type 10-13 and top 14-15. For example codes(24,
        // 14, 13, 3) gives 24 + 448 + 13312 + 49152 = 0xF5D8. The arguments are not masked, so a
        // value too wide for its field would spill into the next one.
        return u16(0,
                   static_cast<uint16_t>(type | (ionMode << 5) | (dataType << 10) | (top << 14)));
    }
    RecordBytes& segments(unsigned count) {
        // The count is a single byte at offset 23, so only values up to 255 survive the cast.
        bytes[23] = static_cast<unsigned char>(count);
        return *this;
    }
    // startMass, massTable[k] = 1000 + k, segment k = (100 + k, 200 + k).
    RecordBytes& ordinaryTables(float startMass) {
        // The three tables follow each other from offset 32, with 32 floats of 4 bytes in each.
        // The last entry starts at 288 + 4 * 31 = 412 and so ends exactly at byte 416.
        f32(28, startMass);
        for (unsigned k = 0; k < 32; ++k) {
            f32(32 + 4 * k, 1000.0f + k);
            f32(160 + 4 * k, 100.0f + k);
            f32(288 + 4 * k, 200.0f + k);
        }
        return *this;
    }
};

// Joins records without any header or gap, which is the layout the reader expects of a file with
// several functions.
Bytes concat(const std::vector<RecordBytes>& records) {
    Bytes out;
    for (const RecordBytes& r : records) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    return out;
}

// Gives each case its own directory and its own reader, so no file or count is carried over from
// the case before.
struct Fixture {
    TempDir dir;
    PLRawFunctionDescriptors descriptors;

    // Writes the file first and then hands the reader the directory, not the file's path. The name
    // can be varied to test how the reader looks it up.
    int read(const Bytes& file, const char* name = "_functns.inf") {
        plraw_synth::writeFile(dir.sub(name), file);
        return descriptors.readDescriptors(dir.path().c_str());
    }
};

TEST(Descriptors, CountIsWholeRecordsOfTheFile) {
    // The expected count is the size divided by 416 and rounded down: 416 * 5 + 3 = 2083 bytes
    // give 5, and 415 give 0.
    const struct {
        std::size_t size;
        uint32_t functions;
    } cases[] = {{0, 0}, {415, 0}, {416, 1}, {831, 1}, {832, 2}, {416 * 5 + 3, 5}};
    for (const auto& c : cases) {
        Fixture fx;
        Bytes file(c.size, 0);
        // A partial record at the end, and even an empty file, count as success and not as a read
        // error.
        EXPECT_EQ(fx.read(file), 0) << c.size;
        EXPECT_EQ(fx.descriptors.functionCount(), c.functions) << c.size;
        EXPECT_EQ(fx.descriptors.hasRecords(), c.functions > 0) << c.size;
        // An index equal to the count is the first one out of range and must give null.
        EXPECT_EQ(fx.descriptors.descriptorAt(c.functions), nullptr) << c.size;
    }
}

TEST(Descriptors, CommonPartBitFields) {
    Fixture fx;
    RecordBytes r;
    r.codes(24, 14, 13, 3);  // bits 14-15 set: ignored
    // The four floats start at offset 2, right after the packed codes, so they do not lie on
    // 4-byte boundaries.
    r.f32(2, 1.5f).f32(6, 2.5f).f32(10, 3.5f).f32(14, 4.5f);
    r.bytes[18] = 0xFE;  // commonInteger = -2
    r.bytes[19] = r.bytes[20] = r.bytes[21] = 0xFF;
    r.bytes[22] = 0xAB;
    r.segments(200);
    ASSERT_EQ(fx.read(r.bytes), 0);
    const PLRawFunctionDescriptorImp* d = fx.descriptors.descriptorAt(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->functionType, 24u);
    EXPECT_EQ(d->ionMode, 14u);
    EXPECT_EQ(d->dataType, 13u);
    EXPECT_EQ(d->commonFloats[0], 1.5f);
    EXPECT_EQ(d->commonFloats[3], 4.5f);
    EXPECT_EQ(d->commonInteger, -2);
    EXPECT_EQ(d->commonByte, 0xAB);
    // As a signed byte 200 would read as -56, so this also pins the count as unsigned.
    EXPECT_EQ(d->segmentCount, 200);
    EXPECT_STREQ(fx.descriptors.directoryPath(), fx.dir.path().c_str());
}

TEST(Descriptors, SegmentMassRanges) {
    // In rows with a nonzero code the two masses are not compared with the result, so their zeros
    // carry no meaning.
    const struct {
        unsigned segmentCount;
        unsigned segment;
        int code;
        float low, high;
    } cases[] = {
        // No segment table: segment 0 is startMass..massTable[0], whatever the tables hold.
        {0, 0, 0, 50.0f, 1000.0f},
        {0, 1, 15, 0, 0},
        {0, 0x10000, 0, 50.0f, 1000.0f},  // only the low 16 bits count
        {3, 2, 0, 102.0f, 202.0f},
        {3, 3, 15, 0, 0},
        {40, 31, 0, 131.0f, 231.0f},
        {40, 32, 15, 0, 0},  // the tables hold 32 entries whatever the count says
        {3, 0x10001, 0, 101.0f, 201.0f},
    };
    for (const auto& c : cases) {
        Fixture fx;
        RecordBytes r;
        // A fresh record per case: startMass is 50 and the tables are the same each time, so only
        // the segment count decides the result.
        r.codes(0, 8, 1).segments(c.segmentCount).ordinaryTables(50.0f);
        ASSERT_EQ(fx.read(r.bytes), 0);
        // -7 appears in no table, so finding it afterwards shows that a refused call wrote nothing
        // to its outputs.
        float low = -7.0f, high = -7.0f;
        EXPECT_EQ(fx.descriptors.descriptorAt(0)->getMassRange(c.segment, low, high), c.code)
            << c.segmentCount << "/" << c.segment;
        if (c.code == 0) {
            EXPECT_EQ(low, c.low) << c.segmentCount << "/" << c.segment;
            EXPECT_EQ(high, c.high) << c.segmentCount << "/" << c.segment;
        } else {
            EXPECT_EQ(low, -7.0f);  // untouched
            EXPECT_EQ(high, -7.0f);
        }
    }
}

TEST(Descriptors, SegmentCountZeroReplacesEveryTableEntry) {
    Fixture fx;
    RecordBytes r;
    r.codes(0, 0, 2).segments(0).ordinaryTables(75.0f);
    ASSERT_EQ(fx.read(r.bytes), 0);
    // The segment tables belong to the concrete layout, so the cast both reaches them and checks
    // that the ordinary layout was chosen.
    const auto* d =
        dynamic_cast<const PLRawFunctionDescriptor_NonMaldi_Imp*>(fx.descriptors.descriptorAt(0));
    ASSERT_NE(d, nullptr);
    for (unsigned k = 0; k < 32; ++k) {
        // The record itself held 100 + k and 200 + k here. Seeing 75 and 1000 + k shows that all
        // 32 entries were rebuilt from startMass and massTable, not just the first.
        EXPECT_EQ(d->segmentStartMasses[k], 75.0f);
        EXPECT_EQ(d->segmentEndMasses[k], 1000.0f + k);
    }
}

// Record 0 decides the dialect for the whole file.
TEST(Descriptors, DialectFollowsRecordZero) {
    RecordBytes maldi0, ordinary1;
    maldi0.codes(kMaldiFunctionType, 12, 9);
    maldi0.f32(70, 4000.0f).f32(74, 500.0f);
    ordinary1.codes(0, 12, 9).ordinaryTables(60.0f);
    // Record 1 is read with the MALDI layout, so its offsets 70/74 give its range.
    ordinary1.f32(70, 3000.0f).f32(74, 300.0f);
    {
        Fixture fx;
        ASSERT_EQ(fx.read(concat({maldi0, ordinary1})), 0);
        ASSERT_EQ(fx.descriptors.functionCount(), 2u);
        EXPECT_TRUE(fx.descriptors.isMaldi());
        float low = 0, high = 0;
        ASSERT_EQ(fx.descriptors.descriptorAt(1)->getMassRange(0, low, high), 0);
        // In the MALDI layout the low mass is the later float, at 74, and the high mass the one at
        // 70.
        EXPECT_EQ(low, 300.0f);
        EXPECT_EQ(high, 3000.0f);
        EXPECT_NE(dynamic_cast<PLRawFunctionDescriptor_Maldi_Imp*>(fx.descriptors.descriptorAt(1)),
                  nullptr);
    }
    {
        // The other way round: an MTOF record after an ordinary one is read as ordinary.
        RecordBytes ordinary0 = ordinary1;
        RecordBytes maldi1 = maldi0;
        // Fills the ordinary tables over the MALDI values, so the range 70 to 1000 can only come
        // from startMass and massTable[0].
        maldi1.ordinaryTables(70.0f);
        Fixture fx;
        ASSERT_EQ(fx.read(concat({ordinary0, maldi1})), 0);
        EXPECT_FALSE(fx.descriptors.isMaldi());
        float low = 0, high = 0;
        ASSERT_EQ(fx.descriptors.descriptorAt(1)->getMassRange(0, low, high), 0);
        EXPECT_EQ(low, 70.0f);
        EXPECT_EQ(high, 1000.0f);
    }
}

TEST(Descriptors, MaldiValuesKeepTheirWidthsAndOffsets) {
    RecordBytes r;
    r.codes(kMaldiFunctionType, 0, 0).segments(2);
    // wordOffsets[i] is where a word lies in the record and wordValues[i] its index in maldiWords.
    // The indices skip 5, 13 and 17, which are used in maldiFloats instead. Values from 0xF000 up
    // have the top bit set, so a signed read would show.
    const std::size_t wordOffsets[] = {24, 26, 28, 30, 32, 46, 68};
    const unsigned wordValues[] = {0, 1, 2, 3, 4, 8, 14};
    for (unsigned i = 0; i < 7; ++i) r.u16(wordOffsets[i], static_cast<uint16_t>(0xF000 + i));
    r.f32(34, 5.0f).f32(64, 13.0f).f32(70, 15.0f).f32(74, 16.0f).f32(78, 17.0f);
    Fixture fx;
    ASSERT_EQ(fx.read(r.bytes), 0);
    const auto* d =
        dynamic_cast<const PLRawFunctionDescriptor_Maldi_Imp*>(fx.descriptors.descriptorAt(0));
    ASSERT_NE(d, nullptr);
    for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(d->maldiWords[wordValues[i]], 0xF000u + i);
    EXPECT_EQ(d->maldiFloats[5], 5.0f);
    EXPECT_EQ(d->maldiFloats[13], 13.0f);
    EXPECT_EQ(d->maldiFloats[17], 17.0f);
    float low = 0, high = 0;
    EXPECT_EQ(d->getMassRange(1, low, high), 0);  // every valid segment: the one range
    EXPECT_EQ(low, 16.0f);
    EXPECT_EQ(high, 15.0f);
    // The record has two segments, so number 2 is the first invalid one.
    EXPECT_EQ(d->getMassRange(2, low, high), kInvalidSegmentNumber);

    // The writer lays the record out the way the reader takes it.
    unsigned char out[kDescriptorBytes] = {};
    unsigned char* cursor = out;
    d->writeRecord(cursor);
    // The last float starts at offset 78, so a complete record ends at 78 + 4 = 82. The comparison
    // below also covers the common part and the bytes left at zero.
    EXPECT_EQ(cursor - out, 82);
    EXPECT_EQ(0, std::memcmp(out, r.bytes.data(), 82));
}

TEST(Descriptors, FileFailures) {
    {
        Fixture fx;  // no file at all
        EXPECT_EQ(fx.descriptors.readDescriptors(fx.dir.path().c_str()), kFileOpenError);
        EXPECT_EQ(fx.descriptors.functionCount(), 0u);
    }
    {
        Fixture fx;  // a directory where the file should be
        // The name exists but cannot be read as a file, and the result must be the same open error
        // as for a missing one.
        ASSERT_TRUE(std::filesystem::create_directory(fx.dir.sub("_functns.inf")));
        EXPECT_EQ(fx.descriptors.readDescriptors(fx.dir.path().c_str()), kFileOpenError);
    }
    {
        Fixture fx;  // the name written in upper case is found
        RecordBytes r;
        r.codes(9, 8, 2);
        EXPECT_EQ(fx.read(r.bytes, "_FUNCTNS.INF"), 0);
        EXPECT_EQ(fx.descriptors.functionCount(), 1u);
        EXPECT_EQ(fx.descriptors.descriptorAt(0)->functionType, 9u);
    }
    {
        // 247 characters: "<dir>/_functns.inf" would need 260; refused before any open.
        PLRawFunctionDescriptors descriptors;
        const std::string path(247, 'a');
        EXPECT_EQ(descriptors.readDescriptors(path.c_str()), kFileNameError);
        EXPECT_EQ(descriptors.functionCount(), 0u);
    }
}

}  // namespace

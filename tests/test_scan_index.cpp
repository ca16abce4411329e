// Scan index: record fields, base-peak decoding per data type, the record size table and the
// complete scan count taken from the end of the index.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PellarinRawErrors.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"
#include "synth/synth.h"

using namespace vessandor_plraw_version_1;
using namespace Corlane::Lib::PellarinRaw;
using plraw_synth::Bytes;
using plraw_synth::TempDir;

namespace {

// A 22-byte record: offset, packed word, TIC 0, retention time, then the six base peak bytes.
Bytes record(uint32_t offset, uint32_t packed, float rt, std::vector<unsigned char> basePeak = {}) {
    Bytes out;
    plraw_synth::putU32(out, offset);
    plraw_synth::putU32(out, packed);
    plraw_synth::putF32(out, 0.0f);
    plraw_synth::putF32(out, rt);
    // Pads a shorter list with zeros and would cut a longer one, so the record keeps its 22 bytes.
    // The list is a by-value parameter, so the caller's table row stays unchanged.
    basePeak.resize(6, 0);
    out.insert(out.end(), basePeak.begin(), basePeak.end());
    return out;
}

// The expected numbers can be followed by hand, with words read low byte first. Type 0: 0x0321 is
// 100 << 3 | 1, so 100 * 4^1 = 400, and 0x07D0 / 4 = 500. Type 1: 0x0192 is 50 << 3 | 2, so 50 *
// 4^2 = 800, and the mass word 0x0007D000 / 1024 = 500.
TEST(ScanIndexRecord, WorkedBasePeakDecodings) {
    const struct {
        uint32_t dataType;
        // For types 11 to 13, 0x03E8 = 1000 and the low four bits of 0x92 give 1000 * 4^2 = 16000.
        // The mass word 0x96000092 has 9 in bits 4 to 8 and 4915200 above them, so 4915200 / 2^23
        // * 2^9 = 300. Type 9 gives 256 times that mass for the same bytes.
        std::vector<unsigned char> bytes;
        float intensity, mass;
    } cases[] = {
        {0, {0x21, 0x03, 0xD0, 0x07}, 400.0f, 500.0f},
        {1, {0x92, 0x01, 0x00, 0xD0, 0x07}, 800.0f, 500.0f},
        {11, {0xE8, 0x03, 0x92, 0x00, 0x00, 0x96}, 16000.0f, 300.0f},
        {12, {0xE8, 0x03, 0x92, 0x00, 0x00, 0x96}, 16000.0f, 300.0f},
        {13, {0xE8, 0x03, 0x92, 0x00, 0x00, 0x96}, 16000.0f, 300.0f},
        {9, {0xE8, 0x03, 0x92, 0x00, 0x00, 0x96}, 16000.0f, 76800.0f},
        // Type 8: signed intensity -3 * 4^2; mass (w >> 4) / 128 with w = 64000 << 4 | 2.
        {8, {0xFD, 0xFF, 0x02, 0xA0, 0x0F, 0x00}, -48.0f, 500.0f},
        // Types 2 to 7 store no mass: a new entry keeps 0 whatever bytes 18-21 hold.
        {2, {0x92, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 800.0f, 0.0f},
        {7, {0x92, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 800.0f, 0.0f},
        // Exponent field 31 of the type 11 mass: 2^31 as an unsigned value, mantissa 2^22.
        {11, {0x01, 0x00, 0xF0, 0x01, 0x00, 0x80}, 1.0f, 1073741824.0f},
    };
    for (const auto& c : cases) {
        // The entry must be new for each row: types 2 and 7 leave the mass alone, so a shared
        // entry would still show the 500 of the type 8 row.
        PLRawFunctionScanIndexImp entry;
        const Bytes r = record(0, 0, 0.0f, c.bytes);
        EXPECT_EQ(decodeScanIndex(entry, r.data(), c.dataType), 0) << c.dataType;
        EXPECT_FLOAT_EQ(entry.basePeakIntensity, c.intensity) << c.dataType;
        EXPECT_FLOAT_EQ(entry.basePeakMass, c.mass) << c.dataType;
    }
}

// The packed word splits into the point count (bits 0 to 21), a five-bit field (bits 22 to 26) and
// five single flags. A scan is centroided when bit 27 is set and bit 28 is clear; the other flags
// have no say in it, as the last row shows.
TEST(ScanIndexRecord, PackedWordFieldsAndContinuum) {
    const struct {
        uint32_t packed;
        bool continuum;
    } cases[] = {
        {0x00000005u, true},
        {1u << 27, false},                // bit 27 without bit 28: centroided
        {(1u << 27) | (1u << 28), true},  // both: continuum
        {1u << 28, true},
        {0xFFFFFFFFu, true},
        {(1u << 27) | (1u << 29) | (1u << 30) | (1u << 31) | 0x3FFFFFu, false},
    };
    for (const auto& c : cases) {
        PLRawFunctionScanIndexImp entry;
        // The four bytes of the offset all differ, so a swapped byte order would show. 2.5 has an
        // exact float form, which is why the retention time can be compared without a tolerance.
        const Bytes r = record(0x12345678u, c.packed, 2.5f);
        ASSERT_EQ(decodeScanIndex(entry, r.data(), 1), 0);
        EXPECT_EQ(entry.continuum, c.continuum) << std::hex << c.packed;
        EXPECT_EQ(entry.dataOffset, 0x12345678u);
        EXPECT_EQ(entry.pointCount, c.packed & 0x3FFFFFu);
        EXPECT_EQ(entry.packedBits22to26, (c.packed >> 22) & 0x1Fu);
        EXPECT_EQ(entry.flagBit27, (c.packed >> 27) & 1u);
        EXPECT_EQ(entry.flagBit28, (c.packed >> 28) & 1u);
        EXPECT_EQ(entry.flagBit29, (c.packed >> 29) & 1u);
        EXPECT_EQ(entry.flagBit30, (c.packed >> 30) & 1u);
        EXPECT_EQ(entry.flagBit31, (c.packed >> 31) & 1u);
        EXPECT_EQ(entry.retentionTime, 2.5f);
    }
}

// A refused data type still leaves the offset, packed word fields and retention time decoded. A
// caller that ignores the return code would therefore see a plausible entry whose base peak is
// merely 0.
TEST(ScanIndexRecord, UnsupportedTypesFillTheFieldsThenRefuse) {
    for (const uint32_t type : {10u, 14u, 15u, 1000u}) {
        PLRawFunctionScanIndexImp entry;
        // These base peak bytes would give an intensity of 400 as type 0, so the 0 expected below
        // proves that they were not decoded.
        const Bytes r = record(44, (1u << 27) | 9, 1.25f, {0x21, 0x03, 0xD0, 0x07});
        EXPECT_EQ(decodeScanIndex(entry, r.data(), type), kUnsupportedFunctionType) << type;
        EXPECT_EQ(entry.dataOffset, 44u);
        EXPECT_EQ(entry.pointCount, 9u);
        EXPECT_FALSE(entry.continuum);
        EXPECT_EQ(entry.retentionTime, 1.25f);
        EXPECT_EQ(entry.basePeakIntensity, 0.0f);
    }
}

// The position in each array is the data type. A record may hold several points: type 4 packs four
// into 10 bytes. Types 10, 14 and 15 have no stored record form and give 0 in both arrays.
TEST(ScanIndexRecord, RecordSizeTable) {
    const uint32_t bytes[] = {4, 10, 2, 2, 10, 10, 10, 10, 6, 6, 0, 4, 8, 12, 0, 0};
    const uint32_t points[] = {1, 2, 1, 1, 4, 2, 4, 2, 1, 1, 0, 1, 1, 1, 0, 0};
    for (uint32_t type = 0; type < 16; ++type) {
        EXPECT_EQ(recordBytes(type), bytes[type]) << type;
        EXPECT_EQ(pointsPerRecord(type), points[type]) << type;
    }
    // Points are rounded up to whole records: five points at two per record need three records. In
    // the next line, five points at four per record need two, hence 20 bytes.
    EXPECT_EQ(storedScanBytes(1, 5), 30u);  // three 10-byte records
    EXPECT_EQ(storedScanBytes(4, 5), 20u);
    EXPECT_EQ(storedScanBytes(0, 0), 0u);
    // 0x3FFFFF is the largest count that the 22-bit field can hold, and gives 50331636 bytes here.
    EXPECT_EQ(storedScanBytes(13, 0x3FFFFF), 12ull * 0x3FFFFF);
    // Type 10 has 0 points per record, so the size must come out as 0 without dividing by that
    // number.
    EXPECT_EQ(storedScanBytes(10, 100), 0u);
}

// The synth writer's base-peak packing must come back through the reader's decoding.
TEST(ScanIndexRecord, SynthBasePeakRoundTrips) {
    const struct {
        uint32_t dataType;
        float intensity, mass;
        bool hasMass;
    } cases[] = {
        {0, 400.0f, 500.0f, true},     {0, 123456.0f, 1234.5f, true}, {1, 800.0f, 500.0f, true},
        {1, 2.5e6f, 1999.123f, true},  {3, 4096.0f, 0.0f, false},     {8, 32000.0f, 812.25f, true},
        {9, 16000.0f, 76800.0f, true}, {9, 1.0e8f, 1500.5f, true},    {11, 16000.0f, 300.0f, true},
        {12, 77.0f, 999.9f, true},     {13, 5.0e5f, 2.0e4f, true},
    };
    for (const auto& c : cases) {
        const Bytes r =
            plraw_synth::encodeIndexRecord(16, 7, 0, 9.0f, 1.5f, c.dataType, c.intensity, c.mass);
        // decodeScanIndex receives a bare pointer and no length, so the test stops here if the
        // writer made a record of another size.
        ASSERT_EQ(r.size(), kIndexRecordBytes);
        PLRawFunctionScanIndexImp entry;
        ASSERT_EQ(decodeScanIndex(entry, r.data(), c.dataType), 0);
        EXPECT_EQ(entry.dataOffset, 16u);
        EXPECT_EQ(entry.pointCount, 7u);
        EXPECT_EQ(entry.totalIonCurrent, 9.0f);
        // The packed intensity keeps 8 to 15 mantissa bits.
        EXPECT_NEAR(entry.basePeakIntensity, c.intensity, c.intensity * 0.01f) << c.dataType;
        // The mass tolerance is absolute while the intensity one is 1 percent of the value. Even
        // at 76800, neighbouring floats are 1/128 apart, which is below 0.01. Types without a mass
        // must come back as 0.
        EXPECT_NEAR(entry.basePeakMass, c.hasMass ? c.mass : 0.0f, 0.01f) << c.dataType;
    }
}

TEST(ScanIndexRecord, ShortReadsLogAndReturnTheirCode) {
    TempDir dir;
    const std::string path = dir.sub("short.idx");
    plraw_synth::writeFile(path, Bytes(10, 0));
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        PLRawFunctionScanIndexImp entry;
        testing::internal::CaptureStderr();
        EXPECT_EQ(readScanIndex(entry, f, 1), kEofFileReadError);
        const std::string log = testing::internal::GetCapturedStderr();
        std::fclose(f);
        EXPECT_NE(log.find("[PLRAW:plrawfunctionscanindeximp("), std::string::npos) << log;
        EXPECT_NE(log.find(")] File eof error - bytes read = 10 of 22\n"), std::string::npos)
            << log;
    }
    {
        FILE* f = std::fopen(path.c_str(), "ab");  // not readable: the error indicator is set
        ASSERT_NE(f, nullptr);
        PLRawFunctionScanIndexImp entry;
        testing::internal::CaptureStderr();
        EXPECT_EQ(readScanIndex(entry, f, 1), kFileReadError);
        const std::string log = testing::internal::GetCapturedStderr();
        std::fclose(f);
#if defined(_WIN32)
        // The Windows C run-time sets neither indicator for a read of a write-only stream.
        EXPECT_NE(log.find(")] Unknown file read error - bytes read = 0 of 22"), std::string::npos)
            << log;
#else
        EXPECT_NE(log.find(")] File read error - bytes read = 0 of 22.\n"), std::string::npos)
            << log;
#endif
    }
}

// ---- the index files of a directory ------------------------------------------------------------

struct Record {
    // Byte position in the data file where the scan's stored records begin.
    uint32_t offset;
    // Goes into the packed word unshifted, so it must stay below 2^22; a larger value would spill
    // into the bits above the point count.
    uint32_t points;
};

// Writes function 0's index (records with retention time k + 1) and a data file of `dataBytes`.
void writeFunction(const TempDir& dir, const std::vector<Record>& records, std::size_t dataBytes,
                   const char* indexName = "_func001.idx", const char* dataName = "_func001.dat") {
    Bytes index;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const Bytes r = record(records[k].offset, records[k].points, static_cast<float>(k + 1));
        index.insert(index.end(), r.begin(), r.end());
    }
    plraw_synth::writeFile(dir.sub(indexName), index);
    // The data size is given apart from the records, so a test can end the data file in the middle
    // of a scan.
    plraw_synth::writeFile(dir.sub(dataName), Bytes(dataBytes, 0));
}

// Scans are dropped from the end while offset plus stored size exceeds the data file. With 39
// bytes, the last scan would end at 30 + 10 = 40 and is dropped, but the one before ends at 10 +
// 20 = 30, so two remain. An empty scan at offset 10 of a 10-byte file ends at 10 and counts.
TEST(ScanIndices, CompleteScanCountFromTheEnd) {
    // Data type 1: 10-byte records of two points; a scan of n points takes 10 * ceil(n / 2).
    const struct {
        const char* name;
        std::vector<Record> records;
        std::size_t dataBytes;
        uint32_t scans;
    } cases[] = {
        {"all complete", {{0, 2}, {10, 4}, {30, 1}}, 40, 3},
        {"last one short by a byte", {{0, 2}, {10, 4}, {30, 1}}, 39, 2},
        {"ten records, 0-6 complete, 7 partial, 8 and 9 beyond",
         {{0, 2}, {10, 2}, {20, 2}, {30, 2}, {40, 2}, {50, 2}, {60, 2}, {70, 4}, {90, 2}, {100, 2}},
         80,
         7},
        // Only records from the end are checked: an incomplete record before a complete one counts.
        {"earlier records are not checked", {{5000, 2}, {0, 2}}, 10, 2},
        {"nothing complete", {{0, 2}, {10, 2}}, 5, 0},
        {"empty scans at the end of the data", {{0, 2}, {10, 0}}, 10, 2},
        // An offset near 2^32 plus the scan's size wraps in 32 bits to 14, inside the 20-byte data
        // file; such a scan can never be read and is not complete.
        {"offset near 2^32 does not wrap", {{0, 2}, {0xFFFFFFF0u, 6}}, 20, 1},
        {"offset at 2^32 - 1", {{0xFFFFFFFFu, 2}}, 20, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFunction(dir, c.records, c.dataBytes);
        PLRawFunctionScanIndices indices(1);
        const uint32_t types[] = {1};
        // Having no complete scan is not an error: the call returns 0 in those rows too, and the
        // count alone tells.
        ASSERT_EQ(indices.readIndices(dir.path().c_str(), types), 0) << c.name;
        ASSERT_EQ(indices.scanCount(0), c.scans) << c.name;
        const PLRawFunctionScanIndexImp* entries = indices.entries(0);
        // entries() gives null exactly when the count is 0. The test stops on a mismatch because
        // the loop below indexes this pointer.
        ASSERT_EQ(entries == nullptr, c.scans == 0) << c.name;
        for (uint32_t k = 0; k < c.scans; ++k) {
            EXPECT_EQ(entries[k].retentionTime, static_cast<float>(k + 1)) << c.name;
            EXPECT_EQ(entries[k].dataOffset, c.records[k].offset) << c.name;
            EXPECT_EQ(entries[k].pointCount, c.records[k].points) << c.name;
        }
    }
}

TEST(ScanIndices, MissingOrShortFilesGiveNoScans) {
    const Record one[] = {{0, 2}};
    for (const std::size_t indexBytes : {0u, 1u, 21u}) {
        TempDir dir;
        plraw_synth::writeFile(dir.sub("_func001.idx"), Bytes(indexBytes, 0));
        plraw_synth::writeFile(dir.sub("_func001.dat"), Bytes(100, 0));
        PLRawFunctionScanIndices indices(1);
        const uint32_t types[] = {1};
        EXPECT_EQ(indices.readIndices(dir.path().c_str(), types), 0);
        EXPECT_EQ(indices.scanCount(0), 0u) << indexBytes;
        EXPECT_EQ(indices.entries(0), nullptr);
    }
    {
        TempDir dir;  // index without data file; function 1 has neither
        writeFunction(dir, {one[0]}, 10);
        std::remove(dir.sub("_func001.dat").c_str());
        PLRawFunctionScanIndices indices(2);
        const uint32_t types[] = {1, 1};
        EXPECT_EQ(indices.readIndices(dir.path().c_str(), types), 0);
        EXPECT_EQ(indices.scanCount(0), 0u);
        EXPECT_EQ(indices.scanCount(1), 0u);
        EXPECT_EQ(indices.scanCount(2), 0u);  // out of range
    }
    {
        TempDir dir;  // directories in place of both files
        ASSERT_TRUE(std::filesystem::create_directory(dir.sub("_func001.idx")));
        ASSERT_TRUE(std::filesystem::create_directory(dir.sub("_func001.dat")));
        PLRawFunctionScanIndices indices(1);
        const uint32_t types[] = {1};
        EXPECT_EQ(indices.readIndices(dir.path().c_str(), types), 0);
        EXPECT_EQ(indices.scanCount(0), 0u);
    }
}

// Both names differ from the usual ones in case, so the index and the data file must each be
// looked up in either form.
TEST(ScanIndices, UpperCaseFileNamesAreFound) {
    TempDir dir;
    writeFunction(dir, {{0, 2}, {10, 2}}, 20, "_FUNC001.IDX", "_FUNC001.DAT");
    PLRawFunctionScanIndices indices(1);
    const uint32_t types[] = {1};
    ASSERT_EQ(indices.readIndices(dir.path().c_str(), types), 0);
    EXPECT_EQ(indices.scanCount(0), 2u);
}

// A type 10 scan has a stored size of 0, so both records pass the completeness check. Decoding
// then refuses them, and the reader clears the function, logs it and still returns 0.
TEST(ScanIndices, UnsupportedTypeTenClearsTheFunction) {
    TempDir dir;
    writeFunction(dir, {{0, 1}, {0, 1}}, 100);
    PLRawFunctionScanIndices indices(1);
    const uint32_t types[] = {10};
    testing::internal::CaptureStderr();
    EXPECT_EQ(indices.readIndices(dir.path().c_str(), types), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(indices.scanCount(0), 0u);
    // Exactly one located line from the index reader, at its own source.
    const std::string tail = ")] Clearing readScanIndex error.\n";
    // Guards the subtraction further down: with a shorter log it would wrap around, and compare
    // would throw for a position past the end.
    ASSERT_GE(log.size(), tail.size()) << log;
    // rfind with position 0 matches at the very start of the log and nowhere else.
    EXPECT_EQ(log.rfind("[PLRAW:plrawfunctionscanindices(", 0), 0u) << log;
    EXPECT_EQ(log.compare(log.size() - tail.size(), tail.size(), tail), 0) << log;
    // The first line break is also the last character, so there is just one line.
    EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
}

TEST(ScanIndices, ArgumentsRefused) {
    PLRawFunctionScanIndices indices(1);
    const uint32_t types[] = {1};
    // A missing types array is refused whatever the directory is; missing files by themselves
    // would give 0.
    EXPECT_EQ(indices.readIndices("/nonexistent", nullptr), kInternalNullPointer);
    EXPECT_EQ(indices.readIndices("", types), kFileNameError);
}

TEST(ScanIndices, ReadingAgainTakesOnlyTheNewScans) {
    TempDir dir;
    // Scan 2 would need bytes 20 to 29, so 20 bytes of data leave two complete scans.
    writeFunction(dir, {{0, 2}, {10, 2}, {20, 2}}, 20);
    PLRawFunctionScanIndices indices(1);
    const uint32_t types[] = {1};
    ASSERT_EQ(indices.readIndices(dir.path().c_str(), types), 0);
    ASSERT_EQ(indices.scanCount(0), 2u);
    // The run went on: scan 2's data arrived. The entries already read are kept.
    plraw_synth::writeFile(dir.sub("_func001.dat"), Bytes(30, 0));
    // The same object is read again: it goes on from the two entries it holds and adds the third.
    ASSERT_EQ(indices.readIndices(dir.path().c_str(), types), 0);
    ASSERT_EQ(indices.scanCount(0), 3u);
    EXPECT_EQ(indices.entries(0)[1].retentionTime, 2.0f);
    EXPECT_EQ(indices.entries(0)[2].retentionTime, 3.0f);
    // Fewer complete scans than before: logged, nothing dropped.
    plraw_synth::writeFile(dir.sub("_func001.dat"), Bytes(0, 0));
    testing::internal::CaptureStderr();
    ASSERT_EQ(indices.readIndices(dir.path().c_str(), types), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    // The numbers are the new count and the old one. The call still returns 0, so this line is the
    // sole sign that the data shrank.
    EXPECT_NE(log.find(")] New Scans less than old scans(0,3).\n"), std::string::npos) << log;
    EXPECT_EQ(indices.scanCount(0), 3u);
}

}  // namespace

namespace {

// Records are read in blocks: a range across block boundaries decodes every record in order.
TEST(ScanIndices, LongIndexDecodesEveryRecordAcrossReadBlocks) {
    // 12305 scans, three times 4096 and a remainder of 17, so the last stretch is a partial one.
    constexpr uint32_t kScans = 3 * 4096 + 17;
    TempDir dir;
    std::vector<Record> records;
    // Two points of type 1 take 10 bytes, so the scans lie end to end and the last one ends
    // exactly at the end of the data file.
    for (uint32_t k = 0; k < kScans; ++k) records.push_back({10 * k, 2});
    writeFunction(dir, records, 10 * kScans);
    PLRawFunctionScanIndices indices(1);
    const uint32_t types[] = {1};
    ASSERT_EQ(indices.readIndices(dir.path().c_str(), types), 0);
    ASSERT_EQ(indices.scanCount(0), kScans);
    const PLRawFunctionScanIndexImp* entries = indices.entries(0);
    for (uint32_t k = 0; k < kScans; ++k) {
        // Stops at the first wrong record, which avoids thousands of follow-up messages. The
        // numbers stay far below 2^24, so the float comparison is exact.
        ASSERT_EQ(entries[k].retentionTime, static_cast<float>(k + 1)) << k;
        ASSERT_EQ(entries[k].dataOffset, 10 * k) << k;
    }
}

}  // namespace

namespace {

// Three records are asked for and two and a half are there. The block read must give the result
// that reading them one by one would give: two decoded entries, then the end-of-file code.
TEST(ScanIndexRecord, BlockReadFailsAtTheFirstIncompleteRecordAsItsOwnReadWould) {
    TempDir dir;
    const std::string path = dir.sub("block.idx");
    Bytes bytes = record(0, 2, 1.0f);
    const Bytes second = record(10, 2, 2.0f);
    bytes.insert(bytes.end(), second.begin(), second.end());
    bytes.resize(bytes.size() + 11, 0);  // half of a third record
    plraw_synth::writeFile(path, bytes);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    PLRawFunctionScanIndexImp entries[3];
    // Room for the raw bytes of all three requested records, at 22 bytes each.
    unsigned char scratch[3 * 22];
    // A start value that cannot be a result, so the check below proves that the call sets the
    // count even when it fails.
    uint32_t decoded = 99;
    testing::internal::CaptureStderr();
    EXPECT_EQ(readScanIndices(entries, 3, f, 1, scratch, decoded), kEofFileReadError);
    const std::string log = testing::internal::GetCapturedStderr();
    std::fclose(f);
    EXPECT_EQ(decoded, 2u);
    EXPECT_EQ(entries[1].retentionTime, 2.0f);
    // The message counts within the broken record, 11 of 22, and not within the block, which would
    // be 55 of 66.
    EXPECT_NE(log.find(")] File eof error - bytes read = 11 of 22\n"), std::string::npos) << log;
}

}  // namespace

namespace {

bool sameEntry(const PLRawFunctionScanIndexImp& a, const PLRawFunctionScanIndexImp& b) {
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return u;
    };
    return a.dataOffset == b.dataOffset && a.pointCount == b.pointCount &&
           a.packedBits22to26 == b.packedBits22to26 && a.flagBit27 == b.flagBit27 &&
           a.flagBit28 == b.flagBit28 && a.flagBit29 == b.flagBit29 && a.flagBit30 == b.flagBit30 &&
           a.flagBit31 == b.flagBit31 && a.continuum == b.continuum &&
           bits(a.totalIonCurrent) == bits(b.totalIonCurrent) &&
           bits(a.retentionTime) == bits(b.retentionTime) &&
           bits(a.basePeakIntensity) == bits(b.basePeakIntensity) &&
           bits(a.basePeakMass) == bits(b.basePeakMass);
}

// An index long enough that its entries are a large block of their own, read in two steps (the
// run grew in between): every entry equals its record decoded alone into a new entry, for a data
// type whose base peak has a mass and one whose has none.
TEST(ScanIndices, LongIndexEntriesEqualRecordByRecordDecoding) {
    constexpr uint32_t kScans = 100000, kFirstRead = 60000;
    const uint32_t types[] = {1, 2};
    TempDir dir;
    std::vector<Bytes> records[2];
    for (uint32_t f = 0; f < 2; ++f) {
        Bytes index;
        for (uint32_t k = 0; k < kScans; ++k) {
            const uint32_t mix = (k + 1) * 2654435761u + f;
            // Flag bits 22 to 31 of every kind, 0 to 2 points; the scans after the first read lie
            // beyond the data file until it grows.
            const uint32_t packed = (mix & 0xFFC00000u) | (k % 3);
            const uint32_t offset = k < kFirstRead ? 0 : 100;
            Bytes r = record(offset, packed, static_cast<float>(k) * 0.25f,
                             {static_cast<unsigned char>(mix >> 3), static_cast<unsigned char>(k),
                              static_cast<unsigned char>(k >> 8), static_cast<unsigned char>(mix),
                              static_cast<unsigned char>(mix >> 11), 0x5A});
            // The TIC's bits, NaNs included, little-endian as the file stores them.
            for (int i = 0; i < 4; ++i) r[8 + i] = static_cast<unsigned char>(mix >> (8 * i));
            index.insert(index.end(), r.begin(), r.end());
            records[f].push_back(r);
        }
        char name[32];
        std::snprintf(name, sizeof name, "_func00%u.idx", f + 1);
        plraw_synth::writeFile(dir.sub(name), index);
        std::snprintf(name, sizeof name, "_func00%u.dat", f + 1);
        plraw_synth::writeFile(dir.sub(name), Bytes(10, 0));
    }
    PLRawFunctionScanIndices indices(2);
    ASSERT_EQ(indices.readIndices(dir.path().c_str(), types), 0);
    for (uint32_t f = 0; f < 2; ++f) {
        ASSERT_EQ(indices.scanCount(f), kFirstRead) << f;
        plraw_synth::writeFile(dir.sub(f == 0 ? "_func001.dat" : "_func002.dat"), Bytes(200, 0));
    }
    ASSERT_EQ(indices.readIndices(dir.path().c_str(), types), 0);
    for (uint32_t f = 0; f < 2; ++f) {
        ASSERT_EQ(indices.scanCount(f), kScans) << f;
        const PLRawFunctionScanIndexImp* const entries = indices.entries(f);
        for (uint32_t k = 0; k < kScans; ++k) {
            PLRawFunctionScanIndexImp expected;
            ASSERT_EQ(decodeScanIndex(expected, records[f][k].data(), types[f]), 0);
            ASSERT_TRUE(sameEntry(entries[k], expected)) << "function " << f << " scan " << k;
        }
    }
}

}  // namespace

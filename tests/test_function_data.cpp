// Scan buffering of one function: range clipping and refusals, the data file's opening and
// positioning (offsets of 2 GiB and more on sparse files), partial bufferings, damaged index
// entries, and the copy-out of the index entries.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "PellarinRaw.h"
#include "PellarinRawErrors.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawfunctiondata.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"
#include "synth/synth.h"
#include "tests/support.h"

using namespace Corlane::Lib::PellarinRaw;
using namespace vessandor_plraw_version_1;
using plraw_synth::Bytes;
using plraw_synth::TempDir;

namespace {

// Scan s holds the points (100 + s, 10) and (200 + s, 20), data type 0.
plraw_synth::Function scanningFunction(unsigned scans) {
    plraw_synth::Function f;
    f.dataType = 0;
    f.lowMass = 50.0f;
    f.highMass = 1000.0f;
    for (unsigned s = 0; s < scans; ++s) {
        plraw_synth::Scan scan;
        scan.retentionTime = 0.5f * static_cast<float>(s + 1);
        plraw_synth::Point a, b;
        a.mass = 100.0 + s;
        a.intensity = 10.0;
        b.mass = 200.0 + s;
        b.intensity = 20.0;
        scan.points.push_back(a);
        scan.points.push_back(b);
        f.scans.push_back(scan);
    }
    return f;
}

// A directory of one function (and optionally more), opened.
struct Opened : plraw_test::OpenedRun<> {
    using OpenedRun::OpenedRun;
    PLRawFunctionData& data(unsigned f = 0) { return *cluster().functionData[f]; }
    int buffer(uint32_t first, uint32_t last, uint32_t function = 0) {
        return data(0).bufferScans(first, last, function, true, false, 0.0f, -1.0f);
    }
    std::string dataFile(unsigned f = 0) const {
        return dir.sub(plraw_synth::functionFileName(f, "dat"));
    }
};

std::vector<float> massesOf(const PLRawFunctionData& data, uint32_t scan, int* code = nullptr) {
    const float* masses = nullptr;
    const float* intensities = nullptr;
    uint32_t count = 0;
    const int rc = data.getScanPoints(scan, masses, intensities, count);
    if (code != nullptr) *code = rc;
    if (rc != 0) return {};
    return std::vector<float>(masses, masses + count);
}

size_t openDescriptors() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST(FunctionData, LastScanIsClippedToTheFunction) {
    Opened run({scanningFunction(10)});
    ASSERT_EQ(run.buffer(0, 1000), 0);
    PLRawFunctionData& d = run.data();
    EXPECT_EQ(d.slotCount, 10u);
    EXPECT_EQ(d.bufferedCount, 10u);
    EXPECT_EQ(d.firstScan, 0u);
    EXPECT_EQ(d.lastScan, 9u);
    EXPECT_EQ(massesOf(d, 9), std::vector<float>({109, 209}));

    // A range in the middle: slot i holds scan first + i.
    ASSERT_EQ(run.buffer(3, 5), 0);
    EXPECT_EQ(d.slotCount, 3u);
    EXPECT_EQ(massesOf(d, 4), std::vector<float>({104, 204}));
    int code = 0;
    massesOf(d, 2, &code);
    EXPECT_EQ(code, kInvalidScanNumber);
    massesOf(d, 6, &code);
    EXPECT_EQ(code, kInvalidScanNumber);
}

TEST(FunctionData, RefusalsLeaveTheSlotsAsTheyWere) {
    Opened run({scanningFunction(10), scanningFunction(0)});
    ASSERT_EQ(run.buffer(2, 4), 0);
    PLRawFunctionData& d = run.data();
    const struct {
        uint32_t first, last, function;
        int code;
    } cases[] = {
        {10, 10, 0, kInvalidScanNumber},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0, kInvalidScanNumber},
        {5, 3, 0, kInvalidScanRange},  // a last scan below the first reads nothing
        {0, 0, 2, kInvalidFunctionNumber},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run.buffer(c.first, c.last, c.function), c.code) << c.first << ".." << c.last;
        EXPECT_EQ(d.slotCount, 3u);
        EXPECT_EQ(d.firstScan, 2u);
        EXPECT_EQ(massesOf(d, 3), std::vector<float>({103, 203}));
    }
    // A function without scans refuses every request.
    EXPECT_EQ(run.data(1).bufferScans(0, 0, 1, true, false, 0.0f, -1.0f), kInvalidScanNumber);
    EXPECT_EQ(run.data(1).slots, nullptr);
}

TEST(FunctionData, BufferScansWithAnEmptyRangeKeepsTheBufferedScans) {
    Opened run({scanningFunction(10)});
    run.reader->BufferScans(0, 2, 4);
    ASSERT_EQ(run.cluster().state, kStateScansBuffered);
    run.reader->BufferScans(0, 5, 3);
    run.reader->BufferScans(0, -1, -5);
    EXPECT_EQ(run.cluster().state, kStateScansBuffered);
    EXPECT_EQ(run.data().slotCount, 3u);
    EXPECT_EQ(massesOf(run.data(), 4), std::vector<float>({104, 204}));
    // Out of range and failing requests do not throw either.
    EXPECT_NO_THROW(run.reader->BufferScans(7, 0, 0));
    EXPECT_NO_THROW(run.reader->BufferScans(0, 50, 60));
}

TEST(FunctionData, DataFileOpenedThroughTheCaseTolerantOpener) {
    Opened run({scanningFunction(3)});
    ASSERT_EQ(run.buffer(0, 2), 0);

    std::filesystem::rename(run.dataFile(), run.dir.sub("_FUNC001.DAT"));
    EXPECT_EQ(run.buffer(0, 2), 0);
    EXPECT_EQ(massesOf(run.data(), 1), std::vector<float>({101, 201}));

    std::filesystem::remove(run.dir.sub("_FUNC001.DAT"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.buffer(0, 0), kFileOpenError);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[PLRAW:plrawfunctiondata("), std::string::npos) << log;
    EXPECT_NE(log.find("] rawFileComponentfopen failed\n"), std::string::npos) << log;
    // Nothing held before is released.
    EXPECT_EQ(run.data().slotCount, 3u);
    EXPECT_EQ(massesOf(run.data(), 2), std::vector<float>({102, 202}));
}

// Each buffering tries first the spelling of the data file's name that opened at the load; when
// that file is gone, the usual order of spellings finds the name again.
TEST(FunctionData, TheSpellingThatOpenedAtTheLoadIsTriedFirst) {
    TempDir dir;
    TempDir other;
    plraw_synth::Run run;
    run.functions = {scanningFunction(3)};
    plraw_synth::writeRun(dir.path(), run);
    for (plraw_synth::Scan& scan : run.functions[0].scans)
        for (plraw_synth::Point& p : scan.points) p.mass += 50.0;
    plraw_synth::writeRun(other.path(), run);
    const std::string asBuilt = dir.sub(plraw_synth::functionFileName(0, "dat"));
    std::filesystem::rename(asBuilt, dir.sub("_FUNC001.DAT"));
    PellarinRawReader reader(dir.path());
    PLRawFunctionData& data = *reader.getDataCluster()->implementation->functionData[0];

    // A file of the name as built appears after the load: the upper-case one is still read.
    std::filesystem::copy_file(other.sub(plraw_synth::functionFileName(0, "dat")), asBuilt);
    ASSERT_EQ(data.bufferScans(0, 2, 0, true, false, 0.0f, -1.0f), 0);
    EXPECT_EQ(massesOf(data, 1), std::vector<float>({101, 201}));

    std::filesystem::remove(dir.sub("_FUNC001.DAT"));
    ASSERT_EQ(data.bufferScans(0, 2, 0, true, false, 0.0f, -1.0f), 0);
    EXPECT_EQ(massesOf(data, 1), std::vector<float>({151, 251}));
}

TEST(FunctionData, BufferingAgainRereadsTheFile) {
    Opened run({scanningFunction(4)});
    ASSERT_EQ(run.buffer(0, 3), 0);
    // A changed data file of the same size is seen by the next buffering.
    Bytes bytes;
    plraw_synth::Function f = scanningFunction(4);
    for (plraw_synth::Scan& s : f.scans) s.points[0].mass = 150.0;
    for (const plraw_synth::Scan& s : f.scans) {
        uint32_t stored = 0;
        const Bytes r = plraw_synth::encodeScan(f, s, stored);
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    plraw_synth::writeFile(run.dataFile(), bytes);
    ASSERT_EQ(run.buffer(0, 3), 0);
    EXPECT_EQ(run.data().slotCount, 4u);
    EXPECT_EQ(massesOf(run.data(), 3), std::vector<float>({150, 203}));
}

TEST(FunctionData, FailureInsideTheLoopKeepsTheScansDecodedSoFar) {
    Opened run({scanningFunction(10)});
    // Cut the data file inside scan 6 (8 bytes per scan) after the directory was opened.
    std::filesystem::resize_file(run.dataFile(), 6 * 8 + 5);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.buffer(0, 9), kEofScanFileReadError);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("File eof error - bytes read = 5 of 8.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] readScan failed(code:42)\n"), std::string::npos) << log;
    PLRawFunctionData& d = run.data();
    EXPECT_EQ(d.bufferedCount, 6u);
    EXPECT_EQ(massesOf(d, 5), std::vector<float>({105, 205}));
    // The failing slot and those after it are never handed out.
    int code = 0;
    massesOf(d, 6, &code);
    EXPECT_EQ(code, kInvalidScanNumber);
    massesOf(d, 8, &code);
    EXPECT_EQ(code, kInvalidScanNumber);
}

TEST(FunctionData, TheDataFileIsClosedOnEveryPath) {
    Opened run({scanningFunction(5)});
    const size_t before = openDescriptors();
    EXPECT_EQ(run.buffer(0, 4), 0);
    EXPECT_EQ(openDescriptors(), before);
    std::filesystem::resize_file(run.dataFile(), 20);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.buffer(0, 4), kEofScanFileReadError);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(openDescriptors(), before);
}

// A directory whose function 0 (data type 0) has index entries (offset, point count) written
// as given, and a data file of `length` bytes holding `records` at their offsets. The file is
// sparse: only the written records take disk space.
void writeSparseRun(const TempDir& dir, uint64_t length,
                    const std::vector<std::pair<uint32_t, uint32_t>>& entries,
                    const std::vector<std::pair<uint64_t, Bytes>>& records) {
    plraw_synth::Run run;
    run.functions = {scanningFunction(0)};
    run.functions[0].writeData = false;
    plraw_synth::writeRun(dir.path(), run);
    Bytes index;
    float rt = 1.0f;
    for (const auto& e : entries) {
        const Bytes r = plraw_synth::encodeIndexRecord(e.first, e.second, 0, 0.0f, rt, 0, 0, 0);
        index.insert(index.end(), r.begin(), r.end());
        rt += 1.0f;
    }
    plraw_synth::writeFile(dir.sub("_func001.idx"), index);
    const std::string path = dir.sub("_func001.dat");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (const auto& r : records) {
        ASSERT_EQ(fseeko(f, static_cast<off_t>(r.first), SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(r.second.data(), 1, r.second.size(), f), r.second.size());
    }
    ASSERT_EQ(std::fflush(f), 0);
    ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(length)), 0);
    std::fclose(f);
}

TEST(FunctionData, DataOffsetsAtAndAbove2GiB) {
    // Data type 0: 21 03 D0 07 is (500, 400); 01 01 40 06 is (400, 32 * 4).
    const Bytes a = {0x21, 0x03, 0xD0, 0x07};
    const Bytes b = {0x01, 0x01, 0x40, 0x06};
    const struct {
        uint64_t length;
        uint32_t highOffset;
    } cases[] = {
        {(1ull << 31) + 4096, (1u << 31) + 16},  // 2^31 + 16 in a file of 2^31 + 4096 bytes
        {(1ull << 32) - 1, 0xFFFFFFF0u},         // the last offsets a 32-bit index can name
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeSparseRun(dir, c.length, {{0, 1}, {c.highOffset, 1}, {4, 1}},
                       {{0, b}, {4, b}, {c.highOffset, a}});
        PellarinRawScanReader reader(dir.path());
        ASSERT_EQ(PellarinRawInfo(reader).GetScansInFunction(0), 3);
        std::vector<float> masses, intensities;
        reader.readSpectrum(0, 1, masses, intensities);
        EXPECT_EQ(masses, std::vector<float>({500.0f})) << c.highOffset;
        EXPECT_EQ(intensities, std::vector<float>({400.0f})) << c.highOffset;
        // Scans below and above it in one buffering.
        PLRawFunctionData& d = *reader.getDataCluster()->implementation->functionData[0];
        ASSERT_EQ(d.bufferScans(0, 2, 0, true, false, 0.0f, -1.0f), 0);
        EXPECT_EQ(massesOf(d, 0), std::vector<float>({400.0f}));
        EXPECT_EQ(massesOf(d, 1), std::vector<float>({500.0f}));
        EXPECT_EQ(massesOf(d, 2), std::vector<float>({400.0f}));
    }
}

TEST(FunctionData, DamagedIndexEntriesFailWithTheReadCode) {
    // The last scan is complete, so the function has all three; scans 0 and 1 point past the
    // end of the data file: the largest point count an index holds, and an offset near 4 GiB.
    TempDir dir;
    writeSparseRun(dir, 8, {{0, 0x3FFFFF}, {0xFFFFFFF0u, 1}, {4, 1}},
                   {{0, {0x21, 0x03, 0xD0, 0x07}}, {4, {0x21, 0x03, 0xD0, 0x07}}});
    PellarinRawScanReader reader(dir.path());
    ASSERT_EQ(PellarinRawInfo(reader).GetScansInFunction(0), 3);
    std::vector<float> masses = {1.0f}, intensities = {2.0f};
    for (int scan : {0, 1}) {
        testing::internal::CaptureStderr();
        try {
            reader.readSpectrum(0, scan, masses, intensities);
            ADD_FAILURE() << "scan " << scan << " did not throw";
        } catch (const PellarinRawException& e) {
            EXPECT_STREQ(e.what(), "EOF Scan File Read Error") << scan;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(scan == 0 ? "bytes read = 8 of 16777212.\n" : "bytes read = 0 of 4.\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(masses, std::vector<float>({1.0f}));
    }
    reader.readSpectrum(0, 2, masses, intensities);
    EXPECT_EQ(masses, std::vector<float>({500.0f}));
}

TEST(FunctionData, ScanStatsRecordsCopyTheIndexEntries) {
    plraw_synth::Function f = scanningFunction(3);
    f.continuum = false;
    f.scans[1].packedHighBits = (5u << 22) | (1u << 30) | (1u << 31);
    Opened run({f, scanningFunction(0)});
    std::vector<MSScanStats> records(3);
    ASSERT_EQ(run.data().getScanStatsRecords(records.data()), 0);
    const PLRawFunctionScanIndexImp* entries = run.cluster().shared->scanIndices->entries(0);
    for (unsigned k = 0; k < 3; ++k) {
        const PLRawFunctionScanIndexImp& e = entries[k];
        const MSScanStats& r = records[k];
        EXPECT_EQ(r.dataOffset, e.dataOffset);
        EXPECT_EQ(r.pointCount, e.pointCount);
        EXPECT_EQ(r.packedBits22to26, e.packedBits22to26);
        EXPECT_EQ(r.flagBit27, e.flagBit27);
        EXPECT_EQ(r.flagBit28, e.flagBit28);
        EXPECT_EQ(r.flagBit29, e.flagBit29);
        EXPECT_EQ(r.flagBit30, e.flagBit30);
        EXPECT_EQ(r.flagBit31, e.flagBit31);
        EXPECT_EQ(r.continuum, e.continuum);
        EXPECT_EQ(r.totalIonCurrent, e.totalIonCurrent);
        EXPECT_EQ(r.retentionTime, e.retentionTime);
        EXPECT_EQ(r.basePeakIntensity, e.basePeakIntensity);
        EXPECT_EQ(r.basePeakMass, e.basePeakMass);
    }
    // Values the writer put there, so that the copy is not of zeros.
    EXPECT_EQ(records[1].dataOffset, 8u);
    EXPECT_EQ(records[1].pointCount, 2u);
    EXPECT_EQ(records[1].packedBits22to26, 5);
    EXPECT_EQ(records[1].flagBit30, 1);
    EXPECT_EQ(records[1].flagBit31, 1);
    EXPECT_FALSE(records[1].continuum);
    EXPECT_EQ(records[2].retentionTime, 1.5f);
    EXPECT_EQ(records[2].totalIonCurrent, 30.0f);

    EXPECT_EQ(run.data(1).getScanStatsRecords(records.data()), kInternalNullPointer);
}

}  // namespace

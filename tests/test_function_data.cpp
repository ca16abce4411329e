// Scan buffering of one function: range clipping and refusals, the data file's opening and
// positioning (offsets of 2 GiB and more on sparse files), partial bufferings, damaged index
// entries, and the copy-out of the index entries.
// The sparse files reach 4 GiB: a 64-bit off_t for fseeko and ftruncate on every host.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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
    if (plraw_test::foldsCase(dir.path()))
        GTEST_SKIP() << "two spellings of one name are one file on this file system";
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

// Bufferings whose slots own their arrays (a block reader's) decode into the arrays the last
// one's slots hold: a slot keeps its arrays only when they hold the new scan and not many more,
// slots past the new range give theirs up, a slot array that grows takes the arrays over, and
// the scans read are those a fresh buffering reads.
TEST(FunctionData, OwnedSlotArraysAreReusedWhereTheyFit) {
    // Scan 0 holds 3,000 points, scans 1 to 5 two each.
    plraw_synth::Function f = scanningFunction(6);
    for (int k = 0; k < 2998; ++k) {
        plraw_synth::Point p;
        p.mass = 300.0 + 0.25 * k;
        p.intensity = 5.0 + k;
        f.scans[0].points.push_back(p);
    }
    Opened fresh({f});
    Opened run({f});
    PLRawFunctionData& d = run.data();
    d.ownedSlotArrays = true;
    const auto expectAsFresh = [&](uint32_t first, uint32_t last, const std::string& where) {
        ASSERT_EQ(fresh.buffer(first, last), 0) << where;
        EXPECT_EQ(d.firstScan, first) << where;
        EXPECT_EQ(d.bufferedCount, last - first + 1) << where;
        for (uint32_t s = first; s <= last; ++s)
            EXPECT_EQ(massesOf(d, s), massesOf(fresh.data(), s)) << where << " scan " << s;
    };

    ASSERT_EQ(run.buffer(1, 2), 0);
    const float* first = d.slots[0].masses.get();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(run.buffer(2, 5), 0);  // a longer range: a larger slot array takes the arrays
    expectAsFresh(2, 5, "2..5");
    EXPECT_EQ(d.slots[0].masses.get(), first);
    const float* second = d.slots[1].masses.get();
    ASSERT_EQ(run.buffer(1, 4), 0);  // the same sizes: the same arrays
    expectAsFresh(1, 4, "1..4");
    EXPECT_EQ(d.slots[1].masses.get(), second);

    ASSERT_EQ(run.buffer(0, 1), 0);  // scan 0 needs a larger array; slots 2 and 3 give theirs up
    expectAsFresh(0, 1, "0..1");
    EXPECT_EQ(d.slots[0].capacity, 3000u);
    EXPECT_EQ(d.slots[2].masses, nullptr);
    EXPECT_EQ(d.slots[3].masses, nullptr);

    ASSERT_EQ(run.buffer(1, 4), 0);  // 3,000 elements are far more than two points need
    expectAsFresh(1, 4, "1..4 after 0..1");
    for (uint32_t i = 0; i < 4; ++i) EXPECT_LE(d.slots[i].capacity, 2u * 2u + 1024u) << i;

    // Slots that decode into the function's shared storage afterwards: the same scans.
    d.ownedSlotArrays = false;
    ASSERT_EQ(run.buffer(0, 5), 0);
    expectAsFresh(0, 5, "0..5 in shared storage");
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
#if defined(_WIN32)
    GTEST_SKIP() << "counts the entries of /proc/self/fd";
#endif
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

namespace {

// The data file's name is built once and kept between bufferings: whatever takes the file's
// place between two calls is seen by the next one. Anything but a regular file counts as
// missing (code 5 and its line, the slots of the call before kept); a file cut short fails as
// its read does; the file back in place reads as before.
TEST(FunctionData, WhatTakesTheDataFilesPlaceBetweenCallsIsSeen) {
    namespace fs = std::filesystem;
    Opened run({scanningFunction(3)});
    ASSERT_EQ(run.buffer(0, 2), 0);
    const std::string path = run.dataFile();
    const std::string kept = run.dir.sub("kept.dat");
    fs::rename(path, kept);
    const struct {
        const char* kind;
        void (*put)(const std::string& path, const std::string& kept);
    } kinds[] = {
        {"nothing", [](const std::string&, const std::string&) {}},
        {"a directory", [](const std::string& p, const std::string&) { fs::create_directory(p); }},
#if !defined(_WIN32)  // FIFOs and device files are POSIX ones
        {"a FIFO", [](const std::string& p, const std::string&) { mkfifo(p.c_str(), 0600); }},
        {"a device",
         [](const std::string& p, const std::string&) { fs::create_symlink("/dev/zero", p); }},
#endif
    };
#if !defined(_WIN32)
    alarm(60);  // a hanging open ends the test with SIGALRM instead of holding it
#endif
    for (const auto& k : kinds) {
        k.put(path, kept);
        const uint32_t before = run.data().slotCount;
        testing::internal::CaptureStderr();
        EXPECT_EQ(run.buffer(1, 1), kFileOpenError) << k.kind;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("] rawFileComponentfopen failed\n"), std::string::npos) << k.kind;
        EXPECT_EQ(run.data().slotCount, before) << k.kind;
        fs::remove(path);
        fs::copy_file(kept, path);
        ASSERT_EQ(run.buffer(1, 1), 0) << k.kind;
        EXPECT_EQ(massesOf(run.data(), 1), std::vector<float>({101, 201})) << k.kind;
        fs::remove(path);
    }
#if !defined(_WIN32)
    alarm(0);
#endif
    // Cut inside scan 2's block (4 bytes per point, two points per scan).
    fs::copy_file(kept, path);
    fs::resize_file(path, 2 * 8 + 5);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.buffer(2, 2), kEofScanFileReadError);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("] File eof error - bytes read = 5 of 8.\n"), std::string::npos) << log;
}

}  // namespace
// Bufferings of different sizes in turn, with releases between some: each takes its slots'
// arrays from the storage (and the slot array) the last one left, and gives every scan exactly
// what a buffering with arrays of each slot's own gives. Scans of 0 points, ordinary ones, and
// ones too large to share a storage chunk; MRM channels with daughter masses; flagged and
// accurate-mass layouts.
TEST(FunctionData, StorageReusedAcrossBufferingsGivesTheSameArrays) {
    TempDir dir;
    plraw_synth::Run run;
    const int kScans = 9;
    for (uint32_t dataType : {1u, 2u, 13u}) {
        plraw_synth::Function f;
        f.dataType = dataType;
        f.lowMass = 50.0f;
        f.highMass = 2000.0f;
        if (dataType == 2) {
            f.functionType = 9;
            for (int c = 0; c < 12; ++c) f.segments.push_back({1500.0f - 97.5f * c, 80.0f + c});
        }
        for (int s = 0; s < kScans; ++s) {
            plraw_synth::Scan scan;
            scan.retentionTime = 0.1f * static_cast<float>(s + 1);
            // Scans 2 and 6 need more than a chunk's eighth (data type 2 has 12 channels).
            const int points = s == 2 || s == 6 ? 24000 + 1000 * s : (s * 5) % 13;
            for (int k = 0; k < points; ++k) {
                plraw_synth::Point p;
                p.mass = 60.0 + 0.0625 * k + 0.25 * s;
                p.intensity = 10.0 + 977.0 * ((k * (s + 1)) % 17);
                p.accurateValue1 = 0.5;
                p.accurateValue2 = 3.0;
                p.flag = static_cast<uint8_t>(k & 0xF);
                scan.points.push_back(p);
            }
            f.scans.push_back(std::move(scan));
        }
        run.functions.push_back(std::move(f));
    }
    plraw_synth::writeRun(dir.path(), run);
    PellarinRawReader reader(dir.path());
    PLRawDataClusterImp* const cluster = reader.getDataCluster()->implementation;

    struct Arrays {
        std::vector<float> masses, intensities, daughters;
    };
    auto sameBits = [](const std::vector<float>& a, const std::vector<float>& b) {
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
    };
    auto arraysOf = [](const PLRawFunctionData& data, uint32_t s) {
        Arrays a;
        const float* m = nullptr;
        const float* i = nullptr;
        uint32_t n = 0;
        EXPECT_EQ(data.getScanPoints(s, m, i, n), 0) << s;
        a.masses.assign(m, m + n);
        a.intensities.assign(i, i + n);
        const float* d = nullptr;
        if (data.getDaughterMasses(s, d, n) == 0) a.daughters.assign(d, d + n);
        return a;
    };
    for (int function = 0; function < 3; ++function) {
        PLRawFunctionData& data = *cluster->functionData[function];
        // The reference: each slot with arrays of its own.
        data.ownedSlotArrays = true;
        ASSERT_EQ(cluster->bufferFunctionScans(function, 0, kScans - 1), 0);
        data.ownedSlotArrays = false;
        std::vector<Arrays> expected;
        for (uint32_t s = 0; s < kScans; ++s) expected.push_back(arraysOf(data, s));
        EXPECT_FALSE(expected[2].masses.empty());
        if (function == 1) {
            EXPECT_EQ(expected[1].daughters.size(), expected[1].masses.size());
        }

        const struct {
            int first, last;
            bool releaseBefore;
        } steps[] = {{0, kScans - 1, false}, {5, 5, false}, {0, kScans - 1, true}, {2, 6, false},
                     {0, 0, true},           {6, 6, false}, {1, kScans - 1, false}};
        for (const auto& step : steps) {
            if (step.releaseBefore) data.releaseScans();
            const uint64_t before = data.bufferingNumber();
            ASSERT_EQ(cluster->bufferFunctionScans(function, step.first, step.last), 0);
            EXPECT_NE(data.bufferingNumber(), before);
            for (int s = step.first; s <= step.last; ++s) {
                const Arrays got = arraysOf(data, static_cast<uint32_t>(s));
                const std::string where = "function " + std::to_string(function) + " range " +
                                          std::to_string(step.first) + ".." +
                                          std::to_string(step.last) + " scan " + std::to_string(s);
                EXPECT_TRUE(sameBits(got.masses, expected[s].masses)) << where;
                EXPECT_TRUE(sameBits(got.intensities, expected[s].intensities)) << where;
                EXPECT_TRUE(sameBits(got.daughters, expected[s].daughters)) << where;
            }
            // Scans outside the range are not handed out, whatever their slots held before.
            if (step.first > 0) {
                EXPECT_TRUE(massesOf(data, 0).empty());
            }
        }
    }
}

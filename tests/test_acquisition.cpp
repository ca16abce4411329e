// A run still being acquired: a writer thread appends scans while the directory is opened again
// and again. Each scan's data and index record are written in two pieces each, the data first
// (an open sees data without its index record, or half a record) or the index record ahead of
// its data (an open sees records whose data are missing or half written). Every open must
// succeed with a prefix of the scans, and every counted scan must read back exactly as written.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <PellarinRaw.h>

#include "synth/synth.h"

using namespace Corlane::Lib::PellarinRaw;

namespace {

constexpr int kScans = 120;

plraw_synth::Scan scanNumber(int s) {
    plraw_synth::Scan scan;
    scan.retentionTime = 0.01f * static_cast<float>(s + 1);
    for (int k = 0; k < 5 + s % 7; ++k)
        scan.points.push_back({100.0 + 25.0 * k + 0.5 * s, 100.0 + s + k});
    return scan;
}

void appendAndFlush(FILE* f, const unsigned char* data, size_t size) {
    ASSERT_EQ(std::fwrite(data, 1, size, f), size);
    ASSERT_EQ(std::fflush(f), 0);
}

class RunBeingAcquired : public ::testing::TestWithParam<bool> {};

TEST_P(RunBeingAcquired, EveryOpenSeesAConsistentPrefix) {
    const bool dataFirst = GetParam();
    plraw_synth::TempDir tmp;
    const std::string dir = tmp.sub("acquiring");

    plraw_synth::Run run;
    plraw_synth::Function fn;
    fn.dataType = 1;
    run.functions = {fn};
    plraw_synth::writeRun(dir, run);  // descriptors, header, empty index and data

    // What the writer will append, and what each scan must read back as.
    std::vector<plraw_synth::Bytes> records(kScans), indexRecords(kScans);
    std::vector<std::vector<float>> expectedMasses(kScans);
    uint32_t offset = 0;
    for (int s = 0; s < kScans; ++s) {
        const plraw_synth::Scan scan = scanNumber(s);
        uint32_t stored = 0;
        records[s] = plraw_synth::encodeScan(fn, scan, stored);
        indexRecords[s] = plraw_synth::encodeIndexRecord(
            offset, stored, 0, 0.0f, scan.retentionTime, fn.dataType, 0.0f, 0.0f);
        offset += static_cast<uint32_t>(records[s].size());
        for (const plraw_synth::Point& p : scan.points)
            expectedMasses[s].push_back(static_cast<float>(p.mass));
    }

    // The writer waits after every piece until an open has started after it, so that every
    // state of the files is seen by at least one open.
    std::atomic<int> piecesWritten{0};
    std::atomic<int> piecesSeen{0};
    std::atomic<bool> readerGone{false};
    std::thread writer([&] {
        FILE* index = std::fopen((dir + "/_func001.idx").c_str(), "ab");
        FILE* data = std::fopen((dir + "/_func001.dat").c_str(), "ab");
        ASSERT_NE(index, nullptr);
        ASSERT_NE(data, nullptr);
        auto piece = [&](FILE* f, const unsigned char* bytes, size_t size) {
            appendAndFlush(f, bytes, size);
            const int written = ++piecesWritten;
            while (piecesSeen.load() < written && !readerGone.load()) std::this_thread::yield();
        };
        auto writeIndexRecord = [&](int s) {
            const plraw_synth::Bytes& rec = indexRecords[s];
            piece(index, rec.data(), 11);  // half an index record first
            piece(index, rec.data() + 11, rec.size() - 11);
        };
        auto writeData = [&](int s) {
            const size_t half = records[s].size() / 2;
            piece(data, records[s].data(), half);
            piece(data, records[s].data() + half, records[s].size() - half);
        };
        for (int s = 0; s < kScans; ++s) {
            if (dataFirst) {
                writeData(s);
                writeIndexRecord(s);
            } else {
                writeIndexRecord(s);
                writeData(s);
            }
        }
        std::fclose(index);
        std::fclose(data);
    });

    const int allPieces = 4 * kScans;
    std::set<int> counts;
    int previous = 0;
    bool consistent = true;
    while (consistent && piecesSeen.load() < allPieces) {
        const int written = piecesWritten.load();
        try {
            PellarinRawReader reader(dir);
            PellarinRawInfo info(reader);
            PellarinRawScanReader scans(reader);
            const int n = info.GetScansInFunction(0);
            counts.insert(n);
            EXPECT_GE(n, previous) << "scans never disappear";
            EXPECT_LE(n, kScans);
            consistent = n >= previous && n <= kScans;
            previous = n;
            for (int s : {0, n / 2, n - 1}) {
                if (!consistent || s < 0 || s >= n) continue;
                std::vector<float> m, i;
                scans.readSpectrum(0, s, m, i);
                EXPECT_EQ(m, expectedMasses[s]) << "scan " << s << " of " << n;
                consistent = m == expectedMasses[s];
            }
        } catch (const PellarinRawException& e) {
            ADD_FAILURE() << "after " << written << " pieces: " << e.what();
            consistent = false;
        }
        piecesSeen = written;
    }
    readerGone = true;
    writer.join();
    EXPECT_EQ(previous, kScans);
    // Every prefix, from no scan to all of them, was the state of some open.
    EXPECT_EQ(counts.size(), static_cast<size_t>(kScans + 1));
}

INSTANTIATE_TEST_SUITE_P(Order, RunBeingAcquired, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "DataFirst" : "IndexAhead");
                         });

}  // namespace

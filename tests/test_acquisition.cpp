// A run still being acquired: a writer thread appends scans while the directory is opened again
// and again. Index records are written ahead of their data, and the data in two pieces, so an
// open sees index records whose data are missing or half written. Every open must succeed with a
// prefix of the scans, and every counted scan must read back exactly as written.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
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

TEST(RunBeingAcquired, EveryOpenSeesAConsistentPrefix) {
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

    std::atomic<bool> done{false};
    std::thread writer([&] {
        FILE* index = std::fopen((dir + "/_func001.idx").c_str(), "ab");
        FILE* data = std::fopen((dir + "/_func001.dat").c_str(), "ab");
        ASSERT_NE(index, nullptr);
        ASSERT_NE(data, nullptr);
        for (int s = 0; s < kScans; ++s) {
            const plraw_synth::Bytes& rec = indexRecords[s];
            appendAndFlush(index, rec.data(), 11);  // half an index record first
            appendAndFlush(index, rec.data() + 11, rec.size() - 11);
            const size_t half = records[s].size() / 2;
            appendAndFlush(data, records[s].data(), half);
            std::this_thread::yield();
            appendAndFlush(data, records[s].data() + half, records[s].size() - half);
        }
        std::fclose(index);
        std::fclose(data);
        done = true;
    });

    int opens = 0;
    int previous = 0;
    bool sawFinal = false;
    while (!sawFinal) {
        sawFinal = done.load();
        PellarinRawReader reader(dir);
        PellarinRawInfo info(reader);
        PellarinRawScanReader scans(reader);
        const int n = info.GetScansInFunction(0);
        ++opens;
        ASSERT_GE(n, previous) << "scans never disappear";
        ASSERT_LE(n, kScans);
        previous = n;
        for (int s : {0, n / 2, n - 1}) {
            if (s < 0 || s >= n) continue;
            std::vector<float> m, i;
            scans.readSpectrum(0, s, m, i);
            ASSERT_EQ(m, expectedMasses[s]) << "scan " << s << " of " << n;
        }
    }
    writer.join();
    EXPECT_EQ(previous, kScans);
    EXPECT_GT(opens, 1);
}

}  // namespace

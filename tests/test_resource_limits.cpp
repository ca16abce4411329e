// Resource limits: opening a directory of N bytes and reading everything it holds keeps at most a
// small multiple of N on the heap, whatever its counts and offsets claim. The heap is watched
// through the sanitizer's allocation hooks, so these tests run in the sanitizer build and are
// skipped elsewhere.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <PellarinRaw.h>

#include "plraw/plrawimp/plrawstoredtraces.h"
#include "synth/synth.h"
#include "tests/heap_watch.h"

using namespace Corlane::Lib::PellarinRaw;
namespace fs = std::filesystem;

namespace {

using plraw_heap::heapWatched;

// The most heap held at once, above the level at the start, while `work` runs.
long long peakHeapDuring(const std::function<void()>& work) {
    plraw_heap::startWatching();
    work();
    return plraw_heap::stopWatching();
}

long long directoryBytes(const std::string& dir) {
    long long total = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) total += static_cast<long long>(entry.file_size());
    }
    return total;
}

template <class F>
void tolerate(F&& read) {
    try {
        read();
    } catch (const PellarinRawException&) {
    }
}

// Every reading operation on every function: spectra of the first, middle and last scans, a mass
// chromatogram and the MRM chromatograms (both buffer every scan), statistics and traces.
void readEverything(const std::string& dir) {
    tolerate([&] {
        PellarinRawReader reader(dir);
        PellarinRawInfo info(reader);
        PellarinRawScanReader scans(reader);
        PellarinRawChromatogramReader chroms(reader);
        PellarinRawScanStatsReader stats(reader);
        PellarinRawTraceReader traces(reader);
        for (int f = 0; f < info.GetFunctionCount(); ++f) {
            const int n = info.GetScansInFunction(f);
            for (int s : {0, n / 2, n - 1}) {
                std::vector<float> m, i, d;
                tolerate([&] { scans.readSpectrum(f, s, m, i, d); });
            }
            std::vector<float> t, v;
            std::vector<std::vector<float>> vv;
            tolerate([&] { chroms.ReadMassChromatogram(f, 500.0f, t, v, 1.0f, false); });
            tolerate([&] { chroms.ReadMRMChromatograms(f, t, vv); });
            std::vector<MSScanStats> records;
            tolerate([&] { stats.readScanStats(f, records); });
            std::vector<ExtendedStatsType> types;
            tolerate([&] { stats.getExtendedStatsTypes(f, types); });
            for (const ExtendedStatsType& type : types) {
                std::vector<double> values;
                tolerate([&] { stats.getExtendedStatsField(f, type, values); });
            }
        }
        for (int k = 0; k < traces.GetTraceCount(); ++k) {
            std::vector<float> t, v;
            tolerate([&] { traces.ReadTrace(k, t, v); });
        }
    });
}

plraw_synth::Scan longScan(int points) {
    plraw_synth::Scan scan;
    scan.retentionTime = 1.0f;
    for (int k = 0; k < points; ++k) scan.points.push_back({100.0 + 0.05 * k, 10.0 + k % 50});
    return scan;
}

// One function of data type 1 holding a single scan of 12000 points (60000 bytes of data).
plraw_synth::Run oneLongScan() {
    plraw_synth::Run run;
    plraw_synth::Function fn;
    fn.dataType = 1;
    fn.highMass = 2000.0f;
    fn.scans = {longScan(12000)};
    run.functions = {fn};
    return run;
}

void writeIndex(const std::string& dir, const std::vector<std::pair<uint32_t, uint32_t>>& records,
                uint32_t dataType) {
    plraw_synth::Bytes index;
    for (const auto& r : records) {
        const plraw_synth::Bytes rec =
            plraw_synth::encodeIndexRecord(r.first, r.second, 0, 0.0f, 1.0f, dataType, 0, 0);
        index.insert(index.end(), rec.begin(), rec.end());
    }
    plraw_synth::writeFile(dir + "/_func001.idx", index);
}

struct ResourceCase {
    const char* name;
    std::function<void(const std::string& dir)> write;
};

void PrintTo(const ResourceCase& c, std::ostream* os) {
    *os << c.name;
}

// A function of `dataType` whose scans all claim the largest point count the index can hold,
// but the last (which makes the count) has no points; the data file holds 16 bytes.
ResourceCase maximumPointCounts(const char* name, uint32_t dataType, uint32_t functionType) {
    return {name, [dataType, functionType](const std::string& dir) {
                plraw_synth::Run run;
                plraw_synth::Function fn;
                fn.dataType = dataType;
                fn.functionType = functionType;
                fn.segments = {{300.0f, 150.0f}, {100.0f, 80.0f}, {200.0f, 120.0f}};
                run.functions = {fn};
                plraw_synth::writeRun(dir, run);
                std::vector<std::pair<uint32_t, uint32_t>> records(63, {0u, 0x3FFFFFu});
                records.push_back({0u, 0u});
                writeIndex(dir, records, dataType);
                plraw_synth::writeFile(dir + "/_func001.dat", plraw_synth::Bytes(16, 0x11));
            }};
}

std::vector<ResourceCase> resourceCases() {
    return {
        {"intact_long_scan",
         [](const std::string& dir) { plraw_synth::writeRun(dir, oneLongScan()); }},
        // 400 records all pointing at the one 60000-byte block: each scan reads it, but the
        // function is never held 400 times over.
        {"overlapping_records",
         [](const std::string& dir) {
             plraw_synth::writeRun(dir, oneLongScan());
             writeIndex(dir, std::vector<std::pair<uint32_t, uint32_t>>(400, {0u, 12000u}), 1);
         }},
        maximumPointCounts("point_counts_at_maximum_type_2_mrm", 2, 9),
        maximumPointCounts("point_counts_at_maximum_type_4", 4, 0),
        maximumPointCounts("point_counts_at_maximum_type_13", 13, 0),
        // A chromatogram list of a million 1-byte records: at most 65535 traces are held
        // (about 12 MB, whatever the list's size).
        {"chromatogram_list_of_tiny_records",
         [](const std::string& dir) {
             plraw_synth::Run run;
             run.functions = {plraw_synth::Function()};
             plraw_synth::writeRun(dir, run);
             plraw_synth::writeFile(
                 dir + "/_CHROMS.INF",
                 plraw_synth::encodeTable({{1, 2, 0, "", 0}}, 1, plraw_synth::Bytes(1000000, 5)));
         }},
    };
}

class ResourceLimits : public ::testing::TestWithParam<ResourceCase> {};

TEST_P(ResourceLimits, PeakHeapStaysWithinASmallMultipleOfTheInput) {
    if (!heapWatched()) GTEST_SKIP() << "no sanitizer allocation hooks in this build";
    plraw_synth::TempDir tmp;
    const std::string dir = tmp.sub("run");
    GetParam().write(dir);
    const long long input = directoryBytes(dir);

    testing::internal::CaptureStderr();
    const long long peak = peakHeapDuring([&] { readEverything(dir); });
    (void)testing::internal::GetCapturedStderr();
    // A fixed part for the header's text store and the tables of a small run, and sixteen
    // bytes per byte of input: a decoded point costs at most seven times its record bytes, a
    // scan read through every reader about ten times its 22 index bytes.
    const long long limit = 16 * input + (1 << 20);
    EXPECT_LE(peak, limit) << "input " << input << " bytes";
    EXPECT_GT(peak, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ResourceLimits, ::testing::ValuesIn(resourceCases()),
                         [](const ::testing::TestParamInfo<ResourceCase>& info) {
                             return std::string(info.param.name);
                         });

// A later field of an identifier overwrites what an earlier one gave, so the last field that can
// be read decides; the reader visits fields from the last one, and fields that cannot be read
// (here at an offset beyond every record) are passed over.
TEST(StoredTraceFields, TheLastReadableFieldOfAnIdentifierCounts) {
    plraw_synth::TempDir tmp;
    const std::string dir = tmp.path();
    constexpr uint16_t kBeyond = 60000;
    // List records of 128 bytes: flag words at 0 and 4, name fields at 8 and 64.
    plraw_synth::Bytes list;
    for (int i = 0; i < 2; ++i) {
        plraw_synth::Bytes record(128, 0);
        record[0] = 0x07;  // flags 1, 1, 1: overwritten below
        record[4] = static_cast<unsigned char>(i == 0 ? 0x05 : 0x02);
        const std::string first = std::string("first") + '\0' + "$CC$,8,a,b,c,old";
        const std::string second = std::string("second") + '\0' + "$CC$,2.5,a,b,c,mV";
        std::copy(first.begin(), first.end(), record.begin() + 8);
        std::copy(second.begin(), second.end(), record.begin() + 64);
        list.insert(list.end(), record.begin(), record.end());
    }
    plraw_synth::writeFile(dir + "/_CHROMS.INF", plraw_synth::encodeTable({{1, 2, 0, "", 0},
                                                                           {2, 5, 8, "", 56},
                                                                           {1, 2, 4, "", 0},
                                                                           {2, 5, 64, "", 56},
                                                                           {1, 2, kBeyond, "", 0}},
                                                                          128, list));
    // Data records of 8 bytes: value at 0, time at 4; the value field repeated, the last one
    // (a float at 0) alone giving the value.
    plraw_synth::Bytes points;
    for (int j = 0; j < 3; ++j) {
        plraw_synth::putF32(points, 10.0f * static_cast<float>(j + 1));
        plraw_synth::putF32(points, 0.5f * static_cast<float>(j));
    }
    plraw_synth::writeFile(dir + "/_CHRO001.DAT", plraw_synth::encodeTable({{1, 3, 0, "", 0},
                                                                            {2, 3, 4, "", 0},
                                                                            {1, 3, 4, "", 0},
                                                                            {1, 3, kBeyond, "", 0},
                                                                            {2, 3, 0, "", 0}},
                                                                           8, points));

    vessandor_plraw_version_1::StoredTraceSet set;
    ASSERT_EQ(set.loadStoredTraces(dir.c_str()), 0);
    ASSERT_EQ(set.traceCount(), 2u);
    const auto& d0 = set.description(0);
    EXPECT_EQ(std::vector<int>(d0.flags, d0.flags + 3), (std::vector<int>{1, 0, 1}));
    const auto& d1 = set.description(1);
    EXPECT_EQ(std::vector<int>(d1.flags, d1.flags + 3), (std::vector<int>{0, 1, 0}));
    EXPECT_STREQ(d0.nameField, "second");
    EXPECT_EQ(d0.label, "mV");
    EXPECT_FLOAT_EQ(set.scale(0), 2.5f);
    EXPECT_EQ(set.times(0), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(set.values(0), (std::vector<float>{4.0f, 8.0f, 12.0f}));
}

// The last name field cannot be read: the name is left as its failed read leaves it (empty),
// while scale and label come from the last name that was read.
TEST(StoredTraceFields, AnUnreadableLastNameKeepsTheScaleOfTheNameBefore) {
    plraw_synth::TempDir tmp;
    const std::string dir = tmp.path();
    plraw_synth::Bytes record(90, 0);
    const std::string name = std::string("TIC") + '\0' + "$CC$,4,a,b,c,V";
    std::copy(name.begin(), name.end(), record.begin());
    plraw_synth::writeFile(
        dir + "/_CHROMS.INF",
        plraw_synth::encodeTable({{2, 5, 0, "", 81}, {2, 5, 60000, "", 81}}, 90, record));
    vessandor_plraw_version_1::StoredTraceSet set;
    ASSERT_EQ(set.loadStoredTraces(dir.c_str()), 0);
    ASSERT_EQ(set.traceCount(), 1u);
    EXPECT_STREQ(set.description(0).nameField, "");
    EXPECT_EQ(set.description(0).label, "V");
    EXPECT_FLOAT_EQ(set.scale(0), 4.0f);
}

TEST(StoredTraceFields, AListNamesAtMost65535Chromatograms) {
    plraw_synth::TempDir tmp;
    const std::string dir = tmp.path();
    plraw_synth::writeFile(
        dir + "/_CHROMS.INF",
        plraw_synth::encodeTable({{1, 2, 0, "", 0}}, 1, plraw_synth::Bytes(70000, 1)));
    vessandor_plraw_version_1::StoredTraceSet set;
    ASSERT_EQ(set.loadStoredTraces(dir.c_str()), 0);
    ASSERT_EQ(set.traceCount(), 65535u);
    // Record 65534's flag word is four bytes of 1: flags 1, 0, 0.
    EXPECT_EQ(set.description(65534).flags[0], 1);
    EXPECT_EQ(set.pointCount(65534), 0u);
}

}  // namespace

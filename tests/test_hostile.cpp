// Hostile directories: every file missing, empty, a directory, truncated at an interesting
// boundary, or holding counts and offsets at their limits. Each case names its outcome: the
// message the open fails with, or the scan counts of a directory that opens.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <PellarinRaw.h>

#include "synth/synth.h"

using namespace Corlane::Lib::PellarinRaw;
namespace fs = std::filesystem;
using plraw_synth::Bytes;

namespace {

// Two functions of data type 1, ten scans each, header and statistics for both.
plraw_synth::Run baseRun() {
    plraw_synth::Run run;
    for (int f = 0; f < 2; ++f) {
        plraw_synth::Function fn;
        fn.dataType = 1;
        for (int s = 0; s < 10; ++s) {
            plraw_synth::Scan scan;
            scan.retentionTime = 0.1f * static_cast<float>(s + 1);
            for (int k = 0; k < 4; ++k)
                scan.points.push_back({100.0 + 50.0 * k + s, 10.0 * (k + 1)});
            fn.scans.push_back(scan);
        }
        fn.statsFields = {{62, 3, "", 0}, {50, 1, "", 0}};
        for (int s = 0; s < 10; ++s) fn.statsValues.push_back({20.0 + s, static_cast<double>(s)});
        run.functions.push_back(fn);
    }
    run.headerLines = {"Version: 4.1"};
    run.calibrations = {"0,1,T0", "0,1,T0"};
    return run;
}

Bytes readBytes(const std::string& path) {
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    return out;
}

void truncateTo(const std::string& path, long long size) {
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

void replaceByDirectory(const std::string& path) {
    fs::remove(path);
    fs::create_directory(path);
}

void putU32At(const std::string& path, long offset, uint32_t value) {
    Bytes bytes = readBytes(path);
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    plraw_synth::writeFile(path, bytes);
}

struct HostileCase {
    const char* name;
    std::function<void(const std::string& dir)> damage;
    const char* openError;        // nullptr: the directory opens
    std::vector<int> scanCounts;  // expected per function when it opens
    // Message of a mass chromatogram of function 0 (which buffers every scan); nullptr: it
    // succeeds with one value per scan.
    const char* chromatogramError = nullptr;
    size_t spectrumPoints = 4;  // of every counted scan
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<HostileCase> hostileCases() {
    const int full = 10;
    const std::string idx0 = "/_func001.idx", dat0 = "/_func001.dat", sts0 = "/_func001.sts";
    const std::string idx1 = "/_func002.idx", dat1 = "/_func002.dat", sts1 = "/_func002.sts";
    std::vector<HostileCase> cases = {
        {"intact", [](const std::string&) {}, nullptr, {full, full}},
        {"descriptors_missing",
         [](const std::string& d) { fs::remove(d + "/_functns.inf"); },
         "File Open Error",
         {}},
        {"descriptors_empty",
         [](const std::string& d) { truncateTo(d + "/_functns.inf", 0); },
         "Generic Error",
         {}},
        {"descriptors_a_directory",
         [](const std::string& d) { replaceByDirectory(d + "/_functns.inf"); },
         "File Open Error",
         {}},
        // The 4-bit data type field at its maximum.
        {"descriptors_data_type_15",
         [](const std::string& d) {
             Bytes bytes = readBytes(d + "/_functns.inf");
             bytes[1] = static_cast<unsigned char>(bytes[1] | 0x3C);
             plraw_synth::writeFile(d + "/_functns.inf", bytes);
         },
         "Unsupported Data Type",
         {}},
        {"descriptors_one_byte_short_of_two",
         [](const std::string& d) { truncateTo(d + "/_functns.inf", 831); },
         nullptr,
         {full}},
        {"descriptors_one_record_short",
         [](const std::string& d) { truncateTo(d + "/_functns.inf", 415); },
         "Generic Error",
         {}},
        {"index_missing",
         [idx0](const std::string& d) { fs::remove(d + idx0); },
         nullptr,
         {0, full}},
        {"index_a_directory",
         [idx0](const std::string& d) { replaceByDirectory(d + idx0); },
         nullptr,
         {0, full}},
        {"index_empty",
         [idx0](const std::string& d) { truncateTo(d + idx0, 0); },
         nullptr,
         {0, full}},
        {"index_21_bytes",
         [idx0](const std::string& d) { truncateTo(d + idx0, 21); },
         nullptr,
         {0, full}},
        {"index_cut_inside_last_record",
         [idx0](const std::string& d) { truncateTo(d + idx0, 22 * 10 - 1); },
         nullptr,
         {9, full}},
        {"data_missing",
         [dat0](const std::string& d) { fs::remove(d + dat0); },
         nullptr,
         {0, full}},
        {"data_a_directory",
         [dat0](const std::string& d) { replaceByDirectory(d + dat0); },
         nullptr,
         {0, full}},
        {"data_cut_inside_last_scan",
         [dat0](const std::string& d) {
             truncateTo(d + dat0, static_cast<long long>(fs::file_size(d + dat0)) - 1);
         },
         nullptr,
         {9, full}},
        {"data_empty",
         [dat0](const std::string& d) { truncateTo(d + dat0, 0); },
         nullptr,
         {0, full}},
        // The last record's offset near 2^32: offset + size wraps in 32 bits; never complete.
        {"last_offset_wraps",
         [idx0](const std::string& d) { putU32At(d + idx0, 22 * 9, 0xFFFFFFF0u); },
         nullptr,
         {9, full}},
        {"last_point_count_at_maximum",
         [idx0](const std::string& d) { putU32At(d + idx0, 22 * 9 + 4, 0x003FFFFFu); },
         nullptr,
         {9, full}},
        // Records pointing at the same bytes: each scan reads the shared block. Scan 0's block
        // shared by all ten costs no more than the file holds, so the whole function buffers.
        {"overlapping_records_share_a_block",
         [idx0](const std::string& d) {
             for (int k = 1; k < 10; ++k) putU32At(d + idx0, 22 * k, 0);
         },
         nullptr,
         {full, full}},
        // Every record claims the whole file (40 points from offset 0): each scan still reads
        // alone, but buffering all ten would hold the file ten times over and is refused. Of
        // the 40 masses, scan 0's four and the last of each later scan (250 + s) ascend.
        {"overlapping_records_span_the_file",
         [idx0](const std::string& d) {
             for (int k = 0; k < 10; ++k) {
                 putU32At(d + idx0, 22 * k, 0);
                 putU32At(d + idx0, 22 * k + 4, 40);
             }
         },
         nullptr,
         {full, full},
         "Scan Buffer memory allocation Error",
         13},
        {"every_offset_past_the_data",
         [idx0](const std::string& d) {
             for (int k = 0; k < 10; ++k) putU32At(d + idx0, 22 * k, 0x7FFFFFF0u);
         },
         nullptr,
         {0, full}},
        {"header_missing",
         [](const std::string& d) { fs::remove(d + "/_header.txt"); },
         "Header File Open Error",
         {}},
        {"header_a_directory",
         [](const std::string& d) { replaceByDirectory(d + "/_header.txt"); },
         "Header File Open Error",
         {}},
        // A header that opens but cannot be read whole: a link to a file of the kernel's, a
        // regular file of 4096 bytes that yields only a few. (A directory at the name never
        // opens: it counts as missing, as for every component.)
        {"header_opens_but_cannot_be_read",
         [](const std::string& d) {
             fs::remove(d + "/_header.txt");
             fs::create_symlink("/sys/devices/system/cpu/online", d + "/_header.txt");
         },
         "Header File Read Error",
         {}},
        {"header_empty",
         [](const std::string& d) { truncateTo(d + "/_header.txt", 0); },
         nullptr,
         {full, full}},
        // The masked name, read first, is a directory: the plain header is read instead.
        {"header_masked_name_a_directory",
         [](const std::string& d) { fs::create_directory(d + "/_header.inf"); },
         nullptr,
         {full, full}},
        {"header_line_of_one_megabyte",
         [](const std::string& d) {
             plraw_synth::writeTextFile(
                 d + "/_header.txt",
                 "$$ Version: " + std::string(1 << 20, 'x') + "\n$$ Cal Function 1: 0,1,T0\n");
         },
         nullptr,
         {full, full}},
        {"stats_missing_everywhere",
         [sts0, sts1](const std::string& d) {
             fs::remove(d + sts0);
             fs::remove(d + sts1);
         },
         nullptr,
         {full, full}},
        {"stats_a_directory_for_the_last_function",
         [sts1](const std::string& d) { replaceByDirectory(d + sts1); },
         nullptr,
         {full, full}},
        // No fields: every scan has the all-zero record, and decoding finds no correction.
        {"stats_empty_for_the_last_function",
         [sts1](const std::string& d) { truncateTo(d + sts1, 0); },
         nullptr,
         {full, full}},
        {"stats_cut_short_for_the_first_function",
         [sts0](const std::string& d) {
             truncateTo(d + sts0, static_cast<long long>(fs::file_size(d + sts0)) - 3);
         },
         nullptr,
         {full, full}},
        {"stats_cut_short_for_the_last_function",
         [sts1](const std::string& d) {
             truncateTo(d + sts1, static_cast<long long>(fs::file_size(d + sts1)) - 3);
         },
         "EOF File Read Error",
         {}},
        {"stats_header_cut_for_the_last_function",
         [sts1](const std::string& d) { truncateTo(d + sts1, 20); },
         "File Read Error",
         {}},
        {"stats_declaring_65535_fields_for_the_last_function",
         [sts1](const std::string& d) {
             Bytes bytes = readBytes(d + sts1);
             bytes[6] = 0xFF;
             bytes[7] = 0xFF;
             plraw_synth::writeFile(d + sts1, bytes);
         },
         "File Read Error",
         {}},
        {"traces_files_are_directories",
         [](const std::string& d) {
             fs::create_directory(d + "/_ANALOGS.INF");
             fs::create_directory(d + "/_CHROMS.INF");
         },
         nullptr,
         {full, full}},
        {"extern_file_a_directory",
         [](const std::string& d) { fs::create_directory(d + "/_extern.inf"); },
         nullptr,
         {full, full}},
    };
#if !defined(__linux__)
    // A header that opens but cannot be read is a file of Linux's sysfs.
    cases.erase(std::remove_if(cases.begin(), cases.end(),
                               [](const HostileCase& c) {
                                   return std::string(c.name) == "header_opens_but_cannot_be_read";
                               }),
                cases.end());
#endif
    return cases;
}

class HostileDirectory : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileDirectory, OpensWithTheStatedOutcome) {
    const HostileCase& c = GetParam();
    plraw_synth::TempDir tmp;
    const std::string dir = tmp.sub("run");
    plraw_synth::writeRun(dir, baseRun());
    c.damage(dir);

    testing::internal::CaptureStderr();
    if (c.openError != nullptr) {
        try {
            PellarinRawReader reader(dir);
            (void)testing::internal::GetCapturedStderr();
            FAIL() << "opened, expected \"" << c.openError << "\"";
        } catch (const PellarinRawException& e) {
            (void)testing::internal::GetCapturedStderr();
            EXPECT_STREQ(e.what(), c.openError);
        }
        return;
    }
    PellarinRawReader reader(dir);
    PellarinRawInfo info(reader);
    PellarinRawScanReader scans(reader);
    PellarinRawChromatogramReader chroms(reader);
    ASSERT_EQ(info.GetFunctionCount(), static_cast<int>(c.scanCounts.size()));
    for (int f = 0; f < info.GetFunctionCount(); ++f) {
        EXPECT_EQ(info.GetScansInFunction(f), c.scanCounts[f]) << "function " << f;
        // Every counted scan reads back whole.
        for (int s = 0; s < info.GetScansInFunction(f); ++s) {
            std::vector<float> m, i;
            scans.readSpectrum(f, s, m, i);
            EXPECT_EQ(m.size(), f == 0 ? c.spectrumPoints : 4u)
                << "function " << f << " scan " << s;
        }
    }
    if (info.GetScansInFunction(0) > 0) {
        std::vector<float> t, v;
        try {
            EXPECT_EQ(chroms.ReadMassChromatogram(0, 200.0f, t, v, 1.0f, false),
                      info.GetScansInFunction(0));
            EXPECT_EQ(c.chromatogramError, nullptr) << "chromatogram read";
        } catch (const PellarinRawException& e) {
            EXPECT_STREQ(e.what(), c.chromatogramError != nullptr ? c.chromatogramError : "");
        }
    }
    (void)testing::internal::GetCapturedStderr();
}

// What a program sees of a directory: the open's message, or per function the scan count and
// the points of every spectrum, then the stored traces and the external values of function 0.
std::string whatOpens(const std::string& dir) {
    std::string seen;
    testing::internal::CaptureStderr();
    try {
        PellarinRawReader reader(dir);
        PellarinRawInfo info(reader);
        PellarinRawScanReader scans(reader);
        PellarinRawTraceReader traces(reader);
        for (int f = 0; f < info.GetFunctionCount(); ++f) {
            seen += "function " + std::to_string(f) + ":";
            for (int s = 0; s < info.GetScansInFunction(f); ++s) {
                std::vector<float> m, i;
                scans.readSpectrum(f, s, m, i);
                seen += " " + std::to_string(m.size());
            }
            seen += "\n";
        }
        seen += "traces " + std::to_string(traces.GetTraceCount()) + ", Lteff " +
                std::to_string(traces.GetLteff(0));
    } catch (const PellarinRawException& e) {
        seen = std::string("refused: ") + e.what();
    }
    (void)testing::internal::GetCapturedStderr();
    return seen;
}

// Any component that is not a regular file counts as missing, however it is read: a FIFO
// without a writer would hold the open forever, a device would feed it without end.
TEST(HostileComponents, ThoseThatAreNoRegularFileCountAsMissing) {
    plraw_synth::Run run = baseRun();
    run.externText = "Lteff,1450.5\n";
    run.storedChromatograms = {{"TIC", "", 0, {{1.0f, 5.0f}}}};
    const char* components[] = {"_functns.inf", "_func001.idx", "_func001.dat",
                                "_func002.sts", "_header.txt",  "_header.inf",
                                "_extern.inf",  "_CHROMS.INF",  "_CHRO001.DAT"};
    const struct {
        const char* kind;
        void (*put)(const std::string& path);
    } kinds[] = {
        {"a directory", [](const std::string& p) { fs::create_directory(p); }},
#if !defined(_WIN32)  // FIFOs and device files are POSIX ones
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0) << p; }},
        {"a device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
#endif
    };
#if !defined(_WIN32)
    alarm(120);  // a hanging open ends the run with SIGALRM instead of holding it
#endif
    for (const char* component : components) {
        plraw_synth::TempDir tmp;
        const std::string dir = tmp.sub("run");
        plraw_synth::writeRun(dir, run);
        const std::string path = dir + "/" + component;
        fs::remove(path);
        const std::string missing = whatOpens(dir);
        for (const auto& k : kinds) {
            k.put(path);
            EXPECT_EQ(whatOpens(dir), missing) << component << " " << k.kind;
            fs::remove(path);
        }
    }
#if !defined(_WIN32)
    alarm(0);
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, HostileDirectory, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

// Directory paths around the 260-character stores. At 246 characters every file name of a run
// still fits (the longest, "/_func001.idx" and "/_CHRO001.DAT", reach 259): header, statistics
// and stored traces are all read. From 247 on the descriptor file's name no longer fits.
TEST(HostilePath, LengthsAroundTheStore) {
    plraw_synth::TempDir tmp;
    for (size_t length : {246u, 247u, 259u, 260u, 300u}) {
        // Components of at most 200 characters, so that the host can create them.
        std::string dir = tmp.path();
        while (dir.size() < length) {
            dir += '/';
            dir += std::string(std::min<size_t>(200, length - dir.size()), 'd');
        }
        ASSERT_EQ(dir.size(), length);
        plraw_synth::Run run = baseRun();
        plraw_synth::StoredChromatogram trace;
        trace.name = "TIC";
        trace.points = {{0.1f, 5.0f}, {0.2f, 6.0f}};
        run.storedChromatograms = {trace};
        plraw_synth::writeRun(dir, run);
        testing::internal::CaptureStderr();
        try {
            PellarinRawReader reader(dir);
            (void)testing::internal::GetCapturedStderr();
            ASSERT_EQ(length, 246u) << "opened";
            std::string version;
            reader.ReadMetaData("Version", version);
            EXPECT_EQ(version, "4.1");
            PellarinRawScanStatsReader stats(reader);
            std::vector<ExtendedStatsType> types;
            stats.getExtendedStatsTypes(1, types);
            EXPECT_EQ(types.size(), 2u);
            PellarinRawTraceReader traces(reader);
            ASSERT_EQ(traces.GetTraceCount(), 1);
            std::vector<float> t, v;
            EXPECT_EQ(traces.ReadTrace(0, t, v), 2);
        } catch (const PellarinRawException& e) {
            (void)testing::internal::GetCapturedStderr();
            EXPECT_NE(length, 246u) << e.what();
            EXPECT_STREQ(e.what(), "File Name Error") << length;
        }
    }
}

}  // namespace

// plraw_bench_probe: single measurements that need a process of their own.
//
//   plraw_bench_probe xic-rss RUNDIR FUNCTION MASS TOLERANCE
//       Opens the run, then reads one mass chromatogram of the function; prints
//       "rss_before_kb: N" and "rss_peak_kb: N", the resident memory before the call and the
//       peak during it.
//   plraw_bench_probe xic-stream-rss RUNDIR FUNCTION MASS TOLERANCE
//       The same for the scan-by-scan chromatogram of bench/streaming.h.
//   plraw_bench_probe decode RUNDIR FUNCTION PASSES
//       Opens the run and buffers the whole function PASSES times (for callgrind: the difference
//       between two pass counts is the cost of the passes alone, without the opening).
//   plraw_bench_probe xic-pairs RUNDIR FUNCTION PAIRS
//       Opens the run, then PAIRS times one mass chromatogram of the function and 100 in one
//       call (the masses of xic/big_dt1_100_masses), alternating; prints the medians
//       "xic1_ms: T", "xic100_ms: T" and their ratio "xic100_ratio: R" (a steadier form of the
//       suite's ratio on a machine shared with other work).
//   plraw_bench_probe xic-sums RUNDIR FUNCTION PAIRS
//       Buffers the whole function once, then PAIRS times the window sums alone over the
//       buffered scans for that one mass and for the 100 masses, alternating; prints the medians
//       "sum1_ms: T" and "sum100_ms: T" (what a chromatogram adds to the buffering).
//   plraw_bench_probe block-spectra RUNDIR FUNCTION BLOCKSCANS
//       Opens the run, reads every spectrum of the function once to warm the page cache, then
//       once more through the block reader in ranges of BLOCKSCANS scans (as Python's run.scans
//       does); prints "block_spectra_s_per_scan: S".
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "PellarinRaw.h"
#include "bench/streaming.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawfunctiondata.h"

namespace PR = Corlane::Lib::PellarinRaw;

namespace {

long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

// Resets the peak resident size to the current one, where the kernel allows it.
bool resetPeak() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

int xicRss(const char* run, int function, float mass, float tolerance, bool streaming) {
    PR::PellarinRawChromatogramReader reader(run);
    std::vector<float> times, values;
    std::vector<std::vector<float>> streamed;
    const long before = statusKb("VmRSS:");
    const bool reset = resetPeak();
    if (streaming) {
        const int rc = plraw_bench::streamingMassChromatograms(
            *reader.getDataCluster()->implementation, function, {mass}, tolerance, streamed);
        if (rc != 0) {
            std::fprintf(stderr, "plraw_bench_probe: streaming failed with code %d\n", rc);
            return 1;
        }
        values = streamed[0];
    } else {
        reader.ReadMassChromatogram(function, mass, times, values, tolerance, false);
    }
    long peak = statusKb("VmHWM:");
    if (!reset) {
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        peak = usage.ru_maxrss;
    }
    std::printf("rss_before_kb: %ld\nrss_peak_kb: %ld\nscans: %zu\n", before, peak, values.size());
    return 0;
}

int decode(const char* run, int function, int passes) {
    PR::PellarinRawReader reader(run);
    PR::PellarinRawInfo info(reader);
    const int scans = info.GetScansInFunction(function);
    auto* cluster = reader.getDataCluster()->implementation;
    for (int p = 0; p < passes; ++p) {
        const int rc = cluster->bufferFunctionScans(function, 0, scans - 1);
        if (rc != 0) {
            std::fprintf(stderr, "plraw_bench_probe: buffering failed with code %d\n", rc);
            return 1;
        }
    }
    std::printf("scans: %d\n", scans);
    return 0;
}

int xicPairs(const char* run, int function, int pairs) {
    PR::PellarinRawChromatogramReader reader(run);
    std::vector<float> masses;
    for (int k = 0; k < 100; ++k) masses.push_back(static_cast<float>(100.0 + 17.31 * k));
    std::vector<float> times, values;
    std::vector<std::vector<float>> traces;
    std::vector<double> one, hundred;
    auto ms = [](auto start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    reader.ReadMassChromatogram(function, 524.3f, times, values, 0.5f, false);  // warm
    for (int p = 0; p < pairs; ++p) {
        auto start = std::chrono::steady_clock::now();
        reader.ReadMassChromatogram(function, 524.3f, times, values, 0.5f, false);
        one.push_back(ms(start));
        start = std::chrono::steady_clock::now();
        reader.ReadMultipleMassChromatograms(function, masses, times, traces, 0.5f, false);
        hundred.push_back(ms(start));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("xic1_ms: %.1f\nxic100_ms: %.1f\nxic100_ratio: %.3f\n", median(one),
                median(hundred), median(hundred) / median(one));
    return 0;
}

int xicSums(const char* run, int function, int pairs) {
    PR::PellarinRawReader reader(run);
    const int scans = PR::PellarinRawInfo(reader).GetScansInFunction(function);
    auto* cluster = reader.getDataCluster()->implementation;
    if (cluster->bufferFunctionScans(function, 0, scans - 1) != 0) return 1;
    const vessandor_plraw_version_1::PLRawFunctionData& data = *cluster->functionData[function];
    std::vector<float> masses;
    for (int k = 0; k < 100; ++k) masses.push_back(static_cast<float>(100.0 + 17.31 * k));
    std::vector<std::vector<float>> traces(masses.size(), std::vector<float>(scans));
    std::vector<float*> outputs;
    for (auto& t : traces) outputs.push_back(t.data());
    std::vector<float> times(scans);
    const float one = 524.3f;
    std::vector<double> ones, hundreds;
    for (int p = 0; p < pairs; ++p) {
        auto start = std::chrono::steady_clock::now();
        data.readMassTraces(outputs.data(), &one, 1, times.data(), scans, 0.5f, data.scanIndices,
                            false);
        ones.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        start = std::chrono::steady_clock::now();
        data.readMassTraces(outputs.data(), masses.data(), masses.size(), times.data(), scans, 0.5f,
                            data.scanIndices, false);
        hundreds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ones.begin(), ones.end());
    std::sort(hundreds.begin(), hundreds.end());
    std::printf("sum1_ms: %.1f\nsum100_ms: %.1f\n", ones[ones.size() / 2],
                hundreds[hundreds.size() / 2]);
    return 0;
}

int blockSpectra(const char* run, int function, int blockScans) {
    PR::PellarinRawReader reader(run);
    PR::PellarinRawSpectrumBlockReader blocks(reader);
    const int scans = PR::PellarinRawInfo(reader).GetScansInFunction(function);
    uint64_t points = 0;
    double seconds = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        for (int first = 0; first < scans; first += blockScans) {
            blocks.Start(function, first, std::min(scans, first + blockScans) - 1);
            PR::SpectrumView v;
            while (blocks.Next(v)) points += v.pointCount;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::printf("block_spectra_s_per_scan: %.9f\npoints: %llu\n", seconds / scans,
                static_cast<unsigned long long>(points));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 6 &&
            (std::strcmp(argv[1], "xic-rss") == 0 || std::strcmp(argv[1], "xic-stream-rss") == 0))
            return xicRss(argv[2], std::atoi(argv[3]), std::strtof(argv[4], nullptr),
                          std::strtof(argv[5], nullptr),
                          std::strcmp(argv[1], "xic-stream-rss") == 0);
        if (argc == 5 && std::strcmp(argv[1], "xic-sums") == 0)
            return xicSums(argv[2], std::atoi(argv[3]), std::max(1, std::atoi(argv[4])));
        if (argc == 5 && std::strcmp(argv[1], "xic-pairs") == 0)
            return xicPairs(argv[2], std::atoi(argv[3]), std::max(1, std::atoi(argv[4])));
        if (argc == 5 && std::strcmp(argv[1], "block-spectra") == 0)
            return blockSpectra(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
        if (argc == 5 && std::strcmp(argv[1], "decode") == 0)
            return decode(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    } catch (const PR::PellarinRawException& e) {
        std::fprintf(stderr, "plraw_bench_probe: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plraw_bench_probe: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: plraw_bench_probe xic-rss|xic-stream-rss RUNDIR FUNCTION MASS TOLERANCE\n"
                 "       plraw_bench_probe decode RUNDIR FUNCTION PASSES\n"
                 "       plraw_bench_probe xic-pairs|xic-sums RUNDIR FUNCTION PAIRS\n"
                 "       plraw_bench_probe block-spectra RUNDIR FUNCTION BLOCKSCANS\n");
    return 2;
}

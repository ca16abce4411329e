// The benchmark runs: names of the generated directories and their functions, and the manifest
// that the generator writes beside them (scan and point counts, so that the measurements never
// depend on the library under test for their denominators).
#ifndef PLRAW_BENCH_DATASETS_H
#define PLRAW_BENCH_DATASETS_H

#include <cstdint>
#include <string>
#include <vector>

namespace plraw_bench {

// Directory names inside the data folder.
constexpr const char* kBigRun = "big.raw";        // ~1 GB: MS continuum, TOF, accurate mass, MRM
constexpr const char* kLoadRun = "load.raw";      // one function of 1,000,000 scans
constexpr const char* kDecodeRun = "decode.raw";  // one function per data type, + calibrated
constexpr const char* kSmallRun = "small.raw";    // calibrated types 1 and 9 for callgrind
constexpr const char* kCallsRun = "calls.raw";    // 10,000 scans of one point each

// Functions of the big run.
constexpr int kBigContinuum = 0;  // data type 1, continuum MS, 50,000 scans
constexpr int kBigTof = 1;        // data type 9
constexpr int kBigAccurate = 2;   // data type 13
constexpr int kBigMrm = 3;        // data type 2, 200 transitions

// One line of the manifest: a function of a generated run.
struct ManifestEntry {
    std::string run;
    int function = 0;
    uint32_t dataType = 0;
    bool calibrated = false;  // calibration of order 3 with lock-mass and temperature statistics
    uint64_t scans = 0;
    uint64_t points = 0;     // stored points (the index's point counts summed)
    uint64_t dataBytes = 0;  // size of the function's data file
};

constexpr const char* kManifestName = "manifest.txt";

void writeManifest(const std::string& path, const std::vector<ManifestEntry>& entries);
// Throws std::runtime_error when the file is missing or damaged.
std::vector<ManifestEntry> readManifest(const std::string& path);

}  // namespace plraw_bench

#endif

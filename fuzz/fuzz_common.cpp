/*
 * Turns arbitrary bytes into a directory of files, runs the raw-data library over it and aborts
 * the process when a result breaks a property. writeFramedDirectory cuts the bytes into files of a
 * ScratchDir; exerciseDirectory opens that path, builds one reader and hands it to the helper
 * readers that exerciseFunction calls for a few function numbers. PellarinRawException counts as a
 * normal refusal and is mostly caught close to the call that raised it, so later calls still run.
 * ScratchDir::write appends, so reset() has to come before each new input is written.
 */
#include "fuzz/fuzz_common.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <PellarinRaw.h>

#include "tests/heap_watch.h"

using namespace Corlane::Lib::PellarinRaw;

namespace plraw_fuzz {

namespace {

// Aborts instead of throwing, so no catch block in the exercise functions can swallow a failed
// property.
[[noreturn]] void propertyFailed(const char* what) {
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
}

// The do/while wrapper makes the macro a single statement, usable as the body of an unbraced for
// or if.
#define PLRAW_FUZZ_CHECK(cond)              \
    do {                                    \
        if (!(cond)) propertyFailed(#cond); \
    } while (0)

// The largest peak of any input so far, reported at exit when PLRAW_FUZZ_HEAP_REPORT is set
// (e.g. while replaying a corpus with -runs=0).
long long g_largestPeak = 0;
long long g_largestPeakInput = 0;

void reportLargestPeak() {
    std::fprintf(stderr, "heap: largest peak %lld bytes, for an input of %lld bytes\n",
                 g_largestPeak, g_largestPeakInput);
}

// The static initializer runs once per process, so the exit report is registered at most once
// however many inputs run.
bool heapWatched() {
    static const bool installed = [] {
        if (!plraw_heap::heapWatched()) return false;
        if (std::getenv("PLRAW_FUZZ_HEAP_REPORT") != nullptr) std::atexit(reportLargestPeak);
        return true;
    }();
    return installed;
}

// Counts regular files directly in the directory, not in subdirectories. A directory that can't be
// opened gives 0, which leaves just the fixed part of the heap budget.
long long directoryBytes(const std::string& path) {
    long long total = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
        if (entry.is_regular_file(ignored))
            total += static_cast<long long>(entry.file_size(ignored));
    }
    return total;
}

}  // namespace

HeapBudget::HeapBudget(long long inputBytes) : m_inputBytes(inputBytes) {
    if (!heapWatched()) return;
    plraw_heap::startWatching();
}

HeapBudget::~HeapBudget() {
    if (!plraw_heap::watching()) return;
    const long long peak = plraw_heap::stopWatching();
    if (peak > g_largestPeak) {
        g_largestPeak = peak;
        g_largestPeakInput = m_inputBytes;
    }
    // An input of 1000 bytes may hold 16 * 1000 + 16777216 = 16793216 bytes, so the fixed part
    // dominates for small inputs.
    const long long limit = kHeapBytesPerInputByte * m_inputBytes + kHeapFixedBytes;
    if (peak > limit) {
        std::fprintf(stderr, "fuzz property failed: %lld bytes of heap held for %lld input bytes\n",
                     peak, m_inputBytes);
        std::abort();
    }
}

// Framed inputs address these 19 names by position, so reordering, inserting or removing one
// changes which files existing corpus inputs produce.
const std::vector<std::string>& frameFileNames() {
    static const std::vector<std::string> names = {
        "_functns.inf", "_func001.idx", "_func001.dat", "_func001.sts", "_func002.idx",
        "_func002.dat", "_func002.sts", "_header.txt",  "_header.inf",  "_extern.inf",
        "_tof.txt",     "_ANALOGS.INF", "_ANALOGS.DAT", "_CHROMS.INF",  "_CHRO001.DAT",
        "_CHRO002.DAT", "_FUNC003.IDX", "_func003.dat", "_func003.sts"};
    return names;
}

// Every input is written out as files and read back, so the scratch directory lives on a memory
// file system where the host has one (/dev/shm), else in /tmp. PLRAW_FUZZ_SCRATCH names another
// place (to compare file systems, for instance).
ScratchDir::ScratchDir() {
    std::vector<std::string> bases = {"/dev/shm", "/tmp"};
    // A chosen place replaces both defaults: if it fails there is no fallback and the constructor
    // throws.
    if (const char* chosen = std::getenv("PLRAW_FUZZ_SCRATCH")) bases = {chosen};
    for (const std::string& base : bases) {
        std::string pattern = base + "/plraw-fuzz-XXXXXX";
        // mkdtemp writes the name it made over the XXXXXX, hence the writable buffer; a failure
        // moves on to the next base.
        if (mkdtemp(&pattern[0]) != nullptr) {
            m_path = pattern;
            return;
        }
    }
    throw std::runtime_error("mkdtemp failed");
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void ScratchDir::reset() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(m_path, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

void ScratchDir::write(const std::string& name, const uint8_t* data, size_t size) const {
    // Append mode lets several records build up one file, and it creates the file even for zero
    // bytes, so empty files occur too.
    FILE* f = std::fopen((m_path + "/" + name).c_str(), "ab");
    if (f == nullptr) return;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
    write(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Example: the bytes 20 3 0 65 66 select names[20 % 19], which is _func001.idx, and ask for 3
// bytes; 2 remain, so 2 are written. Each pass consumes at least the index byte, so the loop ends,
// and pos never goes past size.
void writeFramedDirectory(const ScratchDir& dir, const uint8_t* data, size_t size) {
    const auto& names = frameFileNames();
    size_t pos = 0;
    while (pos < size) {
        const std::string& name = names[data[pos] % names.size()];
        ++pos;
        size_t length = 0;
        if (pos + 2 <= size) {
            length = static_cast<size_t>(data[pos]) | (static_cast<size_t>(data[pos + 1]) << 8);
            pos += 2;
        } else {
            // Fewer than two length bytes remain: a leftover byte is dropped and the record writes
            // nothing, which still creates its file.
            pos = size;
        }
        if (length > size - pos) length = size - pos;
        dir.write(name, data + pos, length);
        pos += length;
    }
}

namespace {

// Positive infinity passes as a mass; negative values and NaN don't. A dataType of -1, left when
// the type couldn't be read, skips the order check.
void checkSpectrum(const std::vector<float>& masses, const std::vector<float>& intensities,
                   int dataType) {
    PLRAW_FUZZ_CHECK(masses.size() == intensities.size());
    for (float m : masses) PLRAW_FUZZ_CHECK(!(m < 0.0f) && !std::isnan(m));
    // Channel data are kept sorted by mass.
    if (dataType == 2 || dataType == 11) {
        for (size_t i = 1; i < masses.size(); ++i) PLRAW_FUZZ_CHECK(masses[i - 1] <= masses[i]);
    }
}

// What the peak picker gives for any arrays: no more centroids than points, each of positive
// finite height, at a mass inside the range of the finite input masses.
void checkCentroids(const float* masses, size_t count, const std::vector<float>& centroidMasses,
                    const std::vector<float>& centroidIntensities) {
    PLRAW_FUZZ_CHECK(centroidMasses.size() == centroidIntensities.size());
    PLRAW_FUZZ_CHECK(centroidMasses.size() <= count);
    // Starting from an inverted range means that without any finite input mass, every centroid
    // fails the check below. For masses NaN, 500, 400 the range becomes 400 to 500. A NaN centroid
    // fails as well, since its comparisons are false.
    float low = INFINITY, high = -INFINITY;
    for (size_t k = 0; k < count; ++k) {
        if (!std::isfinite(masses[k])) continue;
        low = std::min(low, masses[k]);
        high = std::max(high, masses[k]);
    }
    for (size_t c = 0; c < centroidMasses.size(); ++c) {
        PLRAW_FUZZ_CHECK(centroidMasses[c] >= low && centroidMasses[c] <= high);
        PLRAW_FUZZ_CHECK(centroidIntensities[c] > 0.0f && std::isfinite(centroidIntensities[c]));
    }
}

// A spectrum's centroids, and readCentroids, which picks the scan or passes it through.
void checkPicking(PellarinRawScanReader& scans, int f, int s, const std::vector<float>& masses,
                  const std::vector<float>& intensities) {
    std::vector<float> cm, ci, rm, ri;
    CentroidSpectrum(masses, intensities, cm, ci);
    checkCentroids(masses.data(), masses.size(), cm, ci);
    scans.readCentroids(f, s, rm, ri);
    // The two arrays must match one source as a pair: either the picked result or the scan as
    // read.
    PLRAW_FUZZ_CHECK((rm == cm && ri == ci) || (rm == masses && ri == intensities));
}

// The requested type T need not match the stored one: a refusal by exception is accepted, but a
// call that returns must give one value per scan.
template <typename T>
void readField(PellarinRawScanStatsReader& stats, int f, const ExtendedStatsType& type, int scans) {
    std::vector<T> values;
    try {
        stats.getExtendedStatsField(f, type, values);
        PLRAW_FUZZ_CHECK(values.size() == static_cast<size_t>(scans));
    } catch (const PellarinRawException&) {
    }
}

// f may be -1 or past the last function. The calls are split over several try blocks so that a
// refusal in one group doesn't keep the next from running.
void exerciseFunction(PellarinRawInfo& info, PellarinRawScanReader& scans,
                      PellarinRawChromatogramReader& chroms, PellarinRawScanStatsReader& stats,
                      PellarinRawReader& reader, int f) {
    int scanCount = 0;
    int dataType = -1;
    try {
        (void)info.GetFunctionTypeString(f);
        (void)info.GetFunctionType(f);
        (void)info.GetIonModeString(f);
    } catch (const PellarinRawException&) {
    }
    // Order matters: a throw before GetScansInFunction leaves scanCount at 0, and the probes below
    // then still ask for scans 0, 1 and -1.
    try {
        (void)info.GetIonMode(f);
        dataType = info.GetDataType(f);
        float lo = 0, hi = 0;
        info.GetAcquisitionMassRange(f, lo, hi);
        scanCount = info.GetScansInFunction(f);
        PLRAW_FUZZ_CHECK(scanCount >= 0);
        (void)info.GetIsContinuumFunction(f);
        info.GetAcquisitionTimeRange(f, lo, hi);
    } catch (const PellarinRawException&) {
    }
    std::string value;
    try {
        reader.ReadMetaData("Cal Function", f, value);
    } catch (const PellarinRawException&) {
    }

    // For 10 scans this gives 0, 1, 5, 9, 10 and -1: the first two, the middle, the last, and one
    // step outside at either end.
    const int probes[] = {0, 1, scanCount / 2, scanCount - 1, scanCount, -1};
    for (int s : probes) {
        std::vector<float> m, i, d;
        try {
            scans.readSpectrum(f, s, m, i);
            checkSpectrum(m, i, dataType);
            checkPicking(scans, f, s, m, i);
            scans.readSpectrum(f, s, m, i, d);
            checkSpectrum(m, i, dataType);
            PLRAW_FUZZ_CHECK(d.empty() || d.size() == m.size());
        } catch (const PellarinRawException&) {
        }
    }
    // The first range is 0 to -1 when there are no scans; the second runs backwards whatever the
    // count.
    reader.BufferScans(f, 0, scanCount - 1);
    reader.BufferScans(f, 3, 1);

    std::vector<float> t, v;
    std::vector<std::vector<float>> vv;
    try {
        PLRAW_FUZZ_CHECK(chroms.ReadTICChromatogram(f, t, v) == static_cast<int>(t.size()));
    } catch (const PellarinRawException&) {
    }
    try {
        (void)chroms.ReadBPIChromatogram(f, t, v);
    } catch (const PellarinRawException&) {
    }
    try {
        const int n = chroms.ReadMassChromatogram(f, 500.0f, t, v, 1.0f, false);
        PLRAW_FUZZ_CHECK(v.size() == static_cast<size_t>(n));
    } catch (const PellarinRawException&) {
    }
    try {
        (void)chroms.ReadMassChromatogram(f, 150.0f, t, v, 0.5f, true);
    } catch (const PellarinRawException&) {
    }
    try {
        (void)chroms.ReadMultipleMassChromatograms(f, {100.0f, 300.5f, 1e30f}, t, vv, 2.0f, false);
    } catch (const PellarinRawException&) {
    }
    try {
        (void)chroms.ReadMRMChromatograms(f, t, vv);
    } catch (const PellarinRawException&) {
    }
    for (int transition : {0, 2, -1, 1 << 20}) {
        try {
            (void)chroms.ReadMRMChromatogram(f, transition, t, v);
        } catch (const PellarinRawException&) {
        }
    }

    std::vector<MSScanStats> records;
    try {
        stats.readScanStats(f, records);
    } catch (const PellarinRawException&) {
    }
    std::vector<ExtendedStatsType> types;
    try {
        stats.getExtendedStatsTypes(f, types);
    } catch (const PellarinRawException&) {
    }
    // This field is made up here, not read from the directory, so readField runs even when the
    // list above stays empty.
    ExtendedStatsType extra;
    extra.index = 21;
    extra.type = StatsShort;
    types.push_back(extra);
    for (const ExtendedStatsType& type : types) {
        readField<char>(stats, f, type, scanCount);
        readField<short>(stats, f, type, scanCount);
        readField<int>(stats, f, type, scanCount);
        readField<float>(stats, f, type, scanCount);
        readField<double>(stats, f, type, scanCount);
    }
}

}  // namespace

// A 20-byte input gives count 2: bytes 0 to 7 are masses, 8 to 15 intensities, and the last 4 are
// ignored. No HeapBudget covers this call.
void exercisePicker(const uint8_t* data, size_t size) {
    const size_t count = size / (2 * sizeof(float));
    std::vector<float> masses(count), intensities(count), cm, ci;
    if (count > 0) {
        // Copied rather than cast, because the input bytes need not be aligned for float.
        std::memcpy(masses.data(), data, count * sizeof(float));
        std::memcpy(intensities.data(), data + count * sizeof(float), count * sizeof(float));
    }
    CentroidSpectrum(masses, intensities, cm, ci);
    checkCentroids(masses.data(), count, cm, ci);
}

void exerciseDirectory(const std::string& path) {
    // Declared outside the try block so that it is destroyed after the readers, and the peak
    // covers their whole lifetime. The directory is measured before the watch starts.
    const HeapBudget budget(directoryBytes(path));
    try {
        PellarinRawReader reader(path);
        PellarinRawInfo info(reader);
        PellarinRawScanReader scans(reader);
        PellarinRawChromatogramReader chroms(reader);
        PellarinRawScanStatsReader stats(reader);
        PellarinRawTraceReader traces(reader);

        std::string value;
        for (const char* key : {"Version", "Acquired Date", "Cal Temperature", "Nope"}) {
            try {
                reader.ReadMetaData(key, value);
            } catch (const PellarinRawException&) {
            }
        }
        int functions = 0;
        try {
            functions = info.GetFunctionCount();
        } catch (const PellarinRawException&) {
        }
        // A real directory has few functions; bound the work per input, not the coverage.
        const int limit = functions < 4 ? functions : 4;
        // The bounds are inclusive: with 2 functions f takes -1, 0, 1 and 2, so both ends are
        // invalid numbers; with 4 or more it stops at 4.
        for (int f = -1; f <= limit; ++f) exerciseFunction(info, scans, chroms, stats, reader, f);

        try {
            const int n = traces.GetTraceCount();
            // With 3 traces i runs from -1 to 3; with 20 it stops at 7.
            for (int i = -1; i <= n && i < 8; ++i) {
                try {
                    std::vector<float> t, v;
                    (void)traces.GetTraceName(i);
                    (void)traces.GetTraceLabel(i);
                    const int points = traces.ReadTrace(i, t, v);
                    PLRAW_FUZZ_CHECK(t.size() == static_cast<size_t>(points) &&
                                     v.size() == t.size());
                } catch (const PellarinRawException&) {
                }
            }
            for (int f = -1; f <= limit; ++f) {
                try {
                    (void)traces.GetLteff(f);
                    (void)traces.GetResolution(f);
                } catch (const PellarinRawException&) {
                }
            }
            (void)traces.GetTdcGHz();
        } catch (const PellarinRawException&) {
        }
    } catch (const PellarinRawException&) {
    }
}

}  // namespace plraw_fuzz

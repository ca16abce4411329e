// plraw_bench: the Google Benchmark suite over the generated runs (plraw_bench_gen).
//
//   plraw_bench --data=DATADIR [--figures=FILE] [benchmark flags]
//
// Every library figure is measured beside its floor in the same run: opening a directory against
// reading its index bytes, reading every spectrum against reading the data file's bytes, and so
// on. After the benchmarks the figures are printed as "name: value" lines (and written to FILE).
// A benchmark that fails (a library part not there yet, a missing file) is reported as an error
// and its figures as "n/a"; nothing here is a test.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PellarinRaw.h"
#include "bench/datasets.h"
#include "bench/streaming.h"
#include "calibrate/functioncalibration.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawfunctiondata.h"
#include "plraw/plrawimp/plrawfunctionscanindeximp.h"
#include "plraw/plrawimp/plrawmemory.h"
#ifdef PLRAW_BENCH_TOOL_CODE
#include "convert/encode.h"
#endif

namespace PR = Corlane::Lib::PellarinRaw;
using plraw_bench::ManifestEntry;

namespace {

// Set once in main before a benchmark runs; runPath puts it in front of each run's name.
std::string g_dataDir;
// Filled in main before the decode benchmarks are registered and left unchanged afterwards.
// Benchmarks hold references to its elements through entryOf, so adding entries during a run could
// leave those references dangling.
std::vector<ManifestEntry> g_manifest;

// A linear search for the pair of run and function. The exception for an unknown pair is meant to
// be thrown inside guarded, which turns it into a skipped benchmark.
const ManifestEntry& entryOf(const std::string& run, int function) {
    for (const ManifestEntry& e : g_manifest)
        if (e.run == run && e.function == function) return e;
    throw std::runtime_error("no function " + std::to_string(function) + " in " + run);
}

std::string runPath(const std::string& run) {
    return g_dataDir + "/" + run;
}

std::string functionFile(const std::string& run, int function, const char* extension) {
    char name[64];
    // Functions are numbered from 0 in the code and from 1 in the file names: function 0 with
    // "idx" gives /_func001.idx, and function 11 gives /_func012.idx.
    std::snprintf(name, sizeof name, "/_func0%02d.%s", function + 1, extension);
    return runPath(run) + name;
}

// Reads a whole file into memory (the floor that opening a directory is compared with).
std::vector<unsigned char> readWholeFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw std::runtime_error("cannot open " + path);
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // The vector zeroes its memory before fread fills it, so a floor timed with this function
    // includes a fresh allocation and that extra pass over it.
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    // An empty file skips the read, since data() may be null then. Both got and the size are 0, so
    // it returns an empty vector and is not taken for a short read.
    const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // Compared only after the file is closed, so that the throw does not leave the handle open.
    if (got != bytes.size()) throw std::runtime_error("short read " + path);
    return bytes;
}

// Streams a file through a reused buffer: the cost of getting its bytes at all.
uint64_t streamFile(const std::string& path, std::vector<unsigned char>& buffer) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw std::runtime_error("cannot open " + path);
    // Without a stdio buffer, fread delivers straight into the caller's buffer and no second copy
    // is timed. setvbuf has to come before the first read of the stream.
    std::setvbuf(f, nullptr, _IONBF, 0);
    uint64_t total = 0;
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) total += got;
    std::fclose(f);
    return total;
}

// The library's own buffering entry, as the readers use it.
vessandor_plraw_version_1::PLRawDataClusterImp* clusterOf(PR::PellarinRawReader& reader) {
    // The returned pointer is reached through the reader, so callers keep the reader alive for as
    // long as they use it.
    vessandor_plraw_version_1::PLRawDataCluster* cluster = reader.getDataCluster();
    if (cluster == nullptr || cluster->implementation == nullptr)
        throw std::runtime_error("reader has no data cluster");
    return cluster->implementation;
}

void bufferWholeFunction(vessandor_plraw_version_1::PLRawDataClusterImp* cluster, int function,
                         uint64_t scans) {
    // The last scan number is inclusive: 100 scans are asked for as 0 to 99. A non-zero code
    // becomes an exception, because guarded only notices exceptions.
    const int rc = cluster->bufferFunctionScans(function, 0, static_cast<int>(scans) - 1);
    if (rc != 0)
        throw std::runtime_error("bufferFunctionScans failed with code " + std::to_string(rc));
}

// Runs a benchmark body; a library exception or a missing file marks the benchmark as failed.
template <class Body>
void guarded(benchmark::State& state, Body body) {
    // Set-up, timed loop and counters all run inside body, so a throw from any of them skips this
    // one benchmark and the suite goes on with the next. The reporter leaves such a run out, and
    // its figures come out as n/a.
    try {
        body();
    } catch (const PR::PellarinRawException& e) {
        state.SkipWithError(e.what());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

// ---- opening ---------------------------------------------------------------------------------
void BM_OpenLoadRun(benchmark::State& state) {
    guarded(state, [&] {
        const std::string path = runPath(plraw_bench::kLoadRun);
        { PR::PellarinRawReader warm(path); }
        // The untimed open above takes the first reads from disk on itself. The reader lives
        // inside the loop body, so each iteration times a full open together with its teardown.
        for (auto _ : state) {
            PR::PellarinRawReader reader(path);
            benchmark::DoNotOptimize(reader.getDataCluster());
        }
        state.counters["scans"] = static_cast<double>(entryOf(plraw_bench::kLoadRun, 0).scans);
    });
}
BENCHMARK(BM_OpenLoadRun)
    ->Name("open/load_run")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(3);

// ---- following a growing run -----------------------------------------------------------------
// A copy of the 1,000,000-scan run whose index is cut to 998,000 records. Each iteration starts a
// follower on it (untimed: its first look opens the directory), appends 1,000 records and has it
// look, twice. The first of those looks makes room in the loaded index to grow (a copy of the
// entries, once per quarter of growth); the second is what a look costs from then on. Each takes
// in the 1,000 new index records and hands out the new scans; open/load_run is the re-open that
// a look would otherwise be.
void followGrowth(benchmark::State& state, int timedLook) {
    guarded(state, [&] {
        namespace fs = std::filesystem;
        const fs::path source = runPath(plraw_bench::kLoadRun);
        // One copy per process: runs side by side on one data folder must not share it.
        const fs::path copy =
            fs::path(g_dataDir) / ("follow-growth-" + std::to_string(getpid()) + ".tmp");
        // Removes what an interrupted process with the same id may have left behind; nothing
        // happens when the folder does not exist.
        fs::remove_all(copy);
        fs::create_directories(copy);
        for (const fs::directory_entry& e : fs::directory_iterator(source))
            fs::copy_file(e.path(), copy / e.path().filename());
        const uint64_t scans = entryOf(plraw_bench::kLoadRun, 0).scans;
        constexpr uint64_t kGrowth = 1000;
        const fs::path index = copy / "_func001.idx";
        // One index record is 22 bytes, so the tail of two growth steps is 2 * 1000 * 22 = 44,000
        // bytes. It is read once from the full copy, before the index is first cut.
        std::vector<char> tail(2 * kGrowth * 22);
        {
            std::ifstream in(index, std::ios::binary);
            // With 1,000,000 scans the tail starts at record 998,000, which is byte 21,956,000.
            in.seekg(static_cast<std::streamoff>((scans - 2 * kGrowth) * 22));
            in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
            if (!in) throw std::runtime_error("cannot read the index tail");
        }
        // Part 0 writes records 998,000 to 998,999 and part 1 writes 999,000 to 999,999, so two
        // appends restore the full index. The stream is closed when the lambda returns, which puts
        // the bytes into the file before the next look reads it.
        auto append = [&](int part) {
            std::ofstream out(index, std::ios::binary | std::ios::app);
            out.write(tail.data() + part * kGrowth * 22,
                      static_cast<std::streamsize>(kGrowth * 22));
        };
        int handed = 0;
        std::unique_ptr<PR::PellarinRawFollower> follower;
        std::vector<PR::PellarinRawFollowedScan> found;
        for (auto _ : state) {
            state.PauseTiming();
            follower.reset();  // its teardown is not the look's cost
            // Each iteration goes back to the same 998,000 records. The old follower is gone by
            // now, so none sees its index shrink, and the new one is made only after the cut.
            fs::resize_file(index, (scans - 2 * kGrowth) * 22);
            follower = std::make_unique<PR::PellarinRawFollower>(copy.string());
            follower->Look(found);
            for (int look = 1; look <= 2; ++look) {
                append(look - 1);
                found.clear();
                // Both looks run in each iteration, because the second is only meaningful after
                // the first has grown the index. The clock runs for the chosen one alone, and the
                // append stays outside it.
                if (look == timedLook) state.ResumeTiming();
                handed = follower->Look(found);
                if (look == timedLook) state.PauseTiming();
            }
            // The library expects the timer to be running when the loop comes round, and the next
            // iteration begins by pausing it. Pause and resume have to alternate.
            state.ResumeTiming();
        }
        follower.reset();
        // handed is the result of the second look of the last iteration, whichever look was timed.
        // A look that found fewer or more than 1,000 new scans makes the timing meaningless, so
        // the benchmark is reported as failed.
        if (handed != static_cast<int>(kGrowth)) throw std::runtime_error("wrong scan count");
        state.counters["new_scans"] = static_cast<double>(handed);
        fs::remove_all(copy);
    });
}
void BM_FollowGrowth(benchmark::State& state) {
    // Times the second look, the steady cost of following; follow_reopen_ms and
    // follow_reopen_ratio are taken from it.
    followGrowth(state, 2);
}
void BM_FollowFirstGrowth(benchmark::State& state) {
    followGrowth(state, 1);
}
// The iteration count is fixed because most of an iteration is untimed work: cutting the file,
// opening the follower and the other look. A minimum time would count the timed look only and
// repeat all of that many more times.
BENCHMARK(BM_FollowGrowth)
    ->Name("follow/load_run_grows_1000")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);
BENCHMARK(BM_FollowFirstGrowth)
    ->Name("analysis/follow_load_run_first_growth_1000")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);

void BM_ReadLoadIndexBytes(benchmark::State& state) {
    guarded(state, [&] {
        const std::string path = functionFile(plraw_bench::kLoadRun, 0, "idx");
        // An untimed read first, so that the timed ones find the file in the page cache, as the
        // timed opens of the load run do after their own warm-up.
        readWholeFile(path);
        for (auto _ : state) {
            std::vector<unsigned char> bytes = readWholeFile(path);
            benchmark::DoNotOptimize(bytes.data());
        }
    });
}
BENCHMARK(BM_ReadLoadIndexBytes)
    ->Name("floor/load_index_bytes")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3)
    ->Repetitions(3);

// How the index load spends its time: the library's record reader over the 1M-scan index with
// one seek per record (as the load does), with the seeks left out (the stream is already at each
// record after reading the one before), and decoding from one whole-file read. All three fill the
// same entries.
enum class IndexRead { kSeekPerRecord, kSequential, kWholeFile };

void BM_IndexLoad(benchmark::State& state, IndexRead mode) {
    guarded(state, [&] {
        namespace V = vessandor_plraw_version_1;
        const ManifestEntry& e = entryOf(plraw_bench::kLoadRun, 0);
        const std::string path = functionFile(plraw_bench::kLoadRun, 0, "idx");
        readWholeFile(path);
        for (auto _ : state) {
            // A fresh array per iteration, as in a real load. Its cost is therefore part of all
            // three modes, and BM_EntriesFirstTouch measures it alone so that it can be
            // subtracted.
            std::unique_ptr<V::PLRawFunctionScanIndexImp[]> entries(
                new V::PLRawFunctionScanIndexImp[e.scans]);
            if (mode == IndexRead::kWholeFile) {
                const std::vector<unsigned char> bytes = readWholeFile(path);
                for (uint64_t k = 0; k < e.scans; ++k)
                    V::decodeScanIndex(entries[k], bytes.data() + k * V::kIndexRecordBytes,
                                       e.dataType);
            } else {
                FILE* f = std::fopen(path.c_str(), "rb");
                for (uint64_t k = 0; k < e.scans; ++k) {
                    // The seek goes to where the stream already stands: before record 3 it asks
                    // for 3 * kIndexRecordBytes, just where reading record 2 ended. The entries
                    // come out the same with or without it, so the difference between the two
                    // modes is the price of the seeks.
                    if (mode == IndexRead::kSeekPerRecord)
                        fseeko(f, static_cast<off_t>(k * V::kIndexRecordBytes), SEEK_SET);
                    V::readScanIndex(entries[k], f, e.dataType);
                }
                std::fclose(f);
            }
            benchmark::DoNotOptimize(entries.get());
        }
    });
}
// The capture passes the mode as the benchmark's second argument. Name replaces the generated
// name, and main looks the result up under exactly this string.
BENCHMARK_CAPTURE(BM_IndexLoad, seek, IndexRead::kSeekPerRecord)
    ->Name("analysis/load_index_seek_per_record")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK_CAPTURE(BM_IndexLoad, sequential, IndexRead::kSequential)
    ->Name("analysis/load_index_sequential_reads")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK_CAPTURE(BM_IndexLoad, whole, IndexRead::kWholeFile)
    ->Name("analysis/load_index_whole_file")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// What making the entries alone costs: one array of 1,000,000 new entries in fresh memory (the
// page faults and the kernel's zeroing of 48 MB included) and its release, no decoding.
void BM_EntriesFirstTouch(benchmark::State& state) {
    guarded(state, [&] {
        namespace V = vessandor_plraw_version_1;
        const ManifestEntry& e = entryOf(plraw_bench::kLoadRun, 0);
        for (auto _ : state) {
            std::unique_ptr<V::PLRawFunctionScanIndexImp[]> entries(
                new V::PLRawFunctionScanIndexImp[e.scans]);
            // Handing the pointer to DoNotOptimize keeps the compiler from dropping an array that
            // nobody reads.
            benchmark::DoNotOptimize(entries.get());
        }
    });
}
BENCHMARK(BM_EntriesFirstTouch)
    ->Name("analysis/load_entries_first_touch")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// The floor and the open measured alike. floor/load_index_bytes reads into a vector that the
// heap serves from memory already faulted in after its first iterations (glibc keeps a freed
// block of that size); a process that opens the run for the first time reads into fresh pages.
// Here the same read goes into a fresh anonymous mapping each time (4 KiB pages, as the heap
// would give), its page faults included. The open itself reads through a small reused buffer
// and makes its entries in fresh memory: analysis/load_entries_first_touch_large_block is that
// part alone, made as the load makes it (one large block, on huge pages where granted).
void BM_ReadLoadIndexBytesFresh(benchmark::State& state) {
    guarded(state, [&] {
        const std::string path = functionFile(plraw_bench::kLoadRun, 0, "idx");
        const size_t size = readWholeFile(path).size();
        for (auto _ : state) {
            void* const fresh =
                mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (fresh == MAP_FAILED) throw std::runtime_error("no memory");
            FILE* f = std::fopen(path.c_str(), "rb");
            if (f == nullptr) throw std::runtime_error("cannot open " + path);
            const size_t got = std::fread(fresh, 1, size, f);
            std::fclose(f);
            benchmark::DoNotOptimize(fresh);
            munmap(fresh, size);
            if (got != size) throw std::runtime_error("short read " + path);
        }
    });
}
BENCHMARK(BM_ReadLoadIndexBytesFresh)
    ->Name("analysis/load_index_bytes_fresh_memory")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3)
    ->Repetitions(3);

void BM_EntriesFirstTouchLargeBlock(benchmark::State& state) {
    guarded(state, [&] {
        namespace V = vessandor_plraw_version_1;
        const uint64_t scans = entryOf(plraw_bench::kLoadRun, 0).scans;
        for (auto _ : state) {
            const V::LargeBlock block =
                V::allocateLarge(scans * sizeof(V::PLRawFunctionScanIndexImp));
            if (block.data == nullptr) throw std::runtime_error("no memory");
            auto* const entries = static_cast<V::PLRawFunctionScanIndexImp*>(block.data);
            for (uint64_t k = 0; k < scans; ++k) new (entries + k) V::PLRawFunctionScanIndexImp();
            benchmark::DoNotOptimize(entries);
            V::releaseLarge(block);
        }
    });
}
BENCHMARK(BM_EntriesFirstTouchLargeBlock)
    ->Name("analysis/load_entries_first_touch_large_block")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// ---- spectra ---------------------------------------------------------------------------------
void BM_ReadAllSpectra(benchmark::State& state) {
    guarded(state, [&] {
        const ManifestEntry& e = entryOf(plraw_bench::kBigRun, plraw_bench::kBigContinuum);
        PR::PellarinRawScanReader reader(runPath(plraw_bench::kBigRun));
        std::vector<float> masses, intensities;
        uint64_t points = 0;
        for (int s = 0; s < static_cast<int>(e.scans); ++s)  // warms the page cache
            reader.readSpectrum(e.function, s, masses, intensities);
        for (auto _ : state) {
            // Reset for each pass, so the points counter shows the points of one pass and not the
            // sum over the iterations.
            points = 0;
            for (int s = 0; s < static_cast<int>(e.scans); ++s) {
                reader.readSpectrum(e.function, s, masses, intensities);
                points += masses.size();
            }
            benchmark::DoNotOptimize(points);
        }
        state.counters["points"] = static_cast<double>(points);
        // Throughput is counted in bytes of the data file, not of the decoded floats, so it can be
        // set beside the rate of floor/big_dt1_data_bytes.
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e.dataBytes));
    });
}
BENCHMARK(BM_ReadAllSpectra)->Name("spectra/big_dt1")->Unit(benchmark::kMillisecond)->Iterations(3);

// The fixed cost of one call: readSpectrum over scans of one point each (open, read of one
// 2-byte block, close, decode, copy), reported per call.
void BM_ReadSpectrumCall(benchmark::State& state) {
    guarded(state, [&] {
        const ManifestEntry& e = entryOf(plraw_bench::kCallsRun, 0);
        PR::PellarinRawScanReader reader(runPath(plraw_bench::kCallsRun));
        std::vector<float> masses, intensities;
        for (int s = 0; s < static_cast<int>(e.scans); ++s)
            reader.readSpectrum(e.function, s, masses, intensities);
        for (auto _ : state) {
            for (int s = 0; s < static_cast<int>(e.scans); ++s)
                reader.readSpectrum(e.function, s, masses, intensities);
            benchmark::DoNotOptimize(masses.data());
        }
        // The rate flag computes value * iterations / seconds, and kInvert takes the reciprocal,
        // which leaves microseconds per call. With 10,000 scans and 20 ms per iteration, 0.01 /
        // 0.02 is 0.5, inverted 2 microseconds.
        state.counters["us_per_call"] = benchmark::Counter(
            static_cast<double>(e.scans) * 1e-6,
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    });
}
BENCHMARK(BM_ReadSpectrumCall)
    ->Name("spectra/one_point_calls")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3)
    ->Repetitions(3);

// The system calls of one such call alone: open, fstat, a positioned read of the 2-byte block,
// close, the same file each time.
void BM_CallSystemCalls(benchmark::State& state) {
    guarded(state, [&] {
        const ManifestEntry& e = entryOf(plraw_bench::kCallsRun, 0);
        const std::string path = functionFile(plraw_bench::kCallsRun, 0, "dat");
        unsigned char block[2];
        for (auto _ : state) {
            for (uint64_t s = 0; s < e.scans; ++s) {
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
                if (fd < 0) throw std::runtime_error("cannot open " + path);
                struct stat info;
                benchmark::DoNotOptimize(fstat(fd, &info));
                // The offset walks through the first hundred blocks and starts again: scan 0 reads
                // at byte 0, scan 99 at 198 and scan 100 at 0.
                benchmark::DoNotOptimize(::pread(fd, block, sizeof block, 2 * (s % 100)));
                ::close(fd);
            }
        }
        // The same formula as in BM_ReadSpectrumCall, so the two numbers subtract directly: what
        // remains is the library's own share of a call.
        state.counters["us_per_call"] = benchmark::Counter(
            static_cast<double>(e.scans) * 1e-6,
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    });
}
BENCHMARK(BM_CallSystemCalls)
    ->Name("analysis/one_point_call_system_calls")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3)
    ->Repetitions(3);

// What a call cannot do without while the file is opened and closed within it: the open and the
// close of that data file alone, per call.
void BM_CallOpenClose(benchmark::State& state) {
    guarded(state, [&] {
        const ManifestEntry& e = entryOf(plraw_bench::kCallsRun, 0);
        const std::string path = functionFile(plraw_bench::kCallsRun, 0, "dat");
        for (auto _ : state) {
            for (uint64_t s = 0; s < e.scans; ++s) {
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
                if (fd < 0) throw std::runtime_error("cannot open " + path);
                ::close(fd);
            }
        }
        state.counters["us_per_call"] = benchmark::Counter(
            static_cast<double>(e.scans) * 1e-6,
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    });
}
BENCHMARK(BM_CallOpenClose)
    ->Name("analysis/one_point_call_open_close")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3)
    ->Repetitions(3);

void BM_StreamDataFile(benchmark::State& state) {
    guarded(state, [&] {
        const std::string path =
            functionFile(plraw_bench::kBigRun, plraw_bench::kBigContinuum, "dat");
        // One buffer of 1,048,576 bytes serves all passes, so the floor holds no allocation. It
        // must not be empty, because streamFile would then read nothing and return 0.
        std::vector<unsigned char> buffer(1 << 20);
        streamFile(path, buffer);
        uint64_t bytes = 0;
        for (auto _ : state) {
            bytes = streamFile(path, buffer);
            benchmark::DoNotOptimize(bytes);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    });
}
BENCHMARK(BM_StreamDataFile)
    ->Name("floor/big_dt1_data_bytes")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// What one open per spectrum costs by itself: the same reads as readSpectrum makes (one seek and
// one block read per scan, offsets and sizes from the index file), once with a file open and close
// per scan and once with one open for all.
struct BlockRef {
    // Counted from the start of the data file; the seek in readBlocks uses it as it is.
    uint32_t offset;
    uint32_t bytes;
};

std::vector<BlockRef> dataType1Blocks(const std::string& run, int function) {
    const std::vector<unsigned char> index = readWholeFile(functionFile(run, function, "idx"));
    std::vector<BlockRef> blocks;
    // Walks the index in steps of one 22-byte record and ignores an incomplete one at the end: 50
    // bytes give the records at 0 and 22, and the last 6 bytes are left out.
    for (size_t k = 0; k + 22 <= index.size(); k += 22) {
        uint32_t offset, word;
        // Copied with memcpy because the records are not aligned: the second starts at byte 22,
        // which is no multiple of 4. The bytes are taken in the machine's own order.
        std::memcpy(&offset, &index[k], 4);
        std::memcpy(&word, &index[k + 4], 4);
        // The low 22 bits hold a count, and each started pair of it takes 10 bytes. A count of 5
        // gives (5 + 1) / 2 = 3 pairs and 30 bytes; a count of 4 gives 5 / 2 = 2 pairs and 20
        // bytes.
        blocks.push_back({offset, 10u * (((word & 0x3FFFFFu) + 1u) / 2u)});
    }
    return blocks;
}

void readBlocks(benchmark::State& state, bool openPerScan) {
    guarded(state, [&] {
        const int function = plraw_bench::kBigContinuum;
        const std::string path = functionFile(plraw_bench::kBigRun, function, "dat");
        const std::vector<BlockRef> blocks = dataType1Blocks(plraw_bench::kBigRun, function);
        std::vector<unsigned char> block;
        for (auto _ : state) {
            FILE* f = openPerScan ? nullptr : std::fopen(path.c_str(), "rb");
            for (const BlockRef& b : blocks) {
                if (openPerScan) f = std::fopen(path.c_str(), "rb");
                // One check serves both modes: the handle just opened for this scan, or the shared
                // one opened before the loop.
                if (f == nullptr) throw std::runtime_error("cannot open " + path);
                block.resize(b.bytes);
                // The seek is made in both modes although the blocks may follow one another, so
                // the two benchmarks differ only in opening and closing the file.
                std::fseek(f, static_cast<long>(b.offset), SEEK_SET);
                benchmark::DoNotOptimize(std::fread(block.data(), 1, b.bytes, f));
                if (openPerScan) std::fclose(f);
            }
            if (!openPerScan) std::fclose(f);
        }
    });
}
void BM_BlocksOpenPerScan(benchmark::State& state) {
    readBlocks(state, true);
}
void BM_BlocksOneOpen(benchmark::State& state) {
    readBlocks(state, false);
}
BENCHMARK(BM_BlocksOpenPerScan)
    ->Name("analysis/big_dt1_blocks_open_per_scan")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_BlocksOneOpen)
    ->Name("analysis/big_dt1_blocks_one_open")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- spectra through the block reader ----------------------------------------------------------
// Every spectrum of the data type 1 function through the block reader, once on one thread and
// once split into 8 contiguous ranges, each decoded by a thread with its own reader (separate
// readers share nothing). The points are summed so that no decode is skipped.
uint64_t blockRange(PR::PellarinRawSpectrumBlockReader& blocks, int function, int first, int last) {
    uint64_t points = 0;
    // Both ends of the range are inclusive. Start sets the reader to a new range, so one block
    // reader can be used again in each iteration.
    blocks.Start(function, first, last);
    PR::SpectrumView v;
    while (blocks.Next(v)) points += v.pointCount;
    return points;
}

// Processor time the calling thread has used, in seconds.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void BM_BlockSpectra(benchmark::State& state) {
    guarded(state, [&] {
        const ManifestEntry& e = entryOf(plraw_bench::kBigRun, plraw_bench::kBigContinuum);
        const int threads = static_cast<int>(state.range(0));
        std::vector<std::unique_ptr<PR::PellarinRawReader>> readers;
        std::vector<std::unique_ptr<PR::PellarinRawSpectrumBlockReader>> blocks;
        for (int t = 0; t < threads; ++t) {
            readers.push_back(
                std::make_unique<PR::PellarinRawReader>(runPath(plraw_bench::kBigRun)));
            blocks.push_back(std::make_unique<PR::PellarinRawSpectrumBlockReader>(*readers.back()));
        }
        const int scans = static_cast<int>(e.scans);
        auto rangeOf = [&](int t) {
            return std::make_pair(scans * t / threads, scans * (t + 1) / threads - 1);
        };
        // Warms the page cache, and each reader on its own range (as the one-thread pass's
        // reader is warm): the timed pass measures the reading, not a reader's first block.
        blockRange(*blocks[0], e.function, 0, scans - 1);
        for (int t = 1; t < threads; ++t) {
            const auto [first, last] = rangeOf(t);
            blockRange(*blocks[t], e.function, first, last);
        }
        uint64_t points = 0;
        // Processor time of each thread for its range: threads that take longer than others
        // for the same work while running all along (processor time close to their wall time)
        // were slowed by the processor they ran on, not kept waiting.
        std::vector<double> cpu(static_cast<size_t>(threads)), wall(cpu.size());
        const auto timed = [&](int t) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadSeconds();
            const auto [first, last] = rangeOf(t);
            const uint64_t n = blockRange(*blocks[t], e.function, first, last);
            cpu[t] = threadSeconds() - cpuStart;
            wall[t] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return n;
        };
        for (auto _ : state) {
            std::vector<uint64_t> counts(static_cast<size_t>(threads));
            std::vector<std::thread> pool;
            std::vector<std::exception_ptr> errors(static_cast<size_t>(threads));
            for (int t = 1; t < threads; ++t)
                pool.emplace_back([&, t] {
                    try {
                        counts[t] = timed(t);
                    } catch (...) {
                        errors[t] = std::current_exception();
                    }
                });
            counts[0] = timed(0);
            for (auto& thread : pool) thread.join();
            for (const auto& error : errors)
                if (error) std::rethrow_exception(error);
            points = 0;
            for (const uint64_t c : counts) points += c;
            benchmark::DoNotOptimize(points);
        }
        state.counters["points"] = static_cast<double>(points);
        state.counters["thread_cpu_min_ms"] = 1e3 * *std::min_element(cpu.begin(), cpu.end());
        state.counters["thread_cpu_max_ms"] = 1e3 * *std::max_element(cpu.begin(), cpu.end());
        state.counters["thread_wall_max_ms"] = 1e3 * *std::max_element(wall.begin(), wall.end());
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e.dataBytes));
    });
}
BENCHMARK(BM_BlockSpectra)
    ->Name("spectra_blocks/big_dt1")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_BlockSpectra)
    ->Name("spectra_blocks/big_dt1_8_threads")
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7);

// The one-thread read of spectra_blocks/big_dt1 on a thread other than the process's first (as
// every worker of a parallel read is). glibc gives such threads arenas of their own, which
// return freed memory to the kernel eagerly: a reader that allocated every block's arrays anew
// faulted them in again on each block there, and took about twice as long as on the first
// thread.
void BM_BlockSpectraOtherThread(benchmark::State& state) {
    guarded(state, [&] {
        const ManifestEntry& e = entryOf(plraw_bench::kBigRun, plraw_bench::kBigContinuum);
        PR::PellarinRawReader reader(runPath(plraw_bench::kBigRun));
        PR::PellarinRawSpectrumBlockReader blocks(reader);
        const int scans = static_cast<int>(e.scans);
        std::exception_ptr error;
        double seconds = 0;
        std::thread worker([&] {
            try {
                blockRange(blocks, e.function, 0, scans - 1);  // warms the page cache
                const auto start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(blockRange(blocks, e.function, 0, scans - 1));
                seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            } catch (...) {
                error = std::current_exception();
            }
        });
        worker.join();
        if (error) std::rethrow_exception(error);
        for (auto _ : state) state.SetIterationTime(seconds);
    });
}
BENCHMARK(BM_BlockSpectraOtherThread)
    ->Name("analysis/big_dt1_blocks_other_thread")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);

// The floor of the whole export: libdeflate, at the export's level, of every scan's m/z and
// intensity arrays (32-bit) of every function of the big run, on one thread; only the
// compression is timed.
void BM_LibdeflateArrays(benchmark::State& state) {
    guarded(state, [&] {
        PR::PellarinRawReader reader(runPath(plraw_bench::kBigRun));
        PR::PellarinRawInfo info(reader);
        PR::PellarinRawSpectrumBlockReader blocks(reader);
        libdeflate_compressor* const compressor = libdeflate_alloc_compressor(6);
        if (compressor == nullptr) throw std::runtime_error("libdeflate_alloc_compressor failed");
        std::vector<unsigned char> out;
        for (auto _ : state) {
            double seconds = 0.0;
            uint64_t compressed = 0;
            for (int f = 0; f < info.GetFunctionCount(); ++f) {
                // The last scan is inclusive, hence the minus one.
                blocks.Start(f, 0, info.GetScansInFunction(f) - 1);
                PR::SpectrumView v;
                while (blocks.Next(v)) {
                    // The clock starts after Next has delivered a decoded spectrum and stops
                    // before the next one is fetched, so reading and decoding stay out of the sum.
                    const auto start = std::chrono::steady_clock::now();
                    for (const float* a : {v.masses, v.intensities}) {
                        // A spectrum without points has nothing to compress and adds no bytes to
                        // the total.
                        if (v.pointCount == 0) continue;
                        const size_t bytes = v.pointCount * sizeof(float);
                        // The bound is the largest size this input can compress to, so the call
                        // below cannot run out of room, which libdeflate would report as 0. The
                        // resize is inside the clock, but the buffer keeps its capacity from one
                        // array to the next.
                        out.resize(libdeflate_zlib_compress_bound(compressor, bytes));
                        compressed +=
                            libdeflate_zlib_compress(compressor, a, bytes, out.data(), out.size());
                    }
                    seconds +=
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                            .count();
                }
            }
            // Takes effect through UseManualTime in the registration: the library then reports
            // this sum in place of the wall time of the whole loop body.
            state.SetIterationTime(seconds);
            state.counters["compressed_bytes"] = static_cast<double>(compressed);
        }
        libdeflate_free_compressor(compressor);
    });
}
BENCHMARK(BM_LibdeflateArrays)
    ->Name("floor/big_libdeflate_arrays")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);

// What the export decodes besides compressing: every spectrum of every function of the big run
// through the block reader on one thread (the decode time of export_s_1's target).
void BM_DecodeAllFunctions(benchmark::State& state) {
    guarded(state, [&] {
        PR::PellarinRawReader reader(runPath(plraw_bench::kBigRun));
        PR::PellarinRawInfo info(reader);
        PR::PellarinRawSpectrumBlockReader blocks(reader);
        uint64_t points = 0;
        for (auto _ : state) {
            points = 0;
            for (int f = 0; f < info.GetFunctionCount(); ++f)
                points += blockRange(blocks, f, 0, info.GetScansInFunction(f) - 1);
            benchmark::DoNotOptimize(points);
        }
        state.counters["points"] = static_cast<double>(points);
    });
}
BENCHMARK(BM_DecodeAllFunctions)
    ->Name("floor/big_decode_all_functions")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

#ifdef PLRAW_BENCH_TOOL_CODE
// The export's steps on one thread, each timed alone over every spectrum of the functions the
// mzML export writes as spectra (big.raw's functions 1 to 3; function 4's channels become
// chromatograms): decoding through the block reader, the zlib streams of the two 32-bit arrays
// (the floor's work), their base64 text, SHA-1 of that text as the output checksum takes it,
// and SHA-1 of the run's files (the source file checksums). What export_s_1 spends beyond their
// sum is the document's text, the writes and the reads of the files by the operating system.
void BM_ExportSteps(benchmark::State& state) {
    guarded(state, [&] {
        PR::PellarinRawReader reader(runPath(plraw_bench::kBigRun));
        PR::PellarinRawInfo info(reader);
        PR::PellarinRawSpectrumBlockReader blocks(reader);
        plraw_convert::ZlibCompressor zlib;
        std::vector<unsigned char> compressed;
        std::string text;
        using Clock = std::chrono::steady_clock;
        const auto since = [](Clock::time_point t) {
            return std::chrono::duration<double>(Clock::now() - t).count();
        };
        for (auto _ : state) {
            double decode = 0, deflate = 0, base64 = 0, hash = 0, sources = 0;
            plraw_convert::Sha1 output;
            for (int f = 0; f < 3 && f < info.GetFunctionCount(); ++f) {
                blocks.Start(f, 0, info.GetScansInFunction(f) - 1);
                PR::SpectrumView v;
                for (;;) {
                    auto t = Clock::now();
                    const bool more = blocks.Next(v);
                    decode += since(t);
                    if (!more) break;
                    for (const float* a : {v.masses, v.intensities}) {
                        if (v.pointCount == 0) continue;
                        t = Clock::now();
                        const size_t n = zlib.compress(a, v.pointCount * sizeof(float), compressed);
                        deflate += since(t);
                        t = Clock::now();
                        text.clear();
                        plraw_convert::appendBase64(text, compressed.data(), n);
                        base64 += since(t);
                        t = Clock::now();
                        output.update(text.data(), text.size());
                        hash += since(t);
                    }
                }
            }
            benchmark::DoNotOptimize(output.hexDigest());
            const auto t = Clock::now();
            for (const auto& entry :
                 std::filesystem::directory_iterator(runPath(plraw_bench::kBigRun))) {
                std::string digest, error;
                if (entry.is_regular_file()) plraw_convert::sha1OfFile(entry.path(), digest, error);
            }
            sources = since(t);
            state.SetIterationTime(decode + deflate + base64 + hash + sources);
            state.counters["decode_s"] = decode;
            state.counters["deflate_s"] = deflate;
            state.counters["base64_s"] = base64;
            state.counters["output_sha1_s"] = hash;
            state.counters["source_sha1_s"] = sources;
        }
    });
}
BENCHMARK(BM_ExportSteps)
    ->Name("analysis/big_export_steps")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
#endif

// ---- decoding --------------------------------------------------------------------------------
// Buffers a whole function of the decode run (one open, one read per scan, every point decoded).
void BM_Decode(benchmark::State& state, int function) {
    guarded(state, [&] {
        const ManifestEntry& e = entryOf(plraw_bench::kDecodeRun, function);
        PR::PellarinRawReader reader(runPath(plraw_bench::kDecodeRun));
        auto* cluster = clusterOf(reader);
        // A first, untimed pass brings the file into the page cache and lets the cluster make its
        // buffers; the timed passes repeat the same request.
        bufferWholeFunction(cluster, function, e.scans);
        for (auto _ : state) bufferWholeFunction(cluster, function, e.scans);
        state.counters["points"] = static_cast<double>(e.points);
        // Yields nanoseconds per point by the same inverted rate: 50,000,000 points in 0.25 s give
        // 0.05 / 0.25 = 0.2, inverted 5 ns.
        state.counters["ns_per_point"] = benchmark::Counter(
            static_cast<double>(e.points) * 1e-9,
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    });
}

// The BENCHMARK macros register before main starts, when the manifest is still empty. These
// benchmarks depend on its entries, so main calls this after reading it and before running the
// suite.
void registerDecodeBenchmarks() {
    for (const ManifestEntry& e : g_manifest) {
        if (e.run != plraw_bench::kDecodeRun) continue;
        // The names come out as decode/dt1 or decode_calibrated/dt9, and main builds the same
        // strings to find the results. A change here has to be made there too.
        const std::string name = std::string(e.calibrated ? "decode_calibrated" : "decode") +
                                 "/dt" + std::to_string(e.dataType);
        // Copied so that the lambda holds the number itself: it runs long after this loop, when
        // the loop's reference e no longer exists.
        const int function = e.function;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [function](benchmark::State& s) { BM_Decode(s, function); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2)
            ->Repetitions(3);
    }
}

// The memory traffic of buffering a function without its decoding: the data file read by
// positioned reads through a 256 KiB window (as buffering reads it), each window copied a piece
// at a time into a buffer as decoding copies records into typed words, and the bytes of the
// decoded arrays written (8 per stored point, 9 with point flags, 18 with the accurate-mass
// values) into arrays kept between passes. A floor for the decode figure of that data type.
void BM_DecodeTraffic(benchmark::State& state, int function) {
    guarded(state, [&] {
        const ManifestEntry& e = entryOf(plraw_bench::kDecodeRun, function);
        const std::string path = functionFile(plraw_bench::kDecodeRun, function, "dat");
        const size_t perPoint = 8 + (e.dataType >= 12 ? 1 : 0) + (e.dataType == 13 ? 9 : 0);
        std::vector<unsigned char> out(static_cast<size_t>(e.points) * perPoint, 1);
        std::vector<unsigned char> window(256 * 1024), words(12 * 1024);
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) throw std::runtime_error("cannot open " + path);
        unsigned char fill = 0;
        for (auto _ : state) {
            uint64_t offset = 0;
            size_t written = 0;
            ++fill;
            for (;;) {
                const ssize_t got =
                    ::pread(fd, window.data(), window.size(), static_cast<off_t>(offset));
                if (got <= 0) break;
                offset += static_cast<uint64_t>(got);
                for (size_t k = 0; k < static_cast<size_t>(got); k += words.size())
                    std::memcpy(words.data(), window.data() + k,
                                std::min(words.size(), static_cast<size_t>(got) - k));
                benchmark::DoNotOptimize(words.data());
                // The arrays' share of this window's records.
                const size_t share = std::min(
                    out.size() - written,
                    static_cast<size_t>(static_cast<double>(got) * out.size() / e.dataBytes) + 1);
                std::memset(out.data() + written, fill, share);
                written += share;
            }
            std::memset(out.data() + written, fill, out.size() - written);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        ::close(fd);
        state.counters["ns_per_point"] = benchmark::Counter(
            static_cast<double>(e.points) * 1e-9,
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    });
}

void registerDecodeTrafficBenchmarks() {
    for (const ManifestEntry& e : g_manifest) {
        // Every data type but the channel ones (whose figures are per scan, not per point).
        if (e.run != plraw_bench::kDecodeRun || e.calibrated) continue;
        if (e.dataType == 2 || e.dataType == 11) continue;
        const int function = e.function;
        benchmark::RegisterBenchmark(
            ("analysis/decode_traffic/dt" + std::to_string(e.dataType)).c_str(),
            [function](benchmark::State& s) { BM_DecodeTraffic(s, function); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2)
            ->Repetitions(3);
    }
}

// ---- chromatograms ---------------------------------------------------------------------------
std::vector<float> xicMasses(size_t count) {
    std::vector<float> masses;
    // Evenly spaced masses from 100 upwards: the second is 117.31 and the hundredth 100 + 17.31 *
    // 99 = 1813.69.
    for (size_t k = 0; k < count; ++k) masses.push_back(static_cast<float>(100.0 + 17.31 * k));
    return masses;
}

void BM_MassChromatogram(benchmark::State& state) {
    guarded(state, [&] {
        PR::PellarinRawChromatogramReader reader(runPath(plraw_bench::kBigRun));
        std::vector<float> times, values;
        // The untimed call takes the first disk reads on itself and gives the two vectors their
        // size.
        reader.ReadMassChromatogram(plraw_bench::kBigContinuum, 524.3f, times, values, 0.5f, false);
        for (auto _ : state) {
            reader.ReadMassChromatogram(plraw_bench::kBigContinuum, 524.3f, times, values, 0.5f,
                                        false);
            benchmark::DoNotOptimize(values.data());
        }
    });
}
BENCHMARK(BM_MassChromatogram)
    ->Name("xic/big_dt1_1_mass")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Decoding that function alone (every scan buffered, as a mass chromatogram does first).
void BM_BufferBigFunction(benchmark::State& state) {
    guarded(state, [&] {
        const ManifestEntry& e = entryOf(plraw_bench::kBigRun, plraw_bench::kBigContinuum);
        PR::PellarinRawReader reader(runPath(plraw_bench::kBigRun));
        auto* cluster = clusterOf(reader);
        bufferWholeFunction(cluster, e.function, e.scans);
        // The same buffering request as in BM_Decode, here for the big function. Its time is the
        // divisor of xic1_decode_ratio, which shows how much a one-mass chromatogram costs beyond
        // decoding.
        for (auto _ : state) bufferWholeFunction(cluster, e.function, e.scans);
    });
}
BENCHMARK(BM_BufferBigFunction)
    ->Name("buffer/big_dt1")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_MultipleMassChromatograms(benchmark::State& state) {
    guarded(state, [&] {
        PR::PellarinRawChromatogramReader reader(runPath(plraw_bench::kBigRun));
        // All 100 masses go into a single call, so xic100_ratio tells what 99 more masses add to
        // the cost of one.
        const std::vector<float> masses = xicMasses(100);
        std::vector<float> times;
        std::vector<std::vector<float>> values;
        reader.ReadMultipleMassChromatograms(plraw_bench::kBigContinuum, masses, times, values,
                                             0.5f, false);
        for (auto _ : state) {
            reader.ReadMultipleMassChromatograms(plraw_bench::kBigContinuum, masses, times, values,
                                                 0.5f, false);
            benchmark::DoNotOptimize(values.data());
        }
    });
}
BENCHMARK(BM_MultipleMassChromatograms)
    ->Name("xic/big_dt1_100_masses")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The same chromatograms scan by scan through one reused slot (bench/streaming.h): what they cost
// when the function is not kept decoded. The values are compared with the library's.
void BM_StreamingXic(benchmark::State& state, size_t count) {
    guarded(state, [&] {
        PR::PellarinRawChromatogramReader reader(runPath(plraw_bench::kBigRun));
        // A count of 1 uses the mass of BM_MassChromatogram, so that the streamed and the
        // library's one-mass times concern the same chromatogram.
        const std::vector<float> masses =
            count == 1 ? std::vector<float>{524.3f} : xicMasses(count);
        std::vector<float> times;
        std::vector<std::vector<float>> expected, values;
        // The reference values are made before the loop and are not timed. They must cover the
        // same masses and scans as the streamed ones, because the comparison at the end indexes
        // both alike.
        reader.ReadMultipleMassChromatograms(plraw_bench::kBigContinuum, masses, times, expected,
                                             0.5f, false);
        reader.BufferScans(plraw_bench::kBigContinuum, 0, 0);  // drop the whole-function buffer
        auto* cluster = clusterOf(reader);
        for (auto _ : state) {
            const int rc = plraw_bench::streamingMassChromatograms(
                *cluster, plraw_bench::kBigContinuum, masses, 0.5f, values);
            if (rc != 0)
                throw std::runtime_error("streaming failed with code " + std::to_string(rc));
            benchmark::DoNotOptimize(values.data());
        }
        uint64_t differ = 0;
        for (size_t i = 0; i < masses.size(); ++i)
            for (size_t s = 0; s < values[i].size(); ++s)
                differ += std::memcmp(&values[i][s], &expected[i][s], sizeof(float)) != 0;
        state.counters["differing_values"] = static_cast<double>(differ);
    });
}
BENCHMARK_CAPTURE(BM_StreamingXic, one, 1)
    ->Name("analysis/big_dt1_streaming_xic_1_mass")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_StreamingXic, hundred, 100)
    ->Name("analysis/big_dt1_streaming_xic_100_masses")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_MrmChromatograms(benchmark::State& state) {
    guarded(state, [&] {
        PR::PellarinRawChromatogramReader reader(runPath(plraw_bench::kBigRun));
        std::vector<float> times;
        std::vector<std::vector<float>> values;
        reader.ReadMRMChromatograms(plraw_bench::kBigMrm, times, values);
        for (auto _ : state) {
            reader.ReadMRMChromatograms(plraw_bench::kBigMrm, times, values);
            benchmark::DoNotOptimize(values.data());
        }
        // The reader returns one vector of values per transition, so the outer size is their
        // number.
        state.counters["transitions"] = static_cast<double>(values.size());
    });
}
BENCHMARK(BM_MrmChromatograms)
    ->Name("mrm/big_dt2_all")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// There is no untimed first call here: the first read falls into the timed loop and is spread over
// the many iterations that the minimum time asks for.
void BM_Tic(benchmark::State& state) {
    guarded(state, [&] {
        PR::PellarinRawChromatogramReader reader(runPath(plraw_bench::kLoadRun));
        std::vector<float> times, values;
        for (auto _ : state) {
            reader.ReadTICChromatogram(0, times, values);
            benchmark::DoNotOptimize(values.data());
        }
        state.counters["scans"] = static_cast<double>(values.size());
    });
}
// The unit only changes the console's table. The figures start from seconds, so tic_us is scaled
// by 1e6 in main.
BENCHMARK(BM_Tic)
    ->Name("tic/load_run")
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.2)
    ->Repetitions(3);

// ---- compression floor of the export -----------------------------------------------------------
// zlib (default level) of every spectrum's m/z and intensity arrays, 32-bit, as an mzML writer
// compresses them; only the compression is timed.
void BM_ZlibArrays(benchmark::State& state) {
    guarded(state, [&] {
        const ManifestEntry& e = entryOf(plraw_bench::kBigRun, plraw_bench::kBigContinuum);
        PR::PellarinRawScanReader reader(runPath(plraw_bench::kBigRun));
        std::vector<float> masses, intensities;
        std::vector<Bytef> out;
        for (auto _ : state) {
            double seconds = 0.0;
            uint64_t compressed = 0;
            for (int s = 0; s < static_cast<int>(e.scans); ++s) {
                reader.readSpectrum(e.function, s, masses, intensities);
                // Started after readSpectrum has returned, so decoding is left out of the reported
                // time.
                const auto start = std::chrono::steady_clock::now();
                for (const std::vector<float>* a : {&masses, &intensities}) {
                    if (a->empty()) continue;
                    const uLong inBytes = static_cast<uLong>(a->size() * sizeof(float));
                    // compress2 reads this as the room available and overwrites it with the size
                    // written. It has to be set anew for each array, or the second would be
                    // offered only the first one's compressed size.
                    uLongf outBytes = compressBound(inBytes);
                    out.resize(outBytes);
                    if (compress2(out.data(), &outBytes, reinterpret_cast<const Bytef*>(a->data()),
                                  inBytes, Z_DEFAULT_COMPRESSION) != Z_OK)
                        throw std::runtime_error("compress2 failed");
                    compressed += outBytes;
                }
                seconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            // The sum of the compression times replaces the wall time of the pass, which goes with
            // UseManualTime below.
            state.SetIterationTime(seconds);
            state.counters["compressed_bytes"] = static_cast<double>(compressed);
        }
    });
}
BENCHMARK(BM_ZlibArrays)
    ->Name("floor/big_dt1_zlib_arrays")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// ---- calibration arithmetic --------------------------------------------------------------------
// FunctionCalibration::calibrateExtended (Horner in extended precision alone), the same steps in
// plain double, and FunctionCalibration::calibrate (double with an error bound, falling back to
// extended precision where double cannot decide the float; what decoding calls per point). The
// check runs compare calibrate() and plain double with calibrateExtended() over every float from
// 50 to 2000, for the benchmark runs' calibrations and lock-mass values around them.
constexpr const char* kPlainText = "1.2E-3,0.99998,2.5E-8,-1.1E-11,0.0,0.0,0.0,T0";
// The counterpart of kPlainText with its own coefficients, ending in T1 where that one ends in T0;
// makeCalibration picks it when rootForm is true.
constexpr const char* kRootText = "1.0E-4,1.00001,1.2E-7,-1.5E-10,0.0,0.0,0.0,T1";

vessandor_calibrate_version_1::FunctionCalibration makeCalibration(bool rootForm) {
    vessandor_calibrate_version_1::FunctionCalibration cal;
    cal.parseFunction(rootForm ? kRootText : kPlainText, nullptr);
    return cal;
}

float hornerDouble(const vessandor_calibrate_version_1::CalibrationData& c, float mass) {
    auto poly = [](const double* k, int order, int form, float m) -> float {
        // A negative order means that there are no coefficients, and the mass passes through
        // unchanged.
        if (order < 0) return m;
        // Form 1 is a polynomial in the square root of the mass, so its result is squared at the
        // end to come back to a mass. Any other form uses the mass itself.
        const double x = form == 1 ? std::sqrt(static_cast<double>(m)) : static_cast<double>(m);
        // Horner's scheme from the highest coefficient down. For k = {1, 2, 3}, order 2 and x = 2,
        // b goes 3, then 2 + 2 * 3 = 8, then 1 + 2 * 8 = 17, which is 1 + 4 + 12.
        double b = k[order];
        for (int i = order - 1; i >= 0; --i) b = k[i] + x * b;
        if (form == 1) b = b * b;
        return static_cast<float>(b);
    };
    // The main result is rounded to float before the modification gets it. That rounding affects
    // the final value, so joining the two polynomials in double would give other results.
    const float main = poly(c.coefficients, c.order, c.form, mass);
    // The modification needs an order of at least 1; with order 0 or below the main result is
    // returned as it is.
    if (c.modificationOrder > 0)
        return poly(c.modificationCoefficients, c.modificationOrder, c.modificationForm, main);
    return main;
}

enum class CalPath { kLongDouble, kDouble, kFiltered };

void BM_Calibrate(benchmark::State& state, bool rootForm, CalPath path) {
    guarded(state, [&] {
        const auto cal = makeCalibration(rootForm);
        std::vector<float> masses;
        // 1,048,576 masses spread evenly from 50 to just below 2000; the middle one, i = 524,288,
        // is 1025.
        for (int i = 0; i < (1 << 20); ++i) masses.push_back(50.0f + 1950.0f * i / (1 << 20));
        std::vector<float> out(masses.size());
        for (auto _ : state) {
            // The path is chosen once per pass and each case has its own loop, so no branch on it
            // is timed per point.
            switch (path) {
                case CalPath::kLongDouble:
                    for (size_t i = 0; i < masses.size(); ++i)
                        out[i] = cal.calibrateExtended(masses[i]);
                    break;
                case CalPath::kDouble:
                    for (size_t i = 0; i < masses.size(); ++i)
                        out[i] = hornerDouble(cal.data(), masses[i]);
                    break;
                case CalPath::kFiltered:
                    for (size_t i = 0; i < masses.size(); ++i) out[i] = cal.calibrate(masses[i]);
                    break;
            }
            benchmark::DoNotOptimize(out.data());
        }
        // The inverted rate again, with the number of masses in place of the decoded points, so it
        // can be compared with the ns_per_point of the decode benchmarks.
        state.counters["ns_per_point"] = benchmark::Counter(
            static_cast<double>(masses.size()) * 1e-9,
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    });
}
BENCHMARK_CAPTURE(BM_Calibrate, plain_long_double, false, CalPath::kLongDouble)
    ->Name("calibrate/plain_long_double")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_Calibrate, plain_double, false, CalPath::kDouble)
    ->Name("calibrate/plain_double")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_Calibrate, plain_filtered, false, CalPath::kFiltered)
    ->Name("calibrate/plain_filtered")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_Calibrate, root_long_double, true, CalPath::kLongDouble)
    ->Name("calibrate/root_long_double")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_Calibrate, root_double, true, CalPath::kDouble)
    ->Name("calibrate/root_double")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_Calibrate, root_filtered, true, CalPath::kFiltered)
    ->Name("calibrate/root_filtered")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

void BM_CalibrateCheck(benchmark::State& state, bool rootForm) {
    guarded(state, [&] {
        auto cal = makeCalibration(rootForm);
        const double c1 = cal.data().coefficients[1];
        uint64_t checked = 0, differFiltered = 0, differDouble = 0, differArray = 0;
        // The array form (calibrateMasses, what decoding uses) over the same masses, a block at a
        // time, against the extended-precision floats kept for the block.
        std::vector<float> block, expectedBlock;
        auto flush = [&] {
            cal.calibrateMasses(block.data(), block.size());
            for (size_t i = 0; i < block.size(); ++i)
                differArray += std::memcmp(&block[i], &expectedBlock[i], sizeof(float)) != 0;
            block.clear();
            expectedBlock.clear();
        };
        for (auto _ : state) {
            // The function's own c1, then lock-mass values as the statistics carry them.
            for (const double lock : {c1, c1 + 3e-6}) {
                cal.setLinearCoefficient(static_cast<double>(static_cast<float>(lock)));
                if (lock == c1) cal.setLinearCoefficient(c1);
                for (float m = 50.0f; m <= 2000.0f; m = std::nextafter(m, 3000.0f)) {
                    const float expected = cal.calibrateExtended(m);
                    const float filtered = cal.calibrate(m);
                    differFiltered += std::memcmp(&expected, &filtered, sizeof(float)) != 0;
                    const float plain = hornerDouble(cal.data(), m);
                    differDouble += std::memcmp(&expected, &plain, sizeof(float)) != 0;
                    ++checked;
                    block.push_back(m);
                    expectedBlock.push_back(expected);
                    if (block.size() == 65536) flush();
                }
                flush();
            }
        }
        state.counters["checked"] = static_cast<double>(checked);
        state.counters["differing_filtered"] = static_cast<double>(differFiltered);
        state.counters["differing_array"] = static_cast<double>(differArray);
        state.counters["differing_double"] = static_cast<double>(differDouble);
    });
}
BENCHMARK_CAPTURE(BM_CalibrateCheck, plain, false)
    ->Name("calibrate/plain_check_all_floats")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_CalibrateCheck, root, true)
    ->Name("calibrate/root_check_all_floats")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- figures ---------------------------------------------------------------------------------
// Keeps each benchmark's seconds per iteration and counters while passing everything on to the
// console.
class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    // What is kept of one benchmark: seconds and counters belong to its fastest repetition, while
    // the list holds the times of all its repetitions for the median.
    struct Result {
        double seconds = 0.0;  // per iteration
        std::map<std::string, double> counters;
        std::vector<double> repetitions;  // seconds per iteration of every repetition
        // The median repetition: figures of a machine shared with other work.
        double median() const {
            // Sorted in a copy, since the method is const and the list stays in the order of the
            // runs.
            std::vector<double> v = repetitions;
            std::sort(v.begin(), v.end());
            // No repetitions give NaN, which Figures prints as n/a. Seven give the fourth
            // smallest; four give the mean of the second and third.
            return v.empty()      ? NAN
                   : v.size() % 2 ? v[v.size() / 2]
                                  : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        }
    };
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Passes over failed runs, the aggregate rows that the library adds for repetitions,
            // such as mean and stddev, and runs without iterations, which would divide by zero
            // below.
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            // Of several repetitions the fastest counts: the others met a busier machine.
            Result r;
            // The library gives the time summed over all iterations, so it is divided here. For
            // benchmarks with manual time the sum consists of the values passed to
            // SetIterationTime.
            r.seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            for (const auto& c : run.counters) r.counters[c.first] = c.second.value;
            // This part of the name is what Name() set, without the suffixes for arguments,
            // minimum time or repetitions, so main can look up the plain string. Runs that differ
            // only in their arguments would share one entry.
            const auto it = m_results.find(run.run_name.function_name);
            std::vector<double> repetitions;
            // The list is taken out first and put back last, because storing a faster result
            // replaces the whole entry, its list included. After repetitions of 3.0, 2.0 and 2.5 s
            // the entry has seconds 2.0, all three times in the list, and a median of 2.5.
            if (it != m_results.end()) repetitions = it->second.repetitions;
            repetitions.push_back(r.seconds);
            if (it == m_results.end() || r.seconds < it->second.seconds)
                m_results[run.run_name.function_name] = r;
            m_results[run.run_name.function_name].repetitions = std::move(repetitions);
        }
        // The console gets the unfiltered runs, so errors and aggregates still appear there.
        ConsoleReporter::ReportRuns(runs);
    }
    // Null for a benchmark that failed or was filtered out on the command line. The pointer refers
    // into the map and stays usable while the reporter lives.
    const Result* find(const std::string& name) const {
        const auto it = m_results.find(name);
        return it == m_results.end() ? nullptr : &it->second;
    }

  private:
    std::map<std::string, Result> m_results;
};

// Turns collected results into "name: value" lines, one line per call and in the order of the
// calls. It only refers to the reporter, so the reporter has to outlive it, and the calls make
// sense only once the benchmarks have run.
class Figures {
  public:
    explicit Figures(const CollectingReporter& r) : m_r(r) {}
    void ratio(const char* name, const std::string& num, const std::string& den, int digits = 2) {
        const auto* a = m_r.find(num);
        const auto* b = m_r.find(den);
        // Uses the fastest repetition of both sides. An unknown name or a zero divisor gives NaN
        // and so n/a, never an infinite ratio.
        add(name, a && b && b->seconds > 0.0 ? a->seconds / b->seconds : NAN, digits);
    }
    // The same of the median repetitions.
    void medianRatio(const char* name, const std::string& num, const std::string& den) {
        const auto* a = m_r.find(num);
        const auto* b = m_r.find(den);
        add(name, a && b && b->median() > 0.0 ? a->median() / b->median() : NAN, 2);
    }
    void medianSeconds(const char* name, const std::string& run, double scale, int digits) {
        const auto* a = m_r.find(run);
        // scale converts from seconds: 1.0 keeps them, 1e3 gives milliseconds.
        add(name, a ? a->median() * scale : NAN, digits);
    }
    void counter(const std::string& name, const std::string& run, const char* counter, int digits) {
        const auto* a = m_r.find(run);
        double v = NAN;
        if (a != nullptr) {
            const auto it = a->counters.find(counter);
            // The value comes from the fastest repetition, as the counters are stored with it. A
            // counter the benchmark did not set stays NaN.
            if (it != a->counters.end()) v = it->second;
        }
        add(name, v, digits);
    }
    void seconds(const char* name, const std::string& run, double scale, int digits) {
        const auto* a = m_r.find(run);
        add(name, a ? a->seconds * scale : NAN, digits);
    }
    void add(const std::string& name, double value, int digits) {
        char line[160];
        // NaN is the one sign for "no result" in this class, and it is written as n/a so that each
        // figure keeps its line. A line longer than the buffer is cut off by snprintf.
        if (std::isnan(value))
            std::snprintf(line, sizeof line, "%s: n/a", name.c_str());
        else
            std::snprintf(line, sizeof line, "%s: %.*f", name.c_str(), digits, value);
        m_lines.push_back(line);
    }
    const std::vector<std::string>& lines() const { return m_lines; }

  private:
    const CollectingReporter& m_r;
    std::vector<std::string> m_lines;
};

// Returns the value of flag=value and removes that argument by closing the gap in argv. From "prog
// --data=d --benchmark_filter=x" it returns "d" and leaves two arguments. The last of several
// wins, and an absent flag gives an empty string.
std::string takeFlag(int& argc, char** argv, const char* flag) {
    const size_t n = std::strlen(flag);
    std::string value;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        // The '=' must follow directly, so a longer flag that merely starts with the same letters
        // is left in place, and so is the flag without a value.
        if (std::strncmp(argv[i], flag, n) == 0 && argv[i][n] == '=')
            value = argv[i] + n + 1;
        else
            argv[out++] = argv[i];
    }
    argc = out;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    g_dataDir = takeFlag(argc, argv, "--data");
    const std::string figuresPath = takeFlag(argc, argv, "--figures");
    if (g_dataDir.empty()) {
        std::fprintf(stderr, "usage: plraw_bench --data=DATADIR [--figures=FILE] [flags]\n");
        return 2;
    }
    try {
        g_manifest = plraw_bench::readManifest(g_dataDir + "/" + plraw_bench::kManifestName);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plraw_bench: %s\n", e.what());
        return 1;
    }
    registerDecodeBenchmarks();
    registerDecodeTrafficBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    Figures f(reporter);
    f.ratio("open_ratio", "open/load_run", "floor/load_index_bytes");
    f.ratio("open_ratio_fresh_memory", "open/load_run", "analysis/load_index_bytes_fresh_memory");
    f.ratio("spectra_ratio", "spectra/big_dt1", "floor/big_dt1_data_bytes");
    f.counter("readspectrum_call_us", "spectra/one_point_calls", "us_per_call", 2);
    f.counter("detail call_system_calls_us", "analysis/one_point_call_system_calls", "us_per_call",
              2);
    f.counter("detail call_open_close_us", "analysis/one_point_call_open_close", "us_per_call", 2);
    f.medianRatio("block_spectra_ratio", "spectra_blocks/big_dt1", "floor/big_dt1_data_bytes");
    f.medianRatio("parallel_spectra_speedup_8", "spectra_blocks/big_dt1",
                  "spectra_blocks/big_dt1_8_threads");
    for (const ManifestEntry& e : g_manifest) {
        if (e.run != plraw_bench::kDecodeRun || e.calibrated) continue;
        const std::string type = std::to_string(e.dataType);
        f.counter("decode_ns_per_point_dt" + type, "decode/dt" + type, "ns_per_point", 2);
    }
    f.counter("calibrated_decode_ns_per_point", "decode_calibrated/dt1", "ns_per_point", 2);
    for (const char* type : {"0", "1", "3", "4", "5", "6", "7", "8", "9", "12", "13"}) {
        f.counter(std::string("detail decode_traffic_ns_per_point_dt") + type,
                  std::string("analysis/decode_traffic/dt") + type, "ns_per_point", 2);
    }
    f.counter("calibrated_decode_ns_per_point_dt9", "decode_calibrated/dt9", "ns_per_point", 2);
    f.ratio("xic100_ratio", "xic/big_dt1_100_masses", "xic/big_dt1_1_mass");
    f.ratio("xic1_decode_ratio", "xic/big_dt1_1_mass", "buffer/big_dt1");
    f.seconds("tic_us", "tic/load_run", 1e6, 0);
    f.seconds("follow_reopen_ms", "follow/load_run_grows_1000", 1e3, 2);
    f.ratio("follow_reopen_ratio", "follow/load_run_grows_1000", "open/load_run", 4);
    // The measurements behind the ratios, and the analysis runs.
    f.seconds("detail open_ms", "open/load_run", 1e3, 1);
    f.seconds("detail follow_first_growth_ms", "analysis/follow_load_run_first_growth_1000", 1e3,
              1);
    f.seconds("detail index_bytes_ms", "floor/load_index_bytes", 1e3, 2);
    f.seconds("detail index_seek_per_record_ms", "analysis/load_index_seek_per_record", 1e3, 1);
    f.seconds("detail index_sequential_reads_ms", "analysis/load_index_sequential_reads", 1e3, 1);
    f.seconds("detail index_whole_file_ms", "analysis/load_index_whole_file", 1e3, 1);
    f.seconds("detail entries_first_touch_ms", "analysis/load_entries_first_touch", 1e3, 1);
    f.seconds("detail index_bytes_fresh_ms", "analysis/load_index_bytes_fresh_memory", 1e3, 2);
    f.seconds("detail entries_first_touch_large_ms",
              "analysis/load_entries_first_touch_large_block", 1e3, 1);
    f.seconds("detail spectra_ms", "spectra/big_dt1", 1e3, 0);
    f.medianSeconds("detail block_spectra_ms", "spectra_blocks/big_dt1", 1e3, 0);
    f.medianSeconds("detail block_spectra_8_threads_ms", "spectra_blocks/big_dt1_8_threads", 1e3,
                    0);
    f.medianSeconds("detail data_bytes_median_ms", "floor/big_dt1_data_bytes", 1e3, 0);
    f.medianSeconds("detail block_spectra_other_thread_ms", "analysis/big_dt1_blocks_other_thread",
                    1e3, 0);
    f.counter("detail parallel_thread_cpu_min_ms", "spectra_blocks/big_dt1_8_threads",
              "thread_cpu_min_ms", 0);
    f.counter("detail parallel_thread_cpu_max_ms", "spectra_blocks/big_dt1_8_threads",
              "thread_cpu_max_ms", 0);
    f.counter("detail parallel_thread_wall_max_ms", "spectra_blocks/big_dt1_8_threads",
              "thread_wall_max_ms", 0);
    f.seconds("detail data_bytes_ms", "floor/big_dt1_data_bytes", 1e3, 0);
    f.seconds("detail blocks_open_per_scan_ms", "analysis/big_dt1_blocks_open_per_scan", 1e3, 0);
    f.seconds("detail blocks_one_open_ms", "analysis/big_dt1_blocks_one_open", 1e3, 0);
    f.seconds("detail xic1_ms", "xic/big_dt1_1_mass", 1e3, 0);
    f.seconds("detail xic100_ms", "xic/big_dt1_100_masses", 1e3, 0);
    f.seconds("detail buffer_big_dt1_ms", "buffer/big_dt1", 1e3, 0);
    f.seconds("detail one_point_calls_ms", "spectra/one_point_calls", 1e3, 1);
    f.seconds("detail streaming_xic1_ms", "analysis/big_dt1_streaming_xic_1_mass", 1e3, 0);
    f.seconds("detail streaming_xic100_ms", "analysis/big_dt1_streaming_xic_100_masses", 1e3, 0);
    f.counter("detail streaming_xic100_differing_values",
              "analysis/big_dt1_streaming_xic_100_masses", "differing_values", 0);
    f.seconds("detail mrm_all_ms", "mrm/big_dt2_all", 1e3, 1);
    f.counter("detail mrm_transitions", "mrm/big_dt2_all", "transitions", 0);
    f.seconds("detail zlib_arrays_s", "floor/big_dt1_zlib_arrays", 1.0, 2);
    f.medianSeconds("export_floor_s", "floor/big_libdeflate_arrays", 1.0, 2);
    f.medianSeconds("detail export_decode_s", "floor/big_decode_all_functions", 1.0, 2);
    for (const char* step : {"decode_s", "deflate_s", "base64_s", "output_sha1_s", "source_sha1_s"})
        f.counter(std::string("detail export_step_") + step, "analysis/big_export_steps", step, 2);
    for (const std::string form : {"plain", "root"}) {
        for (const char* path : {"long_double", "double", "filtered"}) {
            f.counter("detail calibrate_" + form + "_" + path + "_ns_per_point",
                      "calibrate/" + form + "_" + path, "ns_per_point", 2);
        }
        const std::string check = "calibrate/" + form + "_check_all_floats";
        f.counter("detail calibrate_" + form + "_checked", check, "checked", 0);
        f.counter("detail calibrate_" + form + "_filtered_differing", check, "differing_filtered",
                  0);
        f.counter("detail calibrate_" + form + "_array_differing", check, "differing_array", 0);
        f.counter("detail calibrate_" + form + "_double_differing", check, "differing_double", 0);
    }
    benchmark::Shutdown();

    std::FILE* out = figuresPath.empty() ? nullptr : std::fopen(figuresPath.c_str(), "w");
    for (const std::string& line : f.lines()) {
        std::printf("%s\n", line.c_str());
        if (out != nullptr) std::fprintf(out, "%s\n", line.c_str());
    }
    if (out != nullptr) std::fclose(out);
    return 0;
}

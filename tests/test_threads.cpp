// Separate readers share nothing: eight threads, each with its own reader of the same directory,
// decode it at once and get what one thread alone gets. Run under ThreadSanitizer by the tsan
// preset, where a shared write anywhere in the library is reported.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "PellarinRaw.h"
#include "synth/synth.h"

using namespace Corlane::Lib::PellarinRaw;

namespace {

// Every spectrum of every function through the block reader and readSpectrum, and a mass
// chromatogram per function, as one flat array of floats.
std::vector<float> decodeAll(const std::string& path) {
    PellarinRawReader reader(path);
    PellarinRawInfo info(reader);
    PellarinRawScanReader scans(reader);
    PellarinRawSpectrumBlockReader blocks(reader, 4096);
    PellarinRawChromatogramReader chromatograms(reader);
    std::vector<float> out, masses, intensities, daughters;
    for (int f = 0; f < info.GetFunctionCount(); ++f) {
        const int count = info.GetScansInFunction(f);
        blocks.Start(f, 0, count - 1);
        SpectrumView v;
        while (blocks.Next(v)) {
            out.insert(out.end(), v.masses, v.masses + v.pointCount);
            out.insert(out.end(), v.intensities, v.intensities + v.pointCount);
            out.insert(out.end(), v.daughterMasses, v.daughterMasses + v.daughterCount);
        }
        for (int s = 0; s < count; s += 7) {
            scans.readSpectrum(f, s, masses, intensities, daughters);
            out.insert(out.end(), masses.begin(), masses.end());
            out.insert(out.end(), intensities.begin(), intensities.end());
        }
        std::vector<float> times, values;
        chromatograms.ReadMassChromatogram(f, 556.28f, times, values, 1.0f, false);
        out.insert(out.end(), values.begin(), values.end());
    }
    return out;
}

TEST(Threads, EightReadersOfOneDirectoryAtOnce) {
    plraw_synth::TempDir dir;
    plraw_synth::writeRun(dir.path(), plraw_synth::demoRun());
    const std::vector<float> alone = decodeAll(dir.path());
    ASSERT_GT(alone.size(), 1000u);
    constexpr int kThreads = 8;
    std::vector<std::vector<float>> results(kThreads);
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            try {
                for (int round = 0; round < 3; ++round) results[t] = decodeAll(dir.path());
            } catch (const std::exception& e) {
                errors[t] = e.what();
            }
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(errors[t], "") << t;
        ASSERT_EQ(results[t].size(), alone.size()) << t;
        EXPECT_EQ(std::memcmp(results[t].data(), alone.data(), alone.size() * sizeof(float)), 0)
            << t;
    }
}

}  // namespace

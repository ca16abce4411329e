// plraw_bench_picker: the peak picker's rate on one thread, in profile points per second, on
// survey scans that synth writes (bench/picking.sh runs it; nothing here is a test).
//
//   plraw_bench_picker [benchmark flags]
//
// Two kinds of scan, both R = 20000 sampled six times per width: zero-suppressed as the runs
// store them (the samples near peaks and their zero flanks), and the whole grid of 100 to 1500
// with noise everywhere, where nearly every third sample is a maximum of noise.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "PellarinRaw.h"
#include "synth/synth.h"

namespace PR = Corlane::Lib::PellarinRaw;

namespace {

struct Spectrum {
    std::vector<float> masses, intensities;
};

// Sixteen different scans, so the branch predictor cannot learn one.
std::vector<Spectrum> surveyScans(bool wholeGrid) {
    plraw_synth::ProfileShape shape;
    shape.lowMass = 100.0;
    shape.highMass = 1500.0;
    shape.noiseSd = 10.0;
    plraw_synth::SurveyPlan plan;
    plan.envelopes = 150;
    plan.doublets = 20;
    plan.lowPeaks = 60;
    plan.noiseStretches = wholeGrid ? 0 : 40;
    if (wholeGrid) shape.flankWidths = 1e9;  // every grid point is written
    std::vector<Spectrum> scans;
    for (uint64_t s = 0; s < 16; ++s) {
        plraw_synth::SynthRandom random(77 + s);
        const std::vector<plraw_synth::TruePeak> peaks =
            plraw_synth::surveyPeaks(shape, plan, random);
        Spectrum spectrum;
        for (const plraw_synth::Point& p :
             plraw_synth::profilePoints(shape, peaks, plan.noiseStretches, random)) {
            spectrum.masses.push_back(static_cast<float>(p.mass));
            spectrum.intensities.push_back(static_cast<float>(p.intensity));
        }
        scans.push_back(std::move(spectrum));
    }
    return scans;
}

void pick(benchmark::State& state, const std::vector<Spectrum>& scans) {
    std::vector<float> masses, intensities;  // reused: no allocation once grown
    std::size_t points = 0, centroids = 0, k = 0;
    for (auto _ : state) {
        const Spectrum& s = scans[k++ % scans.size()];
        PR::CentroidSpectrum(s.masses, s.intensities, masses, intensities);
        benchmark::DoNotOptimize(masses.data());
        benchmark::DoNotOptimize(intensities.data());
        points += s.masses.size();
        centroids += masses.size();
    }
    state.counters["points_per_s"] =
        benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
    state.counters["points_per_scan"] =
        static_cast<double>(points) / static_cast<double>(state.iterations());
    state.counters["centroids_per_scan"] =
        static_cast<double>(centroids) / static_cast<double>(state.iterations());
}

void BM_CentroidSpectrum(benchmark::State& state) {
    static const std::vector<Spectrum> scans = surveyScans(false);
    pick(state, scans);
}
BENCHMARK(BM_CentroidSpectrum)->Name("picker/zero_suppressed");

void BM_CentroidSpectrumWholeGrid(benchmark::State& state) {
    static const std::vector<Spectrum> scans = surveyScans(true);
    pick(state, scans);
}
BENCHMARK(BM_CentroidSpectrumWholeGrid)->Name("picker/whole_grid");

}  // namespace

BENCHMARK_MAIN();

// Profile (continuum) scans with known peaks: Gaussian peaks of a constant resolving power on a
// grid uniform in log m/z, zero-suppressed with zero flanks, and the truth they were made from.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "synth/synth.h"

namespace plraw_synth {

namespace {

constexpr double kFwhmPerSigma = 2.3548200450309493;  // 2 sqrt(2 ln 2)
// A peak's samples are summed out to this many widths from its apex (its tail beyond is below
// 1e-43 of its height).
constexpr double kReachWidths = 6.0;
// The neutron mass difference of 13C and 12C, the spacing of an isotope envelope at charge 1.
constexpr double kIsotopeSpacing = 1.0033548;

double logStep(const ProfileShape& shape) {
    return std::log1p(1.0 / (shape.resolvingPower * shape.pointsPerWidth));
}

}  // namespace

uint64_t SynthRandom::next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double SynthRandom::uniform() {
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

double SynthRandom::uniform(double lo, double hi) {
    return lo + (hi - lo) * uniform();
}

double SynthRandom::normal() {
    const double u = 1.0 - uniform();  // (0, 1]
    const double v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
}

std::vector<Point> profilePoints(const ProfileShape& shape, std::vector<TruePeak> peaks,
                                 int noiseStretches, SynthRandom& random) {
    std::sort(peaks.begin(), peaks.end(),
              [](const TruePeak& a, const TruePeak& b) { return a.mz < b.mz; });
    const double step = logStep(shape);
    const long last =
        static_cast<long>(std::floor(std::log(shape.highMass / shape.lowMass) / step));
    const auto indexOf = [&](double mz) { return std::log(mz / shape.lowMass) / step; };
    const auto massOf = [&](long k) {
        const double m = shape.lowMass * std::exp(step * static_cast<double>(k));
        return shape.massQuantum > 0.0 ? std::round(m / shape.massQuantum) * shape.massQuantum : m;
    };

    // The grid ranges written: around every peak, and the stretches of noise alone.
    std::vector<std::pair<long, long>> ranges;
    const double flank = shape.flankWidths * shape.pointsPerWidth;
    for (const TruePeak& p : peaks) {
        const double c = indexOf(p.mz);
        ranges.push_back(
            {static_cast<long>(std::floor(c - flank)), static_cast<long>(std::ceil(c + flank))});
    }
    const long stretch = static_cast<long>(std::lround(10.0 * shape.pointsPerWidth));
    for (int n = 0; n < noiseStretches; ++n) {
        const long a = static_cast<long>(random.uniform() * static_cast<double>(last));
        ranges.push_back({a, a + stretch});
    }
    for (auto& r : ranges) {
        r.first = std::max(r.first, 1L);
        r.second = std::min(r.second, last - 1);
    }
    std::sort(ranges.begin(), ranges.end());

    std::vector<Point> out;
    const auto emit = [&](long k, double intensity) {
        Point p;
        p.mass = massOf(k);
        p.intensity = intensity;
        out.push_back(p);
    };
    long written = -1;  // last grid index written
    std::size_t r = 0;
    while (r < ranges.size()) {
        long a = ranges[r].first;
        long b = ranges[r].second;
        // Ranges that overlap or touch (zero flanks included) become one run.
        for (++r; r < ranges.size() && ranges[r].first <= b + 2; ++r)
            b = std::max(b, ranges[r].second);
        if (a > b) continue;
        a = std::max(a, written + 1);
        if (a - 1 > written) emit(a - 1, 0.0);  // leading zero flank
        const double low = massOf(a) * (1.0 - kReachWidths / shape.resolvingPower);
        const double high = massOf(b) * (1.0 + kReachWidths / shape.resolvingPower);
        const auto first = std::lower_bound(peaks.begin(), peaks.end(), low,
                                            [](const TruePeak& p, double m) { return p.mz < m; });
        for (long k = a; k <= b; ++k) {
            const double m = massOf(k);
            double y = 0.0;
            for (auto p = first; p != peaks.end() && p->mz <= high; ++p) {
                const double sigma = p->mz / shape.resolvingPower / kFwhmPerSigma;
                const double d = (m - p->mz) / sigma;
                if (std::abs(d) < kReachWidths * kFwhmPerSigma)
                    y += p->height * std::exp(-0.5 * d * d);
            }
            if (shape.noiseSd > 0.0) y += shape.noiseSd * random.normal();
            emit(k, y > 0.0 ? y : 0.0);
        }
        emit(b + 1, 0.0);  // trailing zero flank
        written = b + 1;
    }
    return out;
}

std::vector<TruePeak> surveyPeaks(const ProfileShape& shape, const SurveyPlan& plan,
                                  SynthRandom& random) {
    std::vector<TruePeak> peaks;
    const double noise = shape.noiseSd > 0.0 ? shape.noiseSd : 1.0;
    const double fwhmAt1 = 1.0 / shape.resolvingPower;  // width per unit m/z
    const auto between = [&](double lo, double hi) { return random.uniform(lo, hi); };
    const auto logBetween = [&](double lo, double hi) {
        return std::exp(between(std::log(lo), std::log(hi)));
    };
    const double top = shape.highMass - 5.0;
    const double bottom = shape.lowMass + 1.0;
    // Isotope envelopes: the abundance of the n-th isotope relative to the monoisotopic peak is
    // the Poisson term lambda^n / n! of a peptide-like elemental make-up (lambda ~ mass / 1800).
    for (int e = 0; e < plan.envelopes; ++e) {
        const int z = 1 + static_cast<int>(random.next() % 3);
        const double mono = between(bottom, top - 4.0 * kIsotopeSpacing / z);
        const double lambda = mono * z / 1800.0;
        const double height = logBetween(10.0 * noise, 5000.0 * noise);
        double term = 1.0;
        for (int n = 0; n < 6; ++n) {
            if (n > 0) term *= lambda / n;
            const double h = height * term;
            if (h < 0.5 * noise) break;
            peaks.push_back({mono + n * kIsotopeSpacing / z, h});
        }
    }
    // Resolvable doublets: two peaks 1.5 to 3 widths apart, the second 0.3 to 1 times as high.
    for (int d = 0; d < plan.doublets; ++d) {
        const double mz = between(bottom, top);
        const double height = logBetween(20.0 * noise, 2000.0 * noise);
        peaks.push_back({mz, height});
        peaks.push_back({mz + between(1.5, 3.0) * mz * fwhmAt1, height * between(0.3, 1.0)});
    }
    // Low peaks near the noise: 3 to 15 noise sd high.
    for (int l = 0; l < plan.lowPeaks; ++l)
        peaks.push_back({between(bottom, top), between(3.0, 15.0) * noise});
    std::sort(peaks.begin(), peaks.end(),
              [](const TruePeak& a, const TruePeak& b) { return a.mz < b.mz; });
    return peaks;
}

Function profileFunction(const ProfileRunPlan& plan, std::vector<TruthRow>& truth) {
    Function f;
    f.functionType = 0;
    f.dataType = plan.dataType;
    f.lowMass = static_cast<float>(plan.shape.lowMass);
    f.highMass = static_cast<float>(plan.shape.highMass);
    f.continuum = true;
    truth.clear();
    for (int s = 0; s < plan.scans; ++s) {
        // One generator per scan: a scan's data do not depend on how many scans came before.
        SynthRandom random(plan.seed * 1000003u + static_cast<uint64_t>(s));
        const std::vector<TruePeak> peaks = surveyPeaks(plan.shape, plan.survey, random);
        Scan scan;
        scan.retentionTime = plan.firstTime + plan.timeStep * static_cast<float>(s);
        scan.points = profilePoints(plan.shape, peaks, plan.survey.noiseStretches, random);
        f.scans.push_back(std::move(scan));
        for (const TruePeak& p : peaks)
            truth.push_back({s, p.mz, p.height, p.mz / plan.shape.resolvingPower});
    }
    return f;
}

void writeProfileTruth(const std::string& path, const std::vector<TruthRow>& truth,
                       double noiseSd) {
    std::string text = "scan\tmz\theight\tfwhm\tnoise_sd\n";
    char line[160];
    for (const TruthRow& t : truth) {
        std::snprintf(line, sizeof line, "%d\t%.9f\t%.6g\t%.9g\t%.6g\n", t.scan, t.mz, t.height,
                      t.fwhm, noiseSd);
        text += line;
    }
    writeTextFile(path, text);
}

}  // namespace plraw_synth

// plraw_bench_picking: the run and the centroids of the peak-picking comparison (bench/picking.sh).
//
//   plraw_bench_picking write DIR SCANS   writes DIR/profile.raw, a profile run of SCANS survey
//                                         scans with known peaks, and its truth DIR/truth.tsv
//   plraw_bench_picking pick RUN OUTDIR   centroids every scan of RUN's first function three ways
//                                         and writes OUTDIR/{gaussian,spline,parabola}.tsv
//                                         (scan, mz, intensity)
//   plraw_bench_picking time RUN          best of three passes over every scan of RUN's first
//                                         function: readSpectrum, then readCentroids
//
// The three ways share the peaks: CentroidSpectrum decides which maxima are peaks and gives the
// Gaussian apex (the library's method); the same apex samples then get the maximum of a natural
// cubic spline through the peak's samples (what a spline-based picker reports) and the vertex of
// the parabola through the top three intensities. So the files differ only in how an apex is
// placed, and the truth says which placing is right.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "PellarinRaw.h"
#include "synth/synth.h"

namespace PR = Corlane::Lib::PellarinRaw;

namespace {

// R = 20000 sampled six times per width, 100 to 1500, noise of sd 10 counts; data type 12
// stores masses and intensities to better than float precision.
plraw_synth::ProfileRunPlan comparisonPlan(int scans) {
    plraw_synth::ProfileRunPlan plan;
    plan.shape.resolvingPower = 20000.0;
    plan.shape.pointsPerWidth = 6.0;
    plan.shape.lowMass = 100.0;
    plan.shape.highMass = 1500.0;
    plan.shape.noiseSd = 10.0;
    plan.survey.envelopes = 60;
    plan.survey.doublets = 10;
    plan.survey.lowPeaks = 30;
    plan.survey.noiseStretches = 20;
    plan.scans = scans;
    plan.dataType = 12;
    plan.seed = 25;
    return plan;
}

int write(const std::string& dir, int scans) {
    const plraw_synth::ProfileRunPlan plan = comparisonPlan(scans);
    std::vector<plraw_synth::TruthRow> truth;
    plraw_synth::Run run;
    run.headerLines = {"Acquired Name: profile"};
    run.functions.push_back(plraw_synth::profileFunction(plan, truth));
    run.functions.back().writeEmptyStats = true;
    plraw_synth::writeRun(dir + "/profile.raw", run);
    plraw_synth::writeProfileTruth(dir + "/truth.tsv", truth, plan.shape.noiseSd);
    return 0;
}

// A natural cubic spline through (x, y), n >= 2, x ascending.
class Spline {
  public:
    Spline(std::vector<double> x, std::vector<double> y) : m_x(std::move(x)), m_y(std::move(y)) {
        const std::size_t n = m_x.size();
        m_m.assign(n, 0.0);
        if (n < 3) return;
        // Second derivatives by the tridiagonal system (natural ends: 0).
        std::vector<double> c(n, 0.0), d(n, 0.0);
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const double h0 = m_x[i] - m_x[i - 1], h1 = m_x[i + 1] - m_x[i];
            const double a = h0 / 6.0, b = (h0 + h1) / 3.0, cc = h1 / 6.0;
            const double r = (m_y[i + 1] - m_y[i]) / h1 - (m_y[i] - m_y[i - 1]) / h0;
            const double denom = b - a * c[i - 1];
            c[i] = cc / denom;
            d[i] = (r - a * d[i - 1]) / denom;
        }
        for (std::size_t i = n - 2; i >= 1; --i) m_m[i] = d[i] - c[i] * m_m[i + 1];
    }
    double operator()(double x) const {
        std::size_t i = 0;
        while (i + 2 < m_x.size() && x > m_x[i + 1]) ++i;
        const double h = m_x[i + 1] - m_x[i];
        const double a = (m_x[i + 1] - x) / h, b = (x - m_x[i]) / h;
        return a * m_y[i] + b * m_y[i + 1] +
               ((a * a * a - a) * m_m[i] + (b * b * b - b) * m_m[i + 1]) * h * h / 6.0;
    }

  private:
    std::vector<double> m_x, m_y, m_m;
};

struct Apex {
    double mz, intensity;
};

// The spline's maximum between the apex's neighbours: a fine scan, then golden-section steps.
Apex splineApex(const std::vector<float>& m, const std::vector<float>& y, std::size_t a) {
    std::size_t lo = a, hi = a;
    // The peak's samples: outwards from the apex while they fall (at most four a side).
    while (lo > 0 && a - lo < 4 && y[lo - 1] > 0.0f && y[lo - 1] < y[lo]) --lo;
    while (hi + 1 < m.size() && hi - a < 4 && y[hi + 1] > 0.0f && y[hi + 1] < y[hi]) ++hi;
    std::vector<double> xs, ys;
    for (std::size_t k = lo; k <= hi; ++k) {
        xs.push_back(static_cast<double>(m[k]) - m[a]);
        ys.push_back(y[k]);
    }
    const Spline s(xs, ys);
    double left = static_cast<double>(m[a - 1]) - m[a],
           right = static_cast<double>(m[a + 1]) - m[a];
    double best = 0.0, bestValue = s(0.0);
    for (int k = 0; k <= 64; ++k) {
        const double x = left + (right - left) * k / 64.0;
        if (s(x) > bestValue) bestValue = s(x), best = x;
    }
    left = best - (right - left) / 64.0;
    right = best + (right - left) / 64.0;
    const double g = 0.6180339887498949;
    for (int k = 0; k < 60; ++k) {
        const double x1 = right - g * (right - left), x2 = left + g * (right - left);
        if (s(x1) < s(x2))
            left = x1;
        else
            right = x2;
    }
    const double x = 0.5 * (left + right);
    return {m[a] + x, s(x)};
}

Apex parabolaApex(const std::vector<float>& m, const std::vector<float>& y, std::size_t a) {
    const double x0 = static_cast<double>(m[a - 1]) - m[a],
                 x2 = static_cast<double>(m[a + 1]) - m[a];
    const double f0 = y[a - 1] - y[a], f2 = y[a + 1] - y[a];
    const double d0 = f0 / x0, d2 = f2 / x2, c = (d2 - d0) / (x2 - x0), b = d0 - c * x0;
    const double x = std::clamp(-b / (2.0 * c), x0, x2);
    return {m[a] + x, y[a] + b * x + c * x * x};
}

int pick(const std::string& runPath, const std::string& outDir) {
    PR::PellarinRawReader reader(runPath);
    PR::PellarinRawInfo info(reader);
    PR::PellarinRawScanReader scans(reader);
    const int count = info.GetScansInFunction(0);
    FILE* out[3];
    const char* names[3] = {"gaussian", "spline", "parabola"};
    for (int k = 0; k < 3; ++k) {
        out[k] = std::fopen((outDir + "/" + names[k] + ".tsv").c_str(), "w");
        if (out[k] == nullptr) throw std::runtime_error("cannot write " + outDir);
        std::fprintf(out[k], "scan\tmz\tintensity\n");
    }
    std::vector<float> m, y, cm, cy;
    for (int s = 0; s < count; ++s) {
        scans.readSpectrum(0, s, m, y);
        PR::CentroidSpectrum(m, y, cm, cy);
        for (std::size_t c = 0; c < cm.size(); ++c) {
            std::fprintf(out[0], "%d\t%.9g\t%.7g\n", s, cm[c], cy[c]);
            // The apex sample: the higher of the two samples around the centroid.
            const std::size_t above =
                static_cast<std::size_t>(std::upper_bound(m.begin(), m.end(), cm[c]) - m.begin());
            std::size_t a = above;
            if (above == m.size() || (above > 0 && y[above - 1] >= y[above])) a = above - 1;
            const bool fitted = above > 0 && a > 0 && a + 1 < m.size() && y[a - 1] > 0.0f &&
                                y[a + 1] > 0.0f && y[a] > y[a - 1] && y[a] > y[a + 1];
            const Apex spline = fitted ? splineApex(m, y, a) : Apex{cm[c], cy[c]};
            const Apex parabola = fitted ? parabolaApex(m, y, a) : Apex{cm[c], cy[c]};
            std::fprintf(out[1], "%d\t%.9g\t%.7g\n", s, spline.mz, spline.intensity);
            std::fprintf(out[2], "%d\t%.9g\t%.7g\n", s, parabola.mz, parabola.intensity);
        }
    }
    for (FILE* f : out) std::fclose(f);
    return 0;
}

// Seconds to read every scan of RUN's first function with readSpectrum, and with readCentroids
// (the same reads, each scan picked from the decoded arrays): what picking adds to a reader.
int timeReads(const std::string& runPath) {
    PR::PellarinRawReader reader(runPath);
    PR::PellarinRawInfo info(reader);
    PR::PellarinRawScanReader scans(reader);
    const int count = info.GetScansInFunction(0);
    std::vector<float> m, y;
    std::size_t points = 0, centroids = 0;
    double best[2] = {1e300, 1e300};
    for (int pass = 0; pass < 3; ++pass) {
        for (int picked = 0; picked < 2; ++picked) {
            const auto start = std::chrono::steady_clock::now();
            for (int s = 0; s < count; ++s) {
                if (picked) {
                    scans.readCentroids(0, s, m, y);
                    centroids += m.size();
                } else {
                    scans.readSpectrum(0, s, m, y);
                    points += m.size();
                }
            }
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best[picked] = std::min(best[picked], seconds);
        }
    }
    std::printf("read_s: %.4f\nread_centroids_s: %.4f\npoints: %zu\ncentroids: %zu\n", best[0],
                best[1], points / 3, centroids / 3);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "write" && argc == 4) return write(argv[2], std::atoi(argv[3]));
        if (mode == "pick" && argc == 4) return pick(argv[2], argv[3]);
        if (mode == "time" && argc == 3) return timeReads(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plraw_bench_picking: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: plraw_bench_picking write DIR SCANS | pick RUN OUTDIR | time RUN\n");
    return 2;
}

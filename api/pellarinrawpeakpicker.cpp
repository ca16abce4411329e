// Centroids of profile spectra: one pass that finds the maxima, keeps the resolvable ones and
// fits each kept apex (see PellarinRawPeakPicker.h for what is a peak and what is reported).
#include "PellarinRawPeakPicker.h"

#include <cfloat>
#include <algorithm>
#include <cmath>

#include "PellarinRawErrors.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

namespace {

// A point's intensity as the picker sees it: 0 for anything that cannot be part of a peak.
inline float level(const float* masses, const float* intensities, std::size_t i) {
    const float y = intensities[i];
    const float m = masses[i];
    const bool usable = y > 0.0f && y <= FLT_MAX && m >= -FLT_MAX && m <= FLT_MAX;
    return usable ? y : 0.0f;
}

struct Centroid {
    float mass;
    float intensity;
    double variance = 0.0;  // the fitted Gaussian's variance in m/z^2; 0 where none was fitted
};

// The Gaussian through three samples around the apex: the parabola through (x, ln y) with x
// counted from the apex mass. `left` and `right` are the neighbours' intensities relative to
// the apex (in (0, 1], one of them below 1; in double so that no ratio of floats underflows to
// 0); x0 < 0 < x2 their mass offsets. The vertex lies between the neighbours
// for any such input; masses out of order give the apex sample itself.
Centroid gaussianApex(double apexMass, float apex, double x0, double x2, double left,
                      double right) {
    if (!(x0 < 0.0 && x2 > 0.0)) return {static_cast<float>(apexMass), apex};
    const double f0 = std::log(left);
    const double f2 = std::log(right);
    const double d0 = f0 / x0;  // slope from the left neighbour to the apex, >= 0
    const double d2 = f2 / x2;  // slope from the apex to the right neighbour, <= 0
    const double c = (d2 - d0) / (x2 - x0);
    if (!(c < 0.0)) return {static_cast<float>(apexMass), apex};
    const double b = d0 - c * x0;
    double x = -b / (2.0 * c);
    if (x < x0) x = x0;
    if (x > x2) x = x2;
    const double lnRatio = b * x + c * x * x;  // >= 0: the vertex is the parabola's maximum
    const double height = static_cast<double>(apex) * std::exp(lnRatio);
    // Neighbours of extreme ratios at masses of extreme spacing: nothing to trust but the apex.
    if (!(std::isfinite(x) && height <= FLT_MAX)) return {static_cast<float>(apexMass), apex};
    return {static_cast<float>(apexMass + x), static_cast<float>(height), -0.5 / c};
}

// The Gaussian fitted to the apex sample i, its neighbours (both non-zero) and, where the peak
// goes on falling, the sample after each neighbour: a least-squares parabola through (x, ln y)
// weighted by y^2 (noise of one size on every sample weighs on ln y as 1 / y). Five samples
// halve the scatter that noise gives the three-sample vertex; on a noise-free Gaussian both are
// exact. Where only the three samples belong to the peak it is gaussianApex.
Centroid fittedApex(const float* masses, const float* intensities, std::size_t count, std::size_t i,
                    float left, float apex, float right) {
    const double apexMass = masses[i];
    const double x0 = static_cast<double>(masses[i - 1]) - apexMass;
    const double x2 = static_cast<double>(masses[i + 1]) - apexMass;
    const float outerLeft = i >= 2 ? level(masses, intensities, i - 2) : 0.0f;
    const float outerRight = i + 2 < count ? level(masses, intensities, i + 2) : 0.0f;
    const bool useLeft = outerLeft > 0.0f && outerLeft < left;
    const bool useRight = outerRight > 0.0f && outerRight < right;
    const Centroid three = gaussianApex(apexMass, apex, x0, x2, static_cast<double>(left) / apex,
                                        static_cast<double>(right) / apex);
    if (!(useLeft || useRight) || !(x0 < 0.0 && x2 > 0.0)) return three;

    // In units of half the neighbours' span, so that the sums stay of one order.
    const double unit = 0.5 * (x2 - x0);
    double u[5], z[5], w[5];
    int n = 0;
    const auto add = [&](std::size_t j, float y) {
        const double r = static_cast<double>(y) / apex;
        u[n] = (static_cast<double>(masses[j]) - apexMass) / unit;
        z[n] = std::log(r);
        w[n] = r * r;
        ++n;
    };
    if (useLeft) add(i - 2, outerLeft);
    add(i - 1, left);
    u[n] = 0.0, z[n] = 0.0, w[n] = 1.0, ++n;
    add(i + 1, right);
    if (useRight) add(i + 2, outerRight);
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, t0 = 0, t1 = 0, t2 = 0;
    for (int k = 0; k < n; ++k) {
        const double uu = u[k] * u[k];
        s0 += w[k], s1 += w[k] * u[k], s2 += w[k] * uu, s3 += w[k] * uu * u[k];
        s4 += w[k] * uu * uu;
        t0 += w[k] * z[k], t1 += w[k] * u[k] * z[k], t2 += w[k] * uu * z[k];
    }
    // The normal equations [s0 s1 s2; s1 s2 s3; s2 s3 s4] (a b c) = (t0 t1 t2), by Cramer's rule.
    const double det =
        s0 * (s2 * s4 - s3 * s3) - s1 * (s1 * s4 - s3 * s2) + s2 * (s1 * s3 - s2 * s2);
    if (!(std::abs(det) > 0.0)) return three;
    const double a =
        (t0 * (s2 * s4 - s3 * s3) - s1 * (t1 * s4 - s3 * t2) + s2 * (t1 * s3 - s2 * t2)) / det;
    const double b =
        (s0 * (t1 * s4 - t2 * s3) - t0 * (s1 * s4 - s3 * s2) + s2 * (s1 * t2 - t1 * s2)) / det;
    const double c =
        (s0 * (s2 * t2 - s3 * t1) - s1 * (s1 * t2 - t1 * s2) + t0 * (s1 * s3 - s2 * s2)) / det;
    if (!(c < 0.0)) return three;
    double x = -b / (2.0 * c);
    const double lo = x0 / unit, hi = x2 / unit;
    if (x < lo) x = lo;
    if (x > hi) x = hi;
    const double height = static_cast<double>(apex) * std::exp(a + b * x + c * x * x);
    // A fit that lands far from the apex sample's height fits no peak (neighbours of extreme
    // ratios, masses of extreme spacing): the three samples' Gaussian instead.
    if (!(std::isfinite(x) && height >= 0.5 * apex && height <= 2.0 * apex)) return three;
    return {static_cast<float>(apexMass + x * unit), static_cast<float>(height),
            -0.5 / c * unit * unit};
}

constexpr double kFwhmPerSigmaSquared = 8.0 * 0.6931471805599453;  // (2 sqrt(2 ln 2))^2

// What one maximum is.
enum class Kind {
    NotAPeak,  // a spike among non-zero neighbours
    Reported,  // a peak, with its centroid
    CutOff,    // the flank of a peak cut by the array's end: takes part in merging, not reported
};

}  // namespace

void CentroidSpectrum(const float* masses, const float* intensities, std::size_t count,
                      std::vector<float>& centroidMasses, std::vector<float>& centroidIntensities) {
    centroidMasses.clear();
    centroidIntensities.clear();
    if (count == 0 || masses == nullptr || intensities == nullptr) return;

    // The last kept maximum: its apex intensity, whether it is in the output, and the lowest
    // sample seen since it (the valley to the next maximum).
    bool haveTop = false;
    bool topReported = false;
    float topHeight = 0.0f;
    float valley = FLT_MAX;
    double topMass = 0.0;
    double topVariance = 0.0;

    float previous = 0.0f;  // left neighbour's level (0 before the first point)
    float current = level(masses, intensities, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const float next = i + 1 < count ? level(masses, intensities, i + 1) : 0.0f;
        if (current < valley) valley = current;
        if (!(current > previous && current >= next && current > 0.0f)) {
            previous = current;
            current = next;
            continue;
        }
        // A maximum: samples i .. last share its intensity (a flat top); `right` is the level
        // after them.
        std::size_t last = i;
        float right = next;
        while (right == current && last + 1 < count) {
            ++last;
            right = last + 1 < count ? level(masses, intensities, last + 1) : 0.0f;
        }
        const float left = previous;
        if (right > current) {
            // The flat run rises again: not a maximum. Its samples are passed one by one below.
            previous = current;
            current = next;
            continue;
        }
        const bool atStart = i == 0;
        const bool atEnd = last + 1 == count;
        Kind kind = Kind::Reported;
        Centroid c{masses[i], current};
        if (left == 0.0f && right == 0.0f) {
            // Stands alone (zero or missing neighbours): its own mass, or the flat run's middle.
            c.mass = static_cast<float>(0.5 * (static_cast<double>(masses[i]) + masses[last]));
        } else if ((atStart && right > 0.0f) || (atEnd && left > 0.0f)) {
            kind = Kind::CutOff;
        } else if (last == i && left < kSpikeRatio * current && right < kSpikeRatio * current) {
            kind = Kind::NotAPeak;
        } else if (last > i + 1) {
            // A flat top of three samples or more (a saturated top): centred on the run, at the
            // run's intensity.
            c.mass = static_cast<float>(0.5 * (static_cast<double>(masses[i]) + masses[last]));
        } else if (last == i + 1) {
            // Two equal top samples, as a Gaussian whose apex lies halfway between them gives:
            // the fit through them and the non-zero outer neighbour.
            const std::size_t apex = left > 0.0f ? i : last;
            const double apexMass = masses[apex];
            c = gaussianApex(apexMass, current, static_cast<double>(masses[apex - 1]) - apexMass,
                             static_cast<double>(masses[apex + 1]) - apexMass,
                             left > 0.0f ? static_cast<double>(left) / current : 1.0,
                             left > 0.0f ? 1.0 : static_cast<double>(right) / current);
        } else if (left > 0.0f && right > 0.0f) {
            c = fittedApex(masses, intensities, count, i, left, current, right);
        } else {
            // Two non-zero samples: weighted mean of the apex and its non-zero neighbour.
            const std::size_t j = left > 0.0f ? i - 1 : i + 1;
            const float other = left > 0.0f ? left : right;
            const double sum = static_cast<double>(current) + other;
            c.mass = static_cast<float>((static_cast<double>(masses[i]) * current +
                                         static_cast<double>(masses[j]) * other) /
                                        sum);
        }

        if (kind != Kind::NotAPeak) {
            bool keep = true;
            bool replaceTop = false;
            if (haveTop) {
                const float lower = current < topHeight ? current : topHeight;
                // A shallow valley still parts two maxima that are each a Gaussian of their own:
                // a shoulder on a taller peak's flank at least a width from its apex, not much
                // narrower than it (ripples of noise are narrow, and near an apex they are
                // closer than a width).
                const double wider = std::max(c.variance, topVariance);
                const double apart = static_cast<double>(c.mass) - topMass;
                const bool ownPeaks = c.variance > 0.0 && topVariance > 0.0 &&
                                      c.variance >= 0.25 * topVariance &&
                                      topVariance >= 0.25 * c.variance &&
                                      apart * apart >= kFwhmPerSigmaSquared * wider;
                if (valley > kResolvedValley * lower && !ownPeaks) {
                    // Not resolved from the last kept maximum: the taller one stays. The valley
                    // of the last one to the next maximum then spans this one too.
                    keep = current > topHeight;
                    replaceTop = keep;
                }
            }
            if (keep) {
                if (replaceTop && topReported) {
                    centroidMasses.pop_back();
                    centroidIntensities.pop_back();
                }
                if (kind == Kind::Reported) {
                    centroidMasses.push_back(c.mass);
                    centroidIntensities.push_back(c.intensity);
                }
                haveTop = true;
                topReported = kind == Kind::Reported;
                topHeight = current;
                topMass = c.mass;
                topVariance = kind == Kind::Reported ? c.variance : 0.0;
                valley = FLT_MAX;
            }
        }
        // Continue after the flat run: its samples equal the apex and are no maxima.
        i = last;
        previous = current;
        current = right;
    }
}

void CentroidSpectrum(const std::vector<float>& masses, const std::vector<float>& intensities,
                      std::vector<float>& centroidMasses, std::vector<float>& centroidIntensities) {
    if (masses.size() != intensities.size()) throwOnError(kInvalidBufferSize);
    CentroidSpectrum(masses.data(), intensities.data(), masses.size(), centroidMasses,
                     centroidIntensities);
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

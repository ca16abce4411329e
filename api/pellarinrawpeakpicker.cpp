// Centroids of profile spectra: one pass that finds the maxima, keeps the resolvable ones and
// fits each kept apex (see PellarinRawPeakPicker.h for what is a peak and what is reported).
#include "PellarinRawPeakPicker.h"

#include <cfloat>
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
    return {static_cast<float>(apexMass + x), static_cast<float>(height)};
}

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
            const double apexMass = masses[i];
            c = gaussianApex(apexMass, current, static_cast<double>(masses[i - 1]) - apexMass,
                             static_cast<double>(masses[i + 1]) - apexMass,
                             static_cast<double>(left) / current,
                             static_cast<double>(right) / current);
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
                if (valley > kResolvedValley * lower) {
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

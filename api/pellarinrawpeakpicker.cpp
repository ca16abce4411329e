// Centroids of profile spectra: one pass that finds the maxima, keeps the resolvable ones and
// fits each kept apex (see PellarinRawPeakPicker.h for what is a peak and what is reported).
#include "PellarinRawPeakPicker.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(PLRAW_NO_AVX2)
#define PLRAW_PICK_AVX2 1
#include <immintrin.h>
#endif

#include "PellarinRawErrors.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

namespace {

#ifdef PLRAW_PICK_AVX2
const bool kAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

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
    // Fitted to five samples, each outer one at least kSpikeRatio of the neighbour inside it: a
    // peak sampled several times per width, whose fitted width is the data's (see
    // CentroidSpectrum).
    bool teachesWidth = false;
};

// The Gaussian through three samples around the apex: the parabola through (x, ln y) with x
// counted from the apex mass. `f0` and `f2` are the logarithms of the neighbours' intensities
// relative to the apex (ratios in (0, 1], one of them below 1, taken in double so that no ratio
// of floats underflows to 0); x0 < 0 < x2 their mass offsets. The vertex lies between the
// neighbours for any such input; masses out of order give the apex sample itself.
Centroid gaussianApexOfLogs(double apexMass, float apex, double x0, double x2, double f0,
                            double f2) {
    if (!(x0 < 0.0 && x2 > 0.0)) return {static_cast<float>(apexMass), apex};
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

// The same from the neighbours' intensity ratios `left` and `right`.
Centroid gaussianApex(double apexMass, float apex, double x0, double x2, double left,
                      double right) {
    if (!(x0 < 0.0 && x2 > 0.0)) return {static_cast<float>(apexMass), apex};
    return gaussianApexOfLogs(apexMass, apex, x0, x2, std::log(left), std::log(right));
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
    if (!(x0 < 0.0 && x2 > 0.0)) return {static_cast<float>(apexMass), apex};
    // The neighbours' ratios and logarithms serve both fits; the three samples' Gaussian is
    // computed only where it is the answer.
    const double leftRatio = static_cast<double>(left) / apex;
    const double rightRatio = static_cast<double>(right) / apex;
    const double leftLog = std::log(leftRatio);
    const double rightLog = std::log(rightRatio);
    const auto three = [&] {
        return gaussianApexOfLogs(apexMass, apex, x0, x2, leftLog, rightLog);
    };
    if (!(useLeft || useRight)) return three();

    // In units of half the neighbours' span, so that the sums stay of one order.
    const double unit = 0.5 * (x2 - x0);
    double u[5], z[5], w[5];
    int n = 0;
    const auto add = [&](double offset, double r, double lnR) {
        u[n] = offset / unit;
        z[n] = lnR;
        w[n] = r * r;
        ++n;
    };
    const auto addOuter = [&](std::size_t j, float y) {
        const double r = static_cast<double>(y) / apex;
        add(static_cast<double>(masses[j]) - apexMass, r, std::log(r));
    };
    if (useLeft) addOuter(i - 2, outerLeft);
    add(x0, leftRatio, leftLog);
    u[n] = 0.0, z[n] = 0.0, w[n] = 1.0, ++n;
    add(x2, rightRatio, rightLog);
    if (useRight) addOuter(i + 2, outerRight);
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
    if (!(std::abs(det) > 0.0)) return three();
    const double a =
        (t0 * (s2 * s4 - s3 * s3) - s1 * (t1 * s4 - s3 * t2) + s2 * (t1 * s3 - s2 * t2)) / det;
    const double b =
        (s0 * (t1 * s4 - t2 * s3) - t0 * (s1 * s4 - s3 * s2) + s2 * (s1 * t2 - t1 * s2)) / det;
    const double c =
        (s0 * (s2 * t2 - s3 * t1) - s1 * (s1 * t2 - t1 * s2) + t0 * (s1 * s3 - s2 * s2)) / det;
    if (!(c < 0.0)) return three();
    double x = -b / (2.0 * c);
    const double lo = x0 / unit, hi = x2 / unit;
    if (x < lo) x = lo;
    if (x > hi) x = hi;
    const double height = static_cast<double>(apex) * std::exp(a + b * x + c * x * x);
    // A fit that lands far from the apex sample's height fits no peak (neighbours of extreme
    // ratios, masses of extreme spacing), and one above the largest float has no height to
    // report: the three samples' Gaussian instead.
    if (!(std::isfinite(x) && height >= 0.5 * apex && height <= 2.0 * apex && height <= FLT_MAX)) {
        return three();
    }
    return {static_cast<float>(apexMass + x * unit), static_cast<float>(height),
            -0.5 / c * unit * unit,
            useLeft && useRight && outerLeft >= kSpikeRatio * left &&
                outerRight >= kSpikeRatio * right};
}

// A fitted apex clamped to a neighbour is that neighbour's mass: the apex mass plus the offset
// can round past it where the masses span more than a double's precision (a neighbour's mass
// far below the spacing), which would put a centroid outside the input's masses.
inline float withinNeighbours(float mass, float low, float high) {
    return low < high ? std::min(std::max(mass, low), high) : mass;
}

constexpr double kFwhmPerSigmaSquared = 8.0 * 0.6931471805599453;  // (2 sqrt(2 ln 2))^2

// Whether the lower of two maxima that no valley parts is a peak of its own rather than a
// ripple on the taller one: its apex stands at least kFlankExcess times above what the taller
// peak's Gaussian, of the spectrum's peak width, gives at its m/z (at most a third of it can be
// that flank), and its own fitted Gaussian is at least kRippleWidth of that width (noise makes
// maxima a sample or two wide). Near the taller apex the flank is as high as a ripple on it, so
// ripples there stay ripples. `widthSum / weightSum` is the spectrum's variance over m/z^2 (see
// CentroidSpectrum); both maxima must have been fitted.
bool standsOnItsOwn(const Centroid& c, float current, double topMass, float topFitted,
                    double topVariance, float topHeight, double widthSum, double weightSum) {
    if (!(c.variance > 0.0 && topVariance > 0.0 && weightSum > 0.0)) return false;
    const bool currentLower = current < topHeight;
    const double tall = currentLower ? topFitted : c.intensity;
    const double low = currentLower ? c.intensity : topFitted;
    const double lowVariance = currentLower ? c.variance : topVariance;
    const double mid = 0.5 * (static_cast<double>(c.mass) + topMass);
    const double variance = widthSum / weightSum * mid * mid;  // of a peak at their middle
    // Fits of extreme input can leave no usable width: the pair is merged as before.
    if (!(variance > 0.0 && variance <= DBL_MAX)) return false;
    const double apart = static_cast<double>(c.mass) - topMass;
    const double flank = tall * std::exp(-0.5 * apart * apart / variance);
    return low > kFlankExcess * flank &&
           lowVariance >= static_cast<double>(kRippleWidth) * kRippleWidth * variance;
}

// What one maximum is.
enum class Kind {
    Reported,  // a peak, with its centroid
    CutOff,    // the flank of a peak cut by the array's end: takes part in merging, not reported
};

// Points looked at per block: one bit each of a 64-bit word.
constexpr std::size_t kBlock = 64;

// The levels of points base - 1 .. base + n into levels[0 .. n + 1] (levels[0], the left
// neighbour's, is the caller's; past the last point the level is 0), and as bit j of the result
// whether point base + j is a candidate maximum: above its left neighbour, not below its right one
// and above 0, and not a spike. This is the one place where spikes are left out: a point not at
// either end of the spectrum whose neighbours are both below kSpikeRatio times its level, not
// both zero (which is a point standing alone). Most maxima of noise are such spikes.
std::uint64_t blockLevelsPortable(const float* masses, const float* intensities, std::size_t count,
                                  std::size_t base, std::size_t n, float* levels,
                                  std::uint64_t& zeros) {
    for (std::size_t j = 0; j < n; ++j) levels[j + 1] = level(masses, intensities, base + j);
    levels[n + 1] = base + n < count ? level(masses, intensities, base + n) : 0.0f;
    std::uint64_t candidates = 0;
    zeros = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const float left = levels[j], y = levels[j + 1], right = levels[j + 2];
        zeros |= static_cast<std::uint64_t>(y == 0.0f) << j;
        const float half = kSpikeRatio * y;
        const bool inner = base + j != 0 && base + j + 1 != count;
        const bool spike =
            inner & (left < half) & (right < half) & ((left > 0.0f) | (right > 0.0f));
        const bool candidate = (y > left) & (y >= right) & (y > 0.0f) & !spike;
        candidates |= static_cast<std::uint64_t>(candidate) << j;
    }
    return candidates;
}

#ifdef PLRAW_PICK_AVX2
// The same for a whole block, eight points per operation. Levels are the intensity or +0 and
// compare as the portable code's do (ordered comparisons: false for NaN).
__attribute__((target("avx2"))) std::uint64_t blockLevelsAvx2(const float* masses,
                                                              const float* intensities,
                                                              std::size_t count, std::size_t base,
                                                              float* levels, std::uint64_t& zeros) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 largest = _mm256_set1_ps(FLT_MAX);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 spikeRatio = _mm256_set1_ps(kSpikeRatio);
    for (std::size_t j = 0; j < kBlock; j += 8) {
        const __m256 y = _mm256_loadu_ps(intensities + base + j);
        const __m256 m = _mm256_and_ps(_mm256_loadu_ps(masses + base + j), magnitude);
        const __m256 usable = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(y, zero, _CMP_GT_OQ),
                                                          _mm256_cmp_ps(y, largest, _CMP_LE_OQ)),
                                            _mm256_cmp_ps(m, largest, _CMP_LE_OQ));
        _mm256_storeu_ps(levels + j + 1, _mm256_and_ps(usable, y));
    }
    levels[kBlock + 1] = base + kBlock < count ? level(masses, intensities, base + kBlock) : 0.0f;
    std::uint64_t candidates = 0, spikes = 0;
    zeros = 0;
    for (std::size_t j = 0; j < kBlock; j += 8) {
        const __m256 left = _mm256_loadu_ps(levels + j);
        const __m256 y = _mm256_loadu_ps(levels + j + 1);
        const __m256 right = _mm256_loadu_ps(levels + j + 2);
        const __m256 candidate = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(y, left, _CMP_GT_OQ), _mm256_cmp_ps(y, right, _CMP_GE_OQ)),
            _mm256_cmp_ps(y, zero, _CMP_GT_OQ));
        const __m256 half = _mm256_mul_ps(spikeRatio, y);
        const __m256 spike = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(left, half, _CMP_LT_OQ),
                                                         _mm256_cmp_ps(right, half, _CMP_LT_OQ)),
                                           _mm256_or_ps(_mm256_cmp_ps(left, zero, _CMP_GT_OQ),
                                                        _mm256_cmp_ps(right, zero, _CMP_GT_OQ)));
        candidates |=
            static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_ps(candidate))) << j;
        spikes |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_ps(spike))) << j;
        zeros |= static_cast<std::uint64_t>(
                     static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(y, zero, _CMP_EQ_OQ))))
                 << j;
    }
    // The spectrum's first and last points are never spikes.
    if (base == 0) spikes &= ~std::uint64_t{1};
    if (base + kBlock == count) spikes &= ~(std::uint64_t{1} << (kBlock - 1));
    return candidates & ~spikes;
}
#endif

std::uint64_t blockLevels(const float* masses, const float* intensities, std::size_t count,
                          std::size_t base, std::size_t n, float* levels, std::uint64_t& zeros) {
#ifdef PLRAW_PICK_AVX2
    if (n == kBlock && kAvx2)
        return blockLevelsAvx2(masses, intensities, count, base, levels, zeros);
#endif
    return blockLevelsPortable(masses, intensities, count, base, n, levels, zeros);
}

// The index of the lowest set bit of a non-zero word.
inline int lowestBit(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(word);
#else
    int k = 0;
    while ((word & 1) == 0) word >>= 1, ++k;
    return k;
#endif
}

// The lowest of n levels (FLT_MAX for none). A plain loop: the stretches are short.
inline float lowest(const float* levels, std::size_t n) {
    float low = FLT_MAX;
    for (std::size_t k = 0; k < n; ++k) low = std::min(low, levels[k]);
    return low;
}

// The candidate maxima of a spectrum in ascending order, found a block of points at a time, and
// the valley: the lowest level from a given point on.
class Candidates {
  public:
    Candidates(const float* masses, const float* intensities, std::size_t count)
        : m_masses(masses), m_intensities(intensities), m_count(count) {}

    // The next candidate: its index, its level and its neighbours'. False after the last.
    bool next(std::size_t& i, float& previous, float& current, float& next) {
        while (m_bits == 0) {
            // The rest of the block into the valley (a flat run may have reached past it).
            const std::size_t end = m_base + m_n;
            if (m_valleyEnd < end) {
                m_valley = std::min(m_valley, lowest(at(m_valleyEnd), end - m_valleyEnd));
                m_valleyEnd = end;
            }
            if (end == m_count) return false;
            m_base = end;
            m_levels[0] = m_n == 0 ? 0.0f : m_levels[m_n];  // the previous block's last level
            m_n = std::min(kBlock, m_count - m_base);
            m_bits = blockLevels(m_masses, m_intensities, m_count, m_base, m_n, m_levels, m_zeros);
        }
        const std::size_t j = static_cast<std::size_t>(lowestBit(m_bits));
        m_bits &= m_bits - 1;
        i = m_base + j;
        previous = m_levels[j];
        current = m_levels[j + 1];
        next = m_levels[j + 2];
        return true;
    }

    // The lowest level of the points from the valley's start to i, the candidate last given.
    float valleyTo(std::size_t i) {
        if (m_valleyEnd <= i) {
            // A zero in the stretch (as beside most maxima of sparse data) is the lowest level
            // there is. The stretch lies in the block: the fold at the block's end took in
            // what came before it.
            const std::uint64_t stretch = ((std::uint64_t{2} << (i - m_base)) - 1) &
                                          ~((std::uint64_t{1} << (m_valleyEnd - m_base)) - 1);
            m_valley = (m_zeros & stretch) != 0
                           ? 0.0f
                           : std::min(m_valley, lowest(at(m_valleyEnd), i + 1 - m_valleyEnd));
            m_valleyEnd = i + 1;
        }
        return m_valley;
    }

    // The valley starts again at point `first` (past the candidate last given).
    void startValley(std::size_t first) {
        m_valley = FLT_MAX;
        m_valleyEnd = first;
    }

  private:
    const float* at(std::size_t i) const { return m_levels + (i - m_base) + 1; }

    const float* m_masses;
    const float* m_intensities;
    std::size_t m_count;
    std::size_t m_base = 0;       // the block's first point
    std::size_t m_n = 0;          // and its number of points
    std::uint64_t m_bits = 0;     // its candidates not yet given
    std::uint64_t m_zeros = 0;    // its points of level 0
    float m_valley = FLT_MAX;     // the lowest level of the points from the valley's start to
    std::size_t m_valleyEnd = 0;  // this one, excluded
    float m_levels[kBlock + 2];   // levels of points m_base - 1 .. m_base + m_n
};

}  // namespace

void CentroidSpectrum(const float* masses, const float* intensities, std::size_t count,
                      std::vector<float>& centroidMasses, std::vector<float>& centroidIntensities) {
    centroidMasses.clear();
    centroidIntensities.clear();
    if (count == 0 || masses == nullptr || intensities == nullptr) return;

    // The last kept maximum: its apex intensity, whether it is in the output, its mass and
    // fitted variance (the valley to the next maximum is the candidates').
    bool haveTop = false;
    bool topReported = false;
    float topHeight = 0.0f;
    double topMass = 0.0;
    double topVariance = 0.0;
    float topFitted = 0.0f;  // its fitted apex height
    // The spectrum's peak width, learned from the peaks kept so far that were fitted to five
    // samples falling smoothly from the apex, each outer one at least kSpikeRatio of the
    // neighbour inside it (a ripple dropped teaches nothing): their variance over m/z^2 (the same
    // for every peak of a constant resolving power), averaged with weights of height^2 * m/z^2,
    // so that tall peaks, whose fits noise hardly moves, decide it. Only such fits teach: a peak
    // sampled several times per width falls that smoothly (a Gaussian at four samples per width
    // or more), while a tall artefact about three samples wide drops from its neighbours to zero
    // or to the noise, and by its height alone would set a width far narrower than the
    // spectrum's peaks, against which ripples on them would stand as peaks. Kept as the two sums
    // of the weighted mean: no division per peak.
    double widthSum = 0.0;   // sum of height^2 * variance
    double weightSum = 0.0;  // sum of height^2 * m/z^2

    // Only the candidate maxima are looked at one by one: points above their left neighbour
    // and not below their right one.
    Candidates candidates(masses, intensities, count);
    std::size_t i = 0;
    float previous = 0.0f, current = 0.0f, next = 0.0f;  // levels of points i - 1, i, i + 1
    while (candidates.next(i, previous, current, next)) {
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
            // The flat run rises again: not a maximum. Where it rises is the next candidate.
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
            c.mass = withinNeighbours(c.mass, masses[apex - 1], masses[apex + 1]);
        } else if (left > 0.0f && right > 0.0f) {
            c = fittedApex(masses, intensities, count, i, left, current, right);
            c.mass = withinNeighbours(c.mass, masses[i - 1], masses[i + 1]);
        } else {
            // Two non-zero samples: weighted mean of the apex and its non-zero neighbour.
            const std::size_t j = left > 0.0f ? i - 1 : i + 1;
            const float other = left > 0.0f ? left : right;
            const double sum = static_cast<double>(current) + other;
            c.mass = static_cast<float>((static_cast<double>(masses[i]) * current +
                                         static_cast<double>(masses[j]) * other) /
                                        sum);
        }

        // The lowest level since the last kept maximum, this one's included.
        const float valley = candidates.valleyTo(i);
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
            const bool ownPeaks =
                c.variance > 0.0 && topVariance > 0.0 && c.variance >= 0.25 * topVariance &&
                topVariance >= 0.25 * c.variance && apart * apart >= kFwhmPerSigmaSquared * wider;
            if (valley > kResolvedValley * lower && !ownPeaks &&
                !standsOnItsOwn(c, current, topMass, topFitted, topVariance, topHeight, widthSum,
                                weightSum)) {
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
                if (c.teachesWidth && c.variance > 0.0) {
                    const double h2 = static_cast<double>(c.intensity) * c.intensity;
                    widthSum += h2 * c.variance;
                    weightSum += h2 * (static_cast<double>(c.mass) * c.mass);
                }
            }
            haveTop = true;
            topReported = kind == Kind::Reported;
            topHeight = current;
            topMass = c.mass;
            topVariance = kind == Kind::Reported ? c.variance : 0.0;
            topFitted = c.intensity;
            // The valley to the next maximum starts after the flat run.
            candidates.startValley(last + 1);
        }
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

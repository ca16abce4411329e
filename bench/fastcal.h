// A faster evaluation of a function calibration that gives exactly the float of
// FunctionCalibration::calibrate (extended-precision Horner).
//
// The polynomial is evaluated in double together with a bound on the rounding error of both the
// double and the extended-precision evaluation (Higham's Horner bound, plus the square root's
// rounding for the square-root form). When every value within the bound rounds to one float,
// the extended-precision result lies within it too and rounds to that same float; otherwise (a
// result within the bound of a float rounding boundary, a negative mass in the square-root form,
// a result beyond the float range) the extended-precision evaluation itself is used.
#ifndef PLRAW_BENCH_FASTCAL_H
#define PLRAW_BENCH_FASTCAL_H

#include <cmath>
#include <cstdint>

#include "calibrate/functioncalibration.h"

namespace plraw_bench {

// `fallbacks` (optional) counts the masses that took the extended-precision path.
namespace fastcal_detail {

constexpr double kUnit = 0x1.0p-53;  // unit roundoff of double

// gamma(m) = m u / (1 - m u) for m = 2n + 2, n = 0 to 6 Horner steps.
constexpr double gammaOf(int n) {
    return (2.0 * n + 2.0) * kUnit / (1.0 - (2.0 * n + 2.0) * kUnit);
}
constexpr double kGamma[7] = {gammaOf(0), gammaOf(1), gammaOf(2), gammaOf(3),
                              gammaOf(4), gammaOf(5), gammaOf(6)};

// One polynomial stage. Returns false when the float cannot be decided in double.
inline bool stage(const double* c, int16_t order, int16_t form, float mass, float& out) {
    const int top = order > 6 ? 6 : order;
    if (form == 1 && !(mass >= 0.0f)) return false;
    const double x = form == 1 ? std::sqrt(static_cast<double>(mass)) : static_cast<double>(mass);
    const double ax = std::fabs(x);
    double b = c[top];
    double magnitude = std::fabs(c[top]);  // sum of |c_k| |x|^k, Horner in |x|
    for (int k = top - 1; k >= 0; --k) {
        b = c[k] + x * b;
        magnitude = std::fabs(c[k]) + ax * magnitude;
    }
    // Horner over n = top steps errs by at most gamma(2n) * magnitude in either precision; the
    // square root's rounding (relative u) moves the result by at most n * u * magnitude. Twice
    // the sum of both covers the rounding of `magnitude` itself and of the interval ends.
    const double n = top;
    const double gamma = kGamma[top];
    // The absolute term covers products that fall into the subnormal range.
    const double bound = 2.0 * (2.0 * gamma + (form == 1 ? n * kUnit : 0.0)) * magnitude +
                         std::fabs(b) * 4.0 * kUnit + 0x1.0p-1060;
    double low = b - bound;
    double high = b + bound;
    if (form == 1) {
        if (!(low > 0.0)) return false;  // the square would not be monotonic over the interval
        low = low * low * (1.0 - 4.0 * kUnit);
        high = high * high * (1.0 + 4.0 * kUnit);
    }
    if (!(std::fabs(low) < 0x1.0p100 && std::fabs(high) < 0x1.0p100)) return false;
    const float fl = static_cast<float>(low);
    const float fh = static_cast<float>(high);
    if (fl != fh) return false;
    out = fl;
    return true;
}

}  // namespace fastcal_detail

inline float calibrateFiltered(
    const vessandor_calibrate_version_1::FunctionCalibration& calibration, float mass,
    uint64_t* fallbacks = nullptr) {
    const vessandor_calibrate_version_1::CalibrationData& d = calibration.data();
    if (d.order < 0) return mass;
    float main;
    if (!fastcal_detail::stage(d.coefficients, d.order, d.form, mass, main)) {
        if (fallbacks != nullptr) ++*fallbacks;
        return calibration.calibrate(mass);
    }
    if (d.modificationOrder > 0) {
        float modified;
        if (!fastcal_detail::stage(d.modificationCoefficients, d.modificationOrder,
                                   d.modificationForm, main, modified)) {
            if (fallbacks != nullptr) ++*fallbacks;
            return calibration.calibrate(mass);
        }
        return modified;
    }
    return main;
}

}  // namespace plraw_bench

#endif

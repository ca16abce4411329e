// MS-Numpress through libmsnumpress: the codec is chosen per array, its fixed point by the
// library's own rules (and 1 for whole numbers in linear prediction, which keeps them exact),
// and every refusal of the library leaves the array to the float encoding.
#include "numpress.h"

#include <libmsnumpress/MSNumpress.hpp>

#include <algorithm>
#include <cmath>

namespace plraw_convert {

namespace np = ms::numpress::MSNumpress;

namespace {

// The values widened to double; false when one is negative or not finite (the export leaves
// non-finite points out before, so this is only a guard).
bool widen(const float* values, size_t count, NumpressScratch& scratch, double& largest) {
    scratch.values.resize(count);
    largest = 0;
    for (size_t i = 0; i < count; ++i) {
        const double v = values[i];
        if (!(v >= 0) || !std::isfinite(v)) return false;
        scratch.values[i] = v;
        largest = std::max(largest, v);
    }
    return true;
}

}  // namespace

NumpressCodec encodeNumpressPositions(const float* values, size_t count, NumpressScratch& scratch,
                                      std::vector<unsigned char>& out) {
    double largest = 0;
    if (count == 0 || !widen(values, count, scratch, largest)) return NumpressCodec::None;
    const double* data = scratch.values.data();
    // The coarsest fixed point that keeps the error within 2^-24 of the largest value; the
    // library answers -1 when the deltas would overflow it, and then its finest one is taken.
    double fixedPoint =
        largest > 0 ? np::optimalLinearFixedPointMass(data, count, std::ldexp(largest, -24)) : -1;
    if (!(fixedPoint > 0)) fixedPoint = np::optimalLinearFixedPoint(data, count);
    if (!(fixedPoint > 0) || !std::isfinite(fixedPoint)) return NumpressCodec::None;
    try {
        out.resize(8 + count * 5);
        out.resize(np::encodeLinear(data, count, out.data(), fixedPoint));
    } catch (...) {
        return NumpressCodec::None;
    }
    return NumpressCodec::Linear;
}

NumpressCodec encodeNumpressIntensities(const float* values, size_t count, NumpressScratch& scratch,
                                        std::vector<unsigned char>& out) {
    double largest = 0;
    if (count == 0 || !widen(values, count, scratch, largest)) return NumpressCodec::None;
    const double* data = scratch.values.data();
    const bool whole = largest <= 2147483647.0 &&
                       std::all_of(data, data + count, [](double v) { return v == std::floor(v); });
    try {
        // slof: two bytes a value after the fixed point.
        const double fixedPoint = np::optimalSlofFixedPoint(data, count);
        const bool slofUsable = fixedPoint > 0 && std::isfinite(fixedPoint);
        if (slofUsable) {
            out.resize(8 + count * 2);
            out.resize(np::encodeSlof(data, count, out.data(), fixedPoint));
        }
        if (!whole) return slofUsable ? NumpressCodec::Slof : NumpressCodec::None;
        // Whole numbers have two exact encodings: pic (each value in half-bytes) and linear
        // prediction at fixed point 1 (each value's difference from the line through the two
        // before it, in half-bytes: a fraction of the values' size where neighbours are alike,
        // as in profile spectra). The smaller one is taken, unless slof is smaller still
        // (large counts take up to 4.5 bytes a value in pic).
        std::vector<unsigned char>& exact = scratch.pic;
        exact.resize(count * 5);
        exact.resize(np::encodePic(data, count, exact.data()));
        NumpressCodec exactCodec = NumpressCodec::Pic;
        // The differences fit the encoding's 32-bit integers when the largest fixed point that
        // keeps them there is at least 1.
        if (count >= 3 && np::optimalLinearFixedPoint(data, count) >= 1) {
            std::vector<unsigned char>& linear = scratch.linear;
            linear.resize(8 + count * 5);
            linear.resize(np::encodeLinear(data, count, linear.data(), 1.0));
            if (linear.size() < exact.size()) {
                exact.swap(linear);
                exactCodec = NumpressCodec::Linear;
            }
        }
        if (slofUsable && out.size() < exact.size()) return NumpressCodec::Slof;
        out.swap(exact);
        return exactCodec;
    } catch (...) {
        return NumpressCodec::None;
    }
}

}  // namespace plraw_convert

// MS-Numpress encodings of exported arrays, through libmsnumpress.
//
// Accuracy a reader may rely on (each array decodes to 64-bit floats):
//   linear (m/z, wavelengths): every value within 2^-24 times the array's largest value, about
//     the spacing of 32-bit floats there (0.06 ppm of the largest m/z);
//   intensities that are all whole numbers: exact, in pic or in linear at fixed point 1,
//     whichever is smaller, unless slof is smaller than both;
//   slof (other intensities): ln(intensity + 1) within 0.5 / fixedPoint, where fixedPoint (the
//     array's first 8 bytes) is floor(65535 / ln(largest + 1)): 1.1e-4 relative for
//     intensities up to 1e6, 2.1e-4 up to 1e12.
// An array that a codec cannot hold (negative values, values past the codec's range) is left to
// the ordinary encoding: the caller writes it as floats.
#ifndef PLRAW_CONVERT_NUMPRESS_H
#define PLRAW_CONVERT_NUMPRESS_H

#include <cstddef>
#include <vector>

namespace plraw_convert {

enum class NumpressCodec { None, Linear, Pic, Slof };

// Scratch space of one encoding thread.
struct NumpressScratch {
    std::vector<double> values;
    std::vector<unsigned char> pic, linear;
};

// Replaces `out` with the linear encoding of positions (m/z, wavelengths); None when they cannot
// be encoded (a negative value, an empty array).
NumpressCodec encodeNumpressPositions(const float* values, size_t count, NumpressScratch& scratch,
                                      std::vector<unsigned char>& out);
// When every value is a whole number from 0 to 2^31 - 1, replaces `out` with the smallest of pic,
// linear at fixed point 1 (both exact) and slof, an exact one where sizes are equal; otherwise
// with slof when no value is negative; None when no codec holds the array (or it is empty).
NumpressCodec encodeNumpressIntensities(const float* values, size_t count, NumpressScratch& scratch,
                                        std::vector<unsigned char>& out);

}  // namespace plraw_convert

#endif

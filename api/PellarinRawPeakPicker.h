// Centroids of profile (continuum) spectra.
//
// A profile scan samples each ion's signal at several points across the peak: the samples lie
// on a grid that is uniform in log m/z or in the square root of m/z, and a peak is close to a
// Gaussian in m/z whose width grows with m/z (a constant resolving power). CentroidSpectrum
// turns such a spectrum into one point per peak:
//
//   - m/z: the apex of the Gaussian fitted to the apex sample, its two neighbours and, where the
//     peak goes on falling, the next sample beyond each: the least-squares parabola through the
//     logarithms of their intensities, at their own masses (so a grid that is not quite uniform
//     is no error), weighted by intensity squared (noise of one size weighs on ln y as 1 / y).
//     With three samples it is the parabola through them. On a noise-free Gaussian the apex is
//     exact whatever the sampling phase; a cubic spline through the samples, whose maximum is
//     what a spline-based picker reports, is not, and with noise the five samples scatter the
//     apex less than three (docs/peak-picking.md and bench/RESULTS.md give the figures).
//   - intensity: the interpolated apex height, that Gaussian's value at its apex (not the area,
//     not the sum of the samples). It is the apex sample's intensity or more on a clean peak;
//     noise that lifted the apex sample can leave it a little below.
//
// Which maxima are peaks:
//   - An apex is a sample above its left neighbour and not below its right one; a run of equal
//     samples at the top (a flat or saturated top) is one apex, centred on the run.
//   - Two maxima stay two centroids when the lowest sample between them is at most
//     kResolvedValley times the lower apex: resolvable neighbours (the valley between two equal
//     Gaussians one full width at half maximum apart is 0.94 of their height; at 1.2 widths it
//     is 0.73). So do two maxima with a shallower valley when each is a fitted Gaussian of its
//     own, the two widths within a factor of two of each other and the apexes at least one
//     full width at half maximum (of the wider) apart: a shoulder peak on a taller one's flank.
//     So do they when the lower apex stands at least kFlankExcess times above what the taller
//     peak's Gaussian, taken of the spectrum's peak width, gives at its m/z, and the lower
//     one's own fitted width is at least kRippleWidth of that width: a close peak of its own
//     (about one to one and a half widths from the taller one, where each fit is widened and
//     pulled towards the other by the other's flank, too close for the test before). The
//     spectrum's peak width is learned as the pass goes: the mean, over the peaks kept so far
//     that were fitted to five samples, each outer one at least kSpikeRatio of the neighbour
//     inside it, of their variance relative to m/z^2 (one value for a constant resolving power),
//     weighted by height^2 * m/z^2, so that tall peaks, whose fits noise hardly moves, set it.
//     Other peaks teach nothing: a Gaussian sampled four times per width or more falls that
//     smoothly, while a tall artefact about three samples wide drops from its neighbours to zero
//     or to the noise, and by its height alone would set a width far narrower than the peaks'.
//     Otherwise the lower one is taken for a ripple of noise on the taller one and dropped (of
//     two equal ones, the first stays): ripples are narrow, and near an apex as high as the
//     flank they sit on.
//   - A single sample whose neighbours are both below kSpikeRatio times its intensity is a
//     spike, not a peak: a Gaussian sampled at two points or more per width at half maximum
//     always has a neighbour at half its apex or above. Most maxima of noise are such spikes. A
//     sample whose neighbours are both zero stands alone, as in sparse profile data that keep only
//     the non-zero samples and their zero flanks: it is a peak at its own mass and intensity.
//   - A peak with one zero neighbour (two non-zero samples) cannot be fitted: its m/z is the
//     intensity-weighted mean of the apex and its non-zero neighbour, its intensity the apex
//     sample's.
//   - The samples beyond the array's ends count as missing: a maximum at the first or last
//     sample whose inner neighbour is non-zero is the cut-off flank of a peak whose apex may lie
//     outside the data, and is not reported (it still hides its own shoulders). A lone sample at
//     an end is reported.
//   - Intensities that are zero, negative, NaN or infinite, and points whose mass is NaN or
//     infinite, count as zero-intensity points: they separate peaks and never enter a fit.
//
// The input is one spectrum in ascending m/z, as PellarinRawScanReader::readSpectrum and
// PellarinRawSpectrumBlockReader give it. Masses that do not ascend give no error: a fit whose
// masses are not in order reports the apex sample's mass. The output is in ascending m/z of the
// apexes, one centroid per peak, at most one per input point.
//
// Cost: one pass over the points, no allocation beyond the output vectors' growth: vectors
// passed again for the next spectrum keep their capacity. Safe to call from several threads at
// once on different outputs.
#ifndef PELLARINRAW_PEAKPICKER_H
#define PELLARINRAW_PEAKPICKER_H

#include <cstddef>
#include <vector>

#include "PellarinRawExport.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

// The fraction of the lower apex that the valley between two maxima must not exceed for them
// to stay two centroids.
constexpr float kResolvedValley = 0.8f;
// A single sample is a spike when both its neighbours are below this fraction of it.
constexpr float kSpikeRatio = 0.5f;
// Of two maxima with a shallower valley, the lower one is a peak of its own when its apex is at
// least kFlankExcess times the taller peak's Gaussian at its m/z (at most a third of it is that
// flank) and its fitted width (sigma) at least kRippleWidth times the spectrum's peak width.
constexpr float kFlankExcess = 3.0f;
constexpr float kRippleWidth = 0.7f;

// Centroids of the profile spectrum of `count` points (masses[i], intensities[i]); the pointers
// may be null when count is 0. The outputs are cleared and receive one mass and one intensity
// per peak. Never throws except std::bad_alloc from the outputs' growth.
PLRAW_API void CentroidSpectrum(const float* masses, const float* intensities, std::size_t count,
                                std::vector<float>& centroidMasses,
                                std::vector<float>& centroidIntensities);

// The same for a spectrum held in two vectors. Vectors of different sizes throw
// PellarinRawException "Invalid Buffer Size" and leave the outputs as they were.
PLRAW_API void CentroidSpectrum(const std::vector<float>& masses,
                                const std::vector<float>& intensities,
                                std::vector<float>& centroidMasses,
                                std::vector<float>& centroidIntensities);

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

#endif

// Chromatogram loops: per-scan window sums and transition values over a function's buffered
// scans, and the TIC and BPI traces taken straight from the scan index.
#include <algorithm>
#include <cmath>
#include <vector>

#include "api/PellarinRawErrors.h"
#include "plraw/plrawimp/plrawfunctiondata.h"
#include "plraw/plrawimp/plrawfunctiondescriptors.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"

namespace vessandor_plraw_version_1 {

using namespace Corlane::Lib::PellarinRaw;

namespace {

bool isChannelDataType(uint32_t dataType) {
    return dataType == 2 || dataType == 11;
}

// Retention time of scan s of a function, when the index holds it.
bool retentionTime(const PLRawFunctionScanIndices* scanIndices, uint32_t function, uint32_t s,
                   float& time) {
    if (scanIndices == nullptr || function >= scanIndices->functionCount()) return false;
    if (s >= scanIndices->scanCount(function)) return false;
    const PLRawFunctionScanIndexImp* const entries = scanIndices->entries(function);
    if (entries == nullptr) return false;
    time = entries[s].retentionTime;
    return true;
}

}  // namespace

int sumScanWindow(const PLRawScan& scan, float massLow, float massHigh, float tolerance,
                  bool byChannel, bool daughters, float& sum) {
    sum = 0.0f;
    // The tolerance is the full width of the window, centred on the mass.
    const double half = static_cast<double>(tolerance) * 0.5;
    const float lo = static_cast<float>(static_cast<double>(massLow) - half);
    const float hi = static_cast<float>(static_cast<double>(massHigh) + half);
    if (daughters && scan.arrays().daughterMasses == nullptr) return kScanReadError;
    if (scan.packed) return kCompressedDataError;
    const uint32_t n = scan.pointCount;
    const float* const masses = scan.arrays().masses;
    const float* const intensities = scan.arrays().intensities;
    if (n == 0 || masses == nullptr || intensities == nullptr) return 0;

    float total = 0.0f;
    if (byChannel) {
        // Channels are set masses: a channel exactly at either edge belongs to the window.
        const float* const compared = daughters ? scan.arrays().daughterMasses : masses;
        for (uint32_t i = 0; i < n; ++i) {
            const float m = compared[i];
            if (lo <= m && m <= hi) total += intensities[i];
        }
    } else {
        // Scanning data, masses ascending: the window is (lo, hi], found by two bisections.
        const uint32_t upper =
            static_cast<uint32_t>(std::upper_bound(masses, masses + n, hi) - masses);
        const uint32_t lower =
            static_cast<uint32_t>(std::upper_bound(masses, masses + n, lo) - masses);
        for (uint32_t i = lower; i < upper; ++i) total += intensities[i];
    }
    sum = total;
    return 0;
}

int PLRawFunctionData::channelData(bool& byChannel) const {
    if (descriptors == nullptr) return kGenericError;
    if (functionNumber >= descriptors->functionCount()) return kInvalidFunctionNumber;
    const PLRawFunctionDescriptorImp* const descriptor = descriptors->descriptorAt(functionNumber);
    if (descriptor == nullptr) return kGenericError;
    byChannel = isChannelDataType(descriptor->dataType);
    return 0;
}

namespace {

// The first position at or after `from` whose mass is above `value`, in ascending masses where
// every mass before `from` is not above it: the bisection's answer, found by galloping from the
// previous window's bound (the windows come in ascending order).
uint32_t upperBoundFrom(const float* masses, uint32_t n, uint32_t from, float value) {
    uint32_t low = from;
    uint32_t high = from;
    uint32_t step = 1;
    while (high < n && !(masses[high] > value)) {
        low = high + 1;
        high = high + step;
        step *= 2;
    }
    if (high > n) high = n;
    return static_cast<uint32_t>(std::upper_bound(masses + low, masses + high, value) - masses);
}

// Whether the scan's masses never descend (then every search finds what the bisection finds).
bool ascending(const float* masses, uint32_t n) {
    uint32_t descents = 0;
    for (uint32_t i = 1; i < n; ++i) descents += masses[i] < masses[i - 1] ? 1u : 0u;
    return descents == 0;
}

}  // namespace

// The one loop of the mass traces: for every buffered scan (slot i) the sum of each window
// [lows[w] - tolerance/2, highs[w] + tolerance/2] into outputs[w][i], each formed exactly as
// sumScanWindow forms it, and the scan's time. `order` lists the windows by ascending bounds.
// Scanning data whose masses ascend (all of them but damaged ones) find the windows' bounds by
// walking up from the previous window's; other scans sum through sumScanWindow itself.
int PLRawFunctionData::sumMassWindows(float* const* outputs, const float* lows, const float* highs,
                                      const uint32_t* order, std::size_t windowCount, float* times,
                                      uint32_t outputCount, float tolerance,
                                      const PLRawFunctionScanIndices* indices,
                                      bool daughters) const {
    bool byChannel = false;
    if (int rc = channelData(byChannel)) return rc;
    const double half = static_cast<double>(tolerance) * 0.5;
    std::vector<float> los(windowCount), his(windowCount);
    for (std::size_t w = 0; w < windowCount; ++w) {
        los[w] = static_cast<float>(static_cast<double>(lows[w]) - half);
        his[w] = static_cast<float>(static_cast<double>(highs[w]) + half);
    }

    const uint32_t count = std::min(bufferedCount, outputCount);
    for (uint32_t i = 0; i < count; ++i) {
        const PLRawScan& scan = slots[i];
        const uint32_t n = scan.pointCount;
        const float* const masses = scan.arrays().masses;
        const float* const intensities = scan.arrays().intensities;
        const bool walk = !byChannel && !scan.packed &&
                          !(daughters && scan.arrays().daughterMasses == nullptr) && n > 0 &&
                          masses != nullptr && intensities != nullptr && ascending(masses, n);
        if (walk) {
            uint32_t lower = 0;
            uint32_t upper = 0;
            for (std::size_t k = 0; k < windowCount; ++k) {
                const uint32_t w = order[k];
                // Scanning data, masses ascending: the window is (lo, hi].
                lower = upperBoundFrom(masses, n, lower, los[w]);
                upper = upperBoundFrom(masses, n, std::max(upper, lower), his[w]);
                float total = 0.0f;
                for (uint32_t j = lower; j < upper; ++j) total += intensities[j];
                outputs[w][i] = total;
            }
        } else {
            for (std::size_t w = 0; w < windowCount; ++w) {
                // A scan that cannot be summed (daughter masses asked of a scan without them)
                // counts 0.
                float sum = 0.0f;
                (void)sumScanWindow(scan, lows[w], highs[w], tolerance, byChannel, daughters, sum);
                outputs[w][i] = sum;
            }
        }
        float time = 0.0f;
        if (retentionTime(indices, functionNumber, firstScan + i, time)) times[i] = time;
    }
    return 0;
}

int PLRawFunctionData::readMassTrace(float* intensities, float* times, uint32_t outputCount,
                                     float massLow, float massHigh, float tolerance,
                                     const PLRawFunctionScanIndices* indices,
                                     bool daughters) const {
    if (intensities == nullptr || times == nullptr) return kInternalNullPointer;
    const uint32_t order = 0;
    return sumMassWindows(&intensities, &massLow, &massHigh, &order, 1, times, outputCount,
                          tolerance, indices, daughters);
}

int PLRawFunctionData::readMassTraces(float* const* outputs, const float* masses,
                                      std::size_t massCount, float* times, uint32_t outputCount,
                                      float tolerance, const PLRawFunctionScanIndices* indices,
                                      bool daughters) const {
    if (times == nullptr) return kInternalNullPointer;
    for (std::size_t m = 0; m < massCount; ++m) {
        if (outputs[m] == nullptr) return kInternalNullPointer;
    }
    // The windows by ascending mass: their bounds ascend with it. NaN masses (whose windows
    // hold nothing) go last, where they never move a bound.
    std::vector<uint32_t> order(massCount);
    for (std::size_t m = 0; m < massCount; ++m) order[m] = static_cast<uint32_t>(m);
    std::stable_sort(order.begin(), order.end(), [masses](uint32_t a, uint32_t b) {
        return masses[a] < masses[b] || (!std::isnan(masses[a]) && std::isnan(masses[b]));
    });
    return sumMassWindows(outputs, masses, masses, order.data(), massCount, times, outputCount,
                          tolerance, indices, daughters);
}

int PLRawFunctionData::readTransitionTrace(const PLRawFunctionScanIndices* indices, int transition,
                                           float* intensities, float* times,
                                           uint32_t outputCount) const {
    if (descriptors == nullptr) return kGenericError;
    if (functionNumber >= descriptors->functionCount()) return kInvalidFunctionNumber;
    const PLRawFunctionDescriptorImp* const descriptor = descriptors->descriptorAt(functionNumber);
    if (descriptor == nullptr) return kGenericError;
    if (!isChannelDataType(descriptor->dataType)) return kInvalidFunctionType;
    if (intensities == nullptr || times == nullptr) return kInternalNullPointer;

    const uint32_t count = std::min(bufferedCount, outputCount);
    for (uint32_t i = 0; i < count; ++i) {
        const PLRawScan& slot = slots[i];
        // A transition is a point index; a scan without that point has the value 0.
        const bool held = transition >= 0 && static_cast<uint32_t>(transition) < slot.pointCount &&
                          !slot.packed && slot.arrays().intensities != nullptr;
        intensities[i] = held ? slot.arrays().intensities[transition] : 0.0f;
        float time = 0.0f;
        if (retentionTime(indices, functionNumber, firstScan + i, time)) times[i] = time;
    }
    return 0;
}

int readIndexTrace(uint32_t function, const PLRawFunctionScanIndices* scanIndices, float* values,
                   float* times, IndexTrace which) {
    if (scanIndices == nullptr) return 0;
    if (function >= scanIndices->functionCount()) return kInvalidFunctionNumber;
    if (values == nullptr || times == nullptr) return kInternalNullPointer;
    const uint32_t scans = scanIndices->scanCount(function);
    const PLRawFunctionScanIndexImp* const entries = scanIndices->entries(function);
    if (entries == nullptr) return 0;
    for (uint32_t k = 0; k < scans; ++k) {
        values[k] = which == IndexTrace::TotalIonCurrent ? entries[k].totalIonCurrent
                                                         : entries[k].basePeakIntensity;
        times[k] = entries[k].retentionTime;
    }
    return 0;
}

}  // namespace vessandor_plraw_version_1

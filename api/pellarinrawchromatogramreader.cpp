// Chromatograms of one function. TIC and BPI come straight from the scan index; mass and MRM
// chromatograms buffer every scan of the function once per call and sum from memory.
#include <vector>

#include "PellarinRawChromatogramReader.h"
#include "PellarinRawErrors.h"
#include "PellarinRawInfo.h"
#include "PellarinRawScanStatsReader.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawfunctiondata.h"
#include "plraw/plrawimp/plrawfunctiondescriptors.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

namespace {

using vessandor_plraw_version_1::followCluster;
using vessandor_plraw_version_1::IndexTrace;
using vessandor_plraw_version_1::kStateScansBuffered;
using vessandor_plraw_version_1::PLRawFunctionData;
using vessandor_plraw_version_1::PLRawFunctionDescriptorImp;
using vessandor_plraw_version_1::PLRawFunctionScanIndices;

const PLRawFunctionScanIndices* scanIndicesOf(const PLRawAccessInterfaceImp* view) {
    return view != nullptr && view->shared != nullptr ? view->shared->scanIndices : nullptr;
}

bool functionInRange(const PLRawAccessInterfaceImp* view, int function) {
    return view != nullptr && static_cast<uint32_t>(function) < *view->functionCount &&
           *view->functionData != nullptr;
}

// Buffers every scan of the function. A function without scans has no scan 0 to buffer.
void bufferAll(PLRawAccessInterfaceImp* view, int function, int scans) {
    if (view == nullptr || view->implementation == nullptr) throwOnError(kDataClusterNotLoaded);
    if (scans <= 0) throwOnError(kInvalidScanNumber);
    throwOnError(view->implementation->bufferFunctionScans(function, 0, scans - 1));
}

// The function's data object, when the cluster holds buffered scans for reading.
int bufferedData(const PLRawAccessInterfaceImp* view, int function, PLRawFunctionData*& data) {
    if (*view->state != kStateScansBuffered) return kDataClusterNotLoaded;
    if (!functionInRange(view, function)) return kInvalidFunctionNumber;
    data = (*view->functionData)[function];
    return 0;
}

// Channels the descriptor defines: the leading segments that have a mass range. Positions of a
// scan beyond them have no mass and hold no transition.
uint32_t definedChannels(const PLRawFunctionDescriptorImp& descriptor) {
    uint32_t count = 0;
    float low = 0.0f, high = 0.0f;
    while (count <= 0xFFFFu && descriptor.getMassRange(count, low, high) == 0) ++count;
    return count;
}

// The number of transitions: the point count of scan 0 in the index. For channel data it is
// bounded by the channels the descriptor defines.
int transitionCount(PLRawAccessInterfaceImp* view, int function, uint32_t& transitions) {
    if (!functionInRange(view, function)) return kInvalidFunctionNumber;
    const PLRawFunctionData* const data = (*view->functionData)[function];
    if (data->scanIndices == nullptr) return kInternalNullPointer;
    // Sized by the index itself, which fills one record per scan it holds.
    std::vector<MSScanStats> records(data->scanIndices->scanCount(static_cast<uint32_t>(function)));
    if (records.empty()) return kInvalidScanNumber;
    if (int rc = data->getScanStatsRecords(records.data())) return rc;
    transitions = records[0].pointCount;
    const PLRawFunctionDescriptorImp* const descriptor =
        data->descriptors != nullptr ? data->descriptors->descriptorAt(function) : nullptr;
    if (descriptor != nullptr && (descriptor->dataType == 2 || descriptor->dataType == 11)) {
        const uint32_t channels = definedChannels(*descriptor);
        if (transitions > channels) transitions = channels;
    }
    return 0;
}

// Scan counts come from a short-lived information handle on this reader's own cluster.
int scansInFunction(PellarinRawChromatogramReader& reader, int function) {
    PellarinRawInfo info(reader);
    return info.GetScansInFunction(function);
}

bool belowFunctionCount(const PLRawAccessInterfaceImp* view, int function) {
    return view != nullptr && static_cast<uint32_t>(function) < *view->functionCount;
}

// TIC and BPI differ only in the index field they copy.
int indexChromatogram(PellarinRawChromatogramReader& reader, PLRawAccessInterfaceImp* view,
                      int function, std::vector<float>& times, std::vector<float>& values,
                      IndexTrace which) {
    const int n = scansInFunction(reader, function);
    times.resize(static_cast<size_t>(n));
    values.resize(static_cast<size_t>(n));
    const int rc = belowFunctionCount(view, function)
                       ? readIndexTrace(static_cast<uint32_t>(function), scanIndicesOf(view),
                                        values.data(), times.data(), which)
                       : kInvalidFunctionNumber;
    throwOnError(rc);
    return n;
}

}  // namespace

int PellarinRawChromatogramReader::ReadTICChromatogram(int function, std::vector<float>& times,
                                                       std::vector<float>& intensities) {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    return indexChromatogram(*this, view, function, times, intensities,
                             IndexTrace::TotalIonCurrent);
}

int PellarinRawChromatogramReader::ReadBPIChromatogram(int function, std::vector<float>& times,
                                                       std::vector<float>& intensities) {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    return indexChromatogram(*this, view, function, times, intensities,
                             IndexTrace::BasePeakIntensity);
}

int PellarinRawChromatogramReader::ReadMassChromatogram(int function, float mass,
                                                        std::vector<float>& times,
                                                        std::vector<float>& intensities,
                                                        float tolerance, bool daughters) {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    const int n = scansInFunction(*this, function);
    bufferAll(view, function, n);
    times.resize(static_cast<size_t>(n));
    intensities.resize(static_cast<size_t>(n));
    PLRawFunctionData* data = nullptr;
    int rc = bufferedData(view, function, data);
    if (rc == 0) {
        rc = data->readMassTrace(intensities.data(), times.data(), static_cast<uint32_t>(n), mass,
                                 mass, tolerance, scanIndicesOf(view), daughters);
    }
    throwOnError(rc);
    return n;
}

int PellarinRawChromatogramReader::ReadMultipleMassChromatograms(
    int function, const std::vector<float>& masses, std::vector<float>& times,
    std::vector<std::vector<float>>& intensities, float tolerance, bool daughters) {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    const int n = scansInFunction(*this, function);
    bufferAll(view, function, n);
    times.resize(static_cast<size_t>(n));
    intensities.resize(masses.size());
    if (masses.empty()) return n;
    // One decoding serves every mass, and each scan is summed for all masses while it is in
    // cache (walking every buffered scan once per mass is dominated by cache misses). The checks
    // do not depend on the mass: a failure comes at the first mass, with only its vector resized.
    intensities[0].resize(static_cast<size_t>(n));
    PLRawFunctionData* data = nullptr;
    throwOnError(bufferedData(view, function, data));
    std::vector<float*> outputs(masses.size());
    for (size_t i = 0; i < masses.size(); ++i) {
        intensities[i].resize(static_cast<size_t>(n));
        outputs[i] = intensities[i].data();
    }
    throwOnError(data->readMassTraces(outputs.data(), masses.data(), masses.size(), times.data(),
                                      static_cast<uint32_t>(n), tolerance, scanIndicesOf(view),
                                      daughters));
    return n;
}

int PellarinRawChromatogramReader::ReadMRMChromatograms(
    int function, std::vector<float>& times, std::vector<std::vector<float>>& intensities) {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    const int n = scansInFunction(*this, function);
    if (n == 0) return 0;
    bufferAll(view, function, n);
    uint32_t transitions = 0;
    throwOnError(transitionCount(view, function, transitions));
    times.resize(static_cast<size_t>(n));
    intensities.resize(transitions);
    for (uint32_t i = 0; i < transitions; ++i) {
        intensities[i].resize(static_cast<size_t>(n));
        PLRawFunctionData* data = nullptr;
        int rc = bufferedData(view, function, data);
        if (rc == 0) {
            rc = data->readTransitionTrace(scanIndicesOf(view), static_cast<int>(i),
                                           intensities[i].data(), times.data(),
                                           static_cast<uint32_t>(n));
        }
        throwOnError(rc);
    }
    return n;
}

int PellarinRawChromatogramReader::ReadMRMChromatogram(int function, int transition,
                                                       std::vector<float>& times,
                                                       std::vector<float>& intensities) {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    const int n = scansInFunction(*this, function);
    if (n == 0) return 0;
    bufferAll(view, function, n);
    if (!functionInRange(view, function)) throwOnError(kInvalidFunctionNumber);
    if ((*view->functionData)[function]->scanIndices == nullptr) throwOnError(kInternalNullPointer);
    times.resize(static_cast<size_t>(n));
    intensities.resize(static_cast<size_t>(n));
    PLRawFunctionData* data = nullptr;
    int rc = bufferedData(view, function, data);
    if (rc == 0) {
        rc = data->readTransitionTrace(scanIndicesOf(view), transition, intensities.data(),
                                       times.data(), static_cast<uint32_t>(n));
    }
    throwOnError(rc);
    return n;
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

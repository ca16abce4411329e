// Spectra of single scans: every call buffers its one scan afresh and copies the decoded arrays.
#include <algorithm>

#include "PellarinRawErrors.h"
#include "PellarinRawPeakPicker.h"
#include "PellarinRawScanReader.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawfunctiondata.h"
#include "plraw/plrawimp/plrawfunctiondescriptors.h"
#include "plraw/plrawimp/plrawfunctionscanindeximp.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

namespace {

using vessandor_plraw_version_1::followCluster;
using vessandor_plraw_version_1::kStateScansBuffered;
using vessandor_plraw_version_1::PLRawFunctionData;
using vessandor_plraw_version_1::PLRawFunctionDescriptorImp;
using vessandor_plraw_version_1::PLRawFunctionScanIndexImp;

// A scan buffered and its points found: where every read of one scan starts. The pointers are
// the function's decoded arrays, valid until the next buffering.
struct BufferedScan {
    PLRawFunctionData* data = nullptr;
    const float* masses = nullptr;
    const float* intensities = nullptr;
    uint32_t count = 0;
};

int bufferAndFind(PLRawAccessInterfaceImp* view, int function, int scan, BufferedScan& b) {
    if (view == nullptr || view->implementation == nullptr) return kDataClusterNotLoaded;
    if (int rc = view->implementation->bufferFunctionScans(function, scan, scan)) return rc;
    if (*view->state != kStateScansBuffered) return kDataClusterNotLoaded;
    if (static_cast<uint32_t>(function) >= *view->functionCount || *view->functionData == nullptr)
        return kInvalidFunctionNumber;
    b.data = (*view->functionData)[function];
    return b.data->getScanPoints(static_cast<uint32_t>(scan), b.masses, b.intensities, b.count);
}

// Buffers the scan and finds its points, or throws the failing code.
BufferedScan bufferedScan(PLRawAccessInterfaceImp* view, int function, int scan) {
    BufferedScan b;
    throwOnError(bufferAndFind(view, function, scan, b));
    return b;
}

// The vector ends up with exactly `count` elements, the scan's values; its storage is kept when
// it is large enough, and new elements are not zero-filled before they are copied.
void copyInto(std::vector<float>& out, const float* values, uint32_t count) {
    if (count == 0) {
        out.clear();
        return;
    }
    out.assign(values, values + count);
}

}  // namespace

void PellarinRawScanReader::readSpectrum(int function, int scan, std::vector<float>& masses,
                                         std::vector<float>& intensities) {
    const BufferedScan b = bufferedScan(followCluster(m_view, m_cluster), function, scan);
    copyInto(masses, b.masses, b.count);
    copyInto(intensities, b.intensities, b.count);
}

void PellarinRawScanReader::readSpectrum(int function, int scan, std::vector<float>& masses,
                                         std::vector<float>& intensities,
                                         std::vector<float>& daughterMasses) {
    const BufferedScan b = bufferedScan(followCluster(m_view, m_cluster), function, scan);
    // Functions without daughter masses give an empty daughter vector, never an error.
    const float* d = nullptr;
    uint32_t daughterCount = 0;
    if (b.data->getDaughterMasses(static_cast<uint32_t>(scan), d, daughterCount) != 0) {
        d = nullptr;
        daughterCount = 0;
    }
    copyInto(masses, b.masses, b.count);
    copyInto(intensities, b.intensities, b.count);
    copyInto(daughterMasses, d, daughterCount);
}

void PellarinRawScanReader::readCentroids(int function, int scan, std::vector<float>& masses,
                                          std::vector<float>& intensities) {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    const BufferedScan b = bufferedScan(view, function, scan);
    // The index entry says whether this scan was stored as profile data, the function's
    // descriptor whether it records absorption spectra, the data-type table (GetDataType's)
    // whether its points are channels.
    bool picked = false;
    const PLRawFunctionScanIndexImp* const entries =
        b.data->scanIndices != nullptr
            ? b.data->scanIndices->entries(static_cast<uint32_t>(function))
            : nullptr;
    const uint32_t* const dataTypes = view->implementation->dataTypes;
    const PLRawFunctionDescriptorImp* const descriptor =
        b.data->descriptors != nullptr
            ? b.data->descriptors->descriptorAt(static_cast<uint32_t>(function))
            : nullptr;
    if (entries != nullptr && dataTypes != nullptr && descriptor != nullptr &&
        static_cast<uint32_t>(scan) <
            b.data->scanIndices->scanCount(static_cast<uint32_t>(function)))
        picked = IsPickedScan(static_cast<int>(descriptor->functionType),
                              static_cast<int>(dataTypes[function]), entries[scan].continuum);
    if (picked) {
        CentroidSpectrum(b.masses, b.intensities, b.count, masses, intensities);
        return;
    }
    copyInto(masses, b.masses, b.count);
    copyInto(intensities, b.intensities, b.count);
}

bool IsPickedScan(int functionType, int dataType, bool continuum) {
    return continuum && functionType != DAD && dataType != DataType2 && dataType != DataType11;
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

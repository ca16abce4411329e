/*
 * Sums mass windows for one function while holding a single decoded scan in memory. The scan index
 * gives each scan's byte offset and point count, the loop decodes that scan from the .dat file
 * into one slot, and the slot is reduced to one sum per mass before the next scan replaces it. The
 * first non-zero code ends the loop and is returned after the file is closed.
 */
#include "bench/streaming.h"

#include <cstdio>
#include <memory>

#include "calibrate/functioncalibration.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawfile.h"
#include "plraw/plrawimp/plrawfunctiondata.h"
#include "plraw/plrawimp/plrawfunctiondescriptors.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"
#include "plraw/plrawimp/plrawscan.h"

namespace plraw_bench {

namespace V = vessandor_plraw_version_1;

int streamingMassChromatograms(V::PLRawDataClusterImp& cluster, int function,
                               const std::vector<float>& masses, float tolerance,
                               std::vector<std::vector<float>>& values) {
    if (cluster.shared == nullptr || cluster.functionData == nullptr) return 32;
    const V::PLRawFunctionScanIndices* indices = cluster.shared->scanIndices;
    const V::PLRawFunctionDescriptorImp* descriptor =
        cluster.shared->descriptors->descriptorAt(static_cast<uint32_t>(function));
    const V::PLRawFunctionData* data = cluster.functionData[function];
    if (indices == nullptr || descriptor == nullptr || data == nullptr) return 32;
    const uint32_t scans = indices->scanCount(static_cast<uint32_t>(function));
    const V::PLRawFunctionScanIndexImp* entries = indices->entries(static_cast<uint32_t>(function));
    if (entries == nullptr) return 16;
    float low = 0.0f, high = 0.0f;
    descriptor->getMassRange(0, low, high);
    const bool byChannel = descriptor->dataType == 2 || descriptor->dataType == 11;

    char path[V::kPathBytes];
    if (!V::buildFunctionFilePath(path, indices->directoryPath(), static_cast<unsigned>(function),
                                  "dat"))
        return 5;
    FILE* file = V::rawFileComponentfopen(path);
    if (file == nullptr) return 5;
    // Filled only once the file is open, so the earlier returns leave the caller's values as they
    // were. If a later scan fails, its column and those after it stay 0.
    values.assign(masses.size(), std::vector<float>(scans, 0.0f));
    V::PLRawScan slot;
    int rc = 0;
    for (uint32_t s = 0; s < scans && rc == 0; ++s) {
        if (std::fseek(file, static_cast<long>(entries[s].dataOffset), SEEK_SET) != 0) {
            rc = 8;
            break;
        }
        // A fresh copy per scan, because a scan's lock mass may replace c1 in it; reusing one copy
        // would carry that change into the next scan. Without a calibration, the default object
        // leaves masses unchanged.
        V::FunctionCalibration copy =
            data->calibration != nullptr ? *data->calibration : V::FunctionCalibration();
        V::ScanCorrections corrections;
        rc = data->getScanCorrections(s, copy, corrections);
        if (rc != 0) break;
        rc = slot.readScan(file, entries[s].pointCount, descriptor, &copy, low, high, 0.0f, -1.0f,
                           false, corrections.temperatureCorrection, corrections.scanTemperature,
                           corrections.temperatureCoefficient);
        if (rc != 0) break;
        for (size_t i = 0; i < masses.size(); ++i) {
            float sum = 0.0f;
            V::sumScanWindow(slot, masses[i], masses[i], tolerance, byChannel, false, sum);
            values[i][s] = sum;
        }
    }
    std::fclose(file);
    return rc;
}

}  // namespace plraw_bench

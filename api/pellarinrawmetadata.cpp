// Header metadata by key: the fixed keys and the per-function calibration keys.
#include <limits>
#include <string>

#include "PellarinRawDataFile.h"
#include "PellarinRawErrors.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawheader.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

namespace {

using vessandor_plraw_version_1::PLRawHeader;

// The header of a handle's cluster; a handle without a loaded directory throws
// kDataClusterNotLoaded, as every query does.
const PLRawHeader& headerOf(const PLRawDataCluster* cluster) {
    if (cluster == nullptr || cluster->implementation == nullptr ||
        cluster->implementation->shared == nullptr ||
        cluster->implementation->shared->header == nullptr) {
        throwOnError(kDataClusterNotLoaded);
    }
    return *cluster->implementation->shared->header;
}

// Replaces the caller's string; no value gives the empty string.
void assignValue(const char* text, std::string& value) {
    std::string result(text != nullptr ? text : "");
    value.swap(result);
}

}  // namespace

void PellarinRawReader::ReadMetaData(const std::string& key, std::string& value) const {
    const PLRawHeader& header = headerOf(m_cluster);
    assignValue(header.headerValue(key.c_str(), -1), value);
}

void PellarinRawReader::ReadMetaData(const std::string& key, int function,
                                     std::string& value) const {
    const PLRawHeader& header = headerOf(m_cluster);
    // The header numbers functions from 1; a negative function finds no numbered entry.
    const int number =
        function >= 0 && function < std::numeric_limits<int>::max() ? function + 1 : function;
    assignValue(header.headerValue(key.c_str(), number), value);
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

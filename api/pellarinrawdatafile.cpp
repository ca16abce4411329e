// Handles: counted references on one data cluster, shared by copies and by readers made from a
// reader. The count is a plain integer (one thread at a time per cluster).
#include "PellarinRawDataFile.h"

#include "PellarinRawErrors.h"
#include "plraw/plrawimp/plrawdatacluster.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

namespace {

void releaseCluster(PLRawDataCluster*& cluster) {
    if (cluster == nullptr) return;
    if (--cluster->count <= 0) delete cluster;
    cluster = nullptr;
}

// Creates a cluster for `path` with count 1; on a failed load releases it and throws.
PLRawDataCluster* openCluster(const std::string& path) {
    PLRawDataCluster* cluster = new PLRawDataCluster(path.c_str());
    cluster->count = 1;
    const int result =
        cluster->implementation != nullptr ? cluster->implementation->loadResult : kGenericError;
    if (result != 0) {
        releaseCluster(cluster);
        throwOnError(result);
    }
    return cluster;
}

}  // namespace

PellarinRawDataFile::PellarinRawDataFile() : m_cluster(nullptr) {}

PellarinRawDataFile::PellarinRawDataFile(const std::string& path) : m_cluster(nullptr) {
    if (path.empty()) return;
    m_cluster = openCluster(path);
}

PellarinRawDataFile::PellarinRawDataFile(PellarinRawDataFile& other) : m_cluster(other.m_cluster) {
    if (m_cluster != nullptr) ++m_cluster->count;
}

PellarinRawDataFile& PellarinRawDataFile::operator=(const PellarinRawDataFile& other) {
    // Raise before release: self-assignment and assignment within one cluster stay safe.
    PLRawDataCluster* incoming = other.m_cluster;
    if (incoming != nullptr) ++incoming->count;
    releaseCluster(m_cluster);
    m_cluster = incoming;
    return *this;
}

PellarinRawDataFile::~PellarinRawDataFile() {
    releaseCluster(m_cluster);
}

PLRawDataCluster* PellarinRawDataFile::getDataCluster() {
    return m_cluster;
}

void PellarinRawDataFile::Initialise(const std::string& path) {
    if (path.empty()) return;
    releaseCluster(m_cluster);
    m_cluster = openCluster(path);
}

PellarinRawReader::PellarinRawReader() : PellarinRawDataFile() {}
PellarinRawReader::PellarinRawReader(const std::string& path) : PellarinRawDataFile(path) {}
PellarinRawReader::PellarinRawReader(PellarinRawReader& other) : PellarinRawDataFile(other) {}
PellarinRawReader& PellarinRawReader::operator=(const PellarinRawReader& other) {
    PellarinRawDataFile::operator=(other);
    return *this;
}
PellarinRawReader::~PellarinRawReader() {}

void PellarinRawReader::BufferScans(int function, int firstScan, int lastScan) {
    if (m_cluster == nullptr || m_cluster->implementation == nullptr) return;
    (void)m_cluster->implementation->bufferFunctionScans(function, firstScan, lastScan);
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

// Construction, copying, assignment and destruction of the reader handles. Each reader owns one
// view into its cluster (none without a cluster) and replaces it whenever it changes cluster.
#include "PellarinRawChromatogramReader.h"
#include "PellarinRawInfo.h"
#include "PellarinRawScanReader.h"
#include "PellarinRawScanStatsReader.h"
#include "PellarinRawTraceReader.h"
#include "plraw/plrawimp/plrawdatacluster.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

namespace {

// The caller owns the result. A reader without a cluster, for example one opened with an empty
// path, gets a null view.
PLRawAccessInterfaceImp* makeView(PLRawDataCluster* cluster) {
    return cluster != nullptr ? new PLRawAccessInterfaceImp(*cluster) : nullptr;
}

void replaceView(PLRawAccessInterfaceImp*& view, PLRawDataCluster* cluster) {
    delete view;
    // Cleared before the allocation: if makeView throws, the reader's destructor then deletes null
    // instead of freeing the old view a second time.
    view = nullptr;
    view = makeView(cluster);
}

// The owned PellarinRawInfo is made after the view; if that allocation fails the view is freed
// before the exception leaves (a constructor that throws runs no destructor of its own).
PellarinRawInfo* makeOwnedInfo(PellarinRawReader& self, PLRawAccessInterfaceImp*& view) {
    try {
        // The info handle is built from the reader itself, so it takes its own counted reference
        // on the same cluster.
        return new PellarinRawInfo(self);
    } catch (...) {
        delete view;
        view = nullptr;
        // Once rethrown, the already built base part is destroyed and gives back the reader's
        // cluster reference.
        throw;
    }
}

}  // namespace

// ---- PellarinRawInfo -------------------------------------------------------------------------
PellarinRawInfo::PellarinRawInfo(PellarinRawReader& reader) : PellarinRawReader(reader) {}
// No view here, so copying only raises the cluster's count.
PellarinRawInfo::PellarinRawInfo(PellarinRawInfo& other) : PellarinRawReader(other) {}
PellarinRawInfo& PellarinRawInfo::operator=(const PellarinRawInfo& other) {
    PellarinRawReader::operator=(other);
    return *this;
}
PellarinRawInfo::~PellarinRawInfo() {}

// ---- PellarinRawScanReader -------------------------------------------------------------------
PellarinRawScanReader::PellarinRawScanReader(const std::string& path)
    : PellarinRawReader(path), m_view(makeView(m_cluster)) {}
// The base is constructed first, so m_cluster is already set when makeView reads it.
PellarinRawScanReader::PellarinRawScanReader(PellarinRawReader& reader)
    : PellarinRawReader(reader), m_view(makeView(m_cluster)) {}
// Makes a fresh view instead of copying the pointer, since both destructors delete theirs.
PellarinRawScanReader::PellarinRawScanReader(PellarinRawScanReader& other)
    : PellarinRawReader(other), m_view(makeView(m_cluster)) {}
PellarinRawScanReader& PellarinRawScanReader::operator=(const PellarinRawScanReader& other) {
    // The base must switch m_cluster first, because replaceView builds from it. Self-assignment
    // keeps the cluster and merely rebuilds the view.
    PellarinRawReader::operator=(other);
    replaceView(m_view, m_cluster);
    return *this;
}
PellarinRawScanReader::~PellarinRawScanReader() {
    // Runs before the base destructor, so the view goes while this reader still holds its cluster
    // reference.
    delete m_view;
}

// ---- PellarinRawChromatogramReader -----------------------------------------------------------
PellarinRawChromatogramReader::PellarinRawChromatogramReader(const std::string& path)
    : PellarinRawReader(path), m_view(makeView(m_cluster)) {}
PellarinRawChromatogramReader::PellarinRawChromatogramReader(PellarinRawReader& reader)
    : PellarinRawReader(reader), m_view(makeView(m_cluster)) {}
PellarinRawChromatogramReader::PellarinRawChromatogramReader(PellarinRawChromatogramReader& other)
    : PellarinRawReader(other), m_view(makeView(m_cluster)) {}
// Assigning from a reader without a cluster leaves this one with a null view as well.
PellarinRawChromatogramReader& PellarinRawChromatogramReader::operator=(
    const PellarinRawChromatogramReader& other) {
    PellarinRawReader::operator=(other);
    replaceView(m_view, m_cluster);
    return *this;
}
PellarinRawChromatogramReader::~PellarinRawChromatogramReader() {
    delete m_view;
}

// ---- PellarinRawScanStatsReader --------------------------------------------------------------
PellarinRawScanStatsReader::PellarinRawScanStatsReader(PellarinRawReader& reader)
    : PellarinRawReader(reader),
      m_view(makeView(m_cluster)),
      m_info(makeOwnedInfo(*this, m_view)) {}
// Each statistics reader counts twice on its cluster, once for itself and once for m_info. Copying
// one made from a lone path reader takes the count from 3 to 5.
PellarinRawScanStatsReader::PellarinRawScanStatsReader(PellarinRawScanStatsReader& other)
    : PellarinRawReader(other), m_view(makeView(m_cluster)), m_info(makeOwnedInfo(*this, m_view)) {}
PellarinRawScanStatsReader& PellarinRawScanStatsReader::operator=(
    const PellarinRawScanStatsReader& other) {
    PellarinRawReader::operator=(other);
    replaceView(m_view, m_cluster);
    delete m_info;
    // Null until the new handle exists, so a throwing allocation leaves nothing for the destructor
    // to delete twice.
    m_info = nullptr;
    // Built from *this after the base assignment, so it refers to the new cluster and not to the
    // other reader's info.
    m_info = new PellarinRawInfo(*this);
    return *this;
}
PellarinRawScanStatsReader::~PellarinRawScanStatsReader() {
    delete m_view;
    // Drops the info's reference; the base destructor then drops the reader's own, and whichever
    // brings the count to zero deletes the cluster.
    delete m_info;
}

// ---- PellarinRawTraceReader ------------------------------------------------------------------
PellarinRawTraceReader::PellarinRawTraceReader(PellarinRawReader& reader)
    : PellarinRawReader(reader), m_view(makeView(m_cluster)) {}
PellarinRawTraceReader::PellarinRawTraceReader(PellarinRawTraceReader& other)
    : PellarinRawReader(other), m_view(makeView(m_cluster)) {}
// Only the cluster is shared with the other reader after this; the view is again this reader's
// own.
PellarinRawTraceReader& PellarinRawTraceReader::operator=(const PellarinRawTraceReader& other) {
    PellarinRawReader::operator=(other);
    replaceView(m_view, m_cluster);
    return *this;
}
PellarinRawTraceReader::~PellarinRawTraceReader() {
    delete m_view;
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

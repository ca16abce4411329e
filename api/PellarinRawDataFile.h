// The handle family's base classes. Every handle holds a counted reference on one loaded raw
// data directory (a data cluster); copies, readers made from a reader and assignments share it.
// Handles that share one cluster must be used from one thread at a time; handles made by separate
// path constructions share nothing.
#ifndef PELLARINRAW_DATAFILE_H
#define PELLARINRAW_DATAFILE_H

#include <string>

#include "PellarinRawExport.h"

namespace vessandor_plraw_version_1 {
class PLRawDataCluster;
class PLRawAccessInterfaceImp;
}  // namespace vessandor_plraw_version_1

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

using vessandor_plraw_version_1::PLRawAccessInterfaceImp;
using vessandor_plraw_version_1::PLRawDataCluster;

class PLRAW_API PellarinRawDataFile {
  public:
    // Opens the directory: loads it into a new cluster, or throws PellarinRawException with the
    // load's message (leaving nothing behind). An empty path gives a handle without a cluster.
    explicit PellarinRawDataFile(const std::string& path);
    PellarinRawDataFile& operator=(const PellarinRawDataFile& other);
    virtual ~PellarinRawDataFile();

    // The handle's cluster (null without one). The count is not changed.
    PLRawDataCluster* getDataCluster();

  protected:
    PellarinRawDataFile();
    PellarinRawDataFile(PellarinRawDataFile& other);
    // Re-opens the handle on another directory; an empty path keeps what the handle has. On a
    // failed load the handle is left without a cluster and the exception propagates.
    void Initialise(const std::string& path);

    PLRawDataCluster* m_cluster;
};

class PLRAW_API PellarinRawReader : public PellarinRawDataFile {
  public:
    PellarinRawReader();
    explicit PellarinRawReader(const std::string& path);
    PellarinRawReader(PellarinRawReader& other);
    PellarinRawReader& operator=(const PellarinRawReader& other);
    virtual ~PellarinRawReader();

    // Header value of a fixed key ("Version", "Acquired Date", ...), as written after the colon
    // and the white space that follows it. A key that the header does not hold (unknown, never
    // written) gives the empty string; nothing is thrown for it. `value`'s earlier content is
    // always replaced. A handle without a loaded directory throws "Data Cluster Not loaded".
    void ReadMetaData(const std::string& key, std::string& value) const;
    // Header value of a per-function key ("Cal Function", "Cal StdDev Function",
    // "Cal Modification", "Cal Segment") for a zero-based function; empty when there is none
    // (only "Cal Function" ever has a value: the canonical calibration text of functions 0 to
    // 31, e.g. "0.000000000000000E+000,1.000000000000000E+000,T0"). A handle without a loaded
    // directory throws "Data Cluster Not loaded".
    void ReadMetaData(const std::string& key, int function, std::string& value) const;
    // Decodes scans first..last of a function ahead of use. Never throws on account of the
    // buffering; readers buffer what they need themselves.
    void BufferScans(int function, int firstScan, int lastScan);
};

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

#endif

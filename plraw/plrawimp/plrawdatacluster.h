// The data cluster: one loaded raw data directory in memory. A counted facade over a counted
// implementation, which owns the shared record of directory-wide objects and the per-function
// data objects.
#ifndef PLRAW_DATACLUSTER_H
#define PLRAW_DATACLUSTER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "plraw/plrawimp/plrawfile.h"

namespace vessandor_plraw_version_1 {

class PLRawFunctionDescriptors;
class PLRawFunctionScanIndices;
class PLRawHeader;
class PLRawExtendedStats;
class PLRawExternInfo;
class StoredTraceSet;
class PLRawFunctionData;

enum ClusterState : int32_t {
    kStateCleared = 0,
    kStateFunctionDataReady = 1,
    kStateBuffering = 2,
    kStateScansBuffered = 3
};

struct PLRawSharedData {
    PLRawFunctionScanIndices* scanIndices = nullptr;
    PLRawFunctionDescriptors* descriptors = nullptr;
    PLRawHeader* header = nullptr;
    PLRawExtendedStats* extendedStats = nullptr;
    PLRawExternInfo* externInfo = nullptr;
    StoredTraceSet* storedTraces = nullptr;
    int32_t count = 0;
};

// What bufferScanBlock buffered: scans first .. end - 1 decoded, in the slots of the function's
// data object until its buffering number changes.
struct ScanBlock {
    int first = 0;
    int end = 0;
    // The code of scan `end` when the buffering stopped there; 0 when the block is whole, or
    // when only a block starting at scan `end` can tell what that scan gives.
    int code = 0;
    uint64_t buffering = 0;  // the function's buffering number that holds the block
};

// How a load counts a function's scans. A run still being acquired writes a scan's statistics
// record after its index record and data. `Index`: the scans whose data are complete (a
// statistics file then short of its index loads its function without statistics, or fails the
// load when it is the last function's). `WholeStatistics`, for a follower: in a function whose
// statistics file has its header, only the scans whose statistics records are whole too, the
// rule by which refreshScans takes scans in.
enum class ScanCounting { Index, WholeStatistics };

class PLRawDataClusterImp {
  public:
    explicit PLRawDataClusterImp(const char* path, ScanCounting counting = ScanCounting::Index);
    virtual ~PLRawDataClusterImp();
    PLRawDataClusterImp(const PLRawDataClusterImp&) = delete;
    PLRawDataClusterImp& operator=(const PLRawDataClusterImp&) = delete;

    int loadDataCluster(const char* path);
    void clearDataCluster();
    int bufferFunctionScans(int function, int firstScan, int lastScan);
    // The buffering of a reader that hands the decoded arrays out in place and then over to its
    // caller (PellarinRawSpectrumBlockReader): from scan `first`, the scans up to `last` whose
    // stored records fit `blockBytes` (at least one scan, at most kMaxBlockScans), buffered
    // through bufferFunctionScans with slot arrays of their own. A scan that fails ends the
    // block; the scans before it are as they would be alone. 0 with `block` filled in, or
    // kDataClusterNotLoaded when the function has no data object (`block` unchanged). The caller
    // checks the range.
    int bufferScanBlock(int function, int first, int last, std::size_t blockBytes,
                        ScanBlock& block);
    // Scans of a block at most, whatever their size: scans without points take no record bytes
    // but one slot each.
    static constexpr int kMaxBlockScans = 4096;
    // A run still being acquired: takes in the scans completed since the load (or the last
    // refresh), reading only their index and statistics records. A function with statistics
    // takes no scan beyond the last whole statistics record, so that every scan it shows has
    // its corrections. Descriptors, header and the other files are kept as loaded. 0, or the
    // code of a failed read (the cluster then holds the scans it had, and possibly some index
    // entries beyond its statistics: give it up).
    int refreshScans();

    PLRawFunctionData** functionData = nullptr;  // functionCount owned objects
    PLRawSharedData* shared = nullptr;
    int32_t state = kStateFunctionDataReady;
    uint32_t functionCount = 0;
    char directoryPath[kPathBytes] = {};
    bool keepPacked = false;
    bool calibrate = false;
    float* lowMassWindow = nullptr;
    float* highMassWindow = nullptr;
    int32_t count = 0;
    uint32_t* dataTypes = nullptr;
    int32_t loadResult = 0;
    ScanCounting scanCounting = ScanCounting::Index;

  private:
    int runLoadSequence(const char* path);
    int setFunctionCount();
    int setDataTypes();
    int InitialiseFunctionData();
    // Destroys the per-function data objects and the mass window tables.
    void releaseFunctionTables();
};

class PLRawDataCluster {
  public:
    explicit PLRawDataCluster(const char* path, ScanCounting counting = ScanCounting::Index);
    virtual ~PLRawDataCluster();
    PLRawDataCluster(const PLRawDataCluster&) = delete;
    PLRawDataCluster& operator=(const PLRawDataCluster&) = delete;

    PLRawDataClusterImp* implementation = nullptr;
    int32_t count = 0;
    // Tells this cluster apart from every other cluster of the process, including one made later
    // at the address of a released one.
    const uint64_t serial;
};

class PLRawInterfaceImp {
  public:
    virtual ~PLRawInterfaceImp();
};

// A reader's view into its cluster: pointers to where the cluster keeps things, owning nothing.
class PLRawAccessInterfaceImp : public PLRawInterfaceImp {
  public:
    explicit PLRawAccessInterfaceImp(PLRawDataCluster& cluster);
    ~PLRawAccessInterfaceImp() override;

    PLRawDataClusterImp* implementation;
    PLRawFunctionData*** functionData;
    PLRawSharedData* shared;
    PLRawFunctionDescriptors** descriptors;
    PLRawHeader** header;
    PLRawExtendedStats** extendedStats;
    StoredTraceSet** storedTraces;
    int32_t* state;
    uint32_t* functionCount;
    uint64_t clusterSerial;  // the serial of the cluster the view was made from
};

// The view of a reader whose handle holds `cluster` (null: none). A handle changes cluster
// through assignment, which remakes the reader's view at once, and through the protected
// Initialise, which cannot reach the view of the reader it is part of; so every reader operation
// takes its view from here: a view made from another cluster is freed and remade from this one,
// and a handle without a cluster has no view.
PLRawAccessInterfaceImp* followCluster(PLRawAccessInterfaceImp*& view, PLRawDataCluster* cluster);

}  // namespace vessandor_plraw_version_1

#endif

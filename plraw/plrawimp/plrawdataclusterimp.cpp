// The data cluster: the fixed load sequence, teardown and the buffering entries.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "api/PellarinRawErrors.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawextendedstats.h"
#include "plraw/plrawimp/plrawexterninfo.h"
#include "plraw/plrawimp/plrawfunctiondata.h"
#include "plraw/plrawimp/plrawfunctiondescriptors.h"
#include "plraw/plrawimp/plrawfunctionscanindeximp.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"
#include "plraw/plrawimp/plrawheader.h"
#include "plraw/plrawimp/plrawlog.h"
#include "plraw/plrawimp/plrawstoredtraces.h"

namespace vessandor_plraw_version_1 {

using namespace Corlane::Lib::PellarinRaw;

namespace {
constexpr const char* kSource = "plrawdataclusterimp";
constexpr int kLoadLogLevel = 30;

// Clusters may be made on several threads at once (separate path constructions share nothing).
std::atomic<uint64_t> g_lastClusterSerial{0};
}  // namespace

PLRawDataCluster::PLRawDataCluster(const char* path, ScanCounting counting)
    : implementation(new PLRawDataClusterImp(path, counting)),
      count(0),
      serial(++g_lastClusterSerial) {
    implementation->count = 1;
}

PLRawDataCluster::~PLRawDataCluster() {
    // The facade gives up one hold on the implementation. The constructor set that count to 1, so
    // with no further holder it drops to 0 here and the implementation goes too.
    if (implementation != nullptr && --implementation->count <= 0) delete implementation;
    implementation = nullptr;
}

PLRawInterfaceImp::~PLRawInterfaceImp() {}

// The view stores addresses of the cluster's members, not their values, so a change of state or
// functionCount shows through it at once. The shared record is the exception: its pointer is
// copied, and the four addresses taken inside it hold only while that record lives. After a
// refused path the record is null, and these four are null as well.
PLRawAccessInterfaceImp::PLRawAccessInterfaceImp(PLRawDataCluster& cluster)
    : implementation(cluster.implementation),
      functionData(&cluster.implementation->functionData),
      shared(cluster.implementation->shared),
      descriptors(shared != nullptr ? &shared->descriptors : nullptr),
      header(shared != nullptr ? &shared->header : nullptr),
      extendedStats(shared != nullptr ? &shared->extendedStats : nullptr),
      storedTraces(shared != nullptr ? &shared->storedTraces : nullptr),
      state(&cluster.implementation->state),
      functionCount(&cluster.implementation->functionCount),
      clusterSerial(cluster.serial) {}

PLRawAccessInterfaceImp::~PLRawAccessInterfaceImp() {}

PLRawAccessInterfaceImp* followCluster(PLRawAccessInterfaceImp*& view, PLRawDataCluster* cluster) {
    // Serials are compared, not addresses, because a new cluster can be allocated where a released
    // one stood.
    if (view != nullptr && (cluster == nullptr || view->clusterSerial != cluster->serial)) {
        delete view;
        // Nulled before the new below, so that an allocation that throws leaves the caller's
        // reference null and not dangling.
        view = nullptr;
    }
    if (view == nullptr && cluster != nullptr) view = new PLRawAccessInterfaceImp(*cluster);
    return view;
}

PLRawDataClusterImp::PLRawDataClusterImp(const char* path, ScanCounting counting)
    : scanCounting(counting) {
    loadDataCluster(path);
}

PLRawDataClusterImp::~PLRawDataClusterImp() {
    clearDataCluster();
}

int PLRawDataClusterImp::loadDataCluster(const char* path) {
    // Memory that cannot be had while loading (a damaged file can ask for a great deal) fails
    // the load like any other step; what was made so far is released by clearDataCluster.
    try {
        return runLoadSequence(path);
    } catch (const std::bad_alloc&) {
        return loadResult = kMemoryAllocationError;
    }
}

int PLRawDataClusterImp::runLoadSequence(const char* path) {
    loadResult = 0;
    std::memset(directoryPath, 0, sizeof directoryPath);
    // A path that cannot fit the 260-character store is refused before anything is copied.
    if (path == nullptr || std::strlen(path) >= kPathBytes) {
        clearDataCluster();
        return loadResult = kFileNameError;
    }
    std::memcpy(directoryPath, path, std::strlen(path));
    clearDataCluster();

    if (shared == nullptr) {
        shared = new PLRawSharedData();
        shared->count = 1;
    }

    // Stored traces first; their outcome never decides the load.
    shared->storedTraces = new StoredTraceSet();
    (void)shared->storedTraces->loadStoredTraces(directoryPath);

    if (shared->count == 1) {
        shared->descriptors = new PLRawFunctionDescriptors();
        if (int rc = shared->descriptors->readDescriptors(directoryPath)) {
            PLRAW_LOG(kSource, kLoadLogLevel, "readDescriptors failed(code:%i).\n", rc);
            return loadResult = rc;
        }
    }
    if (int rc = setFunctionCount()) {
        PLRAW_LOG(kSource, kLoadLogLevel, "setFunctionCount failed(code:%i).\n", rc);
        return loadResult = rc;
    }
    if (int rc = setDataTypes()) return loadResult = rc;

    if (shared->count == 1) {
        shared->scanIndices = new (std::nothrow) PLRawFunctionScanIndices(functionCount);
        shared->header = new (std::nothrow) PLRawHeader(functionCount);
        shared->extendedStats =
            new (std::nothrow) PLRawExtendedStats(functionCount, shared->scanIndices);
        shared->externInfo = new (std::nothrow) PLRawExternInfo();
        if (shared->scanIndices == nullptr || shared->header == nullptr ||
            shared->extendedStats == nullptr) {
            return loadResult = kMemoryAllocationError;
        }
        if (int rc = shared->scanIndices->readIndices(directoryPath, dataTypes)) {
            PLRAW_LOG(kSource, kLoadLogLevel, "readIndices failed(code:%i).\n", rc);
            return loadResult = rc;
        }
        if (int rc = shared->header->readHeader(directoryPath)) {
            PLRAW_LOG(kSource, kLoadLogLevel, "readHeader failed(code:%i).\n", rc);
            return loadResult = rc;
        }
        PLRawFunctionScanIndices* wholeRecordsOnly =
            scanCounting == ScanCounting::WholeStatistics ? shared->scanIndices : nullptr;
        if (int rc = shared->extendedStats->readStats(directoryPath, wholeRecordsOnly)) {
            PLRAW_LOG(kSource, kLoadLogLevel, "readStats failed(code:%i).\n", rc);
            if (rc != kExtendedStatsOpenError) return loadResult = rc;
        }
        if (shared->externInfo != nullptr) {
            if (int rc = shared->externInfo->readExternInfo(functionCount, directoryPath)) {
                PLRAW_LOG(kSource, kLoadLogLevel, "readExternInfo failed(code:%i).\n", rc);
            }
        }
    }
    const int rc = InitialiseFunctionData();
    if (rc != 0) PLRAW_LOG(kSource, kLoadLogLevel, "InitialiseFunctionData failed(code:%i).\n", rc);
    return loadResult = rc;
}

int PLRawDataClusterImp::refreshScans() {
    if (shared == nullptr || shared->scanIndices == nullptr || shared->extendedStats == nullptr ||
        dataTypes == nullptr || functionData == nullptr) {
        return kDataClusterNotLoaded;
    }
    PLRawExtendedStats* stats = shared->extendedStats;
    // For a function with 100 whole statistics records and 102 index records on disk, the limit is
    // 100 and the last two scans wait for a later refresh. A function without loaded statistics
    // gets the largest uint32_t, which is no limit in practice. The first failing read ends the
    // loop, so functions before it keep their new scans.
    for (uint32_t f = 0; f < functionCount; ++f) {
        // The statistics record lands after the index record: count the records first.
        const uint32_t limit = stats->isLoaded(f) ? stats->recordsOnDisk(directoryPath, f)
                                                  : std::numeric_limits<uint32_t>::max();
        if (int rc = shared->scanIndices->readNewRecords(f, dataTypes[f], limit)) return rc;
        if (int rc = stats->readNewRecords(directoryPath, f)) return rc;
    }
    return 0;
}

int PLRawDataClusterImp::setFunctionCount() {
    functionCount = shared->descriptors != nullptr ? shared->descriptors->functionCount() : 0;
    return 0;
}

// Copies each function's data type out of the descriptors into an array owned by this object,
// which readIndices and refreshScans use.
int PLRawDataClusterImp::setDataTypes() {
    delete[] dataTypes;
    dataTypes = nullptr;
    if (functionCount == 0) return kGenericError;
    dataTypes = new (std::nothrow) uint32_t[functionCount];
    if (dataTypes == nullptr) return kMemoryAllocationError;
    const PLRawFunctionDescriptors* descriptors = shared->descriptors;
    for (uint32_t f = 0; f < functionCount; ++f) {
        if (f >= descriptors->functionCount()) return kInvalidFunctionNumber;
        if (!descriptors->hasRecords()) return kGenericError;
        dataTypes[f] = descriptors->descriptorAt(f)->dataType;
    }
    for (uint32_t f = 0; f < functionCount; ++f) {
        // Types 0 to 13 pass; a single function of type 14 or above fails the whole load.
        if (dataTypes[f] > 13) return kUnsupportedDataType;
    }
    return 0;
}

// Relies on functionCount still being the count the table was allocated with. The pointers are
// nulled afterwards, so a second call does nothing.
void PLRawDataClusterImp::releaseFunctionTables() {
    if (functionData != nullptr) {
        for (uint32_t f = 0; f < functionCount; ++f) delete functionData[f];
        delete[] functionData;
        functionData = nullptr;
    }
    delete[] lowMassWindow;
    delete[] highMassWindow;
    lowMassWindow = nullptr;
    highMassWindow = nullptr;
}

int PLRawDataClusterImp::InitialiseFunctionData() {
    releaseFunctionTables();

    functionData = new PLRawFunctionData*[functionCount];
    for (uint32_t f = 0; f < functionCount; ++f) functionData[f] = new PLRawFunctionData();
    lowMassWindow = new float[functionCount];
    highMassWindow = new float[functionCount];
    for (uint32_t f = 0; f < functionCount; ++f) {
        // (0.0, -1.0): no mass window applies.
        lowMassWindow[f] = 0.0f;
        highMassWindow[f] = -1.0f;
    }
    for (uint32_t f = 0; f < functionCount; ++f) {
        PLRawFunctionData* data = functionData[f];
        if (shared->header != nullptr) data->calibration = shared->header->calibration(f);
        data->functionNumber = f;
        // These pointers are borrowed: the shared record owns the objects, and clearDataCluster
        // destroys the function objects before them.
        data->descriptors = shared->descriptors;
        data->scanIndices = shared->scanIndices;
        data->extendedStats = shared->extendedStats;
    }
    state = kStateFunctionDataReady;
    return 0;
}

// Can be called on an empty or partly loaded cluster, since deleting null does nothing. The shared
// objects go only with the last hold on their record, but this cluster forgets the record either
// way. functionCount, directoryPath and loadResult keep their values.
void PLRawDataClusterImp::clearDataCluster() {
    releaseFunctionTables();
    delete[] dataTypes;
    dataTypes = nullptr;
    if (shared != nullptr && --shared->count <= 0) {
        delete shared->scanIndices;
        delete shared->descriptors;
        delete shared->header;
        delete shared->extendedStats;
        delete shared->externInfo;
        if (shared->storedTraces != nullptr) shared->storedTraces->clearStoredTraces();
        delete shared->storedTraces;
        delete shared;
    }
    shared = nullptr;
    state = kStateCleared;
}

int PLRawDataClusterImp::bufferFunctionScans(int function, int firstScan, int lastScan) {
    // The cast turns a negative number into a huge one, so -1 becomes 4294967295 and this one
    // comparison refuses both ends.
    if (static_cast<uint32_t>(function) >= functionCount) return kInvalidFunctionNumber;
    // A last scan below the first is an empty range: nothing is created, read or released.
    if (lastScan < firstScan) return kInvalidScanRange;
    const int32_t previous = state;
    // The state belongs to the whole cluster, not to one function. If function 0 was buffered and
    // function 1 is asked for now, only function 1 is told to release its scans.
    if (previous == kStateScansBuffered && functionData != nullptr) {
        functionData[function]->releaseScans();
    }
    state = kStateBuffering;
    keepPacked = false;
    calibrate = true;
    // functionCount survives clearDataCluster, so a function number can pass the range test while
    // the table is gone.
    if (functionData == nullptr) {
        state = previous;
        return kInternalNullPointer;
    }
    const int rc = functionData[function]->bufferScans(
        static_cast<uint32_t>(firstScan), static_cast<uint32_t>(lastScan),
        static_cast<uint32_t>(function), calibrate, keepPacked, lowMassWindow[function],
        highMassWindow[function]);
    if (rc == 0) {
        state = kStateScansBuffered;
        return 0;
    }
    state = previous;
    return rc;
}

int PLRawDataClusterImp::bufferScanBlock(int function, int first, int last, std::size_t blockBytes,
                                         ScanBlock& block) {
    if (functionData == nullptr || static_cast<uint32_t>(function) >= functionCount ||
        functionData[function] == nullptr || shared == nullptr || shared->scanIndices == nullptr ||
        dataTypes == nullptr)
        return kDataClusterNotLoaded;
    PLRawFunctionData& data = *functionData[function];
    const PLRawFunctionScanIndexImp* const entries =
        shared->scanIndices->entries(static_cast<uint32_t>(function));
    const uint32_t dataType = dataTypes[function];

    // The block ends before the scan that would take it past the block size. It also ends
    // before the stored bytes of its scans pass the furthest end of their records: the records
    // of an intact file never overlap, and the buffering refuses overlapping ones as memory it
    // will not take, which a scan read alone would not do.
    int blockLast = first;
    if (entries != nullptr) {
        uint64_t bytes = 0, furthestEnd = 0;
        for (int s = first; s <= last && s - first < kMaxBlockScans; ++s) {
            const PLRawFunctionScanIndexImp& e = entries[s];
            const uint64_t scanBytes = storedScanBytes(dataType, e.pointCount);
            const uint64_t end = std::max(furthestEnd, uint64_t{e.dataOffset} + scanBytes);
            if (s > first && (bytes + scanBytes > blockBytes || bytes + scanBytes > end)) break;
            bytes += scanBytes;
            furthestEnd = end;
            blockLast = s;
        }
    }

    // Slots left by an earlier failed buffering must not pass for this block's.
    data.releaseScans();
    // The slots' arrays are to be handed over as they are: each slot allocates its own.
    data.ownedSlotArrays = true;
    const int rc = bufferFunctionScans(function, first, blockLast);
    data.ownedSlotArrays = false;
    block.first = first;
    block.buffering = data.bufferingNumber();
    if (rc == 0) {
        block.end = blockLast + 1;
        block.code = 0;
        return 0;
    }
    // The scans decoded before the failing one are as they would be alone; so is the failing
    // scan's code, unless it is the refusal of the block's memory, which only the next block,
    // starting at that scan, can tell apart from a failure of the scan itself.
    const uint32_t decoded = data.slots != nullptr && data.firstScan == uint32_t(first)
                                 ? std::min(data.bufferedCount, data.slotCount)
                                 : 0;
    block.end = first + static_cast<int>(decoded);
    block.code = decoded > 0 && rc == kScanBufferAllocError2 ? 0 : rc;
    return 0;
}

}  // namespace vessandor_plraw_version_1

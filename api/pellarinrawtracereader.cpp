// The trace reader reads only what the load left in the cluster: the stored trace set and the
// external instrument information of the shared record.
#include "PellarinRawTraceReader.h"

#include <cstring>
#include <new>

#include "PellarinRawErrors.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawexterninfo.h"
#include "plraw/plrawimp/plrawstoredtraces.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

using vessandor_plraw_version_1::followCluster;
using vessandor_plraw_version_1::PLRawExternInfo;
using vessandor_plraw_version_1::StoredTraceSet;
using vessandor_plraw_version_1::TraceDescription;

namespace {

// A reader without a cluster (or a cluster without its shared record) has nothing loaded.
void requireCluster(const PLRawAccessInterfaceImp* view) {
    // Callers dereference view->shared right after this check, so the error has to leave by
    // exception and not return here.
    if (view == nullptr || view->shared == nullptr) throwOnError(kDataClusterNotLoaded);
}

// The trace set and a checked trace number; a directory without traces has an empty set.
const StoredTraceSet& traceAt(const PLRawAccessInterfaceImp* view, int trace) {
    requireCluster(view);
    const StoredTraceSet* set = view->shared->storedTraces;
    // A negative number is refused by its sign before the cast to unsigned can turn it into a
    // large positive one. With 3 traces, 0 to 2 pass and 3 is refused; a null set refuses each
    // number.
    if (set == nullptr || trace < 0 || static_cast<uint32_t>(trace) >= set->traceCount()) {
        throwOnError(kInvalidScanNumber);
    }
    return *set;
}

// The external information when the parameter file was read, else null (defaults apply).
const PLRawExternInfo* externFor(const PLRawAccessInterfaceImp* view, int function) {
    requireCluster(view);
    // A null count pointer is taken as zero functions, so the range check below then refuses
    // whatever number is passed.
    const uint32_t functionCount = view->functionCount != nullptr ? *view->functionCount : 0;
    // The function number is checked against the run before the external information is looked at,
    // so a wrong number is an error even where defaults would apply.
    if (function < 0 || static_cast<uint32_t>(function) >= functionCount) {
        throwOnError(kInvalidFunctionNumber);
    }
    const PLRawExternInfo* info = view->shared->externInfo;
    // A non-null lteff stands for the whole group of per-function arrays: the getters index veff,
    // resolution and npMultiplier without a null check of their own. The information may also
    // cover fewer functions than the run. With 5 functions and an info count of 3, functions 3 and
    // 4 get null here and so the defaults.
    if (info == nullptr || info->lteff == nullptr ||
        static_cast<uint32_t>(function) >= info->functionCount) {
        return nullptr;
    }
    return info;
}

}  // namespace

// Unlike traceAt, a null trace set is no error here but a count of 0, so a caller can loop from 0
// to the count without handling runs that hold no traces.
int PellarinRawTraceReader::GetTraceCount() const {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    requireCluster(view);
    const StoredTraceSet* set = view->shared->storedTraces;
    return set != nullptr ? static_cast<int>(set->traceCount()) : 0;
}

std::string PellarinRawTraceReader::GetTraceName(int trace) const {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    const TraceDescription& d = traceAt(view, trace).description(static_cast<uint32_t>(trace));
    // The name sits in a fixed-size field and may fill it without a terminating zero, so strnlen
    // stops at the field's size.
    return std::string(d.nameField, strnlen(d.nameField, sizeof d.nameField));
}

std::string PellarinRawTraceReader::GetTraceLabel(int trace) const {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    return traceAt(view, trace).description(static_cast<uint32_t>(trace)).label;
}

TraceKind PellarinRawTraceReader::GetTraceKind(int trace) const {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    // isAnalog belongs to the set and takes no trace number, so all traces of one run report the
    // same kind. The number is still checked and a wrong one throws.
    return traceAt(view, trace).isAnalog() ? AnalogChannel : StoredChromatogram;
}

void PellarinRawTraceReader::GetTraceFlags(int trace, bool& flag0, bool& flag1, bool& flag2) const {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    const TraceDescription& d = traceAt(view, trace).description(static_cast<uint32_t>(trace));
    // The outputs are first written after traceAt has accepted the number, so a throw leaves the
    // caller's flags as they were.
    flag0 = d.flags[0] != 0;
    flag1 = d.flags[1] != 0;
    flag2 = d.flags[2] != 0;
}

float PellarinRawTraceReader::GetTraceScale(int trace) const {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    return traceAt(view, trace).scale(static_cast<uint32_t>(trace));
}

int PellarinRawTraceReader::ReadTrace(int trace, std::vector<float>& times,
                                      std::vector<float>& values) const {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    const StoredTraceSet& set = traceAt(view, trace);
    const uint32_t t = static_cast<uint32_t>(trace);
    // Copied aside first, so that a failing copy leaves the caller's vectors untouched.
    std::vector<float> newTimes;
    std::vector<float> newValues;
    try {
        newTimes = set.times(t);
        newValues = set.values(t);
    } catch (const std::bad_alloc&) {
        // An allocation failure is reported through the library's own error code, like the other
        // failures of this reader.
        throwOnError(kMemoryAllocationError);
    }
    // Swapping cannot fail, so times and values change together. The caller's old contents are
    // freed with the two locals.
    times.swap(newTimes);
    values.swap(newValues);
    return static_cast<int>(set.pointCount(t));
}

float PellarinRawTraceReader::GetLteff(int function) const {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    const PLRawExternInfo* info = externFor(view, function);
    // Indexing needs no further check: externFor returns a non-null info only when function is
    // below both the run's count and the info's count.
    return info != nullptr ? info->lteff[function] : vessandor_plraw_version_1::kDefaultLteff;
}

float PellarinRawTraceReader::GetVeff(int function) const {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    const PLRawExternInfo* info = externFor(view, function);
    return info != nullptr ? info->veff[function] : vessandor_plraw_version_1::kDefaultVeff;
}

float PellarinRawTraceReader::GetResolution(int function) const {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    const PLRawExternInfo* info = externFor(view, function);
    return info != nullptr ? info->resolution[function]
                           : vessandor_plraw_version_1::kDefaultResolution;
}

float PellarinRawTraceReader::GetNpMultiplier(int function) const {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    const PLRawExternInfo* info = externFor(view, function);
    return info != nullptr ? info->npMultiplier[function]
                           : vessandor_plraw_version_1::kDefaultNpMultiplier;
}

float PellarinRawTraceReader::GetTdcGHz() const {
    PLRawAccessInterfaceImp* const view = followCluster(m_view, m_cluster);
    requireCluster(view);
    // This value is one per run, so there is no function number to check and externFor is not
    // used. The test of lteff is repeated here so that the default applies under the same
    // condition as in the per-function getters.
    const PLRawExternInfo* info = view->shared->externInfo;
    return info != nullptr && info->lteff != nullptr ? info->tdcGHz
                                                     : vessandor_plraw_version_1::kDefaultTdcGHz;
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

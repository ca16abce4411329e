// Information queries on the functions of a loaded directory, and the names of the function type
// and ion mode codes that the descriptors store.
#include <cstdio>
#include <cstring>

#include "PellarinRawErrors.h"
#include "PellarinRawInfo.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawfunctiondescriptors.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

namespace {

using vessandor_plraw_version_1::PLRawDataClusterImp;
using vessandor_plraw_version_1::PLRawFunctionDescriptorImp;
using vessandor_plraw_version_1::PLRawFunctionDescriptors;
using vessandor_plraw_version_1::PLRawFunctionScanIndexImp;
using vessandor_plraw_version_1::PLRawFunctionScanIndices;

// Names of the function type codes 0 to 31, by code.
constexpr const char* kFunctionTypeNames[32] = {
    "MS",
    "SIR",
    "DLY",
    "CAT",
    "OFF",
    "PAR",
    "MSMS",
    "NL",
    "NG",
    "MRM",
    "Q1F",
    "MS2",
    "DAD",
    "TOF",
    "PSD",
    "TOFS",
    "TOFD",
    "MTOF",
    "TOF MS",
    "TOF P",
    "KTR VSCAN",
    "KTR MAGNET",
    "KTR VSIR",
    "KTR MAGNET SIR",
    "QUAD AUTO DAU",
    "KTR BE",
    "KTR B2E",
    "KTR CNL",
    "KTR MIKES",
    "KTR MRM",
    "KTR NRMS",
    "KTR MRMQ",
};

// Names of the ion mode codes 0 to 13, by code.
constexpr const char* kIonModeNames[14] = {
    "EI+", "EI-", "CI+", "CI-", "FB+", "FB-", "TS+",
    "TS-", "ES+", "ES-", "AI+", "AI-", "LD+", "LD-",
};

// The names that have an enumerator of their own: positions 0 to 19 of FunctionType.
constexpr unsigned kNamedFunctionTypes = 20;

constexpr std::size_t kNameBytes = 32;

// Appends the name of a function type code to a zero-filled 32-character buffer, or returns
// kInvalidFunctionType.
int functionTypeName(uint32_t code, char (&buffer)[kNameBytes]) {
    if (code >= 32) return kInvalidFunctionType;
    const std::size_t used = std::strlen(buffer);
    std::snprintf(buffer + used, sizeof buffer - used, "%s", kFunctionTypeNames[code]);
    return 0;
}

// The same for an ion mode code, or kInvalidIonMode.
int ionModeName(uint32_t code, char (&buffer)[kNameBytes]) {
    if (code >= 14) return kInvalidIonMode;
    const std::size_t used = std::strlen(buffer);
    std::snprintf(buffer + used, sizeof buffer - used, "%s", kIonModeNames[code]);
    return 0;
}

// A function number is out of range of a count when, taken as unsigned 32 bits (so that every
// negative number is out of range), it is not below the count.
bool outOfRange(int function, uint32_t count) {
    return static_cast<uint32_t>(function) >= count;
}

// The cluster implementation of a handle; a handle without a loaded cluster throws
// kDataClusterNotLoaded.
const PLRawDataClusterImp& clusterOf(PLRawDataCluster* cluster) {
    if (cluster == nullptr || cluster->implementation == nullptr ||
        cluster->implementation->shared == nullptr) {
        throwOnError(kDataClusterNotLoaded);
    }
    return *cluster->implementation;
}

// Both names of a function, each in a zero-filled 32-character buffer; the ion mode name is only
// written once the function type had one.
int describeFunction(const PLRawDataClusterImp& imp, int function, char (&typeName)[kNameBytes],
                     char (&modeName)[kNameBytes]) {
    const PLRawFunctionDescriptors* descriptors = imp.shared->descriptors;
    if (descriptors == nullptr || outOfRange(function, descriptors->functionCount())) {
        return kInvalidFunctionNumber;
    }
    const PLRawFunctionDescriptorImp* descriptor =
        descriptors->descriptorAt(static_cast<uint32_t>(function));
    if (descriptor == nullptr) return kInternalNullPointer;
    std::memset(typeName, 0, sizeof typeName);
    std::memset(modeName, 0, sizeof modeName);
    if (int rc = functionTypeName(descriptor->functionType, typeName)) return rc;
    return ionModeName(descriptor->ionMode, modeName);
}

const PLRawFunctionScanIndices& scanIndicesOf(const PLRawDataClusterImp& imp) {
    if (imp.shared->scanIndices == nullptr) throwOnError(kInvalidRawDataFile);
    return *imp.shared->scanIndices;
}

}  // namespace

int PellarinRawInfo::GetFunctionCount() const {
    return static_cast<int>(clusterOf(m_cluster).functionCount);
}

FunctionType PellarinRawInfo::GetFunctionType(int function) const {
    return FunctionStringToFunctionType(GetFunctionTypeString(function));
}

std::string PellarinRawInfo::GetFunctionTypeString(int function) const {
    char typeName[kNameBytes];
    char modeName[kNameBytes];
    throwOnError(describeFunction(clusterOf(m_cluster), function, typeName, modeName));
    return typeName;
}

std::string PellarinRawInfo::GetIonModeString(int function) const {
    char typeName[kNameBytes];
    char modeName[kNameBytes];
    throwOnError(describeFunction(clusterOf(m_cluster), function, typeName, modeName));
    return modeName;
}

IonMode PellarinRawInfo::GetIonMode(int function) const {
    const PLRawDataClusterImp& imp = clusterOf(m_cluster);
    const PLRawFunctionDescriptors* descriptors = imp.shared->descriptors;
    if (outOfRange(function, imp.functionCount)) throwOnError(kInvalidFunctionNumber);
    if (descriptors == nullptr) throwOnError(kInternalNullPointer);
    if (outOfRange(function, descriptors->functionCount())) throwOnError(kInvalidFunctionNumber);
    const PLRawFunctionDescriptorImp* descriptor =
        descriptors->descriptorAt(static_cast<uint32_t>(function));
    if (descriptor == nullptr) throwOnError(kInternalNullPointer);
    // Codes 14 to 31 have no name but are reported as stored.
    return static_cast<IonMode>(descriptor->ionMode);
}

DataType PellarinRawInfo::GetDataType(int function) const {
    const PLRawDataClusterImp& imp = clusterOf(m_cluster);
    if (outOfRange(function, imp.functionCount)) throwOnError(kInvalidFunctionNumber);
    if (imp.dataTypes == nullptr) throwOnError(kDataClusterNotLoaded);
    return static_cast<DataType>(imp.dataTypes[function]);
}

int PellarinRawInfo::GetScansInFunction(int function) const {
    const PLRawDataClusterImp& imp = clusterOf(m_cluster);
    if (imp.state == vessandor_plraw_version_1::kStateCleared) throwOnError(kInvalidRawDataFile);
    const PLRawFunctionScanIndices& indices = scanIndicesOf(imp);
    if (outOfRange(function, imp.functionCount) || outOfRange(function, indices.functionCount())) {
        throwOnError(kInvalidFunctionNumber);
    }
    return static_cast<int>(indices.scanCount(static_cast<uint32_t>(function)));
}

void PellarinRawInfo::GetAcquisitionTimeRange(int function, float& start, float& end) const {
    const int scans = GetScansInFunction(function);
    if (scans <= 0) throwOnError(kInvalidScanNumber);
    const PLRawFunctionScanIndices& indices = scanIndicesOf(clusterOf(m_cluster));
    const PLRawFunctionScanIndexImp* entries = indices.entries(static_cast<uint32_t>(function));
    if (entries == nullptr) throwOnError(kInvalidScanNumber);
    start = entries[0].retentionTime;
    end = entries[scans - 1].retentionTime;
}

void PellarinRawInfo::GetAcquisitionMassRange(int function, float& low, float& high) const {
    const PLRawDataClusterImp& imp = clusterOf(m_cluster);
    const PLRawFunctionDescriptors* descriptors = imp.shared->descriptors;
    if (outOfRange(function, imp.functionCount) || descriptors == nullptr ||
        outOfRange(function, descriptors->functionCount())) {
        throwOnError(kInvalidFunctionNumber);
    }
    if (!descriptors->hasRecords()) throwOnError(kGenericError);
    const PLRawFunctionDescriptorImp* descriptor =
        descriptors->descriptorAt(static_cast<uint32_t>(function));
    if (descriptor == nullptr) throwOnError(kGenericError);
    float lowMass = 0.0f;
    float highMass = 0.0f;
    throwOnError(descriptor->getMassRange(0, lowMass, highMass));
    low = lowMass;
    high = highMass;
}

bool PellarinRawInfo::GetIsContinuumFunction(int function) const {
    const PLRawDataClusterImp& imp = clusterOf(m_cluster);
    const PLRawFunctionScanIndices& indices = scanIndicesOf(imp);
    if (outOfRange(function, imp.functionCount)) throwOnError(kInvalidFunctionNumber);
    const PLRawFunctionScanIndexImp* entries = indices.entries(static_cast<uint32_t>(function));
    // No scan, no continuum data.
    if (entries == nullptr || indices.scanCount(static_cast<uint32_t>(function)) == 0) return false;
    return entries[0].continuum;
}

FunctionType PellarinRawInfo::FunctionStringToFunctionType(const std::string& name) const {
    for (unsigned code = 0; code < kNamedFunctionTypes; ++code) {
        if (name == kFunctionTypeNames[code]) return static_cast<FunctionType>(code);
    }
    return Other;
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

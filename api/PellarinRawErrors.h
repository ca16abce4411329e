// Internal error codes and the routine that turns them into exceptions. Part of the public
// layer's source tree but not exported: callers only ever see PellarinRawException.
#ifndef PELLARINRAW_ERRORS_H
#define PELLARINRAW_ERRORS_H

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

// The fixed message of an error code (1 to 53, 101 to 105), or "" for a code without entry.
const char* errorMessage(int code);

// Returns for 0; throws PellarinRawException(errorMessage(code)) for anything else.
void throwOnError(int code);

// Error codes used across the internal layer (the full table lives in pellarinrawerrors.cpp).
enum ErrorCode {
    kOk = 0,
    kGenericError = 1,
    kInternalNullAddress = 2,
    kTooFewDataPoints = 3,
    kFileNameError = 4,
    kFileOpenError = 5,
    kHeaderFileOpenError = 6,
    kHeaderFileReadError = 7,
    kFileSeekError = 8,
    kFileReadError = 9,
    kFileWriteError = 10,
    kHeaderLineFormatError = 11,
    kHeaderLineFormatError2 = 12,
    kHeaderParsingError = 13,
    kInvalidFunctionNumber = 14,
    kInvalidSegmentNumber = 15,
    kInvalidScanNumber = 16,
    kInvalidScanRange = 17,
    kInvalidRetentionTime = 18,
    kInvalidRawDataFile = 19,
    kUnsupportedFunctionType = 20,
    kDescriptorFileReadError = 21,
    kDescriptorFileWriteError = 22,
    kDataLoadingAborted = 23,
    kUnsupportedDataType = 24,
    kInvalidScanIndexFile = 25,
    kFilePointerNull = 26,
    kInvalidFunctionType = 27,
    kInvalidIonMode = 28,
    kScanBufferAllocError = 29,
    kScanReadError = 30,
    kScanBufferAllocError2 = 31,
    kInternalNullPointer = 32,
    kInvalidBufferSize = 33,
    kStringTooLong = 34,
    kDataClusterNotLoaded = 35,
    kUnknownGenericError = 36,
    kInvalidInterface = 37,
    kCompressedDataError = 38,
    kInvalidScanStatistics = 39,
    kInvalidStatsField = 40,
    kEofFileReadError = 41,
    kEofScanFileReadError = 42,
    kScanWriteError = 43,
    kScanIndicesAllocError = 44,
    kMemoryAllocationError = 45,
    kExtendedStatsOpenError = 46,
    kExtendedStatsOpenWriteError = 47,
    kScanCorruptData = 48,
    kScanBufferWrongSize = 49,
    kNoScanFlags = 50,
    kFunctionNotLoaded = 51,
    kExtendedStatsNotSet = 52,
    kFileNameEmpty = 53
};

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

#endif

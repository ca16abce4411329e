// External instrument parameters ("_extern.inf", else "_tof.txt"): per-function time-of-flight
// values and the run's TDC frequency. Read at open; a failure never stops the load.
//
// The file is text, read in lines of at most 1023 characters (a longer line is taken as several
// lines of that size). A line holding "Function <n>:" opens the section of function n (counted
// from 1), which runs up to the first line holding "Function <n+1>:". A parameter line holds its
// key anywhere ("Resolution" only at the line's start); its value is the line's last token
// (separators space, ',', tab, LF) read as a decimal number, 0 when it is none. A key is looked up
// in the function's section first, then in the whole file; without a line the default stays.
#ifndef PLRAW_EXTERNINFO_H
#define PLRAW_EXTERNINFO_H

#include <cstdint>
#include <memory>

namespace vessandor_plraw_version_1 {

// Defaults of the parameters (also what a directory without a parameter file stands for).
constexpr float kDefaultLteff = 2096.0f;
constexpr float kDefaultVeff = 7893.0f;
constexpr float kDefaultResolution = 10000.0f;
constexpr float kDefaultNpMultiplier = 1.0f;
constexpr float kDefaultTdcGHz = 1.0f;

class PLRawExternInfo {
  public:
    PLRawExternInfo() = default;
    virtual ~PLRawExternInfo();
    PLRawExternInfo(const PLRawExternInfo&) = delete;
    PLRawExternInfo& operator=(const PLRawExternInfo&) = delete;

    // 0 on success; kFileNameError without a directory path, kFileOpenError when neither file
    // opens or the one that opens is empty (an empty "_extern.inf" is not passed over for
    // "_tof.txt"), kMemoryAllocationError when the arrays cannot be allocated. On failure the
    // arrays stay null and tdcGHz stays 0.
    int readExternInfo(uint32_t functionCount, const char* directoryPath);

    uint32_t functionCount = 0;
    // functionCount entries each, entry f for function f counted from 0 (null before a
    // successful read).
    std::unique_ptr<float[]> lteff;
    std::unique_ptr<float[]> veff;
    std::unique_ptr<float[]> resolution;
    std::unique_ptr<float[]> npMultiplier;
    // 1.0, or 3.6 when the first "GHz TDC" line holds "YES", 4.0 when in addition the first
    // "TTP" line holds "YES".
    float tdcGHz = 0.0f;
};

}  // namespace vessandor_plraw_version_1

#endif

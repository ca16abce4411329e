// External instrument parameters ("_extern.inf", else "_tof.txt"): per-function time-of-flight
// values and the run's TDC frequency. Read at open; a failure never stops the load.
#ifndef PLRAW_EXTERNINFO_H
#define PLRAW_EXTERNINFO_H

#include <cstdint>
#include <memory>

namespace vessandor_plraw_version_1 {

class PLRawExternInfo {
  public:
    PLRawExternInfo() = default;
    virtual ~PLRawExternInfo();
    PLRawExternInfo(const PLRawExternInfo&) = delete;
    PLRawExternInfo& operator=(const PLRawExternInfo&) = delete;

    int readExternInfo(uint32_t functionCount, const char* directoryPath);

    uint32_t functionCount = 0;
    // functionCount entries each (null before a successful read).
    std::unique_ptr<float[]> lteff;
    std::unique_ptr<float[]> veff;
    std::unique_ptr<float[]> resolution;
    std::unique_ptr<float[]> npMultiplier;
    float tdcGHz = 0.0f;
};

}  // namespace vessandor_plraw_version_1

#endif

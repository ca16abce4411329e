// The header text ("_header.inf", masked, else "_header.txt"): fixed metadata keys and the
// calibration of every function.
#ifndef PLRAW_HEADER_H
#define PLRAW_HEADER_H

#include <cstdint>
#include <memory>

#include "calibrate/functioncalibration.h"

namespace vessandor_plraw_version_1 {

using vessandor_calibrate_version_1::FunctionCalibration;

// Every byte of "_header.inf" is the header text byte XOR this mask.
constexpr unsigned char kHeaderMask = 0xB5;

constexpr std::size_t kHeaderEntries = 128;
constexpr std::size_t kHeaderEntryBytes = 512;

class PLRawHeader : public vessandor_calibrate_version_1::HeaderValueSource {
  public:
    explicit PLRawHeader(uint32_t functionCount);
    ~PLRawHeader() override;
    PLRawHeader(const PLRawHeader&) = delete;
    PLRawHeader& operator=(const PLRawHeader&) = delete;

    int readHeader(const char* directoryPath);
    // Value text of (key, number): number -1 for the fixed keys, n (from 1) for the numbered
    // keys. Null when there is no value.
    const char* headerValue(const char* key, int number) const override;

    uint32_t functionCount() const { return m_functionCount; }
    // Calibration of the zero-based function, null when out of range.
    FunctionCalibration* calibration(uint32_t function);
    const FunctionCalibration* calibration(uint32_t function) const;

  private:
    std::unique_ptr<FunctionCalibration[]> m_calibrations;
    uint32_t m_functionCount;
    char m_store[kHeaderEntries][kHeaderEntryBytes] = {};
};

}  // namespace vessandor_plraw_version_1

#endif

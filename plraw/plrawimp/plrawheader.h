// The header text ("_header.inf", masked, else "_header.txt"): fixed metadata keys and the
// calibration of every function.
#ifndef PLRAW_HEADER_H
#define PLRAW_HEADER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "calibrate/functioncalibration.h"

namespace vessandor_plraw_version_1 {

using vessandor_calibrate_version_1::FunctionCalibration;

// Every byte of "_header.inf" is the header text byte XOR this mask.
constexpr unsigned char kHeaderMask = 0xB5;

// The text store: 128 entries of 512 characters, so an entry's text is at most 511 characters.
constexpr std::size_t kHeaderEntries = 128;
constexpr std::size_t kHeaderEntryBytes = 512;

// Reads an open stream from its start to its end (size from the file system) into `text`.
// False when the size is unknown, cannot be allocated, or fewer bytes arrive; `text` is then
// empty. A file of 0 bytes reads successfully.
bool readWholeFile(FILE* file, std::vector<char>& text);

class PLRawHeader : public vessandor_calibrate_version_1::HeaderValueSource {
  public:
    explicit PLRawHeader(uint32_t functionCount);
    ~PLRawHeader() override;
    PLRawHeader(const PLRawHeader&) = delete;
    PLRawHeader& operator=(const PLRawHeader&) = delete;

    // Reads "_header.inf" (masked, preferred) or else "_header.txt" from the directory, hands
    // the calibration lines to the function calibrations in file order and writes every
    // function's canonical calibration back as its "Cal Function" entry. Returns 0,
    // kFileNameError (path too long), kHeaderFileOpenError (neither file opens) or
    // kHeaderFileReadError (read failure, or no memory for the file's text).
    // Malformed lines are skipped silently.
    int readHeader(const char* directoryPath);
    // Value text of (key, number): number -1 for the fixed keys (any number is ignored for
    // them), n from 1 to 32 for the numbered keys ("Cal Function" 1 is function 0). Null when
    // there is no value. The text lives in the header and stays valid while it does.
    const char* headerValue(const char* key, int number) const override;

    uint32_t functionCount() const { return m_functionCount; }
    // Calibration of the zero-based function, null when out of range.
    FunctionCalibration* calibration(uint32_t function);
    const FunctionCalibration* calibration(uint32_t function) const;

  private:
    void processText(const char* text, std::size_t size);
    void processLine(char* line);
    void writeBack();

    std::unique_ptr<FunctionCalibration[]> m_calibrations;
    uint32_t m_functionCount;
    char m_store[kHeaderEntries][kHeaderEntryBytes] = {};
};

}  // namespace vessandor_plraw_version_1

#endif

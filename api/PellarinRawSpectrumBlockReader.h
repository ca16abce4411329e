// Spectra of a range of scans, read a block of scans at a time.
//
// A block reader hands out the spectra of scans first..last of one function in scan order. It
// opens the function's data file once per block, decodes the block's scans together and gives
// each spectrum as pointers into the decoded block: nothing is copied to the caller. A block is
// what this reader decodes at once: the scans whose stored records fit its byte budget
// (blockBytes; at least one scan), so memory stays bounded by one block whatever the range.
//
// What a caller may rely on:
//   - Every spectrum is exactly what PellarinRawScanReader::readSpectrum gives for that scan with
//     the three-vector form: the same masses, intensities and daughter masses, bit for bit, and
//     a scan that readSpectrum refuses throws the same message here, after every scan before it
//     has been handed out. The log lines are those of the reads the block makes.
//   - The pointers of a spectrum stay valid until the next call of Next or Start on this reader,
//     or until another handle on the same cluster reads scans (which re-buffers the function;
//     this reader notices it and reads its block again, but the caller's pointers are gone).
//   - A block is read when its first scan is asked for: a data file that changes or disappears
//     afterwards affects the following blocks only, which then fail as readSpectrum would.
//   - Handles that share one cluster must be used from one thread at a time. Separate readers
//     made from separate PellarinRawReader(path) objects share nothing: each thread may decode
//     its own range with its own reader.
//
// Failures throw PellarinRawException:
//   "Data Cluster Not loaded" the reader has no cluster;
//   "Inavlid Function Number" Start with a function outside 0 .. the function count - 1;
//   "Invalid Scan Number"     Start with first or last outside the function's scans. A range
//                             whose last is below its first is empty and valid, for a function
//                             of the loaded run: Start checks the cluster and the function
//                             first;
//   from Next, the message of the scan's read ("File Open Error", "EOF Scan File Read Error",
//   ...), exactly as readSpectrum throws it for that scan. After a failure Next returns false.
#ifndef PELLARINRAW_SPECTRUMBLOCKREADER_H
#define PELLARINRAW_SPECTRUMBLOCKREADER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "PellarinRawDataFile.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

// One spectrum of a block: `pointCount` masses and intensities, and `daughterCount` daughter
// masses (equal to pointCount for MRM functions whose scans carry them, 0 otherwise; element i
// belongs to masses[i]). Pointers are null when their count is 0.
struct SpectrumView {
    int scan = 0;
    const float* masses = nullptr;
    const float* intensities = nullptr;
    const float* daughterMasses = nullptr;
    std::size_t pointCount = 0;
    std::size_t daughterCount = 0;
};

// The arrays of one spectrum, owned by the caller (see TakeArrays). They may hold more elements
// than the spectrum's point count; only the first pointCount (daughterCount) are its values.
struct SpectrumArrays {
    std::unique_ptr<float[]> masses;
    std::unique_ptr<float[]> intensities;
    std::unique_ptr<float[]> daughterMasses;  // null when the spectrum has none
};

class PLRAW_API PellarinRawSpectrumBlockReader : public PellarinRawReader {
  public:
    // The byte budget of a block (stored record bytes) when none is given: a few MiB keep a
    // block in cache-sized reads while its decoded arrays stay small.
    static constexpr std::size_t kDefaultBlockBytes = std::size_t{4} << 20;

    // blockBytes: the byte budget, the stored record bytes one block may hold (a scan larger
    // than that is read as a block of its own); 0 takes the default.
    explicit PellarinRawSpectrumBlockReader(PellarinRawReader& reader,
                                            std::size_t blockBytes = kDefaultBlockBytes);
    PellarinRawSpectrumBlockReader(PellarinRawSpectrumBlockReader& other);
    PellarinRawSpectrumBlockReader& operator=(const PellarinRawSpectrumBlockReader& other);
    virtual ~PellarinRawSpectrumBlockReader();

    // Sets the range to read: scans first..last of a zero-based function. Reads nothing yet.
    void Start(int function, int firstScan, int lastScan);
    // The next spectrum of the range into `spectrum`; false when the range is done. Throws the
    // failing scan's message (see above).
    bool Next(SpectrumView& spectrum);
    // Hands the arrays of the spectrum that the last Next returned over to the caller, without a
    // copy: `arrays` receives what that spectrum's pointers point at (null pointers for a
    // spectrum without points), and the block keeps nothing of it. Calling it again, or after a
    // Start, gives null arrays.
    void TakeArrays(SpectrumArrays& arrays);

  private:
    struct State;
    State* m_state;
};

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

#endif

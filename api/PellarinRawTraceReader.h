// Traces recorded beside the scans: analog channels (detector traces sampled during the run) or
// stored chromatograms, plus the run's external instrument values. Read-only views of what was
// loaded when the directory was opened; no file is touched by these operations.
#ifndef PELLARINRAW_TRACEREADER_H
#define PELLARINRAW_TRACEREADER_H

#include <string>
#include <vector>

#include "PellarinRawDataFile.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

enum TraceKind { AnalogChannel = 0, StoredChromatogram = 1 };

class PLRAW_API PellarinRawTraceReader : public PellarinRawReader {
  public:
    explicit PellarinRawTraceReader(PellarinRawReader& reader);
    PellarinRawTraceReader(PellarinRawTraceReader& other);
    PellarinRawTraceReader& operator=(const PellarinRawTraceReader& other);
    virtual ~PellarinRawTraceReader();

    // Number of traces (0 when the directory holds none).
    int GetTraceCount() const;
    // Trace i (zero-based). A trace number out of range throws "Invalid Scan Number"... see the
    // implementation's comment for the exact message chosen.
    std::string GetTraceName(int trace) const;
    std::string GetTraceLabel(int trace) const;
    TraceKind GetTraceKind(int trace) const;
    void GetTraceFlags(int trace, bool& flag0, bool& flag1, bool& flag2) const;
    float GetTraceScale(int trace) const;
    // Times and scaled values of trace i; returns the point count.
    int ReadTrace(int trace, std::vector<float>& times, std::vector<float>& values) const;

    // External instrument values per zero-based function (defaults when the directory has no
    // parameter file) and the run's TDC frequency in GHz.
    float GetLteff(int function) const;
    float GetVeff(int function) const;
    float GetResolution(int function) const;
    float GetNpMultiplier(int function) const;
    float GetTdcGHz() const;

  private:
    PLRawAccessInterfaceImp* m_view;
};

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

#endif

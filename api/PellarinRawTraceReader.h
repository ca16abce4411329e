// Traces recorded beside the scans: analog channels (detector traces sampled during the run) or
// stored chromatograms, plus the run's external instrument values. Read-only views of what was
// loaded when the directory was opened; no file is touched by these operations.
//
// A directory holds either analog channels or stored chromatograms, never both: when it has
// analog channels, its stored chromatograms are not read.
//
// Failures throw PellarinRawException:
//   "Data Cluster Not loaded" the reader has no cluster (made from a reader without one);
//   "Invalid Scan Number"     a trace number outside 0 .. GetTraceCount() - 1;
//   "Inavlid Function Number" a function number outside 0 .. the function count - 1.
// A failing call leaves its output arguments as they were.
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
    // The name of trace i (zero-based): the text of its 81-byte name field up to the first NUL.
    std::string GetTraceName(int trace) const;
    // The label of its scale block (the text after the block's fifth comma), or "".
    std::string GetTraceLabel(int trace) const;
    TraceKind GetTraceKind(int trace) const;
    // Bits 0, 1 and 2 of a stored chromatogram's flag word; all false for analog channels. The
    // flags are passed on as stored and not interpreted.
    void GetTraceFlags(int trace, bool& flag0, bool& flag1, bool& flag2) const;
    // The factor every value of the trace was divided by (1 without a scale block; 0 gives the
    // floating-point results of a division by zero).
    float GetTraceScale(int trace) const;
    // Resizes both vectors to the trace's point count and fills them with the point times and the
    // scaled values; returns the point count (0 for a trace whose data were missing or damaged).
    int ReadTrace(int trace, std::vector<float>& times, std::vector<float>& values) const;

    // External instrument values of a zero-based function, from the directory's parameter file
    // ("_extern.inf", else "_tof.txt"). Without a readable parameter file the defaults are
    // returned: Lteff 2096, Veff 7893, Resolution 10000, Np Multiplier 1.
    float GetLteff(int function) const;
    float GetVeff(int function) const;
    float GetResolution(int function) const;
    float GetNpMultiplier(int function) const;
    // The run's TDC frequency in GHz: 1.0 (also without a parameter file), 3.6 or 4.0.
    float GetTdcGHz() const;

  private:
    // Made from the handle's cluster, and remade before use when the handle changed cluster.
    mutable PLRawAccessInterfaceImp* m_view;
};

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

#endif

// Spectra of single scans.
#ifndef PELLARINRAW_SCANREADER_H
#define PELLARINRAW_SCANREADER_H

#include <string>
#include <vector>

#include "PellarinRawDataFile.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

class PLRAW_API PellarinRawScanReader : public PellarinRawReader {
  public:
    explicit PellarinRawScanReader(const std::string& path);
    explicit PellarinRawScanReader(PellarinRawReader& reader);
    PellarinRawScanReader(PellarinRawScanReader& other);
    PellarinRawScanReader& operator=(const PellarinRawScanReader& other);
    virtual ~PellarinRawScanReader();

    // Calibrated masses and intensities of one scan (zero-based function and scan). The vectors
    // are resized to the point count; on an exception they are left as they were.
    void readSpectrum(int function, int scan, std::vector<float>& masses,
                      std::vector<float>& intensities);
    // The same, plus the daughter mass of every point for MRM functions (empty otherwise).
    void readSpectrum(int function, int scan, std::vector<float>& masses,
                      std::vector<float>& intensities, std::vector<float>& daughterMasses);
    // The scan picked as it is read: a scan that IsPickedScan names gives the centroids of
    // CentroidSpectrum (PellarinRawPeakPicker.h), computed straight from the decoded scan without
    // a copy of its profile points; any other scan (stored centroided, an absorption spectrum, or
    // of a function whose points are channels) gives its points unchanged, as readSpectrum does.
    // Failures are readSpectrum's; on an exception the vectors are left as they were.
    void readCentroids(int function, int scan, std::vector<float>& masses,
                       std::vector<float>& intensities);

  private:
    // Made from the handle's cluster, and remade before use when the handle changed cluster.
    mutable PLRawAccessInterfaceImp* m_view;
};

// Whether peak picking applies to a scan: its index entry says profile (`continuum`, as
// MSScanStats gives it), its function records mass spectra (`functionType` as
// PellarinRawInfo::GetFunctionType gives it: a diode array function, DAD, records absorption
// spectra over wavelengths) and its function's points are not channels (`dataType` as
// PellarinRawInfo::GetDataType gives it; data types 2 and 11, SIR and MRM, hold separate masses
// whatever the index says). readCentroids picks exactly these scans; a caller that picks decoded
// spectra itself (those of PellarinRawSpectrumBlockReader, say) picks the same ones by asking
// here.
PLRAW_API bool IsPickedScan(int functionType, int dataType, bool continuum);

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

#endif

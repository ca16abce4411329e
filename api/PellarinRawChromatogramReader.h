// Chromatograms of one function: one value per scan against the scan's retention time.
#ifndef PELLARINRAW_CHROMATOGRAMREADER_H
#define PELLARINRAW_CHROMATOGRAMREADER_H

#include <string>
#include <vector>

#include "PellarinRawDataFile.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

class PLRAW_API PellarinRawChromatogramReader : public PellarinRawReader {
  public:
    explicit PellarinRawChromatogramReader(const std::string& path);
    explicit PellarinRawChromatogramReader(PellarinRawReader& reader);
    PellarinRawChromatogramReader(PellarinRawChromatogramReader& other);
    PellarinRawChromatogramReader& operator=(const PellarinRawChromatogramReader& other);
    virtual ~PellarinRawChromatogramReader();

    // Each returns the function's scan count n and fills n times and n values per trace.
    int ReadTICChromatogram(int function, std::vector<float>& times,
                            std::vector<float>& intensities);
    int ReadBPIChromatogram(int function, std::vector<float>& times,
                            std::vector<float>& intensities);
    // Summed intensity in a window of full width `tolerance` centred on `mass`. Scanning data:
    // lower edge excluded, upper included; channel data (types 2 and 11): both edges included.
    int ReadMassChromatogram(int function, float mass, std::vector<float>& times,
                             std::vector<float>& intensities, float tolerance, bool daughters);
    int ReadMultipleMassChromatograms(int function, const std::vector<float>& masses,
                                      std::vector<float>& times,
                                      std::vector<std::vector<float>>& intensities, float tolerance,
                                      bool daughters);
    // MRM traces: transition i is the point index i of each scan (channels sorted by set mass).
    int ReadMRMChromatograms(int function, std::vector<float>& times,
                             std::vector<std::vector<float>>& intensities);
    int ReadMRMChromatogram(int function, int transition, std::vector<float>& times,
                            std::vector<float>& intensities);

  private:
    // Made from the handle's cluster, and remade before use when the handle changed cluster.
    mutable PLRawAccessInterfaceImp* m_view;
};

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

#endif

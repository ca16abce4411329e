// The chromatograms of an mzML document, gathered by the export once the spectra are written and
// before the writer ends the document: the run's TIC ("TIC", from the spectra as written), a TIC
// (or absorption chromatogram) per function from the index, the SRM and SIM chromatograms of the
// channels collected while the scans were decoded (collectChannels, decode.h), then the stored
// traces and analog channels. The writer only serialises them.
#ifndef PLRAW_CONVERT_CHROMATOGRAMS_H
#define PLRAW_CONVERT_CHROMATOGRAMS_H

#include <string>
#include <utility>
#include <vector>

#include <PellarinRaw.h>

#include "cvterms.h"
#include "plan.h"

namespace plraw_convert {

struct Chromatogram {
    std::string id;
    const CvTerm* type = nullptr;
    int polarity = 0;
    bool hasPrecursor = false;  // SRM and SIM: the channel's set mass
    bool dissociation = false;  // SRM: collision-induced, with the collision energy if known
    float precursor = 0, product = 0, collisionEnergy = 0;
    bool hasProduct = false, hasCollisionEnergy = false;
    std::vector<std::pair<std::string, std::string>> userParams;
    std::vector<float> times, values;
    const CvTerm* valueUnit = nullptr;
    unsigned corrections = 0;  // of the masses (channel chromatograms)
    bool processed = false;    // made of spectra that the processing at conversion changed
};

// Every chromatogram the options ask for, in document order. Throws what the library throws.
std::vector<Chromatogram> gatherChromatograms(const RunContext& run, pr::PellarinRawReader& reader);

// The unit of a trace from its label: the unit term (nullptr when the ontology has none for it)
// and what the values are divided by to be in that unit.
struct TraceUnit {
    const CvTerm* unit = nullptr;
    double divisor = 1;
};
TraceUnit traceUnit(const std::string& label);

// The chromatogram type of a trace: stored chromatograms are ion currents; analog channels in
// absorbance are absorption chromatograms, other analog channels electromagnetic radiation.
const CvTerm& traceType(bool analog, const std::string& label);

}  // namespace plraw_convert

#endif

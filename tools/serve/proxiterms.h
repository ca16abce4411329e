// The PSI-MS terms that PROXI answers use besides those of the mzML writer (cvterms.h), with
// their accession and exact name in the ontology; a test checks each pair against the ontology
// file, as for cvterms.h.
#ifndef PLRAW_SERVE_PROXITERMS_H
#define PLRAW_SERVE_PROXITERMS_H

#include "convert/cvterms.h"

namespace plraw_serve {
namespace proxi {

using plraw_convert::CvTerm;

// The ontology shipped for the mzML writer has no term for one scan number alone; this one
// covers one or several.
constexpr CvTerm kScanNumber{"MS:1001115", "scan number(s)"};
constexpr CvTerm kSpectrumType{"MS:1000559", "spectrum type"};
constexpr CvTerm kSpectrumRepresentation{"MS:1000525", "spectrum representation"};
constexpr CvTerm kScanPolarity{"MS:1000465", "scan polarity"};

}  // namespace proxi
}  // namespace plraw_serve

#endif

// Looking up PSI-MS terms in an ontology file (OBO format) for --source-format.
#ifndef PLRAW_CONVERT_ONTOLOGY_H
#define PLRAW_CONVERT_ONTOLOGY_H

#include <string>

namespace plraw_convert {

// Where Debian's openms-common package puts the PSI-MS ontology.
constexpr const char* kDefaultOntologyFile = "/usr/share/openms/CV/psi-ms.obo";

// "MS:" followed by seven digits.
bool isPsiMsAccession(const std::string& accession);

// Finds `accession` in the OBO file and checks that it is a mass spectrometer file format
// (MS:1000560 or a descendant). On success sets `name`; otherwise sets `problem`.
bool lookUpFileFormat(const std::string& oboFile, const std::string& accession, std::string& name,
                      std::string& problem);

}  // namespace plraw_convert

#endif

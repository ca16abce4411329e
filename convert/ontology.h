// Looking up PSI-MS terms in an ontology file (OBO format) for --source-format.
#ifndef PLRAW_CONVERT_ONTOLOGY_H
#define PLRAW_CONVERT_ONTOLOGY_H

#include <string>
#include <vector>

namespace plraw_convert {

// Where Debian's openms-common package puts the PSI-MS ontology.
constexpr const char* kDefaultOntologyFile = "/usr/share/openms/CV/psi-ms.obo";

// "MS:" followed by seven digits.
bool isPsiMsAccession(const std::string& accession);

// Finds `accession` in the OBO file and checks that it is a mass spectrometer file format
// (MS:1000560 or a descendant). On success sets `name`; otherwise sets `problem`.
bool lookUpFileFormat(const std::string& oboFile, const std::string& accession, std::string& name,
                      std::string& problem);

// Every mass spectrometer file format term of the OBO file (the descendants of MS:1000560, not
// the generic term itself), by accession: what --source-format takes. False with `problem` set
// when the file cannot be read.
struct FileFormatTerm {
    std::string accession, name;
};
bool listFileFormats(const std::string& oboFile, std::vector<FileFormatTerm>& terms,
                     std::string& problem);

}  // namespace plraw_convert

#endif

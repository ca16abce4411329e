/*
 * Answers which terms of an OBO ontology are mass spectrometer file formats, by following is_a
 * links upwards from a term to the file format term. Each listing or lookup opens and parses the
 * ontology anew into a map keyed by accession, then walks that map; nothing is kept between calls.
 * Failures come back as false with a message in `problem`, and the result argument is then left as
 * it was.
 */
#include "ontology.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "cvterms.h"

namespace plraw_convert {

namespace {

struct OboTerm {
    std::string name;
    std::vector<std::string> parents;  // is_a
};

std::map<std::string, OboTerm> readTerms(std::ifstream& in) {
    std::map<std::string, OboTerm> terms;
    std::string line, id;
    bool inTerm = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inTerm = line == "[Term]";
            // Until the new stanza gives its own id, name and is_a lines are ignored instead of
            // being added to the previous term.
            id.clear();
            continue;
        }
        if (!inTerm) continue;
        if (line.compare(0, 4, "id: ") == 0) {
            id = line.substr(4);
        } else if (!id.empty() && line.compare(0, 6, "name: ") == 0) {
            terms[id].name = line.substr(6);
        } else if (!id.empty() && line.compare(0, 6, "is_a: ") == 0) {
            std::string parent = line.substr(6);
            // Cuts the trailing comment: "MS:1000560 ! some name" becomes "MS:1000560". Without a
            // space, find gives npos and the whole text stays.
            parent = parent.substr(0, parent.find(' '));
            terms[id].parents.push_back(parent);
        }
    }
    return terms;
}

// True when `accession` is the file format term or one of its descendants.
bool isFileFormat(const std::map<std::string, OboTerm>& terms, const std::string& accession) {
    std::vector<std::string> pending = {accession};
    std::set<std::string> seen;
    while (!pending.empty()) {
        const std::string id = pending.back();
        pending.pop_back();
        // A term may be reached through several parents; skipping those already seen also ends the
        // walk if the links form a cycle.
        if (!seen.insert(id).second) continue;
        if (id == cv::kMassSpectrometerFileFormat.accession) return true;
        const auto t = terms.find(id);
        if (t != terms.end())
            for (const auto& p : t->second.parents) pending.push_back(p);
    }
    return false;
}

std::string unreadable(const std::string& oboFile) {
    return "cannot read the ontology " + oboFile +
           " (give it with --ontology, or the term's name with --source-format-name)";
}

}  // namespace

bool listFileFormats(const std::string& oboFile, std::vector<FileFormatTerm>& list,
                     std::string& problem) {
    std::ifstream in(oboFile);
    if (!in) {
        problem = unreadable(oboFile);
        return false;
    }
    const std::map<std::string, OboTerm> terms = readTerms(in);
    list.clear();
    // The root passes isFileFormat itself, so it is excluded by hand. The map's order leaves the
    // list sorted by accession.
    for (const auto& [accession, term] : terms)
        if (accession != cv::kMassSpectrometerFileFormat.accession && !term.name.empty() &&
            isFileFormat(terms, accession))
            list.push_back({accession, term.name});
    return true;
}

bool isPsiMsAccession(const std::string& accession) {
    // Ten characters are "MS:" and seven digits.
    if (accession.size() != 10 || accession.compare(0, 3, "MS:") != 0) return false;
    for (size_t i = 3; i < accession.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(accession[i]))) return false;
    return true;
}

bool lookUpFileFormat(const std::string& oboFile, const std::string& accession, std::string& name,
                      std::string& problem) {
    std::ifstream in(std::filesystem::u8path(oboFile));
    if (!in) {
        problem = unreadable(oboFile);
        return false;
    }
    const std::map<std::string, OboTerm> terms = readTerms(in);
    const auto found = terms.find(accession);
    // A term without a name counts as unknown, so the next message and the result have a name to
    // show.
    if (found == terms.end() || found->second.name.empty()) {
        problem = accession + " is not a term of " + oboFile;
        return false;
    }
    if (!isFileFormat(terms, accession)) {
        problem =
            accession + " (" + found->second.name + ") is not a mass spectrometer file format";
        return false;
    }
    name = found->second.name;
    return true;
}

}  // namespace plraw_convert

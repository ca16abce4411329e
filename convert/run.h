// What the conversion and the commands know about a run beyond the library's answers: the
// meaning of each function type for export, and a per-function summary that tolerates queries a
// function cannot answer (a function without scans has no time range; an unnamed type code has
// no name).
#ifndef PLRAW_CONVERT_RUN_H
#define PLRAW_CONVERT_RUN_H

#include <optional>
#include <string>
#include <vector>

#include <PellarinRaw.h>

#include "cvterms.h"

namespace plraw_convert {

namespace pr = Corlane::Lib::PellarinRaw;

// How the scans of a function type are exported (docs/cli.md has the same table).
struct FunctionKind {
    const char* typeName;  // as GetFunctionTypeString gives it; nullptr for the fallback
    int msLevel;           // 0: not a mass spectrum (no ms level written)
    CvTerm spectrumType;
    bool precursor;             // MS/MS: a <precursor> with the set mass and an activation
    CvTerm activation;          // dissociation method of the precursor
    bool selectedReactions;     // MRM: one SRM chromatogram per transition
    bool absorption;            // diode array: wavelengths instead of m/z
    bool meaningClear;          // false: exported as a level-1 "mass spectrum" for want of meaning
    bool selectedIons = false;  // SIR: one SIM chromatogram per channel
};

// The kind of a function type name; unknown names (and a type without name) get the level-1
// "mass spectrum" fallback.
const FunctionKind& functionKind(const std::string& typeName);
const std::vector<FunctionKind>& functionKinds();

// The mass analyzer that a function type's name states: time-of-flight for the TOF types,
// quadrupole for "QUAD AUTO DAU", else the generic "mass analyzer type".
const CvTerm& analyzerOf(const std::string& typeName);

// The ionization of an ion mode name ("ES+" ...): source terms and polarity.
struct Ionization {
    std::vector<CvTerm> sourceTerms;  // ionization type first, then an inlet where one fits
    int polarity = 0;                 // +1 positive, -1 negative, 0 unknown
};
Ionization ionizationOf(const std::string& ionModeName);

struct FunctionSummary {
    int function = 0;  // zero-based
    std::optional<std::string> typeName;
    std::optional<int> functionType;  // GetFunctionType's
    std::optional<std::string> ionModeName;
    std::optional<int> ionModeCode;
    std::optional<int> dataType;
    std::optional<float> lowMass, highMass;
    std::optional<float> startTime, endTime;
    std::optional<int> scans;
    std::optional<bool> continuum;
    std::string calibration;  // "Cal Function" text, empty when none
};

// Asks every information query for one function; a query that throws leaves its field empty.
FunctionSummary summarizeFunction(pr::PellarinRawInfo& info, int function);

// The 30 fixed header keys, in the header's entry order.
const std::vector<std::string>& fixedHeaderKeys();

// (key, value) of the fixed keys that have a value. Throws like ReadMetaData.
std::vector<std::pair<std::string, std::string>> readHeaderValues(pr::PellarinRawReader& reader);

// A per-function header key written with its 1-based function number ("Cal Function 2"):
// the key without the number, and the number. False for any other text.
bool splitNumberedMetaKey(const std::string& key, std::string& base, int& number);

// The name of a statistic's value type as the commands print it ("char", "short", "int",
// "float", "double", "string"); "unknown" for a value outside the enumeration.
const char* statsTypeName(pr::StatsValueType type);

// The directory's name without a trailing ".raw" (any letter case) and without separators.
std::string runName(const std::string& directory);

}  // namespace plraw_convert

#endif

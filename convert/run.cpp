/*
 * Turns what the library reports about a run into the export's own terms. Type names are looked up
 * in a fixed table that gives the MS level, spectrum term and activation, while separate lookups
 * derive the analyzer and the ionization from names. Other functions gather a function's
 * properties and the header values, tolerating what a run does not record, and derive a display
 * name from the directory path. Names without a clear meaning get generic terms rather than a
 * guess.
 */
#include "run.h"

#include <cctype>
#include <filesystem>
#include <iterator>

#include "text.h"

namespace plraw_convert {

namespace {

using namespace cv;

// Level-1 "mass spectrum": the export of every type whose meaning its name does not make clear.
constexpr FunctionKind kFallback{
    nullptr, 1, kMassSpectrum, false, kCollisionInducedDissociation, false, false, false};

// The last positional flag is true for types with a clear meaning; kFallback, and so the types
// made by unclear(), have it false.
FunctionKind level1(const char* name, CvTerm type) {
    return {name, 1, type, false, kCollisionInducedDissociation, false, false, true};
}
FunctionKind selectedIons(const char* name) {
    FunctionKind k = level1(name, kSimSpectrum);
    k.selectedIons = true;
    return k;
}
// Differs from an unlisted type just in having a name: the level, term and flags are those of
// kFallback.
FunctionKind unclear(const char* name) {
    FunctionKind k = kFallback;
    k.typeName = name;
    return k;
}
// The precursor flag is set for product ion types such as MSMS and TOFD, and the srm flag for the
// MRM types; the neutral loss, neutral gain and precursor ion types set neither.
FunctionKind level2(const char* name, CvTerm type, bool precursor, CvTerm activation, bool srm) {
    return {name, 2, type, precursor, activation, srm, false, true};
}

}  // namespace

// Built once, on the first call, and never changed afterwards, so pointers and references to its
// entries stay valid while the program runs. FunctionPlan::kind is such a pointer.
const std::vector<FunctionKind>& functionKinds() {
    static const std::vector<FunctionKind> kinds = {
        level1("MS", kMs1Spectrum),
        selectedIons("SIR"),
        unclear("DLY"),
        unclear("CAT"),
        unclear("OFF"),
        level2("PAR", kPrecursorIonSpectrum, false, kCollisionInducedDissociation, false),
        level2("MSMS", kMsnSpectrum, true, kCollisionInducedDissociation, false),
        level2("NL", kNeutralLossSpectrum, false, kCollisionInducedDissociation, false),
        level2("NG", kNeutralGainSpectrum, false, kCollisionInducedDissociation, false),
        level2("MRM", kSrmSpectrum, false, kCollisionInducedDissociation, true),
        unclear("Q1F"),
        unclear("MS2"),
        {"DAD", 0, kAbsorptionSpectrum, false, kCollisionInducedDissociation, false, true, true},
        level1("TOF", kMs1Spectrum),
        level2("PSD", kMsnSpectrum, true, kPostSourceDecay, false),
        unclear("TOFS"),
        level2("TOFD", kMsnSpectrum, true, kCollisionInducedDissociation, false),
        unclear("MTOF"),
        level1("TOF MS", kMs1Spectrum),
        unclear("TOF P"),
        unclear("KTR VSCAN"),
        unclear("KTR MAGNET"),
        selectedIons("KTR VSIR"),
        selectedIons("KTR MAGNET SIR"),
        level2("QUAD AUTO DAU", kMsnSpectrum, true, kCollisionInducedDissociation, false),
        unclear("KTR BE"),
        unclear("KTR B2E"),
        level2("KTR CNL", kNeutralLossSpectrum, false, kCollisionInducedDissociation, false),
        unclear("KTR MIKES"),
        level2("KTR MRM", kSrmSpectrum, false, kCollisionInducedDissociation, true),
        unclear("KTR NRMS"),
        level2("KTR MRMQ", kSrmSpectrum, false, kCollisionInducedDissociation, true),
    };
    return kinds;
}

// The match is exact and case-sensitive, so "TOF" and "TOF MS" find different entries. An unlisted
// or empty name gives kFallback, whose typeName is null: check it before using it as text. For the
// same reason kFallback cannot go into the table, as the comparison needs a real string.
const FunctionKind& functionKind(const std::string& typeName) {
    for (const auto& k : functionKinds())
        if (typeName == k.typeName) return k;
    return kFallback;
}

// Independent of functionKinds(): "TOFS" and "MTOF" are unclear there and yet name their analyzer
// here. The result is a reference to a shared constant, not a copy, which matters because
// InstrumentConfiguration compares analyzers by address.
const CvTerm& analyzerOf(const std::string& typeName) {
    // Only names that say so: "MS" or "MSMS" name no analyzer.
    static const char* const kTimeOfFlight[] = {"TOF", "TOF MS", "TOFS", "TOFD", "MTOF", "TOF P"};
    static const char* const kQuadrupole[] = {"QUAD AUTO DAU"};
    for (const char* t : kTimeOfFlight)
        if (typeName == t) return kTimeOfFlightAnalyzer;
    for (const char* t : kQuadrupole)
        if (typeName == t) return kQuadrupoleAnalyzer;
    return kMassAnalyzerType;
}

Ionization ionizationOf(const std::string& ionModeName) {
    Ionization result;
    // Two letters for the source and one for the sign: "ES+" gives the electrospray ionization and
    // inlet terms with polarity 1. A name of another length leaves the polarity at its default.
    if (ionModeName.size() == 3) {
        const std::string source = ionModeName.substr(0, 2);
        if (source == "EI") result.sourceTerms = {kElectronIonization};
        if (source == "CI") result.sourceTerms = {kChemicalIonization};
        if (source == "FB") result.sourceTerms = {kFastAtomBombardment};
        // Thermospray has an inlet term but no ionization term of its own.
        if (source == "TS") result.sourceTerms = {kIonizationType, kThermosprayInlet};
        if (source == "ES") result.sourceTerms = {kElectrosprayIonization, kElectrosprayInlet};
        if (source == "AI") result.sourceTerms = {kApci};
        if (source == "LD") result.sourceTerms = {kLaserDesorption};
        if (ionModeName[2] == '+') result.polarity = 1;
        if (ionModeName[2] == '-') result.polarity = -1;
    }
    // Keeps sourceTerms from ever being empty. An unlisted source such as "XX-" ends up with the
    // generic term but keeps its polarity of -1.
    if (result.sourceTerms.empty()) result.sourceTerms = {kIonizationType};
    return result;
}

// Asks for the properties one by one, so a field whose query is refused keeps its default while
// the rest are filled. Only the library's exception is absorbed; others reach the caller.
FunctionSummary summarizeFunction(pr::PellarinRawInfo& info, int function) {
    FunctionSummary s;
    s.function = function;
    // Each query may refuse on its own (no scans, an unnamed code); the others still answer.
    const auto attempt = [](auto&& query) {
        try {
            query();
        } catch (const pr::PellarinRawException&) {
        }
    };
    attempt([&] { s.typeName = info.GetFunctionTypeString(function); });
    attempt([&] { s.functionType = static_cast<int>(info.GetFunctionType(function)); });
    attempt([&] { s.ionModeName = info.GetIonModeString(function); });
    attempt([&] { s.ionModeCode = static_cast<int>(info.GetIonMode(function)); });
    attempt([&] { s.dataType = static_cast<int>(info.GetDataType(function)); });
    attempt([&] {
        // Read into locals first, so that a refusal cannot leave one bound set and the other not.
        float low = 0, high = 0;
        info.GetAcquisitionMassRange(function, low, high);
        s.lowMass = low;
        s.highMass = high;
    });
    attempt([&] { s.scans = info.GetScansInFunction(function); });
    // The time range and the continuum flag are asked for only when there are scans; a refused
    // scan count is treated as zero.
    if (s.scans.value_or(0) > 0) {
        attempt([&] {
            float start = 0, end = 0;
            info.GetAcquisitionTimeRange(function, start, end);
            s.startTime = start;
            s.endTime = end;
        });
        attempt([&] { s.continuum = info.GetIsContinuumFunction(function); });
    }
    attempt([&] { info.ReadMetaData("Cal Function", function, s.calibration); });
    return s;
}

const std::vector<std::string>& fixedHeaderKeys() {
    static const std::vector<std::string> keys(std::begin(pr::kMetaDataKeys),
                                               std::end(pr::kMetaDataKeys));
    return keys;
}

// Keeps the order of fixedHeaderKeys() and leaves out keys with an empty value. Unlike in
// summarizeFunction, an exception from the reader is not caught and ends the whole read.
std::vector<std::pair<std::string, std::string>> readHeaderValues(pr::PellarinRawReader& reader) {
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& key : fixedHeaderKeys()) {
        std::string value;
        reader.ReadMetaData(key, value);
        if (!value.empty()) values.emplace_back(key, value);
    }
    return values;
}

// "Cal Function 3" gives base "Cal Function" and number 3. On false, base and number are left
// untouched.
bool splitNumberedMetaKey(const std::string& key, std::string& base, int& number) {
    static const char* const kNumbered[] = {"Cal Function", "Cal StdDev Function",
                                            "Cal Modification", "Cal Segment"};
    for (const char* prefix : kNumbered) {
        const std::string p = std::string(prefix) + " ";
        // The prefix includes the space, and something must follow it, so a bare "Cal Function" is
        // not a numbered key.
        if (key.size() <= p.size() || key.compare(0, p.size(), p) != 0) continue;
        long long n = 0;
        // Can give up without trying the other prefixes, since none of them begins with another.
        // "Cal Function 0" ends here.
        if (!parseInt(key.substr(p.size()), n) || n < 1 || n > 100000) return false;
        base = prefix;
        number = static_cast<int>(n);
        return true;
    }
    return false;
}

const char* statsTypeName(pr::StatsValueType type) {
    switch (type) {
        case pr::StatsChar:
            return "char";
        case pr::StatsShort:
            return "short";
        case pr::StatsInt:
            return "int";
        case pr::StatsFloat:
            return "float";
        case pr::StatsDouble:
            return "double";
        case pr::StatsString:
            return "string";
    }
    // Reached for a value outside the listed enumerators.
    return "unknown";
}

// "/data/Sample1.RAW/" gives "Sample1". The result is never empty, whatever the path.
std::string runName(const std::string& directory) {
    std::string name = directory;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    // These paths carry no name of their own, so the name is taken from the directory they resolve
    // to. If that fails, the last check below supplies one.
    if (name == "." || name == ".." || name.empty()) {
        std::error_code ec;
        const auto absolute = std::filesystem::weakly_canonical(name.empty() ? "." : name, ec);
        if (!ec) name = absolute.filename().string();
    }
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    // The name must be longer than the extension: a directory called just ".raw" keeps its name
    // instead of becoming empty.
    if (name.size() > 4) {
        std::string tail = name.substr(name.size() - 4);
        for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == ".raw") name.resize(name.size() - 4);
    }
    // Catches the root directory, which has no last component, and a path such as "data/..", which
    // is not resolved above.
    if (name.empty() || name == "." || name == "..") name = "run";
    return name;
}

}  // namespace plraw_convert

// The parameter file is read in one pass: every line that can matter (a key line or a line with
// a "Function <n>:" header) is noted with its line number, and the per-function lookups are then
// answered from those notes. The lookups give what reading the file from its start for every key
// and function would give, without re-reading the file once per function.
#include "calibrate/clocalenumbers.h"
#include "plraw/plrawimp/plrawexterninfo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "api/PellarinRawErrors.h"
#include "plraw/plrawimp/plrawfile.h"

namespace vessandor_plraw_version_1 {

using namespace Corlane::Lib::PellarinRaw;

namespace {

using vessandor_calibrate_version_1::narrowToFloat;

// A line is read in pieces of at most 1023 characters; each piece counts as a line.
constexpr int kLineBytes = 1024;
constexpr const char* kSectionPrefix = "Function ";
constexpr std::size_t kSectionPrefixLength = 9;
constexpr const char* kTokenSeparators = " ,\t\n";

enum Key { kLteffKey, kVeffKey, kResolutionKey, kNpMultiplierKey, kKeyCount };
constexpr const char* kKeyText[kKeyCount] = {"Lteff", "Veff", "Resolution", "Np Multiplier"};
constexpr float kKeyDefault[kKeyCount] = {kDefaultLteff, kDefaultVeff, kDefaultResolution,
                                          kDefaultNpMultiplier};

struct KeyLine {
    uint64_t line;
    float value;
    bool rangeError;  // the conversion reported ERANGE
};

// What one pass over the file leaves: per key the lines holding it (in file order), per section
// number 1..functionCount+1 the lines holding its header, and the TDC lines.
struct ParameterNotes {
    std::vector<KeyLine> keyLines[kKeyCount];
    std::vector<std::vector<uint64_t>> headerLines;
    bool tdcLineSeen = false;
    bool tdcYes = false;
    bool ttpLineSeen = false;
    bool ttpYes = false;
};

// The last token of a line as a decimal number: 0 when it is none.
KeyLine lastTokenValue(const char* line, uint64_t lineNumber) {
    const char* last = nullptr;
    std::size_t lastLength = 0;
    for (const char* p = line; *p != '\0';) {
        p += std::strspn(p, kTokenSeparators);
        if (*p == '\0') break;
        last = p;
        lastLength = std::strcspn(p, kTokenSeparators);
        p += lastLength;
    }
    KeyLine result{lineNumber, 0.0f, false};
    if (last == nullptr) return result;
    char token[kLineBytes] = {};
    std::memcpy(token, last, lastLength);  // lastLength < kLineBytes: the token is in the line
    errno = 0;
    const double value = vessandor_calibrate_version_1::strtodC(token, nullptr);
    result.rangeError = errno == ERANGE;
    result.value = narrowToFloat(value);
    return result;
}

// Records the section numbers whose header "Function <n>:" occurs in the line.
void noteSectionHeaders(const char* line, uint64_t lineNumber, uint64_t highestSection,
                        ParameterNotes& notes) {
    for (const char* p = std::strstr(line, kSectionPrefix); p != nullptr;
         p = std::strstr(p + 1, kSectionPrefix)) {
        const char* digit = p + kSectionPrefixLength;
        // "%d" of a section number (1 and up) never starts with 0.
        if (*digit < '1' || *digit > '9') continue;
        uint64_t number = 0;
        int digits = 0;
        for (; *digit >= '0' && *digit <= '9'; ++digit, ++digits) {
            if (digits < 12) number = number * 10 + static_cast<uint64_t>(*digit - '0');
        }
        if (digits >= 12 || *digit != ':' || number > highestSection) continue;
        std::vector<uint64_t>& lines = notes.headerLines[number];
        if (lines.empty() || lines.back() != lineNumber) lines.push_back(lineNumber);
    }
}

// Reads the whole file once. False when it holds no line at all.
bool readNotes(FILE* file, uint32_t functionCount, ParameterNotes& notes) {
    const uint64_t highestSection = static_cast<uint64_t>(functionCount) + 1;
    notes.headerLines.resize(highestSection + 1);
    char line[kLineBytes];
    uint64_t lineNumber = 0;
    for (; std::fgets(line, sizeof line, file) != nullptr; ++lineNumber) {
        for (int k = 0; k < kKeyCount; ++k) {
            if (std::strstr(line, kKeyText[k]) == nullptr) continue;
            // "Resolution" counts only at the start of a line; other lines holding it are
            // passed over, in the section and in the whole file alike.
            if (k == kResolutionKey &&
                std::strncmp(line, kKeyText[k], std::strlen(kKeyText[k])) != 0) {
                continue;
            }
            notes.keyLines[k].push_back(lastTokenValue(line, lineNumber));
        }
        noteSectionHeaders(line, lineNumber, highestSection, notes);
        if (!notes.tdcLineSeen && std::strstr(line, "GHz TDC") != nullptr) {
            notes.tdcLineSeen = true;
            notes.tdcYes = std::strstr(line, "YES") != nullptr;
        }
        if (!notes.ttpLineSeen && std::strstr(line, "TTP") != nullptr) {
            notes.ttpLineSeen = true;
            notes.ttpYes = std::strstr(line, "YES") != nullptr;
        }
    }
    return lineNumber > 0;
}

// The first key line of section n: after the first line holding "Function <n>:" (provided no
// line holding "Function <n+1>:" comes before it) and before the next line holding
// "Function <n+1>:". A line holding both headers opens section n.
const KeyLine* sectionLookup(const ParameterNotes& notes, const std::vector<KeyLine>& lines,
                             uint64_t n) {
    const std::vector<uint64_t>& opening = notes.headerLines[n];
    if (opening.empty()) return nullptr;
    const uint64_t start = opening.front();
    const std::vector<uint64_t>& closing = notes.headerLines[n + 1];
    if (!closing.empty() && closing.front() < start) return nullptr;
    const auto next = std::upper_bound(closing.begin(), closing.end(), start);
    const uint64_t end = next != closing.end() ? *next : std::numeric_limits<uint64_t>::max();
    const auto candidate =
        std::upper_bound(lines.begin(), lines.end(), start,
                         [](uint64_t line, const KeyLine& key) { return line < key.line; });
    if (candidate == lines.end() || candidate->line >= end) return nullptr;
    return &*candidate;
}

float lookup(const ParameterNotes& notes, int key, uint64_t n) {
    const std::vector<KeyLine>& lines = notes.keyLines[key];
    const KeyLine* wholeFile = lines.empty() ? nullptr : &lines.front();
    const KeyLine* found = sectionLookup(notes, lines, n);
    if (found == nullptr) return wholeFile != nullptr ? wholeFile->value : kKeyDefault[key];
    // A section value out of the number range gives way to the first line of the whole file.
    if (key == kNpMultiplierKey && found->rangeError) return wholeFile->value;
    return found->value;
}

FILE* openParameterFile(const char* directoryPath) {
    for (const char* name : {"_extern.inf", "_tof.txt"}) {
        char path[kPathBytes];
        if (!buildComponentPath(path, directoryPath, name)) continue;
        if (FILE* file = rawFileComponentfopen(path)) return file;
    }
    return nullptr;
}

}  // namespace

PLRawExternInfo::~PLRawExternInfo() {}

int PLRawExternInfo::readExternInfo(uint32_t count, const char* directoryPath) {
    if (directoryPath == nullptr || *directoryPath == '\0') return kFileNameError;
    FILE* file = openParameterFile(directoryPath);
    if (file == nullptr) return kFileOpenError;

    ParameterNotes notes;
    bool hasLines = false;
    try {
        hasLines = readNotes(file, count, notes);
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        return kMemoryAllocationError;
    }
    std::fclose(file);
    if (!hasLines) return kFileOpenError;

    std::unique_ptr<float[]> values[kKeyCount];
    for (auto& array : values) {
        array.reset(new (std::nothrow) float[count == 0 ? 1 : count]);
        if (array == nullptr) return kMemoryAllocationError;
    }
    for (uint32_t f = 0; f < count; ++f) {
        for (int k = 0; k < kKeyCount; ++k) values[k][f] = lookup(notes, k, uint64_t{f} + 1);
    }

    functionCount = count;
    lteff = std::move(values[kLteffKey]);
    veff = std::move(values[kVeffKey]);
    resolution = std::move(values[kResolutionKey]);
    npMultiplier = std::move(values[kNpMultiplierKey]);
    tdcGHz = kDefaultTdcGHz;
    if (notes.tdcYes) tdcGHz = notes.ttpYes ? 4.0f : 3.6f;
    return 0;
}

}  // namespace vessandor_plraw_version_1

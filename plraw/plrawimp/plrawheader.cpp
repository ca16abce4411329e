// The header text: "$$ key: value" lines. Values of 30 fixed keys are kept as text for the
// metadata queries; "Cal ..." lines go to the function calibrations as they are met.
#include "calibrate/clocalenumbers.h"
#include "plraw/plrawimp/plrawheader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "api/PellarinRawErrors.h"
#include "api/PellarinRawMetaDataKeys.h"
#include "plraw/plrawimp/plrawfile.h"

namespace vessandor_plraw_version_1 {

using namespace Corlane::Lib::PellarinRaw;

namespace {

// Lines of 1023 characters or more (without their LF) are ignored whole.
constexpr std::size_t kLineBytes = 1024;
constexpr std::size_t kMaxLineLength = kLineBytes - 1;

// Only the first 32 functions have a "Cal Function" entry in the store.
constexpr int kMaxNumberedKey = 32;

// The fixed keys, by entry number (shared with the public header that lists them).
constexpr const auto& kFixedKeys = Corlane::Lib::PellarinRaw::kMetaDataKeys;
constexpr int kFixedKeyCount = Corlane::Lib::PellarinRaw::kMetaDataKeyCount;
static_assert(kFixedKeyCount == 30, "thirty fixed keys");

// The numbered keys: entry = base + n for n from 1 to 32, when that lies inside the store.
struct NumberedKey {
    const char* key;
    int base;
};
constexpr NumberedKey kNumberedKeys[] = {
    {"Cal Function", 29},
    {"Cal StdDev Function", 61},
    {"Cal Modification", 93},
    {"Cal Segment", 125},
};

constexpr const char kCalFunction[] = "Cal Function";
constexpr const char kCalCoVar[] = "Cal CoVar";
constexpr const char kCalModification[] = "Cal Modification";
constexpr const char kCalStdDevFunction[] = "Cal StdDev Function";

// White space as the default ("C") locale classifies it, whatever locale the host has set.
bool isHeaderSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool startsWith(const char* text, const char* literal) {
    return std::strncmp(text, literal, std::strlen(literal)) == 0;
}

// The function number of a "Cal ..." key: the decimal number that starts one character after
// the literal ("Cal Function 2" gives 2), 0 when the key ends before that or has no digits.
long keyNumber(const char* key, std::size_t literalLength) {
    if (std::strlen(key) <= literalLength) return 0;
    return std::strtol(key + literalLength + 1, nullptr, 10);
}

// Entry number of (key, number), or -1 when the tables give none.
int entryIndex(const char* key, int number) {
    if (key == nullptr) return -1;
    for (int i = 0; i < kFixedKeyCount; ++i) {
        if (std::strcmp(key, kFixedKeys[i]) == 0) return i;
    }
    for (const NumberedKey& family : kNumberedKeys) {
        if (std::strcmp(key, family.key) != 0) continue;
        if (number < 1 || number > kMaxNumberedKey) return -1;
        const int index = family.base + number;
        return index < static_cast<int>(kHeaderEntries) ? index : -1;
    }
    return -1;
}

}  // namespace

bool readWholeFile(FILE* file, std::vector<char>& text) {
    text.clear();
    const long long size = streamSize(file);
    if (size < 0) return false;
    if (static_cast<unsigned long long>(size) > text.max_size()) return false;
    try {
        text.resize(static_cast<std::size_t>(size));
    } catch (const std::exception&) {
        return false;
    }
    if (text.empty()) return true;
    if (std::fread(text.data(), 1, text.size(), file) != text.size()) {
        std::vector<char>().swap(text);
        return false;
    }
    return true;
}

PLRawHeader::PLRawHeader(uint32_t functionCount)
    : m_calibrations(new FunctionCalibration[functionCount]), m_functionCount(functionCount) {}

PLRawHeader::~PLRawHeader() {}

int PLRawHeader::readHeader(const char* directoryPath) {
    if (directoryPath == nullptr) return kFileNameError;
    char path[kPathBytes];
    // "<directory>/_header.inf" must fit 259 characters: a directory of at most 247.
    if (!buildComponentPath(path, directoryPath, "_header.inf")) return kFileNameError;

    bool masked = true;
    FILE* file = rawFileComponentfopen(path);
    if (file == nullptr) {
        masked = false;
        if (!buildComponentPath(path, directoryPath, "_header.txt")) return kFileNameError;
        file = rawFileComponentfopen(path);
        if (file == nullptr) return kHeaderFileOpenError;
    }
    std::vector<char> text;
    const bool read = readWholeFile(file, text);
    std::fclose(file);
    if (!read) return kHeaderFileReadError;
    if (masked) {
        for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) ^ kHeaderMask);
    }

    processText(text.data(), text.size());
    writeBack();
    return 0;
}

void PLRawHeader::processText(const char* text, std::size_t size) {
    std::size_t p = 0;
    while (p < size) {
        const char* start = text + p;
        const void* lf = std::memchr(start, '\n', size - p);
        const std::size_t length =
            lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - start)
                          : size - p;
        char line[kLineBytes] = {};
        if (length < kMaxLineLength) std::memcpy(line, start, length);
        p += length + 1;
        if (line[0] == '$' && line[1] == '$') processLine(line);
    }
}

// "$$", optional white space, the key up to the first ':' after its first character (taken
// exactly, blanks before the ':' included), optional white space, the value (taken exactly).
void PLRawHeader::processLine(char* line) {
    std::size_t length = std::strlen(line);
    while (length > 1 && (line[length - 1] == '\r' || line[length - 1] == '\n')) {
        line[--length] = '\0';
    }
    char* key = line + 2;
    while (isHeaderSpace(*key)) ++key;
    if (*key == '\0') return;
    char* colon = std::strchr(key + 1, ':');
    if (colon == nullptr) return;
    *colon = '\0';
    const char* value = colon + 1;
    while (isHeaderSpace(*value)) ++value;

    // Calibration lines act at once, in file order; a number outside 1..count is ignored.
    const auto calibrationOf = [&](std::size_t literalLength) -> FunctionCalibration* {
        const long n = keyNumber(key, literalLength);
        if (n < 1 || static_cast<unsigned long>(n) > m_functionCount) return nullptr;
        return &m_calibrations[static_cast<std::size_t>(n - 1)];
    };
    if (startsWith(key, kCalFunction)) {
        // A line without a comma (kHeaderLineFormatError2) leaves the calibration as it was.
        if (FunctionCalibration* c = calibrationOf(sizeof kCalFunction - 1)) {
            (void)c->parseFunction(value, this);
        }
    } else if (startsWith(key, kCalCoVar)) {
        if (FunctionCalibration* c = calibrationOf(sizeof kCalCoVar - 1)) {
            (void)c->parseCovariance(value);
        }
    } else if (startsWith(key, kCalModification)) {
        if (FunctionCalibration* c = calibrationOf(sizeof kCalModification - 1)) {
            (void)c->parseModification(value);
        }
    } else if (startsWith(key, kCalStdDevFunction)) {
        if (FunctionCalibration* c = calibrationOf(sizeof kCalStdDevFunction - 1)) {
            c->setStandardDeviation(vessandor_calibrate_version_1::strtodC(value, nullptr));
        }
    } else {
        for (int i = 0; i < kFixedKeyCount; ++i) {
            if (std::strcmp(key, kFixedKeys[i]) != 0) continue;
            // Last line wins; text beyond 511 characters is cut.
            std::snprintf(m_store[i], kHeaderEntryBytes, ": %s", value);
            break;
        }
    }
}

// Each of the first 32 functions' "Cal Function" entry becomes " n: <canonical text>", whatever
// the file's line for it said.
void PLRawHeader::writeBack() {
    for (uint32_t f = 0; f < m_functionCount && f + 1 <= kMaxNumberedKey; ++f) {
        const std::string text = m_calibrations[f].formatText();
        const int number = static_cast<int>(f + 1);
        std::snprintf(m_store[entryIndex(kCalFunction, number)], kHeaderEntryBytes, " %d: %s",
                      number, text.c_str());
    }
}

const char* PLRawHeader::headerValue(const char* key, int number) const {
    const int index = entryIndex(key, number);
    if (index < 0) return nullptr;
    const char* entry = m_store[index];
    const void* end = std::memchr(entry, '\0', kHeaderEntryBytes - 1);
    const std::size_t length = end != nullptr
                                   ? static_cast<std::size_t>(static_cast<const char*>(end) - entry)
                                   : kHeaderEntryBytes - 1;
    const char* colon = static_cast<const char*>(std::memchr(entry, ':', length));
    if (colon == nullptr) return nullptr;
    // Past the ':' and the blank written with it.
    return colon[1] == '\0' ? colon + 1 : colon + 2;
}

FunctionCalibration* PLRawHeader::calibration(uint32_t function) {
    return function < m_functionCount ? &m_calibrations[function] : nullptr;
}
const FunctionCalibration* PLRawHeader::calibration(uint32_t function) const {
    return function < m_functionCount ? &m_calibrations[function] : nullptr;
}

}  // namespace vessandor_plraw_version_1

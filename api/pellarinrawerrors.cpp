/*
 * Turns the library's numeric result codes into exceptions. A result passed to throwOnError either
 * returns quietly as zero or is looked up by errorMessage in one constant table, and the text
 * found becomes the whole content of a PellarinRawException. The number itself is not stored, so a
 * catcher has only the message to go by.
 */
#include "PellarinRawErrors.h"

#include <string>

#include "PellarinRawException.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

namespace {

// The message points at a string literal, so a pointer handed out by errorMessage stays valid for
// the whole run and must not be freed.
struct ErrorEntry {
    int code;
    const char* message;
};

// The misspellings are part of the messages: callers match on them.
constexpr ErrorEntry kErrorTable[] = {
    {1, "Generic Error"},
    {2, "Internal Null Address Error"},
    {3, "To few data points"},
    {4, "File Name Error"},
    {5, "File Open Error"},
    {6, "Header File Open Error"},
    {7, "Header File Read Error"},
    {8, "File Seek Error"},
    {9, "File Read Error"},
    {10, "File Write Error"},
    {11, "Header File Line Format Error"},
    {12, "Header File Line Format Error"},
    {13, "Header File Parsing Error"},
    {14, "Inavlid Function Number"},
    {15, "Invalid Segment Number"},
    {16, "Invalid Scan Number"},
    {17, "Invalid Scan Range"},
    {18, "Invalid Retention Time"},
    {19, "Invalid Raw Data File"},
    {20, "Unsupported Function Type"},
    {21, "Descriptor File Read Error"},
    {22, "Descriptor File Write Error"},
    {23, "Data Loading Aborted"},
    {24, "Unsupported Data Type"},
    {25, "Invalid Scan Index file"},
    {26, "File Pointer Null Error"},
    {27, "Invalid Function Type"},
    {28, "Invalid Ion Mode"},
    {29, "Scan buffer memory allocation Error"},
    {30, "Scan Read Error"},
    {31, "Scan Buffer memory allocation Error"},
    {32, "Internal Null Pointer Error"},
    {33, "Invalid Buffer Size"},
    {34, "String To Long"},
    {35, "Data Cluster Not loaded"},
    {36, "Unknown Generic Error"},
    {37, "Invalid Interface"},
    {38, "Compressed Data Error"},
    {39, "Invalid Scan Statistics"},
    {40, "Invalid Stats Field"},
    {41, "EOF File Read Error"},
    {42, "EOF Scan File Read Error"},
    {43, "Scan Write Error"},
    {44, "Scan Indices Memory Allocation Error"},
    {45, "Memry Allocation Error"},
    {46, "Extended Stats File Open For Read Error"},
    {47, "Extended Stats File Open For Write Error"},
    {48, "Scan Contains corrupt data"},
    {49, "Scan buffer is of incorrect size"},
    {50, "Data does not support scan flags"},
    {51, "Function not loaded"},
    {52, "Extended Stats not set"},
    {53, "File name empty"},
    {101, "SMP Create DP Error"},
    {102, "SMP Create Thread Error"},
    {103, "SMP Processor Number Invalid"},
    {104, "SMP Error"},
    {105, "SMP Create Default Thread Error"},
};

}  // namespace

// Searches by value because the codes have a gap: 53 is followed by 101, so a code cannot serve as
// an index.
const char* errorMessage(int code) {
    for (const ErrorEntry& entry : kErrorTable) {
        if (entry.code == code) return entry.message;
    }
    // An unlisted code such as 60 gives an empty string, not null, because throwOnError builds a
    // std::string from the result.
    return "";
}

// Anything but zero throws, including negative and unlisted codes, which carry an empty message.
// Codes 11 and 12 share one text and cannot be told apart after the throw.
void throwOnError(int code) {
    if (code == 0) return;
    throw PellarinRawException(std::string(errorMessage(code)));
}

PellarinRawException::PellarinRawException(std::string message)
    : std::exception(), m_message(std::move(message)) {}

PellarinRawException::PellarinRawException(const PellarinRawException& other)
    : std::exception(other), m_message(other.m_message) {}

PellarinRawException& PellarinRawException::operator=(const PellarinRawException& other) {
    std::exception::operator=(other);
    m_message = other.m_message;
    return *this;
}

PellarinRawException::~PellarinRawException() {}

// The pointer belongs to this exception's own string: it ends with the object or when another
// exception is assigned to it.
const char* PellarinRawException::what() const noexcept {
    return m_message.c_str();
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

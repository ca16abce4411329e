/*
 * Adds a short explanation to an error text of the library by looking at the run's directory on
 * disk. The message text selects one of three checks: the path itself, the size of the descriptor
 * file, or the range of function numbers. A check that finds nothing to say returns an empty
 * string, and the message then stays as it was.
 */
#include "refusal.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "text.h"

namespace plraw_convert {

namespace {

namespace fs = std::filesystem;

// One function's record in the descriptor file; the library counts the file's whole records.
constexpr std::uintmax_t kDescriptorRecordBytes = 416;
constexpr const char* kDescriptorName = "_functns.inf";

bool sameNameIgnoringCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The descriptor file of the directory, found as the library finds it (the exact name first,
// then any case of it); nullopt when there is none.
std::optional<fs::path> descriptorFile(const std::string& directory) {
    // The error_code overloads keep file system failures from throwing: a directory that cannot be
    // listed ends the loop at once and gives nullopt.
    std::error_code ec;
    const fs::path exact = fs::path(directory) / kDescriptorName;
    if (fs::is_regular_file(exact, ec)) return exact;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
        if (sameNameIgnoringCase(it->path().filename().string(), kDescriptorName) &&
            fs::is_regular_file(it->path(), ec))
            return it->path();
    return std::nullopt;
}

std::string openContext(const std::string& directory) {
    std::error_code ec;
    const fs::file_status status = fs::status(directory, ec);
    // Tested before ec, since a missing path may set ec too and would then get the system's
    // wording instead of this one.
    if (status.type() == fs::file_type::not_found) return "the path does not exist";
    if (ec) return ec.message();
    if (!fs::is_directory(status)) return "not a directory";
    if (!descriptorFile(directory)) return std::string("a directory without ") + kDescriptorName;
    return "";
}

std::string genericContext(const std::string& directory) {
    const auto file = descriptorFile(directory);
    if (!file) return "";
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(*file, ec);
    // An empty file counts as too short and is reported with 0 bytes; a file of 416 bytes or more
    // gives no context.
    if (ec || size >= kDescriptorRecordBytes) return "";
    return file->filename().string() + " is " + formatInt(static_cast<long long>(size)) +
           " bytes, less than one " + formatInt(kDescriptorRecordBytes) + "-byte function record";
}

// With count 3 the text reads "1 to 3" for firstFunction 1 and "0 to 2" for firstFunction 0. A
// count of zero gives no context.
std::string functionContext(const std::string& directory, int firstFunction, int count) {
    if (count < 0) {
        const auto file = descriptorFile(directory);
        std::error_code ec;
        const std::uintmax_t size = file ? fs::file_size(*file, ec) : 0;
        if (!file || ec) return "";
        // The division drops a partial record at the end: 1300 bytes make 3 functions, as 1248 do.
        count = static_cast<int>(size / kDescriptorRecordBytes);
    }
    if (count <= 0) return "";
    if (count == 1) return "the run has one function, " + formatInt(firstFunction);
    return "the run's functions are " + formatInt(firstFunction) + " to " +
           formatInt(firstFunction + count - 1);
}

}  // namespace

// The texts are compared whole and must match the library's exactly, spelling included; another
// message gets no context.
std::string refusalContext(const std::string& directory, const std::string& message,
                           int firstFunction, int functionCount) {
    if (message == "File Open Error") return openContext(directory);
    if (message == "Generic Error") return genericContext(directory);
    if (message == "Inavlid Function Number")
        return functionContext(directory, firstFunction, functionCount);
    return "";
}

// For a path that is a plain file, "File Open Error" becomes "File Open Error (not a directory)".
std::string withRefusalContext(const std::string& directory, const std::string& message,
                               int firstFunction, int functionCount) {
    const std::string context = refusalContext(directory, message, firstFunction, functionCount);
    return context.empty() ? message : message + " (" + context + ")";
}

}  // namespace plraw_convert

// Building component file names and opening them with the case-tolerant opener.
#ifndef PLRAW_FILE_H
#define PLRAW_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vessandor_plraw_version_1 {

// Size of every path store: 259 characters and the terminator.
constexpr std::size_t kPathBytes = 260;

// The host's path separator; it stands where the directory format names a backslash. Paths are
// UTF-8 on every host (on Windows they are opened through the wide-character calls).
#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
constexpr const char* kPathSeparatorText = "\\";
#else
constexpr char kPathSeparator = '/';
constexpr const char* kPathSeparatorText = "/";
#endif

// The spellings of a component name the opener tries, in this order.
enum class NameCase : uint8_t { AsBuilt = 0, Upper = 1, Lower = 2 };
constexpr NameCase kSpellingOrder[3] = {NameCase::AsBuilt, NameCase::Upper, NameCase::Lower};

// A component path copied into a store of its own, whose last component (everything after the
// last separator, the whole path when there is none) can be rewritten in one spelling; the
// directory part is never changed. Only the ASCII letters change case.
class ComponentSpellings {
  public:
    explicit ComponentSpellings(const char* filePath);
    // False when the path does not fit a 260-character store: no spelling is given then.
    bool fits() const { return m_fits; }
    // The path in `spelling`, valid until the next call.
    const char* spelled(NameCase spelling);

  private:
    char m_built[kPathBytes] = {};
    char m_buffer[kPathBytes] = {};
    std::size_t m_component = 0;
    bool m_fits = false;
};

// The case-tolerant look-up of the loader: offers the path to `accept` in each spelling, in the
// order the opener tries them, until `accept` takes one (returns true). False when none is taken
// or the path does not fit; `found`, when given, receives the spelling taken. The opener below
// takes the first spelling that opens; a look at a directory listing takes the first one listed.
template <class Accept>
bool findComponent(const char* filePath, Accept&& accept, NameCase* found = nullptr) {
    ComponentSpellings names(filePath);
    if (!names.fits()) return false;
    for (const NameCase spelling : kSpellingOrder) {
        if (accept(static_cast<const char*>(names.spelled(spelling)))) {
            if (found != nullptr) *found = spelling;
            return true;
        }
    }
    return false;
}

// Opens a component file for binary reading: the last path component as built, then upper-cased,
// then lower-cased (the directory part is never changed). Null when none opens or the path does
// not fit a 260-character store. Only regular files are returned as streams. `opened`, when
// given, receives the spelling that opened.
FILE* rawFileComponentfopen(const char* filePath, NameCase* opened = nullptr);

// The same search for a file descriptor to read with positioned reads: the spelling `first` is
// tried first (the one that opened at the load, normally); when it does not open, the three are
// tried in their usual order, so the file found is the one rawFileComponentfopen would find. Only
// regular files open (the open itself never waits, not even on a FIFO). Returns -1 when none opens;
// otherwise the descriptor, with the file's size in `size` (-1 when it cannot be had).
int openComponentDescriptor(const char* filePath, NameCase first, long long& size);

// Reads up to `bytes` (at most 1 GiB) at `offset` of a descriptor from openComponentDescriptor,
// moving no position another reader relies on, so threads may share the descriptor. Returns the
// count read, 0 at the end of the file, -1 on an error; an interrupted read is retried.
long long readAt(int descriptor, unsigned char* buffer, std::size_t bytes, uint64_t offset);

// Closes a stream or a descriptor when the scope ends, whatever the path.
struct FileCloser {
    FILE* file;
    ~FileCloser() {
        if (file != nullptr) std::fclose(file);
    }
};
struct DescriptorCloser {
    int descriptor;
    ~DescriptorCloser();
};

// Opens a file for binary reading exactly as named; anything but a regular file of that name
// counts as missing: a directory (fopen succeeds on one on POSIX hosts, and reading it fails
// half-way), a FIFO (whose open would wait for a writer) or a device.
FILE* openRegularFile(const char* path);

// Writes "<directory><separator><name>" into `out` (kPathBytes, zero-filled first). Returns false,
// leaving `out` empty, when the result would not fit.
bool buildComponentPath(char (&out)[kPathBytes], const char* directory, const char* name);

// Writes the per-function file name "_func0<NN>.<extension>" for the zero-based function (NN is
// function + 1 with at least two digits: _func001.dat, _func0100.dat). Returns false, leaving
// `out` empty, when the name would not fit.
bool buildFunctionFileName(char (&out)[kPathBytes], unsigned function, const char* extension);

// Writes the per-function path "<directory><separator>" and the name above. Returns false,
// leaving `out` empty, when the path would not fit.
bool buildFunctionFilePath(char (&out)[kPathBytes], const char* directory, unsigned function,
                           const char* extension);

// Positions a stream at a 64-bit offset from the start; false when the offset does not fit the
// host's off_t or the seek fails.
bool seekStream(FILE* file, uint64_t position);

// Size of an open stream in bytes (64-bit), or -1 when it cannot be found. Leaves the position at
// the start of the file.
long long streamSize(FILE* file);

}  // namespace vessandor_plraw_version_1

#endif

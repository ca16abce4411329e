// Offsets of positioned reads reach 4 GiB: a 64-bit off_t on every host.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "plraw/plrawimp/plrawfile.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

namespace vessandor_plraw_version_1 {

namespace {

#if defined(_WIN32)
// The UTF-16 form of a UTF-8 path; empty when the bytes are not UTF-8.
std::wstring widened(const char* path) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, &wide[0], length) != length)
        return std::wstring();
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

// A regular file opened read-only, or -1. Others may go on writing, renaming and deleting it
// (a run being acquired is written while it is read); a directory does not open without backup
// semantics, and anything but a disk file (a pipe, a console, a device) is refused.
int openRegularDescriptor(const char* path, long long& size) {
    const std::wstring wide = widened(path);
    if (wide.empty()) return -1;
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER bytes;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &bytes)) {
        CloseHandle(handle);
        return -1;
    }
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return -1;
    }
    size = bytes.QuadPart >= 0 ? static_cast<long long>(bytes.QuadPart) : -1;
    return descriptor;
}
#else
// A regular file opened read-only, or -1. Opened without blocking, so that a FIFO without a
// writer (or a device) at a component's name is refused instead of holding the open forever;
// what was opened is then checked, so a name that changes between a check and the open cannot
// slip through. O_NONBLOCK changes nothing for the reads of a regular file.
int openRegularDescriptor(const char* path, long long& size) {
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return -1;
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return -1;
    }
    size = info.st_size >= 0 ? static_cast<long long>(info.st_size) : -1;
    return descriptor;
}

#endif

}  // namespace

ComponentSpellings::ComponentSpellings(const char* filePath) {
    if (filePath == nullptr) return;
    const std::size_t length = std::strlen(filePath);
    if (length >= kPathBytes) return;
    std::memcpy(m_built, filePath, length);
    std::memcpy(m_buffer, filePath, length);
    const char* component = std::strrchr(m_buffer, kPathSeparator);
#if defined(_WIN32)
    // A caller's path may use either separator on Windows.
    const char* const slash = std::strrchr(m_buffer, '/');
    if (slash != nullptr && (component == nullptr || slash > component)) component = slash;
#endif
    m_component = component != nullptr ? static_cast<std::size_t>(component - m_buffer) : 0;
    m_fits = true;
}

const char* ComponentSpellings::spelled(NameCase spelling) {
    std::memcpy(m_buffer, m_built, sizeof m_buffer);
    for (char* p = m_buffer + m_component; *p != '\0'; ++p) {
        if (spelling == NameCase::Upper && *p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
        if (spelling == NameCase::Lower && *p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
    }
    return m_buffer;
}

DescriptorCloser::~DescriptorCloser() {
    if (descriptor >= 0) ::close(descriptor);
}

long long readAt(int descriptor, unsigned char* buffer, std::size_t bytes, uint64_t offset) {
    if (bytes > (std::size_t{1} << 30)) bytes = std::size_t{1} << 30;
#if defined(_WIN32)
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE) return -1;
    // A read at an explicit offset: the handle's own position is not what the next read uses.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(handle, buffer, static_cast<DWORD>(bytes), &got, &at))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return static_cast<long long>(got);
#else
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return -1;
    for (;;) {
        const ssize_t r = ::pread(descriptor, buffer, bytes, static_cast<off_t>(offset));
        if (r >= 0 || errno != EINTR) return r;
    }
#endif
}

int openComponentDescriptor(const char* filePath, NameCase first, long long& size) {
    size = -1;
    if (filePath == nullptr || std::strlen(filePath) >= kPathBytes) return -1;
    // The name as built needs no copy of its own: the usual case of a spectrum call.
    if (first == NameCase::AsBuilt) {
        const int asBuilt = openRegularDescriptor(filePath, size);
        if (asBuilt >= 0) return asBuilt;
    }
    if (first != NameCase::AsBuilt) {
        ComponentSpellings names(filePath);
        const int remembered = openRegularDescriptor(names.spelled(first), size);
        if (remembered >= 0) return remembered;
    }
    // Not there (any more): the usual search, as for a name never opened.
    int descriptor = -1;
    findComponent(filePath, [&](const char* path) {
        descriptor = openRegularDescriptor(path, size);
        return descriptor >= 0;
    });
    return descriptor;
}

FILE* openRegularFile(const char* path) {
    long long size = -1;
    const int fd = openRegularDescriptor(path, size);
    if (fd < 0) return nullptr;
#if defined(_WIN32)
    FILE* file = _fdopen(fd, "rb");
#else
    // A stream reads blocking, as any regular file does.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
#endif
    if (file == nullptr) ::close(fd);
    return file;
}

FILE* rawFileComponentfopen(const char* filePath, NameCase* opened) {
    FILE* file = nullptr;
    findComponent(
        filePath,
        [&](const char* path) {
            file = openRegularFile(path);
            return file != nullptr;
        },
        opened);
    return file;
}

bool buildComponentPath(char (&out)[kPathBytes], const char* directory, const char* name) {
    std::memset(out, 0, sizeof out);
    const int n = std::snprintf(out, sizeof out, "%s%s%s", directory, kPathSeparatorText, name);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof out) {
        std::memset(out, 0, sizeof out);
        return false;
    }
    return true;
}

bool buildFunctionFileName(char (&out)[kPathBytes], unsigned function, const char* extension) {
    std::memset(out, 0, sizeof out);
    const int n = std::snprintf(out, sizeof out, "_func0%1.2u.%s", function + 1u, extension);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof out) {
        std::memset(out, 0, sizeof out);
        return false;
    }
    return true;
}

bool buildFunctionFilePath(char (&out)[kPathBytes], const char* directory, unsigned function,
                           const char* extension) {
    char name[kPathBytes];
    return buildFunctionFileName(name, function, extension) &&
           buildComponentPath(out, directory, name);
}

bool seekStream(FILE* file, uint64_t position) {
    if (position > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}

long long streamSize(FILE* file) {
    if (file == nullptr) return -1;
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(file);
    if (fseeko(file, 0, SEEK_SET) != 0) return -1;
    return size < 0 ? -1 : static_cast<long long>(size);
}

}  // namespace vessandor_plraw_version_1

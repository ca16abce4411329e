#include "plraw/plrawimp/plrawfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace vessandor_plraw_version_1 {

FILE* openRegularFile(const char* path) {
    // Opened without blocking, so that a FIFO without a writer (or a device) at a component's
    // name is refused instead of holding the open forever; what was opened is then checked, so
    // a name that changes between a check and the open cannot slip through.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    const int flags = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return file;
}

FILE* rawFileComponentfopen(const char* filePath) {
    if (filePath == nullptr) return nullptr;
    char buffer[kPathBytes] = {};
    const std::size_t length = std::strlen(filePath);
    if (length >= kPathBytes) return nullptr;
    std::memcpy(buffer, filePath, length);

    if (FILE* file = openRegularFile(buffer)) return file;

    char* component = std::strrchr(buffer, kPathSeparator);
    component = component != nullptr ? component : buffer;
    for (char* p = component; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
    if (FILE* file = openRegularFile(buffer)) return file;

    for (char* p = component; *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
    return openRegularFile(buffer);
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

bool buildFunctionFilePath(char (&out)[kPathBytes], const char* directory, unsigned function,
                           const char* extension) {
    std::memset(out, 0, sizeof out);
    const int n = std::snprintf(out, sizeof out, "%s%s_func0%1.2u.%s", directory,
                                kPathSeparatorText, function + 1u, extension);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof out) {
        std::memset(out, 0, sizeof out);
        return false;
    }
    return true;
}

long long streamSize(FILE* file) {
    if (file == nullptr) return -1;
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(file);
    if (fseeko(file, 0, SEEK_SET) != 0) return -1;
    return size < 0 ? -1 : static_cast<long long>(size);
}

}  // namespace vessandor_plraw_version_1

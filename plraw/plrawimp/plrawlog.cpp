#include "plraw/plrawimp/plrawlog.h"

#include <cstdarg>
#include <cstring>

namespace vessandor_plraw_version_1 {

// Set on the first call and never reassigned. A namespace-scope pointer would be set only when
// this file's statics are initialised, which a program linking the library statically may
// precede with statics of its own that already open a directory.
FILE* logStream() {
    static FILE* const stream = stderr;
    return stream;
}

const char* sourceBaseName(const char* path) {
    if (path == nullptr) return "";
    const char* rest = path;
    if (const char* colon = std::strchr(rest, ':')) rest = colon + 1;
    const char* base = rest;
    for (const char* p = rest; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') base = p + 1;
    }
    return base;
}

void writeLogLine(int line, const char* sourcePath, int level, const char* format, ...) {
    if (level > kLogThreshold) return;
    char buffer[kLogLineBytes];
    int used = std::snprintf(buffer, sizeof buffer, "[%s:%s(%i)] ", "PLRAW",
                             sourceBaseName(sourcePath), line);
    if (used < 0) return;
    bool cut = static_cast<std::size_t>(used) >= sizeof buffer;
    if (!cut && format != nullptr) {
        const std::size_t room = sizeof buffer - static_cast<std::size_t>(used);
        va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(buffer + used, room, format, args);
        va_end(args);
        cut = written > 0 && static_cast<std::size_t>(written) >= room;
    }
    // A line cut to the buffer still ends with its message's newline, so that what is written
    // next starts a line of its own.
    const std::size_t formatLength = format != nullptr ? std::strlen(format) : 0;
    if (cut && formatLength != 0 && format[formatLength - 1] == '\n')
        buffer[sizeof buffer - 2] = '\n';
    FILE* const stream = logStream();
    std::fprintf(stream, "%s", buffer);
    std::fflush(stream);
}

}  // namespace vessandor_plraw_version_1

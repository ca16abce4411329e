#include "plraw/plrawimp/plrawlog.h"

#include <cstdarg>
#include <cstring>

namespace vessandor_plraw_version_1 {

namespace {
// Set by static initialisation, before any handle can be constructed; never reassigned.
FILE* const g_logStream = stderr;
}  // namespace

FILE* logStream() {
    return g_logStream;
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
    if (static_cast<std::size_t>(used) < sizeof buffer && format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer + used, sizeof buffer - static_cast<std::size_t>(used), format, args);
        va_end(args);
    }
    std::fprintf(g_logStream, "%s", buffer);
    std::fflush(g_logStream);
}

}  // namespace vessandor_plraw_version_1

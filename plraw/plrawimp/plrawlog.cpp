#include "plraw/plrawimp/plrawlog.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace vessandor_plraw_version_1 {

// Set on the first call and never reassigned. A namespace-scope pointer would be set only when
// this file's statics are initialised, which a program linking the library statically may
// precede with statics of its own that already open a directory.
FILE* logStream() {
    static FILE* const stream = stderr;
    return stream;
}

namespace {

// The caller's sink, if one is set. Lines go to the log stream without any lock while no sink
// has ever been set; once one has, each line takes a copy of the current sink under the lock and
// calls it after releasing it, so a sink replaced meanwhile stays alive until its last line.
struct Sink {
    std::atomic<bool> used{false};
    std::mutex lock;
    std::shared_ptr<const LogSinkFunction> current;
};

// Made on first use, so that statics of a program that log before this file's statics are
// initialised find it.
Sink& sink() {
    static Sink* const s = new Sink;  // never destroyed: lines may come during static teardown
    return *s;
}

}  // namespace

void setLogSink(LogSinkFunction function) {
    std::shared_ptr<const LogSinkFunction> next;
    if (function) next = std::make_shared<const LogSinkFunction>(std::move(function));
    Sink& s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    s.current = std::move(next);
    s.used.store(true, std::memory_order_release);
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
    Sink& s = sink();
    if (s.used.load(std::memory_order_acquire)) {
        std::shared_ptr<const LogSinkFunction> current;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            current = s.current;
        }
        if (current) {
            (*current)(buffer);
            return;
        }
    }
    FILE* const stream = logStream();
    std::fprintf(stream, "%s", buffer);
    std::fflush(stream);
}

}  // namespace vessandor_plraw_version_1

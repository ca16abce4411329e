// The located diagnostic writer: "[PLRAW:<source>(<line>)] <message>" on standard error, or to
// the caller's sink (SetLogSink), only for levels up to 20. Lines never change a result.
#ifndef PLRAW_LOG_H
#define PLRAW_LOG_H

#include <cstdio>
#include <functional>

namespace vessandor_plraw_version_1 {

constexpr int kLogThreshold = 20;
constexpr int kLogLineBytes = 256;

// Formats the prefix and the message into one 256-character buffer (a longer line is cut) and
// writes it to standard error with one flush, or hands it to the sink when one is set. Lines
// above level 20 are dropped.
void writeLogLine(int line, const char* sourcePath, int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

// The part of a source path shown in a located line: without any drive prefix up to the first
// colon, after the last path separator.
const char* sourceBaseName(const char* path);

// The stream the writer uses when no sink is set: standard error, fixed on the first use and
// never changed.
FILE* logStream();

// Receives each written line, exactly as it would be written to the stream.
using LogSinkFunction = std::function<void(const char* line)>;

// Sets the sink that receives every later line (empty: the stream again). Safe from any thread.
void setLogSink(LogSinkFunction function);

}  // namespace vessandor_plraw_version_1

// Each source passes its own base name (its class name in lower case) and the line of the call.
#define PLRAW_LOG(source, level, ...) \
    ::vessandor_plraw_version_1::writeLogLine(__LINE__, source, level, __VA_ARGS__)

#endif

// Where the library's diagnostic lines go. The library writes a short line when a file cannot be
// opened or read, when memory runs out or when a load step fails, for example
//     [PLRAW:plrawextendedstats(288)] failed to open stats file(Sample.raw/_func001.sts)
// These lines are never errors (errors are PellarinRawException) and never change a result. By
// default each line goes to standard error, flushed at once.
//
// SetLogSink hands every later line to the caller instead: the sink receives exactly the text
// that standard error would have received (prefix, message and the message's own newline, at
// most 255 characters), after the library's level filter. A sink may be called from any thread
// that uses the library, from several at once; it must not throw, and it must not call
// SetLogSink itself. SetLogSink may be called from any thread at any time: a line being
// delivered while the sink is replaced may still reach the previous sink, so a sink must stay
// callable until every library call that was running when it was replaced has returned. An
// empty sink sends the lines to standard error again; a sink that does nothing silences them.
#ifndef PELLARINRAW_LOG_H
#define PELLARINRAW_LOG_H

#include <functional>

#include "PellarinRawExport.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

// Receives one diagnostic line: a NUL-terminated text, valid during the call only.
using LogSink = std::function<void(const char* line)>;

// Process-wide: every directory opened in the process writes its lines to this sink.
PLRAW_API void SetLogSink(LogSink sink);

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

#endif

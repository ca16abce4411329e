// The few system calls of the converters and the tool, with one implementation for POSIX hosts
// (system_posix.cpp) and one for Windows (system_windows.cpp). Paths are UTF-8 everywhere; on
// Windows they are opened through the wide-character calls. A call that fails leaves the reason
// in errno (on Windows mapped from the system's error), for the messages of the callers.
#ifndef PLRAW_CONVERT_SYSTEM_H
#define PLRAW_CONVERT_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace plraw_convert {
namespace sys {

// The characters that separate a path's components.
#if defined(_WIN32)
constexpr const char* kPathSeparators = "\\/";
#else
constexpr const char* kPathSeparators = "/";
#endif

// What a name is, without following a symbolic link at it (lstat).
enum class Kind { Missing, Regular, Directory, Link, Device, Fifo, Other };
// Missing also when the call fails for another reason: errno then tells (ENOENT and ENOTDIR are
// the plain absence).
Kind linkKind(const std::string& path);
// True when `path`, links followed, is a regular file.
bool isRegularFile(const std::string& path);

// The device and file number of what `path` names, links followed (a POSIX host's st_dev and
// st_ino; Windows' volume serial number and file index): equal for the same file only.
bool fileIdentity(const std::string& path, uint64_t& device, uint64_t& file);

// A stdio stream of `path` opened with fopen's `mode` (binary modes: "rb", "wb", "ab"), or null.
std::FILE* openFile(const std::string& path, const char* mode);

// The existing device or FIFO at `path` opened for writing as it is (no creation, no truncation)
// as a "wb" stream, or null; also null (errno EEXIST) when what opened is a regular file or a
// directory, the name having changed since it was looked at.
std::FILE* openExistingStream(const std::string& path);

// A new file at `path` (never an existing one, never through a link), locked exclusively for as
// long as the stream is open, so that another process can tell it is being written; null when it
// cannot be made.
std::FILE* createLocked(const std::string& path);
// True when the file at `path` is locked by a process writing it (createLocked's lock).
bool lockedByWriter(const std::string& path);

// A new file of a name made from `target` and a random suffix (target.XXXXXX), readable by
// everyone and writable by its owner, as a "wb" stream; its name is written into `name` (a
// store of `size` bytes, so that a signal handler can remove it). Null when it cannot be made.
std::FILE* createTemporaryBeside(const std::string& target, char* name, std::size_t size);

// Removes a file; renames `from` over `to` (which may exist: it is replaced in one step).
bool removeFile(const std::string& path);
bool renameOver(const std::string& from, const std::string& to);

// The path of the running program, or "" when it cannot be had.
std::string executablePath();

// True when standard error is a terminal (a console on Windows).
bool standardErrorIsTerminal();

// Calls `onStop` with SIGINT for an interrupt (Ctrl-C), SIGTERM for a termination request (on
// Windows: Ctrl-Break, the console closed, the session ending) and SIGHUP for a hang-up (POSIX).
// The first request of a kind only calls it; a second one ends the process at once. A request
// the parent process ignores stays ignored. `onStop` must be async-signal-safe.
void installStopHandler(void (*onStop)(int));

}  // namespace sys
}  // namespace plraw_convert

#endif

// Where an export writes, decided before anything is written, and the signals that stop it.
//
// An output path is never trusted. A regular file (or a name that does not exist yet) is written
// as NAME.part beside it and renamed over NAME once complete; an existing regular file is
// replaced only when the user allows it (--force). Anything that is not a regular file is never
// renamed over: standard output ("-"), a character or block device and a FIFO are written to
// directly as a stream, a symbolic link is followed to what it names (the rules then apply to
// that), and a directory, socket or anything else is refused. No output may land inside an input
// run directory or any other raw data directory.
#ifndef PLRAW_CONVERT_TARGET_H
#define PLRAW_CONVERT_TARGET_H

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace plraw_convert {

struct OutputTarget {
    enum Kind { StandardOutput, Stream, File };
    Kind kind = File;
    std::string path;       // as the user named it, for messages
    std::string finalPath;  // after following symbolic links
    std::string partPath;   // File: finalPath + ".part"
};

// Decides the target of `path`. False with `problem` set (a message for "plraw: OPTION: ...")
// when the path must not be written: it is a directory or an unwritable kind of file, it lies
// inside one of `runs` or another raw data directory, or it is an existing regular file and
// `force` is false.
bool resolveOutputTarget(const std::string& path, const std::vector<std::string>& runs, bool force,
                         OutputTarget& target, std::string& problem);

// True when `directory`, once symbolic links are followed, is one of `runs`, lies inside one, or
// lies inside any directory that holds a run's function descriptor file. `where` names that
// directory ("the input run DIR", "the raw data directory DIR").
bool insideRunDirectory(const std::string& directory, const std::vector<std::string>& runs,
                        std::string& where);

// The place of `path` below `root` ("a/S1.raw", "." for the root itself), as the user named
// both (made absolute, "." and ".." removed), or else once symbolic links are followed. False
// when `path` is not `root` and does not lie below it.
bool pathBelow(const std::string& path, const std::string& root, std::string& relative);

// An open output. File targets get an exclusive lock on their .part file, which tells a later
// export whether a .part of the same name is a leftover (a killed export) or still being written.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the target; false with `problem` set (the reason, from errno) otherwise.
    bool open(const OutputTarget& target, std::string& problem);
    std::FILE* file() const { return m_file; }
    // Flushes and closes; for a File target, renames the .part over the final name. False with
    // `problem` set when anything failed (the .part is then removed).
    bool commit(bool force, std::string& problem);
    // Closes and removes the .part (File targets); nothing is left behind.
    void discard();

  private:
    OutputTarget m_target;
    std::FILE* m_file = nullptr;
    bool m_owned = false;  // the FILE is ours to close (not standard output)
    std::vector<char> m_buffer;
};

// SIGINT, SIGTERM and SIGHUP set a flag that the export checks between blocks; a second signal
// of the same kind ends the process at once (the next export over the same name then removes the
// leftover .part). Installed once, for the lifetime of the process.
void installStopSignals();
// The signal that asked the export to stop, or 0.
int stopSignal();
inline bool stopRequested() {
    return stopSignal() != 0;
}

// Thrown where a running export notices the stop request.
struct Stopped {};

}  // namespace plraw_convert

#endif

// The source files of a run as an mzML document lists them: every regular file of the directory
// with its SHA-1.
#ifndef PLRAW_CONVERT_SOURCES_H
#define PLRAW_CONVERT_SOURCES_H

#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "plan.h"

namespace plraw_convert {

// The source files' SHA-1s of an mzML export, computed on a thread of its own from the start of
// the run's conversion, while the run is opened and planned and the workers' readers are opened:
// the document's header lists them, so it is written once they are known. Up to `threads` files
// are hashed at once (a parallel-for of the pool, parallel.h). With one thread they are computed
// by take(), on the caller's.
class SourceHashing {
  public:
    SourceHashing(const std::string& directory, int threads, bool wanted);
    ~SourceHashing();
    SourceHashing(const SourceHashing&) = delete;
    SourceHashing& operator=(const SourceHashing&) = delete;

    // Waits for the hashes and hands them over (none when not wanted); rethrows the hashing's
    // failure (Stopped when a stop signal came first).
    std::vector<SourceFile> take();

  private:
    std::string m_directory;
    bool m_wanted;  // to be computed by take()
    std::thread m_thread;
    std::vector<SourceFile> m_files;
    std::exception_ptr m_error;
};

}  // namespace plraw_convert

#endif

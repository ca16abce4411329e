// The system calls of convert/system.h on POSIX hosts.
#if !defined(_WIN32)

#include "system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace plraw_convert {
namespace sys {

Kind linkKind(const std::string& path) {
    struct stat st;
    // A link whose target is absent still comes out as Link, since lstat looks at the link itself.
    if (::lstat(path.c_str(), &st) != 0) return Kind::Missing;
    if (S_ISLNK(st.st_mode)) return Kind::Link;
    if (S_ISREG(st.st_mode)) return Kind::Regular;
    if (S_ISDIR(st.st_mode)) return Kind::Directory;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return Kind::Device;
    if (S_ISFIFO(st.st_mode)) return Kind::Fifo;
    return Kind::Other;
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool fileIdentity(const std::string& path, uint64_t& device, uint64_t& file) {
    struct stat st;
    // On failure both outputs keep their old values.
    if (::stat(path.c_str(), &st) != 0) return false;
    device = static_cast<uint64_t>(st.st_dev);
    file = static_cast<uint64_t>(st.st_ino);
    return true;
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

std::FILE* openExistingStream(const std::string& path) {
    // O_NOCTTY keeps a terminal opened here from becoming the controlling one. Opening a FIFO
    // blocks until some reader has it open.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // Looks at the open descriptor, not the path, so a name swapped after the open cannot change
    // the answer.
    if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EEXIST;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        // close may overwrite errno, so the reason fdopen gave is carried across it.
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

std::FILE* createLocked(const std::string& path) {
    // O_EXCL makes an existing name fail with EEXIST, even a dangling link. The umask narrows the
    // mode 0666.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    ::flock(fd, LOCK_EX | LOCK_NB);
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        // The file was made by this call and no stream will own it, so it is unlinked as well as
        // closed.
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
    }
    return file;
}

bool lockedByWriter(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // Probes by asking for the lock without waiting: EWOULDBLOCK means another open of the file
    // holds it. A lock gained by the probe goes with the close below.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

std::FILE* createTemporaryBeside(const std::string& target, char* name, std::size_t size) {
    const int n = std::snprintf(name, size, "%s.XXXXXX", target.c_str());
    // snprintf returns the length it needed, without the terminator: "a.mzML" needs 13 characters,
    // so a store of 13 bytes is too small and one of 14 fits.
    if (n < 0 || static_cast<std::size_t>(n) >= size) {
        name[0] = '\0';
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // Replaces the six X in place and opens the file exclusively with owner-only access, which the
    // fchmod below widens whatever the umask is.
    const int fd = ::mkstemp(name);
    if (fd < 0) {
        name[0] = '\0';
        return nullptr;
    }
    ::fchmod(fd, 0644);
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        ::unlink(name);
        // Cleared only after the unlink, which still needs the name.
        name[0] = '\0';
        errno = error;
    }
    return file;
}

bool removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool renameOver(const std::string& from, const std::string& to) {
    // rename cannot cross file systems: it fails with EXDEV there and copies nothing.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string executablePath() {
    std::error_code ec;
    // A host without this /proc link gives the empty string.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

bool standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

void installStopHandler(void (*onStop)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a write blocked on a FIFO or a terminal returns, so the stop is seen. The
    // handler is reset after the first signal: a second one ends the process at once.
    action.sa_flags = SA_RESETHAND;
    // Each signal resets on its own: SIGINT followed by SIGTERM calls onStop twice, while a
    // repeated SIGINT takes the default action.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        // A signal the caller ignores (a background job's SIGINT) stays ignored.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace sys
}  // namespace plraw_convert

#endif

#include "target.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace plraw_convert {

namespace fs = std::filesystem;

namespace {

// The function descriptor file: every raw data directory has one.
const char* const kRunMarkers[] = {"_functns.inf", "_FUNCTNS.INF"};

std::string reason(int error) {
    return std::strerror(error);
}

// The absolute path with every symbolic link of its existing part resolved.
fs::path resolvedPath(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path.empty() ? "." : path, ec);
    if (ec) absolute = path;
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : resolved;
}

// True when `inner` is `outer` or lies below it (both resolved).
bool within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the trailing separator of "dir/"
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

bool isRunDirectory(const fs::path& directory) {
    struct stat st;
    for (const char* marker : kRunMarkers)
        if (::stat((directory / marker).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    return false;
}

std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void onStopSignal(int signal) {
    g_stopSignal.store(signal);
}

}  // namespace

bool insideRunDirectory(const std::string& directory, const std::vector<std::string>& runs,
                        std::string& where) {
    const fs::path dir = resolvedPath(directory);
    for (const auto& run : runs) {
        if (within(dir, resolvedPath(run))) {
            where = "the input run " + run;
            return true;
        }
    }
    for (fs::path a = dir;; a = a.parent_path()) {
        if (isRunDirectory(a)) {
            where = "the raw data directory " + a.string();
            return true;
        }
        if (a == a.parent_path()) break;
    }
    return false;
}

bool pathBelow(const std::string& path, const std::string& root, std::string& relative) {
    const auto lexical = [](const std::string& p) {
        std::error_code ec;
        fs::path absolute = fs::absolute(p.empty() ? "." : p, ec);
        return (ec ? fs::path(p) : absolute).lexically_normal();
    };
    // A run linked into the tree keeps its place in the tree; a tree reached through a link
    // still holds the runs below its target.
    for (const auto& [inner, outer] : {std::pair(lexical(path), lexical(root)),
                                       std::pair(resolvedPath(path), resolvedPath(root))}) {
        if (!within(inner, outer)) continue;
        relative = inner.lexically_relative(outer).string();
        if (relative.empty()) relative = ".";
        return true;
    }
    return false;
}

bool resolveOutputTarget(const std::string& path, const std::vector<std::string>& runs, bool force,
                         OutputTarget& target, std::string& problem) {
    target = OutputTarget();
    target.path = path;
    if (path == "-") {
        target.kind = OutputTarget::StandardOutput;
        return true;
    }
    // Follow symbolic links one by one: a link that names nothing yet still decides where the
    // file goes, which weakly_canonical would not tell.
    std::string p = path;
    struct stat st;
    bool exists = false;
    for (int hops = 0;; ++hops) {
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) {
                problem = path + ": " + reason(errno);
                return false;
            }
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            break;
        }
        std::error_code ec;
        const fs::path link = fs::read_symlink(p, ec);
        if (ec || hops >= 40) {
            problem = path + ": " + (ec ? ec.message() : reason(ELOOP));
            return false;
        }
        p = link.is_absolute() ? link.string() : (fs::path(p).parent_path() / link).string();
    }
    const std::string shown = p == path ? path : path + " (a link to " + p + ")";
    target.finalPath = p;
    if (exists && S_ISDIR(st.st_mode)) {
        problem = shown + " is a directory";
        return false;
    }
    if (exists && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode))) {
        target.kind = OutputTarget::Stream;
    } else if (exists && !S_ISREG(st.st_mode)) {
        problem = shown + " is not a regular file, a device or a FIFO";
        return false;
    } else {
        target.kind = OutputTarget::File;
        target.partPath = p + ".part";
    }
    std::string where;
    if (insideRunDirectory(fs::path(p).parent_path().string(), runs, where)) {
        problem = shown + " is inside " + where;
        return false;
    }
    if (exists && target.kind == OutputTarget::File && !force) {
        problem = shown + " exists (--force replaces it)";
        return false;
    }
    return true;
}

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::open(const OutputTarget& target, std::string& problem) {
    // Until the file is ours, there is nothing to remove.
    m_target = target;
    m_target.kind = OutputTarget::StandardOutput;
    if (target.kind == OutputTarget::StandardOutput) {
        m_file = stdout;
        m_owned = false;
        return true;
    }
    int fd = -1;
    if (target.kind == OutputTarget::Stream) {
        // Written to as it is: no creation, no truncation, never renamed over.
        fd = ::open(target.finalPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
            ::close(fd);
            problem = "changed while the export started";
            return false;
        }
    } else {
        // A .part of the same name is a leftover when no export holds its lock: remove it. One
        // that is not a regular file is not ours.
        struct stat st;
        if (::lstat(target.partPath.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                problem = target.partPath + " exists and is not a regular file";
                return false;
            }
            const int old = ::open(target.partPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (old >= 0 && ::flock(old, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
                ::close(old);
                problem = target.partPath + " is being written by another export";
                return false;
            }
            if (old >= 0) ::close(old);
            ::unlink(target.partPath.c_str());
        }
        fd = ::open(target.partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
        if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
    }
    if (fd < 0) {
        problem = reason(errno);
        return false;
    }
    m_file = ::fdopen(fd, "wb");
    if (m_file == nullptr) {
        problem = reason(errno);
        ::close(fd);
        if (target.kind == OutputTarget::File) ::unlink(target.partPath.c_str());
        return false;
    }
    m_owned = true;
    m_target.kind = target.kind;
    m_buffer.resize(1 << 20);
    std::setvbuf(m_file, m_buffer.data(), _IOFBF, m_buffer.size());
    return true;
}

bool OutputFile::commit(bool force, std::string& problem) {
    if (m_file == nullptr) return false;
    bool ok = true;
    if (!m_owned) {
        errno = 0;
        if (std::fflush(m_file) != 0 || std::ferror(m_file)) {
            problem = reason(errno ? errno : EIO);
            ok = false;
        }
        m_file = nullptr;
        return ok;
    }
    errno = 0;
    const bool flushed = std::fflush(m_file) == 0 && !std::ferror(m_file);
    int error = errno;
    if (std::fclose(m_file) != 0 && flushed) error = errno;
    m_file = nullptr;
    if (!flushed || error != 0) {
        problem = reason(error ? error : EIO);
        ok = false;
    }
    if (ok && m_target.kind == OutputTarget::File) {
        // What is at the final name now: it may have changed since the export started.
        struct stat st;
        if (::lstat(m_target.finalPath.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                problem = "no longer a regular file; left as it is";
                ok = false;
            } else if (!force) {
                problem = "appeared during the export (--force replaces it)";
                ok = false;
            }
        }
        if (ok && ::rename(m_target.partPath.c_str(), m_target.finalPath.c_str()) != 0) {
            problem = reason(errno);
            ok = false;
        }
    }
    if (!ok && m_target.kind == OutputTarget::File) ::unlink(m_target.partPath.c_str());
    m_target.kind = OutputTarget::StandardOutput;  // nothing left to discard
    return ok;
}

void OutputFile::discard() {
    if (m_file != nullptr && m_owned) std::fclose(m_file);
    m_file = nullptr;
    if (m_target.kind == OutputTarget::File && !m_target.partPath.empty())
        ::unlink(m_target.partPath.c_str());
    m_target.kind = OutputTarget::StandardOutput;
}

void installStopSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a write blocked on a FIFO or a terminal returns, so the stop is seen. The
    // handler is reset after the first signal: a second one ends the process at once.
    action.sa_flags = SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        // A signal the caller ignores (a background job's SIGINT) stays ignored.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

int stopSignal() {
    return g_stopSignal.load();
}

}  // namespace plraw_convert

#include "target.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "system.h"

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
    fs::path absolute = fs::absolute(fs::u8path(path.empty() ? "." : path), ec);
    if (ec) absolute = fs::u8path(path);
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
    for (const char* marker : kRunMarkers)
        if (sys::isRegularFile((directory / marker).u8string())) return true;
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
            where = "the raw data directory " + a.u8string();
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
    sys::Kind kind = sys::Kind::Missing;
    for (int hops = 0;; ++hops) {
        kind = sys::linkKind(p);
        if (kind == sys::Kind::Missing) {
            if (errno != ENOENT && errno != ENOTDIR) {
                problem = path + ": " + reason(errno);
                return false;
            }
            break;
        }
        if (kind != sys::Kind::Link) break;
        std::error_code ec;
        const fs::path link = fs::read_symlink(fs::u8path(p), ec);
        if (ec || hops >= 40) {
            problem = path + ": " + (ec ? ec.message() : reason(ELOOP));
            return false;
        }
        p = link.is_absolute() ? link.u8string() : (fs::u8path(p).parent_path() / link).u8string();
    }
    const bool exists = kind != sys::Kind::Missing;
    const std::string shown = p == path ? path : path + " (a link to " + p + ")";
    target.finalPath = p;
    if (kind == sys::Kind::Directory) {
        problem = shown + " is a directory";
        return false;
    }
    if (kind == sys::Kind::Device || kind == sys::Kind::Fifo) {
        target.kind = OutputTarget::Stream;
    } else if (exists && kind != sys::Kind::Regular) {
        problem = shown + " is not a regular file, a device or a FIFO";
        return false;
    } else {
        target.kind = OutputTarget::File;
        target.partPath = p + ".part";
    }
    std::string where;
    if (insideRunDirectory(fs::u8path(p).parent_path().u8string(), runs, where)) {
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
    if (target.kind == OutputTarget::Stream) {
        // Written to as it is: no creation, no truncation, never renamed over.
        m_file = sys::openExistingStream(target.finalPath);
        if (m_file == nullptr && errno == EEXIST) {
            problem = "changed while the export started";
            return false;
        }
    } else {
        // A .part of the same name is a leftover when no export holds its lock: remove it. One
        // that is not a regular file is not ours.
        const sys::Kind part = sys::linkKind(target.partPath);
        if (part != sys::Kind::Missing) {
            if (part != sys::Kind::Regular) {
                problem = target.partPath + " exists and is not a regular file";
                return false;
            }
            if (sys::lockedByWriter(target.partPath)) {
                problem = target.partPath + " is being written by another export";
                return false;
            }
            sys::removeFile(target.partPath);
        }
        m_file = sys::createLocked(target.partPath);
    }
    if (m_file == nullptr) {
        problem = reason(errno);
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
        const sys::Kind now = sys::linkKind(m_target.finalPath);
        if (now != sys::Kind::Missing) {
            if (now != sys::Kind::Regular) {
                problem = "no longer a regular file; left as it is";
                ok = false;
            } else if (!force) {
                problem = "appeared during the export (--force replaces it)";
                ok = false;
            }
        }
        if (ok && !sys::renameOver(m_target.partPath, m_target.finalPath)) {
            problem = reason(errno);
            ok = false;
        }
    }
    if (!ok && m_target.kind == OutputTarget::File) sys::removeFile(m_target.partPath);
    m_target.kind = OutputTarget::StandardOutput;  // nothing left to discard
    return ok;
}

void OutputFile::discard() {
    if (m_file != nullptr && m_owned) std::fclose(m_file);
    m_file = nullptr;
    if (m_target.kind == OutputTarget::File && !m_target.partPath.empty())
        sys::removeFile(m_target.partPath);
    m_target.kind = OutputTarget::StandardOutput;
}

void installStopSignals() {
    sys::installStopHandler(onStopSignal);
}

int stopSignal() {
    return g_stopSignal.load();
}

}  // namespace plraw_convert

#include "plraw/plrawimp/plrawdirectorywatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "api/PellarinRawErrors.h"
#include "plraw/plrawimp/plrawextendedstats.h"
#include "plraw/plrawimp/plrawfile.h"
#include "plraw/plrawimp/plrawfunctiondescriptors.h"

namespace vessandor_plraw_version_1 {

using namespace Corlane::Lib::PellarinRaw;

namespace {

// The header files the loader reads, the masked one first (plrawheader).
constexpr const char* kHeaderFileNames[] = {"_header.inf", "_header.txt"};

bool byName(const PLRawDirectoryEntry& a, const PLRawDirectoryEntry& b) {
    return a.name < b.name;
}

bool sameFile(const PLRawDirectoryEntry& a, const PLRawDirectoryEntry& b) {
    return a.device == b.device && a.inode == b.inode;
}

// Closes a directory stream when the scope ends.
struct DirectoryCloser {
    DIR* directory;
    ~DirectoryCloser() {
        if (directory != nullptr) closedir(directory);
    }
};

// The entry of the statistics file of a function, or null.
const PLRawDirectoryEntry* statisticsEntry(const PLRawDirectoryListing& listing,
                                           uint32_t function) {
    char name[kPathBytes];
    return buildFunctionFileName(name, function, "sts") ? listing.component(name) : nullptr;
}

}  // namespace

const PLRawDirectoryEntry* PLRawDirectoryListing::component(const char* name) const {
    const PLRawDirectoryEntry* found = nullptr;
    findComponent(name, [&](const char* spelled) {
        PLRawDirectoryEntry key;
        key.name = spelled;
        const auto it = std::lower_bound(entries.begin(), entries.end(), key, byName);
        if (it == entries.end() || it->name != key.name) return false;
        found = &*it;
        return true;
    });
    return found;
}

int listRunDirectory(const char* path, PLRawDirectoryListing& listing) {
    listing = PLRawDirectoryListing();
    if (path == nullptr) return kFileOpenError;
    DirectoryCloser directory{opendir(path)};
    if (directory.directory == nullptr) return kFileOpenError;
    const int descriptor = dirfd(directory.directory);
    struct stat self;
    if (descriptor < 0 || fstat(descriptor, &self) != 0) return kFileOpenError;
    listing.device = static_cast<uint64_t>(self.st_dev);
    listing.inode = static_cast<uint64_t>(self.st_ino);
    for (;;) {
        errno = 0;
        const dirent* item = readdir(directory.directory);
        if (item == nullptr) {
            if (errno != 0) return kFileOpenError;
            break;
        }
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
        PLRawDirectoryEntry entry;
        entry.name = item->d_name;
        // An entry gone since it was read keeps only its name: the next look sees it anew.
        struct stat info;
        if (fstatat(descriptor, item->d_name, &info, 0) == 0) {
            entry.size = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
            entry.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                             static_cast<int64_t>(info.st_mtim.tv_nsec);
            entry.device = static_cast<uint64_t>(info.st_dev);
            entry.inode = static_cast<uint64_t>(info.st_ino);
        }
        listing.entries.push_back(std::move(entry));
    }
    std::sort(listing.entries.begin(), listing.entries.end(), byName);
    return 0;
}

PLRawDirectoryWatch::PLRawDirectoryWatch(const std::string& path)
    : m_path(path), m_lister(listRunDirectory) {}

PLRawDirectoryWatch::~PLRawDirectoryWatch() {}

int PLRawDirectoryWatch::list(PLRawDirectoryListing& listing) const {
    return m_lister(m_path.c_str(), listing);
}

void PLRawDirectoryWatch::setLister(PLRawDirectoryLister lister) {
    m_lister = std::move(lister);
}

bool PLRawDirectoryWatch::isScanFileName(const std::string& name) {
    std::string n = name;
    for (char& c : n) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (n.size() < 11 || n.compare(0, 6, "_func0") != 0) return false;
    const std::string extension = n.substr(n.size() - 4);
    if (extension != ".idx" && extension != ".dat" && extension != ".sts") return false;
    for (std::size_t i = 6; i + 4 < n.size(); ++i) {
        if (n[i] < '0' || n[i] > '9') return false;
    }
    return true;
}

bool PLRawDirectoryWatch::onlyScansGrew(const PLRawDirectoryListing& before,
                                        const PLRawDirectoryListing& now) {
    if (before.device != now.device || before.inode != now.inode) return false;
    if (before.entries.size() != now.entries.size()) return false;
    for (std::size_t i = 0; i < now.entries.size(); ++i) {
        const PLRawDirectoryEntry& was = before.entries[i];
        const PLRawDirectoryEntry& is = now.entries[i];
        if (was.name != is.name) return false;
        if (was == is) continue;
        if (!isScanFileName(is.name) || !sameFile(was, is)) return false;
    }
    return true;
}

bool PLRawDirectoryWatch::statisticsSettled(const PLRawDirectoryListing& before,
                                            const PLRawDirectoryListing& after, uint32_t function,
                                            bool loaded) {
    const PLRawDirectoryEntry* was = statisticsEntry(before, function);
    const PLRawDirectoryEntry* is = statisticsEntry(after, function);
    if (was == nullptr) return is == nullptr;
    const bool header =
        was->size >= kStatsHeaderBytes && is != nullptr && is->size >= kStatsHeaderBytes;
    return loaded && header;
}

void PLRawDirectoryWatch::keepRun(const PLRawDirectoryListing& before,
                                  const PLRawDirectoryListing& after) {
    if (m_kept || before.device != after.device || before.inode != after.inode) return;
    PLRawDirectoryListing run;
    run.device = after.device;
    run.inode = after.inode;
    std::vector<const char*> described = {kDescriptorFileName};
    for (const char* header : kHeaderFileNames) described.push_back(header);
    for (const char* name : described) {
        const PLRawDirectoryEntry* was = before.component(name);
        const PLRawDirectoryEntry* is = after.component(name);
        if ((was == nullptr) != (is == nullptr) || (was != nullptr && !(*was == *is))) return;
        if (is != nullptr) run.entries.push_back(*is);
    }
    for (const PLRawDirectoryEntry& entry : after.entries) {
        // An entry that vanished while it was listed has no identity to keep.
        if (isScanFileName(entry.name) && entry.inode != 0) run.entries.push_back(entry);
    }
    std::sort(run.entries.begin(), run.entries.end(), byName);
    m_run = std::move(run);
    m_kept = true;
}

int PLRawDirectoryWatch::checkRun(const PLRawDirectoryListing& now) const {
    if (!m_kept) return 0;
    if (now.device != m_run.device || now.inode != m_run.inode) return kInvalidRawDataFile;
    for (const PLRawDirectoryEntry& kept : m_run.entries) {
        const auto it = std::lower_bound(now.entries.begin(), now.entries.end(), kept, byName);
        if (it == now.entries.end() || it->name != kept.name) continue;
        // Scan files grow; the descriptor and header files are written once, before the scans.
        const bool same = isScanFileName(kept.name) ? sameFile(*it, kept) : *it == kept;
        if (!same) return kInvalidRawDataFile;
    }
    return 0;
}

}  // namespace vessandor_plraw_version_1

/*
 * Lists a run directory and judges how two looks at it differ. A listing travels from `list`
 * through `m_lister` (`listRunDirectory` by default, with one body for Windows and one for POSIX)
 * and comes back sorted by name. That order is what the binary searches in `component` and
 * `checkRun` and the pairwise walk in `onlyScansGrew` rest on. `keepRun` stores the identities of
 * one run in `m_run` and sets `m_kept`; before that, `checkRun` accepts whatever it is given.
 * `statisticsSettled` and `onlyScansGrew` use no state of the object and work on the two listings
 * alone.
 */
#include "plraw/plrawimp/plrawdirectorywatch.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>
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

// The one order used by every sort and `lower_bound` here. A search with another order than the
// sort would miss entries that are there.
bool byName(const PLRawDirectoryEntry& a, const PLRawDirectoryEntry& b) {
    return a.name < b.name;
}

// Leaves size and time out, so a file that was appended to still counts as the same file.
bool sameFile(const PLRawDirectoryEntry& a, const PLRawDirectoryEntry& b) {
    return a.device == b.device && a.inode == b.inode;
}

#if !defined(_WIN32)
// Closes a directory stream when the scope ends.
struct DirectoryCloser {
    DIR* directory;
    ~DirectoryCloser() {
        // The stream is null when `opendir` failed, and `closedir` must not be given that.
        if (directory != nullptr) closedir(directory);
    }
};
#endif

// The entry of the statistics file of a function, or null.
const PLRawDirectoryEntry* statisticsEntry(const PLRawDirectoryListing& listing,
                                           uint32_t function) {
    char name[kPathBytes];
    return buildFunctionFileName(name, function, "sts") ? listing.component(name) : nullptr;
}

}  // namespace

// The result points into `entries`, so it is valid only while this listing lives and its vector is
// unchanged.
const PLRawDirectoryEntry* PLRawDirectoryListing::component(const char* name) const {
    const PLRawDirectoryEntry* found = nullptr;
    findComponent(name, [&](const char* spelled) {
        PLRawDirectoryEntry key;
        key.name = spelled;
        // `lower_bound` gives the first name not less than the key, which may be a different name,
        // hence the equality test that follows. Only the name of the key matters to `byName`.
        const auto it = std::lower_bound(entries.begin(), entries.end(), key, byName);
        if (it == entries.end() || it->name != key.name) return false;
        found = &*it;
        return true;
    });
    return found;
}

#if defined(_WIN32)

namespace {

// The first call only measures, and its count includes the terminating null: a six-character ASCII
// path gives 7, the second call fills 7 units and the resize cuts back to 6. A length of 0 means
// the conversion failed (invalid UTF-8, for one) and 1 an empty path; both come back as an empty
// string.
std::wstring widenedPath(const char* path) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (length <= 1) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, &wide[0], length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

// Measures, converts and drops the terminating null as `widenedPath` does, in the other direction.
// An empty result makes `listRunDirectory` leave the entry out.
std::string narrowedName(const wchar_t* name) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return std::string();
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, -1, &narrow[0], length, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(length - 1));
    return narrow;
}

// The volume and file index of a file or folder (the device and inode of a POSIX host); false
// when it cannot be opened. Opened for nothing but its attributes, sharing everything.
bool identityOf(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    // `FILE_FLAG_BACKUP_SEMANTICS` is what lets `CreateFileW` open a folder at all. Sharing read,
    // write and delete keeps this look from getting in the way of a program that is writing or
    // renaming the file.
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return ok;
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 2 give 0x100000002.
uint64_t fileIndex(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

}  // namespace

// The listing is reset first, so nothing of an earlier look survives. After a nonzero return it
// may hold the directory's identity and an unsorted part of the entries, so callers must go by the
// code.
int listRunDirectory(const char* path, PLRawDirectoryListing& listing) {
    listing = PLRawDirectoryListing();
    if (path == nullptr) return kFileOpenError;
    const std::wstring directory = widenedPath(path);
    if (directory.empty()) return kFileOpenError;
    BY_HANDLE_FILE_INFORMATION self;
    // `identityOf` opens plain files too, so the attribute decides whether the path leads to a
    // directory.
    if (!identityOf(directory, self) || !(self.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return kFileOpenError;
    listing.device = self.dwVolumeSerialNumber;
    listing.inode = fileIndex(self);
    // A separator is added only where the path lacks one: `C:\run` is searched as `C:\run\*`, and
    // `C:\` as `C:\*`.
    const std::wstring prefix =
        directory.back() == L'\\' || directory.back() == L'/' ? directory : directory + L'\\';
    WIN32_FIND_DATAW item;
    const HANDLE search = FindFirstFileExW((prefix + L'*').c_str(), FindExInfoBasic, &item,
                                           FindExSearchNameMatch, nullptr, 0);
    // No match at all means an empty directory, as in a drive's root, which has no dot entries.
    // That is a good listing with no entries.
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : kFileOpenError;
    int rc = 0;
    // The first item was already delivered by `FindFirstFileExW`, so the body runs before the
    // first `FindNextFileW`. A `continue` goes to the loop condition and so still advances.
    do {
        if (std::wcscmp(item.cFileName, L".") == 0 || std::wcscmp(item.cFileName, L"..") == 0)
            continue;
        PLRawDirectoryEntry entry;
        entry.name = narrowedName(item.cFileName);
        if (entry.name.empty()) continue;
        const bool regular =
            !(item.dwFileAttributes &
              (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
        entry.size =
            regular ? (static_cast<uint64_t>(item.nFileSizeHigh) << 32) | item.nFileSizeLow : 0;
        // 100 ns steps since 1601; only compared with each other, as the POSIX times are.
        const uint64_t ticks = (static_cast<uint64_t>(item.ftLastWriteTime.dwHighDateTime) << 32) |
                               item.ftLastWriteTime.dwLowDateTime;
        entry.modified = static_cast<int64_t>(ticks) * 100;
        // An entry gone since it was read keeps its name and times: the next look sees it anew.
        BY_HANDLE_FILE_INFORMATION info;
        // On failure device and inode stay 0. `keepRun` and `checkRun` take inode 0 as "no
        // identity known".
        if (identityOf(prefix + item.cFileName, info)) {
            entry.device = info.dwVolumeSerialNumber;
            entry.inode = fileIndex(info);
        }
        listing.entries.push_back(std::move(entry));
    } while (FindNextFileW(search, &item));
    // `FindNextFileW` returns false both at the end and on failure, and only the error code tells
    // them apart. It is read before `FindClose`, which could change it.
    if (GetLastError() != ERROR_NO_MORE_FILES) rc = kFileOpenError;
    FindClose(search);
    if (rc != 0) return rc;
    std::sort(listing.entries.begin(), listing.entries.end(), byName);
    return 0;
}

#else

// Every return closes the stream through `DirectoryCloser`. A failure in the middle of reading
// leaves the entries gathered so far, unsorted, so callers must go by the code.
int listRunDirectory(const char* path, PLRawDirectoryListing& listing) {
    listing = PLRawDirectoryListing();
    if (path == nullptr) return kFileOpenError;
    DirectoryCloser directory{opendir(path)};
    if (directory.directory == nullptr) return kFileOpenError;
    // The descriptor belongs to the stream and must not be closed separately. Asking it, and not
    // the path, gives the identity of the very directory being read, even if the path is made to
    // lead elsewhere meanwhile.
    const int descriptor = dirfd(directory.directory);
    struct stat self;
    if (descriptor < 0 || fstat(descriptor, &self) != 0) return kFileOpenError;
    listing.device = static_cast<uint64_t>(self.st_dev);
    listing.inode = static_cast<uint64_t>(self.st_ino);
    for (;;) {
        // `readdir` returns null both at the end and on error, and sets `errno` only on error. It
        // is cleared before each call because the `fstatat` of the previous round may have left a
        // value.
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
        // The name is resolved against the open directory, and flag 0 follows links. A link whose
        // target is missing fails here and keeps only its name, with inode 0.
        if (fstatat(descriptor, item->d_name, &info, 0) == 0) {
            entry.size = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
            // Seconds are widened to 64 bits before scaling: 5 s and 7 ns become 5000000007.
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

#endif

PLRawDirectoryWatch::PLRawDirectoryWatch(const std::string& path)
    : m_path(path), m_lister(listRunDirectory) {}

PLRawDirectoryWatch::~PLRawDirectoryWatch() {}

int PLRawDirectoryWatch::list(PLRawDirectoryListing& listing) const {
    return m_lister(m_path.c_str(), listing);
}

// The lister must hold a callable: `list` on an empty `std::function` throws.
void PLRawDirectoryWatch::setLister(PLRawDirectoryLister lister) {
    m_lister = std::move(lister);
}

// Only A to Z are folded, by hand, so the result does not depend on the locale.
bool PLRawDirectoryWatch::isScanFileName(const std::string& name) {
    std::string n = name;
    for (char& c : n) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // The prefix takes 6 characters and the extension 4, so 11 leaves room for at least one digit
    // between them. `_func0.idx` has 10 and is refused; `_func001.idx` has 12, and its characters
    // 6 and 7 are checked as digits below.
    if (n.size() < 11 || n.compare(0, 6, "_func0") != 0) return false;
    const std::string extension = n.substr(n.size() - 4);
    if (extension != ".idx" && extension != ".dat" && extension != ".sts") return false;
    for (std::size_t i = 6; i + 4 < n.size(); ++i) {
        if (n[i] < '0' || n[i] > '9') return false;
    }
    return true;
}

// Two equal listings also give true. For a scan file only name and identity count; which way its
// size or time moved is not looked at.
bool PLRawDirectoryWatch::onlyScansGrew(const PLRawDirectoryListing& before,
                                        const PLRawDirectoryListing& now) {
    if (before.device != now.device || before.inode != now.inode) return false;
    // With equal counts and both sides sorted, entries can be compared index by index. An entry
    // added while another was removed shows up as a name mismatch.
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
    // Without a file before the open, the answer rests on the second listing alone: still absent
    // is settled, newly there is not.
    if (was == nullptr) return is == nullptr;
    // Both looks must show a full header. A file of 0 bytes before and 32 after is not settled,
    // because the open may have read it while it was empty.
    const bool header =
        was->size >= kStatsHeaderBytes && is != nullptr && is->size >= kStatsHeaderBytes;
    return loaded && header;
}

void PLRawDirectoryWatch::keepRun(const PLRawDirectoryListing& before,
                                  const PLRawDirectoryListing& after) {
    if (m_kept || before.device != after.device || before.inode != after.inode) return;
    // Built apart from `m_run`, so a return in the middle leaves nothing half kept and a later
    // call can try again.
    PLRawDirectoryListing run;
    run.device = after.device;
    run.inode = after.inode;
    std::vector<const char*> described = {kDescriptorFileName};
    for (const char* header : kHeaderFileNames) described.push_back(header);
    for (const char* name : described) {
        const PLRawDirectoryEntry* was = before.component(name);
        const PLRawDirectoryEntry* is = after.component(name);
        // Refuses when the file is in only one of the listings, or in both with a differing field.
        if ((was == nullptr) != (is == nullptr) || (was != nullptr && !(*was == *is))) return;
        if (is != nullptr) run.entries.push_back(*is);
    }
    for (const PLRawDirectoryEntry& entry : after.entries) {
        // An entry that vanished while it was listed has no identity to keep.
        if (isScanFileName(entry.name) && entry.inode != 0) run.entries.push_back(entry);
    }
    // The descriptor and header entries were added first, so the name order has to be restored.
    std::sort(run.entries.begin(), run.entries.end(), byName);
    m_run = std::move(run);
    m_kept = true;
}

// Walks the kept entries only, so files that are new in `now` do not matter. Names are looked up
// exactly as they were listed, without the other spellings that `component` tries.
int PLRawDirectoryWatch::checkRun(const PLRawDirectoryListing& now) const {
    if (!m_kept) return 0;
    if (now.device != m_run.device || now.inode != m_run.inode) return kInvalidRawDataFile;
    for (const PLRawDirectoryEntry& kept : m_run.entries) {
        const auto it = std::lower_bound(now.entries.begin(), now.entries.end(), kept, byName);
        // Missing, or gone between its name and its identity (a directory being removed): no
        // other run is there, and the next look says what the directory has become.
        if (it == now.entries.end() || it->name != kept.name || it->inode == 0) continue;
        // Scan files grow; the descriptor and header files are written once, before the scans.
        const bool same = isScanFileName(kept.name) ? sameFile(*it, kept) : *it == kept;
        if (!same) return kInvalidRawDataFile;
    }
    return 0;
}

}  // namespace vessandor_plraw_version_1

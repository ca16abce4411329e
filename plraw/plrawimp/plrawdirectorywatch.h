// Watching a run directory while it is being acquired: what its files look like at one look
// (names, sizes, modification times, file identities), which changes between two looks are only
// scans appended, whether a function's statistics file had settled around an open, and whether
// the directory still holds the run that was first opened. The public follower polls through
// this; nothing here opens the run itself.
#ifndef PLRAW_DIRECTORYWATCH_H
#define PLRAW_DIRECTORYWATCH_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vessandor_plraw_version_1 {

// One entry of a directory. Any append changes a size; a rewrite in place changes the time; a
// file renamed over the entry changes its identity (device and inode).
struct PLRawDirectoryEntry {
    std::string name;
    uint64_t size = 0;     // of a regular file (a link followed); 0 for anything else
    int64_t modified = 0;  // modification time, nanoseconds since the epoch
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const PLRawDirectoryEntry& o) const {
        return name == o.name && size == o.size && modified == o.modified && device == o.device &&
               inode == o.inode;
    }
};

// A directory at one look: its own identity (the directory a path leads to, links followed) and
// its entries sorted by name.
struct PLRawDirectoryListing {
    uint64_t device = 0;
    uint64_t inode = 0;
    std::vector<PLRawDirectoryEntry> entries;
    bool operator==(const PLRawDirectoryListing& o) const {
        return device == o.device && inode == o.inode && entries == o.entries;
    }
    // The entry the library's opener would open for a component name (as written, upper-cased,
    // lower-cased: the loader's look-up), or null.
    const PLRawDirectoryEntry* component(const char* name) const;
};

// Fills `listing` with the directory at `path`: 0, or kFileOpenError when it cannot be
// opened or read through (removed, replaced by a file, unreadable).
using PLRawDirectoryLister = std::function<int(const char* path, PLRawDirectoryListing& listing)>;
int listRunDirectory(const char* path, PLRawDirectoryListing& listing);

class PLRawDirectoryWatch {
  public:
    explicit PLRawDirectoryWatch(const std::string& path);
    virtual ~PLRawDirectoryWatch();
    PLRawDirectoryWatch(const PLRawDirectoryWatch&) = delete;
    PLRawDirectoryWatch& operator=(const PLRawDirectoryWatch&) = delete;

    // One listing of the watched directory, through listRunDirectory unless another lister was
    // given: 0 or the lister's code.
    int list(PLRawDirectoryListing& listing) const;
    // Replaces the lister; a test places events between the listings of one look with it.
    void setLister(PLRawDirectoryLister lister);

    // "_func0NN.idx", ".dat" or ".sts" in any letter case: the files a growing run appends to.
    static bool isScanFileName(const std::string& name);
    // Whether `now` differs from `before` only in scan files that are still the same files (a
    // scan file renamed over is a change of its own).
    static bool onlyScansGrew(const PLRawDirectoryListing& before,
                              const PLRawDirectoryListing& now);
    // Whether a function's statistics, as an open made between the listings `before` and
    // `after` read them (`loaded`: the open loaded the file whole), are those the finished run
    // will have. A file listed before the open must have been loaded, and must hold at least its
    // 32-byte header in both listings: a shorter one is being written, though the open reads an
    // empty file as one without fields. A file that appeared between the listings may have been
    // missed by the open. A file absent from both is no file.
    static bool statisticsSettled(const PLRawDirectoryListing& before,
                                  const PLRawDirectoryListing& after, uint32_t function,
                                  bool loaded);

    // Takes the run that an open made between `before` and `after` read as the one watched: the
    // directory itself, its descriptor file, its header file and its scan files as listed. Does
    // nothing once a run is kept, nor while the descriptor or header file changed between the
    // two listings (the open may have read either state).
    void keepRun(const PLRawDirectoryListing& before, const PLRawDirectoryListing& after);
    // 0 while `now` can still be the run kept (or none is kept yet); kInvalidRawDataFile when
    // the path leads to another directory, the descriptor or header file was
    // rewritten or replaced, or a scan file was replaced by another file. Files missing are no
    // sign of another run here: a directory being removed, or files cut back, are told apart by
    // what opening it gives.
    int checkRun(const PLRawDirectoryListing& now) const;

  private:
    std::string m_path;
    PLRawDirectoryLister m_lister;
    bool m_kept = false;
    PLRawDirectoryListing m_run;  // the identities kept: the directory and the entries of keepRun
};

}  // namespace vessandor_plraw_version_1

#endif

// Following a run while it is being acquired. The follower looks at the directory's files (names,
// sizes and modification times) at the caller's pace, re-opens the directory when they changed
// and hands out, per function, the scans that are new since the last look; each scan once, in
// order.
//
// A scan is handed out only when everything the finished run will hold for it is on disk: its data
// block, its index record and, where the function has a statistics file, its statistics record. An
// instrument writes the statistics record after the index record, and a plain open in between
// either fails (the last function's statistics cut short) or loads the function without its
// statistics (so without its lock-mass and temperature corrections). The follower's own opens
// count, in a function whose statistics file has its header, only the scans whose statistics
// records are whole too, the rule by which it grows a loaded directory: a follower made afresh
// hands out what one that looked all along has handed out, and every spectrum read through
// GetReader() for a reported scan equals what the finished run gives for it. (A run that ends with
// a record cut short, an acquisition stopped mid-write, is what a plain open makes of it from the
// idle end on: see Wait.) A statistics file shorter than its 32-byte header is one being written:
// its function waits (a plain open reads it as a file without fields). A statistics file that is
// absent while a function's scans are complete cannot be waited for, since nothing says one will
// come: those scans are handed out as the directory gives them then. PellarinRawReader itself keeps
// its load rules for such a directory.
//
// Once a look has loaded every function whole, later looks that find only the scan files grown
// (index, data, statistics) read just the new records into that loaded directory: a look costs
// what the new scans cost, not what the run holds. Any other change (a file added, removed or
// rewritten) opens the whole directory again, and that open becomes the loaded directory even
// when it brings no new scan. Stored traces and everything but the scans are those of the open.
//
// The follow is of one run. Once a look has opened it, a path that leads to another directory
// (a link swapped, the directory renamed and another put in its place), a descriptor file
// ("_functns.inf") or header file rewritten or replaced, or a scan file replaced by another file
// (renamed over it) means another run is there: that look and every later one throw
// PellarinRawException "Invalid Raw Data File", and IsReplaced() tells it apart from a run that
// can no longer be read. Scans are never joined from two runs.
//
// One thread at a time, like the handles. Nothing stays open between looks except the loaded
// directory of the last look that opened the run.
#ifndef PELLARINRAW_FOLLOWER_H
#define PELLARINRAW_FOLLOWER_H

#include <string>
#include <vector>

#include "PellarinRawDataFile.h"
#include "PellarinRawExport.h"

namespace vessandor_plraw_version_1 {
class PLRawDirectoryWatch;
}  // namespace vessandor_plraw_version_1

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

// One scan new since the last look (zero-based function and scan, retention time in minutes as
// the scan index gives it).
struct PLRAW_API PellarinRawFollowedScan {
    int function = 0;
    int scan = 0;
    float retentionTime = 0.0f;
};

class PLRAW_API PellarinRawFollower {
  public:
    // Follows the directory at `path`; nothing is opened yet. The follow ends once the run's files
    // have not changed for `idleSeconds` (0 or less: never).
    explicit PellarinRawFollower(const std::string& path, double idleSeconds = 0.0);
    ~PellarinRawFollower();
    PellarinRawFollower(const PellarinRawFollower&) = delete;
    PellarinRawFollower& operator=(const PellarinRawFollower&) = delete;

    // One look: when the files changed since the last look, re-opens the directory and appends
    // the scans that are new and complete to `scans` (earlier content kept), ordered by retention
    // time across functions and by scan number within each function. Returns how many were
    // appended. An open that fails while the directory is still there is "not yet" (0); a
    // directory that can no longer be listed throws PellarinRawException with the message of
    // the failed open; another run at the path throws "Invalid Raw Data File".
    int Look(std::vector<PellarinRawFollowedScan>& scans);

    // Looks every `intervalSeconds` until scans are new (true, `scans` replaced by them), the
    // run has been idle for the idle time (false and IsFinished(); every later call gives
    // false) or `timeoutSeconds` have passed (false, when above 0). At the idle end the run is
    // taken as finished: scans still held back are handed out as the finished run gives them
    // (true), and a run that then cannot be opened throws its message.
    bool Wait(std::vector<PellarinRawFollowedScan>& scans, double intervalSeconds,
              double timeoutSeconds = 0.0);

    // The directory as the follower last loaded it; every reported scan can be read
    // through it (make readers from it after each look). Throws "Data Cluster Not loaded"
    // before the run was first opened.
    PellarinRawReader& GetReader();
    // Function count of the loaded directory (0 before the run was first opened).
    int GetFunctionCount() const;
    // Scans of a function handed out so far (0 for a function out of range).
    int GetScansReported(int function) const;
    // Whether the idle end was reached.
    bool IsFinished() const;
    // Whether a look found another run at the path (and threw "Invalid Raw Data File").
    bool IsReplaced() const;

    // The internal directory watch through which the follower lists the run; for tests that
    // place events between the listings of one look (like getDataCluster, internal types).
    vessandor_plraw_version_1::PLRawDirectoryWatch* getDirectoryWatch();

  private:
    struct State;
    State* m_state;
};

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

#endif

// The follower: polls the directory listing, re-opens on change, hands out complete scans once.
#include "PellarinRawFollower.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>

#include "PellarinRawErrors.h"
#include "PellarinRawException.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawdirectorywatch.h"
#include "plraw/plrawimp/plrawextendedstats.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

namespace {

using Clock = std::chrono::steady_clock;
using vessandor_plraw_version_1::PLRawDirectoryListing;
using vessandor_plraw_version_1::PLRawDirectoryWatch;

// A reader on the run loaded by the follower's rule: in a function with statistics, a scan counts
// once its statistics record is whole too (ScanCounting::WholeStatistics), the rule by which a
// grown directory takes scans in (refreshScans). A plain open of a run caught between a scan's
// index record and its statistics record loads that function without statistics, or fails when
// it is the last function: an open made afresh (plraw serve opens a run again after closing it)
// would otherwise hand out fewer scans than a follower that has looked all along. Throws the
// load's message as the path constructor does.
class FollowedReader : public PellarinRawReader {
  public:
    explicit FollowedReader(const std::string& path) {
        PLRawDataCluster* cluster = new PLRawDataCluster(
            path.c_str(), vessandor_plraw_version_1::ScanCounting::WholeStatistics);
        cluster->count = 1;
        const int result = cluster->implementation != nullptr ? cluster->implementation->loadResult
                                                              : kGenericError;
        if (result != 0) {
            delete cluster;
            throwOnError(result);
        }
        m_cluster = cluster;
    }
};

}  // namespace

struct PellarinRawFollower::State {
    explicit State(const std::string& p) : path(p), watch(p) {}

    std::string path;
    PLRawDirectoryWatch watch;
    double idleSeconds = 0.0;
    PLRawDirectoryListing listing;  // as of the last look that opened (or tried to)
    bool looked = false;
    bool replaced = false;  // a look found another run at the path
    Clock::time_point lastChange = Clock::now();
    std::unique_ptr<PellarinRawReader> reader;  // the run as last loaded
    bool refreshable = false;   // reader's cluster has every function whole: grown in place
    std::vector<int> reported;  // per function
    std::string lastFailure;    // message of the last failed open, "" after success
    bool finished = false;

    // Opens the directory; null after a failed open (message kept in lastFailure).
    std::unique_ptr<PellarinRawReader> open() {
        try {
            std::unique_ptr<PellarinRawReader> r(new FollowedReader(path));
            lastFailure.clear();
            return r;
        } catch (const PellarinRawException& e) {
            lastFailure = e.what();
            return nullptr;
        }
    }

    [[noreturn]] void throwUnreadable() {
        // The message is the library's own: what an open of the directory says now.
        PellarinRawReader probe(path);
        throw PellarinRawException(errorMessage(kFileOpenError));
    }

    // A listing of the directory: it must still be listable and hold the run followed so far.
    void list(PLRawDirectoryListing& listing) {
        if (watch.list(listing) != 0) throwUnreadable();
        if (watch.checkRun(listing) != 0) {
            replaced = true;
            throwOnError(kInvalidRawDataFile);
        }
    }

    // Appends the scans of `opened` beyond what was reported, for the functions `ready` allows,
    // merged by retention time, and makes `opened` the current reader: it was opened because
    // something beyond the appended scans changed (a statistics file appeared or got its
    // header, say), so the reader before it no longer stands for the run, new scans or not. An
    // open that would read a function already handed out without its statistics is "not yet"
    // as a whole: the current reader must keep giving every reported scan as the finished run
    // does.
    int take(std::unique_ptr<PellarinRawReader> opened, const std::vector<bool>& ready,
             std::vector<PellarinRawFollowedScan>& scans) {
        const bool whole = std::find(ready.begin(), ready.end(), false) == ready.end();
        const vessandor_plraw_version_1::PLRawFunctionScanIndices* indices =
            opened->getDataCluster()->implementation->shared->scanIndices;
        for (std::size_t f = 0; f < reported.size(); ++f) {
            // Fewer scans than were handed out (files cut back or replaced): not taken either.
            const bool known = f < ready.size();
            if (reported[f] > 0 &&
                (!known || !ready[f] ||
                 static_cast<int>(indices->scanCount(static_cast<uint32_t>(f))) < reported[f]))
                return 0;
        }
        const int added = collect(*opened, ready, scans);
        reader = std::move(opened);
        refreshable = whole;
        return added;
    }

    // The scans of `r` beyond what was reported, for the functions `ready` allows.
    int collect(PellarinRawReader& r, const std::vector<bool>& ready,
                std::vector<PellarinRawFollowedScan>& scans) {
        const vessandor_plraw_version_1::PLRawDataClusterImp* cluster =
            r.getDataCluster()->implementation;
        const vessandor_plraw_version_1::PLRawFunctionScanIndices* indices =
            cluster->shared->scanIndices;
        const int functions = static_cast<int>(cluster->functionCount);
        if (static_cast<int>(reported.size()) < functions) reported.resize(functions, 0);

        // Next unreported scan and end per function; the earliest retention time goes first,
        // the lower function on a tie.
        std::vector<int> next(functions), end(functions);
        for (int f = 0; f < functions; ++f) {
            next[f] = reported[f];
            end[f] = ready[f] ? std::max(reported[f], static_cast<int>(indices->scanCount(f)))
                              : reported[f];
        }
        const std::size_t before = scans.size();
        for (;;) {
            int best = -1;
            float bestTime = 0.0f;
            for (int f = 0; f < functions; ++f) {
                if (next[f] >= end[f]) continue;
                const float t = indices->entries(f)[next[f]].retentionTime;
                if (best < 0 || t < bestTime) {
                    best = f;
                    bestTime = t;
                }
            }
            if (best < 0) break;
            scans.push_back({best, next[best], bestTime});
            ++next[best];
        }
        const int added = static_cast<int>(scans.size() - before);
        if (added > 0) reported = next;
        return added;
    }
};

PellarinRawFollower::PellarinRawFollower(const std::string& path, double idleSeconds)
    : m_state(new State(path)) {
    m_state->idleSeconds = idleSeconds;
}

PellarinRawFollower::~PellarinRawFollower() {
    delete m_state;
}

int PellarinRawFollower::Look(std::vector<PellarinRawFollowedScan>& scans) {
    State& s = *m_state;
    if (s.finished) return 0;
    if (s.replaced) throwOnError(kInvalidRawDataFile);
    PLRawDirectoryListing before;
    s.list(before);
    if (s.looked && before == s.listing) return 0;
    const bool grew = s.looked && PLRawDirectoryWatch::onlyScansGrew(s.listing, before);
    s.looked = true;
    s.listing = before;
    s.lastChange = Clock::now();

    // Only the scan files grew: read just the new records into the loaded directory.
    if (s.refreshable && grew) {
        vessandor_plraw_version_1::PLRawDataClusterImp* cluster =
            s.reader->getDataCluster()->implementation;
        if (cluster->refreshScans() == 0) {
            return s.collect(*s.reader, std::vector<bool>(cluster->functionCount, true), scans);
        }
        s.refreshable = false;  // a failed read: open the whole directory again
    }

    // Something beyond the appended scans changed (or the refresh failed): the loaded directory
    // no longer stands for the run, whatever the open gives.
    s.refreshable = false;
    std::unique_ptr<PellarinRawReader> opened = s.open();
    if (opened == nullptr) {
        // Removed (or replaced) while it was being opened: say so now, not at the idle end.
        PLRawDirectoryListing now;
        s.list(now);
        return 0;
    }
    // The open read the directory somewhere between the two listings: what changed in between
    // (a statistics file that appeared, another run put in place) may or may not have been read.
    PLRawDirectoryListing after;
    s.list(after);
    const vessandor_plraw_version_1::PLRawDataClusterImp* cluster =
        opened->getDataCluster()->implementation;
    const int functions = static_cast<int>(cluster->functionCount);
    std::vector<bool> ready(functions);
    for (int f = 0; f < functions; ++f) {
        ready[f] = PLRawDirectoryWatch::statisticsSettled(
            before, after, static_cast<uint32_t>(f), cluster->shared->extendedStats->isLoaded(f));
    }
    const int added = s.take(std::move(opened), ready, scans);
    // The run is the one the first open taken read; from then on another one at the path ends
    // the follow.
    if (s.reader != nullptr) s.watch.keepRun(before, after);
    return added;
}

bool PellarinRawFollower::Wait(std::vector<PellarinRawFollowedScan>& scans, double intervalSeconds,
                               double timeoutSeconds) {
    State& s = *m_state;
    scans.clear();
    if (s.finished) return false;
    auto seconds = [](double v) {
        return std::isfinite(v) && v > 0.0 ? std::min(v, 86400.0) : 0.0;
    };
    const double interval = seconds(intervalSeconds);
    const double timeout = seconds(timeoutSeconds);
    const Clock::time_point start = Clock::now();
    for (;;) {
        if (Look(scans) > 0) return true;
        const Clock::time_point now = Clock::now();
        const double waited = std::chrono::duration<double>(now - start).count();
        const double idle = std::chrono::duration<double>(now - s.lastChange).count();
        if (s.idleSeconds > 0.0 && idle >= s.idleSeconds) {
            // The run is over: what it holds now is what the finished run gives, held-back
            // statistics or not. A run that cannot be opened now never will be.
            s.finished = true;
            std::unique_ptr<PellarinRawReader> last(new PellarinRawReader(s.path));
            const int functions =
                static_cast<int>(last->getDataCluster()->implementation->functionCount);
            return s.take(std::move(last), std::vector<bool>(functions, true), scans) > 0;
        }
        if (timeout > 0.0 && waited >= timeout) return false;
        double pause = interval;
        if (s.idleSeconds > 0.0) pause = std::min(pause, s.idleSeconds - idle);
        if (timeout > 0.0) pause = std::min(pause, timeout - waited);
        std::this_thread::sleep_for(std::chrono::duration<double>(std::max(pause, 0.0)));
    }
}

PellarinRawReader& PellarinRawFollower::GetReader() {
    if (m_state->reader == nullptr) throwOnError(kDataClusterNotLoaded);
    return *m_state->reader;
}

int PellarinRawFollower::GetFunctionCount() const {
    return m_state->reader == nullptr
               ? 0
               : static_cast<int>(m_state->reader->getDataCluster()->implementation->functionCount);
}

int PellarinRawFollower::GetScansReported(int function) const {
    const std::vector<int>& r = m_state->reported;
    return function >= 0 && function < static_cast<int>(r.size()) ? r[function] : 0;
}

bool PellarinRawFollower::IsFinished() const {
    return m_state->finished;
}

bool PellarinRawFollower::IsReplaced() const {
    return m_state->replaced;
}

vessandor_plraw_version_1::PLRawDirectoryWatch* PellarinRawFollower::getDirectoryWatch() {
    return &m_state->watch;
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

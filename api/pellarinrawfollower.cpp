// The follower: polls the directory listing, re-opens on change, hands out complete scans once.
#include "PellarinRawFollower.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "PellarinRawErrors.h"
#include "PellarinRawException.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawextendedstats.h"
#include "plraw/plrawimp/plrawfunctionscanindices.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// What the run's files look like: every entry's name, size and modification time. Any append
// changes a size; a rewrite in place changes a time.
struct Entry {
    std::string name;
    uintmax_t size = 0;
    fs::file_time_type modified{};
    bool operator==(const Entry& o) const {
        return name == o.name && size == o.size && modified == o.modified;
    }
};
using Listing = std::vector<Entry>;

// False when the directory cannot be listed (removed, replaced by a file, unreadable).
bool listDirectory(const std::string& path, Listing& listing) {
    listing.clear();
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return false;
        Entry e;
        e.name = it->path().filename().string();
        std::error_code ignored;
        e.size = it->is_regular_file(ignored) ? it->file_size(ignored) : 0;
        e.modified = it->last_write_time(ignored);
        listing.push_back(std::move(e));
    }
    std::sort(listing.begin(), listing.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

// The entry the library's opener would find for `name` (as written, upper-cased or lower-cased),
// or null.
const Entry* listed(const Listing& listing, std::string name) {
    auto find = [&](const std::string& n) -> const Entry* {
        const auto it =
            std::lower_bound(listing.begin(), listing.end(), Entry{n, 0, {}},
                             [](const Entry& a, const Entry& b) { return a.name < b.name; });
        return it != listing.end() && it->name == n ? &*it : nullptr;
    };
    if (const Entry* e = find(name)) return e;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (const Entry* e = find(name)) return e;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return find(name);
}

// "_func0NN.idx", ".dat" or ".sts" in any letter case: the files a growing run appends to.
bool isScanFile(const std::string& name) {
    std::string n = name;
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n.size() < 11 || n.compare(0, 6, "_func0") != 0) return false;
    const std::string ext = n.substr(n.size() - 4);
    if (ext != ".idx" && ext != ".dat" && ext != ".sts") return false;
    for (std::size_t i = 6; i + 4 < n.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(n[i]))) return false;
    return true;
}

// Whether the run only grew: the same names, and only scan files changed.
bool onlyScansGrew(const Listing& before, const Listing& now) {
    if (before.size() != now.size()) return false;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (before[i].name != now[i].name) return false;
        if (!(before[i] == now[i]) && !isScanFile(now[i].name)) return false;
    }
    return true;
}

std::string statsFileName(int function) {
    char name[32];
    std::snprintf(name, sizeof name, "_func0%1.2i.sts", function + 1);
    return name;
}

}  // namespace

struct PellarinRawFollower::State {
    std::string path;
    double idleSeconds = 0.0;
    Listing listing;  // as of the last look that opened (or tried to)
    bool looked = false;
    Clock::time_point lastChange = Clock::now();
    std::unique_ptr<PellarinRawReader> reader;  // the last look that reported scans
    bool refreshable = false;   // reader's cluster has every function whole: grown in place
    std::vector<int> reported;  // per function
    std::string lastFailure;    // message of the last failed open, "" after success
    bool finished = false;

    // Opens the directory; null after a failed open (message kept in lastFailure).
    std::unique_ptr<PellarinRawReader> open() {
        try {
            std::unique_ptr<PellarinRawReader> r(new PellarinRawReader(path));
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
    : m_state(new State()) {
    m_state->path = path;
    m_state->idleSeconds = idleSeconds;
}

PellarinRawFollower::~PellarinRawFollower() {
    delete m_state;
}

int PellarinRawFollower::Look(std::vector<PellarinRawFollowedScan>& scans) {
    State& s = *m_state;
    if (s.finished) return 0;
    Listing before;
    if (!listDirectory(s.path, before)) s.throwUnreadable();
    if (s.looked && before == s.listing) return 0;
    const bool grew = s.looked && onlyScansGrew(s.listing, before);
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
        // Removed while it was being opened: say so now rather than at the idle end.
        Listing now;
        if (!listDirectory(s.path, now)) s.throwUnreadable();
        return 0;
    }
    // A statistics file that appeared while the directory was being read may have been missed
    // by the open; one that was there must have been loaded whole.
    Listing after;
    if (!listDirectory(s.path, after)) s.throwUnreadable();
    const vessandor_plraw_version_1::PLRawDataClusterImp* cluster =
        opened->getDataCluster()->implementation;
    const int functions = static_cast<int>(cluster->functionCount);
    std::vector<bool> ready(functions);
    for (int f = 0; f < functions; ++f) {
        const std::string name = statsFileName(f);
        const Entry* was = listed(before, name);
        const Entry* is = listed(after, name);
        // A statistics file too short for its header is one still being written, not one
        // without fields: the open reads it as the latter (an empty file), so wait.
        const bool tooShort =
            (was != nullptr && was->size < vessandor_plraw_version_1::kStatsHeaderBytes) ||
            (is != nullptr && is->size < vessandor_plraw_version_1::kStatsHeaderBytes);
        ready[f] = was != nullptr ? !tooShort && cluster->shared->extendedStats->isLoaded(f)
                                  : is == nullptr;
    }
    return s.take(std::move(opened), ready, scans);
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

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

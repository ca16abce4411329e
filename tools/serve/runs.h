// The runs a `plraw serve` answers for: a catalog from run names to directories, fixed when the
// server starts for the directories given on the command line and grown by looking below --root
// when a name is asked that the catalog does not know yet. Nothing a client sends is ever made
// into a path: a request names a run, and the catalog gives its directory or nothing.
//
// Names: the directory's name without ".raw", with every character other than letters, digits
// and "._+-" replaced by "_" (so a name fits in a URL path segment and in a USI). Two runs that
// would get the same name: the one found first keeps it (the command line's directories in their
// order, then the runs below the root in path order), the others get "-2", "-3", ... appended.
// A name once given keeps its directory for the life of the server.
//
// Runs are opened when first asked and then shared by every request; at most `maxOpen` stay
// open, the least recently used being closed first (a request still using it finishes first).
// Every run is followed while it is open: a request looks at the directory at most once a second
// and sees the scans that have become complete since.
#ifndef PLRAW_SERVE_RUNS_H
#define PLRAW_SERVE_RUNS_H

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <PellarinRaw.h>

#include "convert/run.h"

namespace plraw_serve {

namespace pr = Corlane::Lib::PellarinRaw;

// A request the server refuses: the HTTP status and the message of the JSON error.
struct HttpError {
    int status;
    std::string message;
};

// One opened run. Every member is used under `mutex` only: the handles of one loaded directory
// serve one thread at a time.
class OpenRun {
  public:
    OpenRun(std::string directory, double idleSeconds);
    OpenRun(const OpenRun&) = delete;
    OpenRun& operator=(const OpenRun&) = delete;

    std::mutex mutex;

    // Looks at the directory when the last look is older than a second (or `force`), taking the
    // scans that became complete since. Throws HttpError when the run cannot be read at all.
    void refresh(bool force = false);

    int functionCount() const { return static_cast<int>(m_scans.size()); }
    // Complete scans of a zero-based function.
    int scans(int function) const { return m_scans[static_cast<size_t>(function)]; }
    long long totalScans() const { return static_cast<long long>(m_order.size()); }
    // Whether a file of the run changed within the idle time.
    bool growing() const;
    // The newest modification time of the run's files at the last look.
    std::chrono::system_clock::time_point newestChange() const { return m_newestChange; }

    pr::PellarinRawReader& reader() { return *m_reader; }
    pr::PellarinRawInfo& info() { return *m_info; }
    pr::PellarinRawScanReader& scanReader() { return *m_scanReader; }
    pr::PellarinRawChromatogramReader& chromatograms() { return *m_chromatograms; }
    pr::PellarinRawScanStatsReader& stats() { return *m_stats; }
    const plraw_convert::FunctionSummary& summary(int function) const {
        return m_summaries[static_cast<size_t>(function)];
    }
    const std::vector<pr::MSScanStats>& index(int function) const {
        return m_index[static_cast<size_t>(function)];
    }

    // The run-wide scan number (the mzML native id "scan=N", from 1) of a scan, and back: the
    // scans of every function in acquisition order, merged by retention time with the earlier
    // function first at equal times (a time that is not finite counts as the one before it).
    long long numberOf(int function, int scan) const {
        return m_numbers[static_cast<size_t>(function)][static_cast<size_t>(scan)];
    }
    // (function, scan) of a number from 1; nullopt beyond the complete scans.
    std::optional<std::pair<int, int>> scanOf(long long number) const;

    // The per-scan values of one extended statistic of a function ("Set Mass", ...), empty
    // when the function does not record it; read once per look.
    const std::vector<float>& statistic(int function, const std::string& name);

  private:
    void look();
    void rebuild();

    std::string m_directory;
    double m_idleSeconds;
    std::unique_ptr<pr::PellarinRawFollower> m_follower;
    std::vector<pr::PellarinRawFollowedScan> m_new;
    std::chrono::steady_clock::time_point m_lastLook{};
    bool m_looked = false;
    HttpError m_failure{500, ""};
    std::chrono::system_clock::time_point m_newestChange{};
    // Made from the follower's directory after every look that reported scans.
    std::unique_ptr<pr::PellarinRawReader> m_reader;
    std::unique_ptr<pr::PellarinRawInfo> m_info;
    std::unique_ptr<pr::PellarinRawScanReader> m_scanReader;
    std::unique_ptr<pr::PellarinRawChromatogramReader> m_chromatograms;
    std::unique_ptr<pr::PellarinRawScanStatsReader> m_stats;
    std::vector<int> m_scans;
    std::vector<plraw_convert::FunctionSummary> m_summaries;
    std::vector<std::vector<pr::MSScanStats>> m_index;
    std::vector<std::pair<int32_t, int32_t>> m_order;
    std::vector<std::vector<long long>> m_numbers;
    std::map<std::pair<int, std::string>, std::vector<float>> m_statistics;
};

struct CatalogOptions {
    std::vector<std::string> directories;
    std::string root;  // empty: none
    size_t maxOpen = 16;
    double idleSeconds = 30;
};

class RunCatalog {
  public:
    // Checks the given directories and the root (throws std::runtime_error naming the first
    // that is not a directory).
    explicit RunCatalog(const CatalogOptions& options);

    // The names in catalog order (after a look below the root, at most every two seconds).
    std::vector<std::string> names();
    // The opened run of a name (opened now when it is not open); 404 for a name the catalog
    // does not hold, 403 for a run with a file that leads outside it.
    std::shared_ptr<OpenRun> open(const std::string& name);

    // The run list's entry of a run kept from when it was last open, so that listing many runs
    // does not open each of them every time: `remember` keeps it with the newest modification
    // time of the run's files, `remembered` gives it (and the run's newest time now) while the
    // run is not open and its files have not changed since. An entry holds JSON text.
    void remember(const std::string& name, std::string entry,
                  std::chrono::system_clock::time_point newest);
    bool remembered(const std::string& name, std::string& entry,
                    std::chrono::system_clock::time_point& newest);
    double idleSeconds() const { return m_options.idleSeconds; }

  private:
    void discover(bool force);
    void add(const std::string& directory);
    std::string directoryOf(const std::string& name);

    CatalogOptions m_options;
    std::string m_root;                                       // canonical
    std::mutex m_mutex;                                       // guards everything below
    std::vector<std::pair<std::string, std::string>> m_runs;  // name, canonical directory
    std::map<std::string, size_t> m_byName;
    std::map<std::string, size_t> m_byDirectory;
    std::chrono::steady_clock::time_point m_lastDiscovery{};
    bool m_discovered = false;
    std::list<std::pair<std::string, std::shared_ptr<OpenRun>>> m_open;  // most recent first
    std::map<std::string, std::pair<std::string, std::chrono::system_clock::time_point>> m_listed;
};

// Whether `name` is a name the catalog could give: 1 to 200 of letters, digits and "._+-", and
// not "." or "..".
bool validRunName(const std::string& name);

}  // namespace plraw_serve

#endif

/*
 * Finds run directories, gives each a name fit for a URL, and keeps a few of them open for
 * requests. RunCatalog maps names to canonical directories, walks the root for new ones, and hands
 * out shared OpenRun objects, the most recently used first. An OpenRun reads nothing until
 * refresh(), which checks the run's files, asks the follower for new scans and rebuilds the
 * readers, the scan index and the run-wide numbering. Call refresh() before the accessors, since
 * they answer from what the last rebuild left. The catalog's maps and lists are shared between
 * requests under m_mutex.
 */
#include "runs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "convert/order.h"
#include "convert/text.h"

namespace plraw_serve {

namespace fs = std::filesystem;

namespace {

// How deep and how wide a look below the root goes: a root holding a whole file server must not
// make one request walk it all.
constexpr int kMaxDepth = 8;
// Limits a single listing as well as the total of a walk. The walk tests it only between
// directories, so it can pass the limit by one listing.
constexpr size_t kMaxEntries = 200000;
// The longest name validRunName() accepts. cleanName() stops 8 bytes earlier, which leaves room
// for the "-2", "-3" and so on that RunCatalog::add() appends.
constexpr size_t kMaxNameBytes = 200;

std::string lower(std::string text) {
    // The cast to unsigned char matters: tolower() is undefined for the negative values a plain
    // char can have.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool nameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '+' ||
           c == '-';
}

std::string cleanName(const std::string& directory) {
    std::string name = plraw_convert::runName(directory);
    // Replaces each character validRunName() would refuse, so "a b" becomes "a_b". Different
    // directories can therefore end up with the same name, and add() tells them apart.
    for (auto& c : name)
        if (!nameCharacter(c)) c = '_';
    if (name.size() > kMaxNameBytes - 8) name.resize(kMaxNameBytes - 8);
    if (name == "." || name == "..") name = "run";
    return name;
}

// Whether `path` is `base` or lies below it (both canonical).
bool within(const std::string& path, const std::string& base) {
    // The character after the prefix must be a slash: "/data/run10" starts with "/data/run1" but
    // does not lie below it. The base "/" needs its own case because it already ends in the slash
    // looked for.
    if (path == base) return true;
    if (base == "/") return true;
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
           path[base.size()] == '/';
}

std::string canonical(const std::string& path) {
    // The error code keeps a missing path from throwing. Callers take the empty string as "does
    // not resolve".
    std::error_code ec;
    const fs::path c = fs::canonical(path, ec);
    return ec ? std::string() : c.string();
}

// The names in a directory (without "." and ".."), sorted; empty when it cannot be listed.
std::vector<std::string> listDirectory(const std::string& directory, bool* listed = nullptr) {
    std::vector<std::string> names;
    DIR* d = opendir(directory.c_str());
    if (listed) *listed = d != nullptr;
    if (d == nullptr) return names;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
        // Stops one name past the limit. readdir() promises no order, so which names a cut listing
        // holds is arbitrary, even though they are sorted afterwards.
        if (names.size() > kMaxEntries) break;
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool isRunDirectory(const std::vector<std::string>& entries) {
    // Either file is enough, in any mix of upper and lower case.
    for (const auto& e : entries) {
        const std::string l = lower(e);
        if (l == "_functns.inf" || l == "_header.txt") return true;
    }
    return false;
}

// Refuses a run that holds a link to anything outside it (the library would read what the link
// names), and gives the newest modification time of its files.
std::chrono::system_clock::time_point checkRunFiles(const std::string& directory) {
    // An unreadable directory and an empty one both give no names; this flag separates the 404
    // from a run that merely has no files.
    bool listed = false;
    const auto entries = listDirectory(directory, &listed);
    if (!listed) throw HttpError{404, "the run's directory can no longer be read"};
    std::chrono::system_clock::time_point newest{};
    for (const auto& e : entries) {
        const std::string path = directory + "/" + e;
        struct stat st {};
        // lstat() looks at the link itself, where stat() would hide it. A file that vanished since
        // the listing is skipped.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            // A link that leads nowhere gives an empty target and is refused as well. The
            // comparison relies on the directory being canonical, as the catalog stores it.
            const std::string target = canonical(path);
            if (target.empty() || !within(target, directory))
                throw HttpError{403, "the run holds a link that leads outside it: " +
                                         plraw_convert::cleanText(e)};
            // Replaces the link's own times with those of its target, so that a change to the
            // linked file counts as a change to the run.
            if (stat(path.c_str(), &st) != 0) continue;
        }
        const auto t = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) +
                std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        newest = std::max(newest, t);
    }
    return newest;
}

}  // namespace

bool validRunName(const std::string& name) {
    // "." and ".." consist of permitted characters, so they have to be refused by name.
    if (name.empty() || name.size() > kMaxNameBytes || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), nameCharacter);
}

// ---- OpenRun --------------------------------------------------------------------------------

OpenRun::OpenRun(std::string directory, double idleSeconds)
    : m_directory(std::move(directory)), m_idleSeconds(idleSeconds) {}

bool OpenRun::growing() const {
    // Measured from the last look, not from the files as they are now. With an idle time of 60
    // seconds, a file changed 20 seconds ago means growing; so does a time stamp in the future.
    const auto age = std::chrono::system_clock::now() - m_newestChange;
    return age < std::chrono::duration<double>(m_idleSeconds);
}

std::optional<std::pair<int, int>> OpenRun::scanOf(long long number) const {
    // Numbers start at 1 and the returned function and scan indexes at 0. The check comes before
    // the cast, as 0 would otherwise wrap to a huge index.
    if (number < 1 || number > totalScans()) return std::nullopt;
    const auto& o = m_order[static_cast<size_t>(number - 1)];
    return std::make_pair(static_cast<int>(o.first), static_cast<int>(o.second));
}

// Looks at the files at most once a second unless forced. Calls in between keep the present state
// or throw the stored failure again.
void OpenRun::refresh(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (m_looked && !force && now - m_lastLook < std::chrono::seconds(1)) {
        if (!m_reader) throw m_failure;
        return;
    }
    // Set before look() so that a failed attempt also counts for the one-second wait.
    m_looked = true;
    m_lastLook = now;
    try {
        look();
    } catch (const HttpError& e) {
        // Kept for a second: a run that cannot be read is not opened again for every request.
        m_failure = e;
        // A null reader is what marks the failure for the next calls. Dropping the follower too
        // makes the next look start with a new one.
        m_reader.reset();
        m_follower.reset();
        throw;
    }
}

void OpenRun::look() {
    // Must come before the library opens anything, because it refuses links that lead outside the
    // run.
    m_newestChange = checkRunFiles(m_directory);
    if (!m_follower) m_follower = std::make_unique<pr::PellarinRawFollower>(m_directory);
    m_new.clear();
    int added = 0;
    try {
        added = m_follower->Look(m_new);
    } catch (const pr::PellarinRawException& e) {
        throw HttpError{404, std::string("the run can no longer be read: ") + e.what()};
    }
    // With nothing added and a reader at hand, the readers and cached statistics stay as they are.
    if (added > 0) {
        m_reader = std::make_unique<pr::PellarinRawReader>(m_follower->GetReader());
        rebuild();
    } else if (!m_reader) {
        // Nothing reported: a run without complete scans, or one that cannot be opened; a plain
        // open tells which (and gives the library's message).
        try {
            m_reader = std::make_unique<pr::PellarinRawReader>(m_directory);
        } catch (const pr::PellarinRawException& e) {
            throw HttpError{500, std::string("the run cannot be read: ") + e.what()};
        }
        rebuild();
    }
}

// The reference holds until the next rebuild(), which clears the cache. A name the function does
// not have is cached as an empty vector, so it is not searched for again.
const std::vector<float>& OpenRun::statistic(int function, const std::string& name) {
    const auto key = std::make_pair(function, name);
    auto it = m_statistics.find(key);
    if (it != m_statistics.end()) return it->second;
    std::vector<float> values;
    std::vector<pr::ExtendedStatsType> types;
    try {
        m_stats->getExtendedStatsTypes(function, types);
        for (const auto& t : types) {
            if (t.name != name || t.index <= 0) continue;
            m_stats->getExtendedStatsField(function, t, values);
            break;
        }
    } catch (const pr::PellarinRawException&) {
        values.clear();  // a statistics file cut short records no value for some scans
    }
    return m_statistics.emplace(key, std::move(values)).first->second;
}

void OpenRun::rebuild() {
    // These values came from the previous reader and may be too short for the scans now present.
    m_statistics.clear();
    m_info = std::make_unique<pr::PellarinRawInfo>(*m_reader);
    m_scanReader = std::make_unique<pr::PellarinRawScanReader>(*m_reader);
    m_chromatograms = std::make_unique<pr::PellarinRawChromatogramReader>(*m_reader);
    m_stats = std::make_unique<pr::PellarinRawScanStatsReader>(*m_reader);
    const int count = m_info->GetFunctionCount();
    m_scans.assign(static_cast<size_t>(count), 0);
    m_summaries.clear();
    m_index.assign(static_cast<size_t>(count), {});
    for (int f = 0; f < count; ++f) {
        m_summaries.push_back(plraw_convert::summarizeFunction(*m_info, f));
        // The count comes from the follower, not the reader, so scans it has not reported stay out
        // of the index.
        int n = m_follower ? m_follower->GetScansReported(f) : 0;
        auto& index = m_index[static_cast<size_t>(f)];
        if (n > 0) {
            try {
                m_stats->readScanStats(f, index);
            } catch (const pr::PellarinRawException&) {
                index.clear();
            }
            // Scans without an index entry cannot be placed in the run's numbering.
            n = std::min(n, static_cast<int>(index.size()));
            // Count and index are cut to the shorter of the two: 12 scans reported with 10 entries
            // give 10, and 12 reported with 15 entries give 12.
            index.resize(static_cast<size_t>(n));
        }
        m_scans[static_cast<size_t>(f)] = n;
    }

    // The acquisition order, as the mzML export numbers its spectra.
    m_order.clear();
    m_numbers.assign(static_cast<size_t>(count), {});
    std::vector<std::vector<float>> times(static_cast<size_t>(count));
    for (size_t f = 0; f < times.size(); ++f) {
        m_numbers[f].resize(m_index[f].size());
        times[f].reserve(m_index[f].size());
        for (const pr::MSScanStats& e : m_index[f]) times[f].push_back(e.retentionTime);
    }
    plraw_convert::AcquisitionOrder acquisition(times);
    size_t f = 0, s = 0;
    while (acquisition.next(f, s)) {
        m_order.emplace_back(static_cast<int32_t>(f), static_cast<int32_t>(s));
        // The size after the append is the number, so the first scan gets 1. m_numbers and m_order
        // are inverses: if the third pair handed out is (0, 1), m_numbers[0][1] is 3 and scanOf(3)
        // gives (0, 1).
        m_numbers[f][s] = static_cast<long long>(m_order.size());
    }
}

// ---- RunCatalog -----------------------------------------------------------------------------

RunCatalog::RunCatalog(const CatalogOptions& options) : m_options(options) {
    // Directories given one by one come before the walk, so they get the plain name when a run
    // below the root shares it.
    for (const auto& d : options.directories) {
        const std::string c = canonical(d);
        if (c.empty() || !fs::is_directory(c)) throw std::runtime_error(d + ": not a directory");
        add(c);
    }
    if (!options.root.empty()) {
        m_root = canonical(options.root);
        if (m_root.empty() || !fs::is_directory(m_root))
            throw std::runtime_error(options.root + ": not a directory");
        discover(true);
    }
}

void RunCatalog::add(const std::string& directory) {
    // Each walk meets the known runs again; this keeps their names unchanged.
    if (m_byDirectory.count(directory)) return;
    const std::string base = cleanName(directory);
    std::string name = base;
    // Three directories with the base "sample" become "sample", "sample-2" and "sample-3". Both
    // maps hold positions in m_runs, which stay right because runs are only appended.
    for (int k = 2; m_byName.count(name); ++k) name = base + "-" + plraw_convert::formatInt(k);
    m_byName[name] = m_runs.size();
    m_byDirectory[directory] = m_runs.size();
    m_runs.emplace_back(name, directory);
}

// Callers hold m_mutex, except the constructor. Unforced walks are at least two seconds apart.
void RunCatalog::discover(bool force) {
    if (m_root.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (m_discovered && !force && now - m_lastDiscovery < std::chrono::seconds(2)) return;
    m_discovered = true;
    m_lastDiscovery = now;
    size_t visited = 0;
    // Links are not followed: a link to a place inside the root names a directory the walk
    // finds anyway, and one to a place outside must not be served.
    std::vector<std::pair<std::string, int>> pending{{m_root, 0}};
    while (!pending.empty() && visited < kMaxEntries) {
        const auto [directory, depth] = pending.back();
        pending.pop_back();
        const auto entries = listDirectory(directory);
        // The extra one counts the directory itself, so that a tree of empty directories also
        // reaches the limit.
        visited += entries.size() + 1;
        if (isRunDirectory(entries)) {
            if (directory != m_root) add(directory);
            // Nothing below a run is searched. When the root itself is a run, it is not added and
            // the walk ends there.
            continue;
        }
        // A directory at the greatest depth is still listed and can be a run; only its children
        // are left out.
        if (depth >= kMaxDepth) continue;
        // In reverse so that the stack hands them out in name order.
        for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
            const std::string path = directory == "/" ? "/" + *e : directory + "/" + *e;
            struct stat st {};
            if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                pending.emplace_back(path, depth + 1);
        }
    }
}

std::vector<std::string> RunCatalog::names() {
    std::lock_guard<std::mutex> lock(m_mutex);
    discover(false);
    std::vector<std::string> names;
    for (const auto& r : m_runs) names.push_back(r.first);
    return names;
}

std::string RunCatalog::directoryOf(const std::string& name) {
    auto it = m_byName.find(name);
    // A known name costs no walk. After a miss the lookup is repeated, since the walk may have
    // added the run; one created just after a walk can stay unknown for up to two seconds.
    if (it == m_byName.end()) {
        discover(false);
        it = m_byName.find(name);
    }
    return it == m_byName.end() ? std::string() : m_runs[it->second].second;
}

std::shared_ptr<OpenRun> RunCatalog::open(const std::string& name) {
    if (!validRunName(name)) throw HttpError{404, "no run of that name"};
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        if (it->first != name) continue;
        // Moves the entry to the front without copying it, which keeps the list in order of last
        // use.
        if (it != m_open.begin()) m_open.splice(m_open.begin(), m_open, it);
        return m_open.front().second;
    }
    const std::string directory = directoryOf(name);
    if (directory.empty()) throw HttpError{404, "no run named '" + name + "'"};
    // A run below the root must still resolve inside it (a directory may have been replaced by
    // a link since it was found).
    if (canonical(directory) != directory) throw HttpError{404, "the run's directory has moved"};
    // Cheap enough to do under the lock: the constructor only stores its arguments, and the files
    // are read in refresh().
    auto run = std::make_shared<OpenRun>(directory, m_options.idleSeconds);
    // The list is then trimmed from the back, but to no less than one, so the new run stays even
    // with a limit of 0. A request that still holds a dropped run keeps it alive through its
    // shared pointer.
    m_open.emplace_front(name, run);
    while (m_open.size() > std::max<size_t>(1, m_options.maxOpen)) m_open.pop_back();
    return run;
}

void RunCatalog::remember(const std::string& name, std::string entry,
                          std::chrono::system_clock::time_point newest) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listed[name] = {std::move(entry), newest};
}

// Gives the stored entry only while the run is not open and its newest file time is unchanged. On
// false the two outputs may already have been overwritten, so the caller must not use them.
bool RunCatalog::remembered(const std::string& name, std::string& entry,
                            std::chrono::system_clock::time_point& newest) {
    std::string directory;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& o : m_open)
            if (o.first == name) return false;
        const auto it = m_listed.find(name);
        if (it == m_listed.end()) return false;
        entry = it->second.first;
        newest = it->second.second;
        directory = directoryOf(name);
    }
    // Outside the lock: a listing of the run's directory.
    if (directory.empty()) return false;
    try {
        // Tests for equality rather than for a later time, so that removing the newest file or
        // restoring an older one also makes the entry stale.
        return checkRunFiles(directory) == newest;
    } catch (const HttpError&) {
        return false;  // opening it tells what is wrong
    }
}

}  // namespace plraw_serve

// plraw watch: follows a run while it is being acquired and prints one line per scan as soon as
// everything the finished run holds for it is on disk (data, index record, statistics record).
// The values of a line are those of the scan's spectrum, so they equal what the finished run
// gives: TIC and base peak from the calibrated arrays, XIC values summed like the chromatogram
// reader sums a mass window.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <PellarinRaw.h>

#include "cli.h"
#include "commands.h"
#include "convert/run.h"
#include "convert/system.h"
#include "convert/text.h"

namespace plraw_tool {

namespace {

// The numbers printed for one scan. xic holds one sum per requested mass, in the order of the
// request, which is also the order of the header's columns. An empty spectrum leaves the three
// floats at zero.
struct ScanValues {
    float tic = 0.0f;
    float basePeakMz = 0.0f;
    float basePeakIntensity = 0.0f;
    std::vector<float> xic;
};

// TIC and base peak of a spectrum (the first of equal highest points), and the summed intensity
// in each window of full width `tolerance`: scanning data take (low, high], channel data
// (types 2 and 11) take both edges, as the mass chromatograms do.
ScanValues scanValues(const std::vector<float>& masses, const std::vector<float>& intensities,
                      bool channels, const std::vector<double>& centres, double tolerance) {
    ScanValues v;
    for (std::size_t i = 0; i < intensities.size(); ++i) {
        v.tic += intensities[i];
        // The test for i == 0 lets the first point set the base peak even if its intensity is zero
        // or less; without it, a spectrum of zeros would report a base peak at mass 0.
        if (i == 0 || intensities[i] > v.basePeakIntensity) {
            v.basePeakIntensity = intensities[i];
            v.basePeakMz = masses[i];
        }
    }
    // The edges are worked out in double and rounded back to float, so that they compare with the
    // float masses at the same precision. Mass 500 with tolerance 1 gives 499.5 and 500.5: in
    // scanning data a point at 499.5 is left out and one at 500.5 is counted.
    const float width = static_cast<float>(tolerance);
    for (const double centre : centres) {
        const float mass = static_cast<float>(centre);
        const double half = static_cast<double>(width) * 0.5;
        const float lo = static_cast<float>(static_cast<double>(mass) - half);
        const float hi = static_cast<float>(static_cast<double>(mass) + half);
        float sum = 0.0f;
        if (channels) {
            // Each point is tested, so this branch does not need the masses in order. With
            // tolerance 0 a channel at exactly the mass still counts.
            for (std::size_t i = 0; i < masses.size(); ++i)
                if (lo <= masses[i] && masses[i] <= hi) sum += intensities[i];
        } else {
            // The binary search needs ascending masses. Using upper_bound for both edges is what
            // leaves out a point equal to lo and takes one equal to hi; with tolerance 0 both
            // edges coincide and the sum is 0.
            const auto upper = std::upper_bound(masses.begin(), masses.end(), hi);
            for (auto it = std::upper_bound(masses.begin(), masses.end(), lo); it < upper; ++it)
                sum += intensities[static_cast<std::size_t>(it - masses.begin())];
        }
        v.xic.push_back(sum);
    }
    return v;
}

// ---- the TIC picture -------------------------------------------------------------------------

// The temporary file being written, removed by the signal handler if the watch is stopped then.
char g_partial[4096] = {};

// Puts the default action back and raises the signal again, so that the process still ends by that
// signal and its parent can see so. While g_partial is empty there is no file to remove.
extern "C" void removePartialAndExit(int signal) {
    if (g_partial[0] != '\0') plraw_convert::sys::removeFile(g_partial);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// What the SVG needs from one batch to the next: the points so far and the identity of the file
// last put at the target. It grows by one point for each scan drawn.
struct Picture {
    std::string target;
    bool written = false;  // we replaced the target: it is ours from now on
    // With inode, identifies the file the last picture became; meaningful only once written is
    // true.
    uint64_t device = 0;
    uint64_t inode = 0;
    std::map<int, std::vector<std::pair<float, float>>> tic;  // per function (from 0)
};

// Draws the whole picture anew from the points collected so far, one panel per function. front and
// back need a point in each vector, which holds because watchLoop makes a map entry only when it
// adds a point to it.
std::string renderTicSvg(const Picture& p, const std::string& run) {
    const double width = 800, panel = 160, left = 70, right = 20, top = 30, gap = 30;
    // A panel and its gap take 190 units, so two functions give a height of 30 + 2 * 190 + 10 =
    // 420.
    const double height = top + p.tic.size() * (panel + gap) + 10;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + formatDouble(width) +
           "\" height=\"" + formatDouble(height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n<text x=\"" +
           formatDouble(left) + "\" y=\"20\" font-size=\"14\">";
    appendXmlEscaped(svg, cleanText(run));
    svg += ": TIC per function (growing)</text>\n";
    double y = top;
    for (const auto& [function, points] : p.tic) {
        float t0 = points.front().first, t1 = points.back().first, ymax = 0.0f;
        for (const auto& pt : points) ymax = std::max(ymax, pt.second);
        // A lone scan has no time span, and computing x would divide by zero. The span becomes 1,
        // which puts the point at the left edge; the label still prints the real last time, taken
        // from the points.
        if (!(t1 > t0)) t1 = t0 + 1.0f;
        // Guards the other division: if no intensity is above zero, the scale is 1 and zeros lie
        // on the bottom edge.
        if (!(ymax > 0.0f)) ymax = 1.0f;
        const double plotW = width - left - right;
        svg += "<text x=\"" + formatDouble(left) + "\" y=\"" + formatDouble(y + 12) +
               "\">function " + formatInt(function + 1) + ", " + formatInt(points.size()) +
               " scans, " + formatFloat(t0) + " to " + formatFloat(points.back().first) +
               " min, max " + formatFloat(ymax) + "</text>\n";
        svg += "<rect x=\"" + formatDouble(left) + "\" y=\"" + formatDouble(y + 18) +
               "\" width=\"" + formatDouble(plotW) + "\" height=\"" + formatDouble(panel - 18) +
               "\" fill=\"none\" stroke=\"black\"/>\n<polyline fill=\"none\" stroke=\"#1f77b4\" "
               "points=\"";
        for (const auto& pt : points) {
            // SVG's y axis points down. Intensity 0 lands at y + 160, the bottom of the frame, and
            // the maximum at y + 22, four units below the frame's top edge at y + 18.
            const double x = left + plotW * (pt.first - t0) / (t1 - t0);
            const double py = y + panel - (panel - 22) * (pt.second / ymax);
            svg += formatDouble(std::round(x * 10) / 10) + "," +
                   formatDouble(std::round(py * 10) / 10) + " ";
        }
        svg += "\"/>\n";
        y += panel + gap;
    }
    svg += "</svg>\n";
    return svg;
}

// Writes the picture beside its target and renames it over the target: never over anything but
// a regular file, and after the first time only over the file we wrote. Returns "" or why not.
std::string writePicture(Picture& p, const std::string& run) {
    namespace sys = plraw_convert::sys;
    const sys::Kind kind = sys::linkKind(p.target);
    if (kind != sys::Kind::Missing) {
        if (kind != sys::Kind::Regular) return "not a regular file; not replaced";
        uint64_t device = 0, inode = 0;
        // Device and inode tell whether the path still leads to the file renamed there last time.
        // A failed lookup counts as a change.
        if (p.written &&
            (!sys::fileIdentity(p.target, device, inode) || device != p.device || inode != p.inode))
            return "replaced by another file since the last picture; not replaced";
    } else if (errno != ENOENT) {
        // With any other errno, such as for a directory that may not be searched, it is not known
        // that the name is free, so nothing is written.
        return std::strerror(errno);
    } else if (p.written) {
        return "removed since the last picture; not written again";
    }
    const std::string svg = renderTicSvg(p, run);
    // The temporary file's name is stored in g_partial, where the signal handler finds it for as
    // long as the file exists under that name.
    std::FILE* file = sys::createTemporaryBeside(p.target, g_partial, sizeof g_partial);
    if (file == nullptr) return std::strerror(errno);
    // fwrite need not set errno, so it is cleared first, and a short write without a reason
    // becomes EIO. The error is saved before fclose can change errno.
    errno = 0;
    const bool written = std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
    const int error = written ? 0 : (errno != 0 ? errno : EIO);
    uint64_t device = 0, inode = 0;
    errno = 0;
    // Closing flushes the buffer, so a full disk may show only here. It is done after a failed
    // write too, to release the stream.
    const bool closed = std::fclose(file) == 0;
    // The order matters. The chain stops at the first failure, so an incomplete picture does not
    // reach the target. The identity is read from the temporary file before the rename; a rename
    // keeps the file, so the same pair identifies the target afterwards.
    const bool ok = closed && error == 0 && sys::fileIdentity(g_partial, device, inode) &&
                    sys::renameOver(g_partial, p.target);
    // Read before removeFile, which may change errno. A write error comes before any later one,
    // since it is the cause.
    const int failure = ok ? 0 : (error != 0 ? error : errno);
    if (!ok) sys::removeFile(g_partial);
    // By now the name has been renamed away or given up; left in place, it would make a later
    // signal remove whatever has that name then.
    g_partial[0] = '\0';
    if (!ok) return std::strerror(failure != 0 ? failure : EIO);
    p.written = true;
    p.device = device;
    p.inode = inode;
    return "";
}

// The picture may not be written into the run itself.
bool insideDirectory(const std::string& file, const std::string& directory) {
    namespace sys = plraw_convert::sys;
    std::string parent = file;
    const std::size_t slash = parent.find_last_of(sys::kPathSeparators);
    // "pic.svg" gives ".", "/pic.svg" gives "/" and "out/pic.svg" gives "out".
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    uint64_t parentDevice = 0, parentFile = 0, device = 0, inode = 0;
    // Directories are compared by identity and not by spelling, so a relative path to the run is
    // recognised as well. A lookup that fails counts as outside.
    return sys::fileIdentity(parent, parentDevice, parentFile) &&
           sys::fileIdentity(directory, device, inode) && parentDevice == device &&
           parentFile == inode;
}

int watchLoop(const WatchOptions& o, pr::PellarinRawFollower& follower,
              std::vector<pr::PellarinRawFollowedScan>& scans, Picture& picture,
              const std::string& run);

}  // namespace

// Checks the picture's path before following starts, so that a bad one fails at once and not after
// the first batch. The first Look stands outside the try, so its exceptions go on to the caller;
// those from watchLoop become a message and kExitFailure.
int runWatch(const WatchOptions& o) {
    Picture picture;
    picture.target = o.svg;
    if (!o.svg.empty()) {
        if (insideDirectory(o.svg, o.directory)) {
            reportError(o.svg, "is inside the run directory; write the picture elsewhere");
            return kExitFailure;
        }
        const plraw_convert::sys::Kind kind = plraw_convert::sys::linkKind(o.svg);
        if (kind != plraw_convert::sys::Kind::Missing &&
            kind != plraw_convert::sys::Kind::Regular) {
            reportError(o.svg, "not a regular file; not replaced");
            return kExitFailure;
        }
        // Only a picture leaves a temporary file behind, so without one the signals keep the
        // handling they had.
        std::signal(SIGINT, removePartialAndExit);
        std::signal(SIGTERM, removePartialAndExit);
    }
    const std::string run = runName(o.directory);

    pr::PellarinRawFollower follower(o.directory, o.idleExit);
    std::vector<pr::PellarinRawFollowedScan> scans;
    // The directory must be there from the start; a run not yet loadable is waited for.
    follower.Look(scans);
    try {
        return watchLoop(o, follower, scans, picture, run);
    } catch (const pr::PellarinRawException& e) {
        // Only the follower throws here (a scan that cannot be read is a warning): another run
        // is at the path, the directory can no longer be listed or opened, or it never held a
        // run that opened.
        const char* why = follower.IsReplaced()             ? "; another run is now at this path"
                          : follower.GetFunctionCount() > 0 ? "; the run can no longer be read"
                                                            : "; no run appeared in the directory";
        reportError(o.directory, std::string(e.what()) + why + ", watch stopped");
        return kExitFailure;
    }
}

namespace {

// Handles one batch per round: a line for each scan, a flush, then the picture. It returns kExitOk
// once Wait reports that there is nothing more to wait for.
int watchLoop(const WatchOptions& o, pr::PellarinRawFollower& follower,
              std::vector<pr::PellarinRawFollowedScan>& scans, Picture& picture,
              const std::string& run) {
    if (!o.json) {
        std::string header = "function\tscan\ttime\ttic\tbase_peak_mz\tbase_peak_intensity";
        for (const double m : o.masses) header += "\txic_" + formatDouble(m);
        std::printf("%s\n", header.c_str());
        // Flushed now, so that a reader on a pipe has the header before the first scan arrives.
        std::fflush(stdout);
    }
    bool checkedFunctions = false;
    std::string line;
    std::vector<float> masses, intensities;
    for (;;) {
        // Only the first round can find scans already there, from the Look in runWatch; they are
        // printed before any waiting.
        if (scans.empty() && !follower.Wait(scans, o.interval)) break;
        // The reader and the two objects built on it are fetched again after each Wait, so none is
        // kept while the follower moves on.
        pr::PellarinRawReader& reader = follower.GetReader();
        pr::PellarinRawInfo info(reader);
        pr::PellarinRawScanReader spectra(reader);
        // The number of functions is known only once the run can be read, so this cannot be
        // checked with the rest of the command line. With three functions, --function 4 ends here
        // as a usage error.
        if (!checkedFunctions) {
            for (const int f : o.functions) {
                if (f > info.GetFunctionCount())
                    return usageError(
                        "watch", "--function",
                        "the run has " + formatInt(info.GetFunctionCount()) + " functions");
            }
            checkedFunctions = true;
        }
        bool drawn = false;
        for (const pr::PellarinRawFollowedScan& s : scans) {
            // The requested functions count from 1 and the follower's from 0. An empty list lets
            // each function through.
            if (!o.functions.empty() && std::find(o.functions.begin(), o.functions.end(),
                                                  s.function + 1) == o.functions.end())
                continue;
            try {
                spectra.readSpectrum(s.function, s.scan, masses, intensities);
            } catch (const pr::PellarinRawException& e) {
                // One scan that cannot be read (its index record points past the data, say) says
                // nothing of the scans after it.
                reportError(o.directory, "warning: function " + formatInt(s.function + 1) +
                                             " scan " + formatInt(s.scan + 1) + ": " + e.what() +
                                             "; left out");
                continue;
            }
            const int dataType = info.GetDataType(s.function);
            const ScanValues v = scanValues(masses, intensities, dataType == 2 || dataType == 11,
                                            o.masses, o.tolerance);
            line.clear();
            if (o.json) {
                line += "{\"function\": ";
                appendInt(line, s.function + 1);
                line += ", \"scan\": ";
                appendInt(line, s.scan + 1);
                line += ", \"time\": ";
                appendFloat(line, s.retentionTime);
                line += ", \"tic\": ";
                appendFloat(line, v.tic);
                line += ", \"base_peak_mz\": ";
                appendFloat(line, v.basePeakMz);
                line += ", \"base_peak_intensity\": ";
                appendFloat(line, v.basePeakIntensity);
                if (!o.masses.empty()) {
                    line += ", \"xic\": [";
                    for (std::size_t i = 0; i < v.xic.size(); ++i) {
                        if (i > 0) line += ", ";
                        appendFloat(line, v.xic[i]);
                    }
                    line += "]";
                }
                line += "}\n";
            } else {
                appendInt(line, s.function + 1);
                line += '\t';
                appendInt(line, s.scan + 1);
                // This order must match the header's columns.
                for (const float x : {s.retentionTime, v.tic, v.basePeakMz, v.basePeakIntensity}) {
                    line += '\t';
                    appendFloat(line, x);
                }
                for (const float x : v.xic) {
                    line += '\t';
                    appendFloat(line, x);
                }
                line += '\n';
            }
            // The result is not looked at here: a failed write sets the stream's error flag, which
            // is tested after the batch.
            std::fwrite(line.data(), 1, line.size(), stdout);
            if (!o.svg.empty()) {
                // Added after the filter and the read, so scans that give no line are missing from
                // the picture too.
                picture.tic[s.function].push_back({s.retentionTime, v.tic});
                drawn = true;
            }
        }
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            reportError("standard output", "write failed");
            return kExitFailure;
        }
        // One picture per batch, however many scans it brought, and none if it added no point.
        if (drawn) {
            const std::string problem = writePicture(picture, run);
            if (!problem.empty()) {
                reportError(o.svg, problem);
                return kExitFailure;
            }
        }
        // Without this the next round would skip Wait and print the same scans again.
        scans.clear();
    }
    return kExitOk;
}

}  // namespace

// ---- the command line -----------------------------------------------------------------------

Action watchCommand(CLI::App* sub) {
    // Numbers are held as text until the action converts them. The two option pointers let it tell
    // an option that was given from one left out.
    struct State {
        WatchOptions options;
        std::vector<std::string> functions, masses;
        std::string tolerance, interval, idleExit;
        CLI::Option *mass = nullptr, *tol = nullptr;
    };
    // CLI11 keeps references to these fields and fills them while parsing, after this function has
    // returned. The returned action holds a copy of the pointer, which keeps them alive until
    // then.
    auto s = std::make_shared<State>();
    addDirectory(sub, s->options.directory);
    sub->add_flag("--json", s->options.json, "print one JSON object per scan (JSON lines)");
    sub->add_option("--function", s->functions, "only these functions (comma-separated list)")
        ->delimiter(',')
        ->option_text("N[,N...]");
    s->mass = sub->add_option("--mass", s->masses,
                              "add the summed intensity around each mass (comma-separated list)")
                  ->delimiter(',')
                  ->option_text("M[,M...]");
    s->tol = sub->add_option("--tolerance", s->tolerance,
                             "full width of the mass window, centred on the mass (default 1)")
                 ->type_name("T");
    sub->add_option("--interval", s->interval, "seconds between looks at the run (default 1)")
        ->type_name("SECONDS");
    sub->add_option("--idle-exit", s->idleExit,
                    "stop once the run has not changed for this long (default: never)")
        ->type_name("SECONDS");
    sub->add_option("--svg", s->options.svg,
                    "rewrite an SVG picture of the TIC of each function after each batch")
        ->type_name("FILE");
    // Conversion waits until here because the strings are empty before parsing.
    return [s] {
        WatchOptions& w = s->options;
        for (const auto& f : s->functions) w.functions.push_back(positiveNumber("--function", f));
        for (const auto& m : s->masses) w.masses.push_back(realNumber("--mass", m, 0));
        if (s->mass->count() > 0 && w.masses.empty())
            throw UsageError{"--mass", "give at least one mass"};
        if (s->tol->count() > 0) {
            // Refused rather than ignored, since a tolerance without a mass would have no effect
            // on the output.
            if (w.masses.empty()) throw UsageError{"--tolerance", "only applies to --mass"};
            w.tolerance = realNumber("--tolerance", s->tolerance, 0);
        }
        if (!s->interval.empty()) w.interval = realNumber("--interval", s->interval, 0.001);
        if (w.interval > 3600) throw UsageError{"--interval", "at most 3600 seconds"};
        if (!s->idleExit.empty()) w.idleExit = realNumber("--idle-exit", s->idleExit, 0.001);
        // Each picture is renamed over the one before it, which needs a file and cannot work on
        // standard output.
        if (w.svg == "-") throw UsageError{"--svg", "the picture is rewritten; give a file"};
        return runGuarded(w.directory, [&] { return runWatch(w); });
    };
}

}  // namespace plraw_tool

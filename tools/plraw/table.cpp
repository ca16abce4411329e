// plraw table: one table over many runs (a study): a summary row per run and function, the
// mass chromatograms or the MRM traces of every run as a long table, or one peak row (apex and
// trapezoid area) per run and mass or transition. The columns are those of Python's plraw.batch,
// with functions, scans and transitions numbered from 1 as everywhere on the command line.
//
// Each run is read by one worker of the pool (convert/parallel.h) on a directory opened for it
// alone (directories opened separately share nothing), and the rows are written in the order the
// runs were given, so the table does not depend on -j. At most twice as many runs as workers are
// read ahead of the writer, which bounds the memory to a few runs' rows.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "cli.h"
#include "commands.h"
#include "convert/parallel.h"
#include "convert/run.h"
#include "convert/target.h"
#include "convert/text.h"

namespace plraw_tool {

namespace {

using Rows = std::vector<std::vector<Cell>>;

// What one worker hands to the writer for one run. `rows` and `errors` are filled independently: a
// message in a row's error cell only shows in the table, while an entry in `errors` goes to
// standard error and also turns the exit status of the whole command into a failure.
struct RunRows {
    Rows rows;
    std::vector<std::string> errors;  // reported on standard error, one line each
};

// A query that was refused becomes a null cell, so it stays distinct from a genuine 0.
Cell optionalInt(const std::optional<int>& v) {
    return v ? Cell::integer(*v) : Cell::null();
}

Cell optionalText(const std::optional<std::string>& v) {
    return v ? Cell::text(*v) : Cell::null();
}

// Runs one query; a refusal of the library is noted as "field: message" and leaves it empty.
template <typename Query>
auto attempt(const char* field, std::vector<std::string>& problems, Query&& query)
    -> std::optional<decltype(query())> {
    // Only the library's own exception is absorbed here. Anything else, such as a failed
    // allocation, passes through to the catch in runTable and ends this run, but not the table.
    try {
        return query();
    } catch (const pr::PellarinRawException& e) {
        problems.push_back(std::string(field) + ": " + e.what());
        return std::nullopt;
    }
}

// {"type: a", "tic: b"} becomes "type: a; tic: b". The separator depends on `out` being non-empty,
// which works because the entries passed in are never empty: each starts with its field name.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
}

// The order is a contract with summaryRows, which fills cells by position: 7 to 12 for the time
// range, mass range and TIC, 13 to 15 for the header values, and the last for the error. A column
// inserted in the middle means changing those indices and the initialiser list of the row as well.
const std::vector<std::string> kSummaryColumns = {
    "run",      "name",          "function",      "type",
    "ion_mode", "data_type",     "scans",         "start_time",
    "end_time", "low_mass",      "high_mass",     "tic_total",
    "tic_max",  "acquired_date", "acquired_time", "sample_description",
    "error"};

// A run that cannot be opened, or whose functions cannot be counted, gives a single row with the
// reason. Otherwise every function gives a row, and a refused query costs only its own cells, with
// the reason in the error column.
void summaryRows(const std::string& directory, RunRows& out) {
    const Cell run = Cell::text(directory), name = Cell::text(runName(directory));
    auto failedRow = [&](const std::vector<Cell>& header, const std::string& error) {
        std::vector<Cell> row(kSummaryColumns.size());
        row[0] = run;
        row[1] = name;
        // The header cells land in columns 13 to 15. When opening failed, `header` is empty and
        // these columns keep their default cells.
        for (size_t k = 0; k < header.size(); ++k) row[13 + k] = header[k];
        row.back() = Cell::text(error);
        out.rows.push_back(std::move(row));
        // Unlike a refused single query, a failed run is also listed in `errors`, so the command
        // ends with the failure status.
        out.errors.push_back(directory + ": " + error);
    };
    std::unique_ptr<pr::PellarinRawReader> reader;
    try {
        reader = std::make_unique<pr::PellarinRawReader>(directory);
    } catch (const pr::PellarinRawException& e) {
        failedRow({}, e.what());
        return;
    }
    // Acquired date, acquired time and sample description, in the order of their columns. If a key
    // occurs twice, the later value wins.
    std::vector<Cell> header(3);
    std::string headerError;
    try {
        for (const auto& [key, value] : readHeaderValues(*reader)) {
            if (key == "Acquired Date") header[0] = Cell::text(value);
            if (key == "Acquired Time") header[1] = Cell::text(value);
            if (key == "Sample Description") header[2] = Cell::text(value);
        }
    } catch (const pr::PellarinRawException& e) {
        // Unreadable header values do not stop the run. The message is kept and repeated in the
        // error cell of each function's row, since each row has to explain its own gaps.
        headerError = std::string("metadata: ") + e.what();
    }
    pr::PellarinRawInfo info(*reader);
    pr::PellarinRawChromatogramReader chromatograms(*reader);
    int count = 0;
    try {
        count = info.GetFunctionCount();
    } catch (const pr::PellarinRawException& e) {
        failedRow(header, e.what());
        return;
    }
    for (int f = 0; f < count; ++f) {
        std::vector<std::string> problems;
        if (!headerError.empty()) problems.push_back(headerError);
        const auto type = attempt("type", problems, [&] { return info.GetFunctionTypeString(f); });
        const auto mode = attempt("ion_mode", problems, [&] { return info.GetIonModeString(f); });
        const auto dataType =
            attempt("data_type", problems, [&] { return static_cast<int>(info.GetDataType(f)); });
        const auto scans = attempt("scans", problems, [&] { return info.GetScansInFunction(f); });
        // Both limits come from one call, so the two mass columns are filled together or left null
        // together.
        const auto masses = attempt("mass_range", problems, [&] {
            float low = 0, high = 0;
            info.GetAcquisitionMassRange(f, low, high);
            return std::make_pair(low, high);
        });
        // No scans, no time range (and no refusal to report).
        const auto times = attempt("time_range", problems, [&] {
            // Two levels of optional: attempt's outer one is empty when the library refused, this
            // inner one when the function has no scans. Both returns hand back `range` itself
            // because the lambda's return type is deduced and must be the same at each return; a
            // bare std::nullopt in one of them would not compile.
            std::optional<std::pair<float, float>> range;
            if (info.GetScansInFunction(f) == 0) return range;
            float start = 0, end = 0;
            info.GetAcquisitionTimeRange(f, start, end);
            range = std::make_pair(start, end);
            return range;
        });
        // Only the intensities are returned, as the sum and the maximum do not need the times.
        const auto tic = attempt("tic", problems, [&] {
            std::vector<float> t, v;
            t.reserve(1);  // the index reader refuses vectors without storage
            v.reserve(1);
            chromatograms.ReadTICChromatogram(f, t, v);
            return v;
        });
        // One cell per entry of kSummaryColumns. The six nulls in the middle hold the places of
        // columns 7 to 12, which are overwritten below where the query succeeded. Functions count
        // from 0 in the library and from 1 in the table.
        std::vector<Cell> row = {run,
                                 name,
                                 Cell::integer(f + 1),
                                 optionalText(type),
                                 optionalText(mode),
                                 optionalInt(dataType),
                                 optionalInt(scans),
                                 Cell::null(),
                                 Cell::null(),
                                 Cell::null(),
                                 Cell::null(),
                                 Cell::null(),
                                 Cell::null(),
                                 header[0],
                                 header[1],
                                 header[2],
                                 problems.empty() ? Cell::null() : Cell::text(joined(problems))};
        // The first test rules out a refusal, the second a function without scans. Both leave the
        // two time columns null, but only the refusal has left a message.
        if (times && *times) {
            row[7] = Cell::real((*times)->first);
            row[8] = Cell::real((*times)->second);
        }
        if (masses) {
            row[9] = Cell::real(masses->first);
            row[10] = Cell::real(masses->second);
        }
        if (tic) {
            // In scan order, in double precision: the same sum as plraw.batch's.
            double total = 0.0;
            for (const float v : *tic) total += v;
            row[11] = Cell::real64(total);
            // std::max_element returns the end iterator for an empty vector, which must not be
            // dereferenced. An empty TIC therefore has a total of 0 and a null maximum.
            if (!tic->empty()) row[12] = Cell::real(*std::max_element(tic->begin(), tic->end()));
        }
        out.rows.push_back(std::move(row));
    }
    // A run without functions still gets one row with its header values, so that every run given
    // can be found in the table.
    if (count == 0) {
        std::vector<Cell> row(kSummaryColumns.size());
        row[0] = run;
        row[1] = name;
        for (size_t k = 0; k < header.size(); ++k) row[13 + k] = header[k];
        out.rows.push_back(std::move(row));
    }
}

// One trace of a run: function, the key cells (mass, or transition and its masses), the points.
struct Trace {
    // Counted from 0, as the library does; 1 is added when the row is written.
    int function = 0;
    // One cell for --xic, three for --mrm. The number must agree with columnsOf and with
    // `keyColumns` in traceRows, or the cells after it shift to the wrong columns.
    std::vector<Cell> key;
    std::vector<float> times, values;
};

// Apex and trapezoid area of the points whose time lies in the window (all points without one).
void appendPeak(const StudyTableOptions& o, const Trace& t, std::vector<Cell>& row) {
    // The times are floats, so the bounds are rounded to float too. Otherwise an END of 1.2 would
    // lose a point recorded at 1.2, because the float nearest to 1.2 is slightly larger than the
    // double.
    const float start = static_cast<float>(o.windowStart), end = static_cast<float>(o.windowEnd);
    size_t points = 0;
    // Intensity times time, summed over neighbouring points. Times 1.0, 1.5, 2.0 with values 0,
    // 10, 4 give 0.5 * 10 / 2 = 2.5 plus 0.5 * 14 / 2 = 3.5, so an area of 6 with the apex at 1.5.
    // No baseline is subtracted.
    double area = 0.0;
    float previousTime = 0, previousValue = 0, apexTime = 0, apexValue = 0;
    for (size_t i = 0; i < t.times.size() && i < t.values.size(); ++i) {
        const float time = t.times[i], value = t.values[i];
        // Both bounds are inclusive. Nothing is interpolated at the edges: the area starts at the
        // first point inside the window and ends at the last. Written as a negation, the test also
        // skips a time that is NaN.
        if (o.window && !(time >= start && time <= end)) continue;
        if (points > 0)
            area += (static_cast<double>(time) - previousTime) *
                    (static_cast<double>(previousValue) + value) * 0.5;
        // The test for the first point is needed because `apexValue` starts at 0: without it a
        // trace of only negative values would report an apex of 0 at time 0.
        if (points == 0 || value > apexValue) {  // the first highest point
            apexTime = time;
            apexValue = value;
        }
        previousTime = time;
        previousValue = value;
        ++points;
    }
    // Without a point there is no apex, so both cells are null, while the area is 0 and the count
    // 0. A single point has an apex but an area of 0.
    row.push_back(points > 0 ? Cell::real(apexTime) : Cell::null());
    row.push_back(points > 0 ? Cell::real(apexValue) : Cell::null());
    row.push_back(Cell::real64(area));
    row.push_back(Cell::integer(static_cast<long long>(points)));
    // The error column, which stays null here because a failed function gets a row of its own from
    // `fail` in traceRows. These five cells follow the order in columnsOf.
    row.push_back(Cell::null());
}

// Works in two passes: first the traces of all wanted functions are collected, then they are
// turned into rows. `fail` writes its rows during the first pass, so with --peaks a run's failure
// rows come before its peak rows.
void traceRows(const StudyTableOptions& o, const std::string& directory, RunRows& out) {
    const size_t keyColumns = o.kind == StudyTableKind::Xic ? 1 : 3;
    const Cell run = Cell::text(directory);
    auto fail = [&](std::optional<int> function, const std::string& message) {
        out.errors.push_back(directory + ": " +
                             (function ? "function " + formatInt(*function + 1) + ": " : "") +
                             message);
        // The long table has no error column, so there the message goes to standard error only.
        if (!o.peaks) return;
        // Run and function, the key, then the five peak columns: 8 cells for --xic and 10 for
        // --mrm. The key cells are left unfilled, so a failed function gives one row, not one per
        // mass.
        std::vector<Cell> row(2 + keyColumns + 5);
        row[0] = run;
        if (function) row[1] = Cell::integer(*function + 1);
        row.back() = Cell::text(message);
        out.rows.push_back(std::move(row));
    };
    std::unique_ptr<pr::PellarinRawReader> reader;
    try {
        reader = std::make_unique<pr::PellarinRawReader>(directory);
    } catch (const pr::PellarinRawException& e) {
        fail(std::nullopt, e.what());
        return;
    }
    pr::PellarinRawInfo info(*reader);
    pr::PellarinRawChromatogramReader chromatograms(*reader);
    pr::PellarinRawScanReader scans(*reader);
    std::vector<Trace> traces;
    int count = 0;
    try {
        count = info.GetFunctionCount();
    } catch (const pr::PellarinRawException& e) {
        fail(std::nullopt, e.what());
        return;
    }
    // `o.function` counts from 1, and 0 or less stands for every function: --function 2 reads
    // index 1 alone.
    std::vector<int> functions;
    if (o.function > 0)
        functions.push_back(o.function - 1);
    else
        for (int f = 0; f < count; ++f) functions.push_back(f);
    // The library takes the masses as floats. The mass column is written from `o.masses` instead,
    // so it shows the number as it was given, not its float rounding.
    const std::vector<float> masses(o.masses.begin(), o.masses.end());
    for (const int f : functions) {
        try {
            if (o.kind == StudyTableKind::Xic) {
                // A function without scans has empty traces (a peak row without points).
                std::vector<float> times;
                // Sized before the read, so that a function without scans still yields one empty
                // trace per mass.
                std::vector<std::vector<float>> rows(masses.size());
                if (info.GetScansInFunction(f) > 0)
                    chromatograms.ReadMultipleMassChromatograms(
                        f, masses, times, rows, static_cast<float>(o.tolerance), o.daughters);
                // The traces of a function share one time axis, so `times` is copied into each of
                // them while the intensities are moved. Nothing is added until the read has
                // succeeded, so a refused function leaves no partial traces.
                for (size_t k = 0; k < rows.size() && k < o.masses.size(); ++k)
                    traces.push_back({f, {Cell::real64(o.masses[k])}, times, std::move(rows[k])});
            } else {
                // MRM transitions are the channels of channel data (data types 2 and 11).
                const int dataType = static_cast<int>(info.GetDataType(f));
                // Functions of other types are passed over without a message, as a run may well
                // mix them with channel data. The check for scans also guarantees that scan 0,
                // read below, exists.
                if ((dataType != 2 && dataType != 11) || info.GetScansInFunction(f) == 0) continue;
                std::vector<float> times;
                std::vector<std::vector<float>> rows;
                chromatograms.ReadMRMChromatograms(f, times, rows);
                std::vector<float> setMass, intensity, daughter;
                // The traces carry no masses, so the set and daughter masses are taken from the
                // first scan and used for the whole trace. Its intensities are not used.
                scans.readSpectrum(f, 0, setMass, intensity, daughter);
                for (size_t k = 0; k < rows.size(); ++k) {
                    // A transition without a matching mass in the first scan keeps its trace and
                    // gets a null cell.
                    const Cell set = k < setMass.size() ? Cell::real(setMass[k]) : Cell::null();
                    const Cell dau = k < daughter.size() ? Cell::real(daughter[k]) : Cell::null();
                    traces.push_back({f,
                                      {Cell::integer(static_cast<long long>(k) + 1), set, dau},
                                      times,
                                      std::move(rows[k])});
                }
            }
        } catch (const pr::PellarinRawException& e) {
            // The loop goes on, so one refused function does not cost the run its others.
            fail(f, e.what());
        }
    }
    for (const Trace& t : traces) {
        if (o.peaks) {
            std::vector<Cell> row = {run, Cell::integer(t.function + 1)};
            row.insert(row.end(), t.key.begin(), t.key.end());
            appendPeak(o, t, row);
            out.rows.push_back(std::move(row));
            continue;
        }
        // The scan column is the point's position in the trace, counted from 1. An empty trace
        // writes no row here, whereas with --peaks it writes one with 0 points.
        for (size_t s = 0; s < t.times.size() && s < t.values.size(); ++s) {
            std::vector<Cell> row = {run, Cell::integer(t.function + 1)};
            row.insert(row.end(), t.key.begin(), t.key.end());
            row.push_back(Cell::integer(static_cast<long long>(s) + 1));
            row.push_back(Cell::real(t.times[s]));
            row.push_back(Cell::real(t.values[s]));
            out.rows.push_back(std::move(row));
        }
    }
}

// Must name the cells in the order in which summaryRows, traceRows and appendPeak push them, as
// rows are written by position.
std::vector<std::string> columnsOf(const StudyTableOptions& o) {
    if (o.kind == StudyTableKind::Summary) return kSummaryColumns;
    std::vector<std::string> columns = {"run", "function"};
    if (o.kind == StudyTableKind::Xic)
        columns.push_back("mass");
    else
        columns.insert(columns.end(), {"transition", "set_mass", "daughter_mass"});
    if (o.peaks)
        columns.insert(columns.end(), {"apex_time", "apex_intensity", "area", "points", "error"});
    else
        columns.insert(columns.end(), {"scan", "time", "intensity"});
    return columns;
}

}  // namespace

// Returns kExitOk only if no run reported an error and the output was closed successfully. After a
// stop signal it returns 128 plus the signal's number, 130 for SIGINT, without ending the table.
int runTable(const StudyTableOptions& options) {
    // A study takes long: SIGINT, SIGTERM and SIGHUP end it between runs, and the -o file's .part
    // is removed (by `out`), as an export does.
    installStopSignals();
    TableOutput out(options.table);
    if (!out.open()) return kExitFailure;
    TableWriter& w = out.writer();
    w.beginTable("table", columnsOf(options));

    const size_t count = options.directories.size();
    // No more workers than runs: 8 jobs for 3 directories start 3 workers, and then at most 6 runs
    // are read ahead.
    const size_t workers = std::min(static_cast<size_t>(std::max(1, options.jobs)), count);
    bool allRead = true;
    parallelForOrdered<RunRows>(
        count, static_cast<int>(workers), 2 * workers,
        [&](size_t i) {
            RunRows r;
            // The last catch for a run, for what the two functions did not handle themselves. `r`
            // was filled by reference, so rows finished before the exception are still written,
            // followed by the message.
            try {
                if (options.kind == StudyTableKind::Summary)
                    summaryRows(options.directories[i], r);
                else
                    traceRows(options, options.directories[i], r);
            } catch (const std::exception& e) {
                r.errors.push_back(options.directories[i] + ": " + e.what());
            }
            return r;
        },
        [&](size_t, RunRows& r) {
            for (const auto& row : r.rows) w.row(row);
            for (const auto& e : r.errors) std::fprintf(stderr, "plraw: %s\n", e.c_str());
            // A failed run does not stop the table; it is only remembered for the exit status.
            allRead = allRead && r.errors.empty();
        },
        // A stop signal: no further run is started or written; each worker finishes the one it
        // is reading.
        stopRequested);
    // Stopped by a signal: the status a shell gives a command the signal ended.
    if (stopRequested()) return 128 + stopSignal();
    w.endTable();
    if (!out.close()) return kExitFailure;
    return allRead ? kExitOk : kExitFailure;
}

// ---- the command line -----------------------------------------------------------------------

Action tableCommand(CLI::App* sub) {
    // Lives on the heap because the options are bound to its members by reference and filled in
    // during parsing, after tableCommand has returned. The returned action shares ownership, so it
    // has to be kept until parsing is done.
    struct State {
        StudyTableOptions options;
        TableFlags table;
        std::vector<std::string> masses;
        // Kept as text and converted in the action, so that a malformed number is reported as a
        // UsageError under the option's name.
        std::string tolerance, function, window, jobs;
        bool summary = false, mrm = false;
        // Kept for their count(), which tells an option that was given from one that was left out.
        // The options belong to `sub`.
        CLI::Option *xic = nullptr, *tol = nullptr, *fn = nullptr, *win = nullptr;
    };
    auto s = std::make_shared<State>();
    sub->add_option("DIR", s->options.directories, "raw data directories")
        ->required()
        ->type_name("");
    sub->add_flag("--summary", s->summary,
                  "one row per run and function: type, scans, ranges, TIC, header dates");
    s->xic = sub->add_option("--xic", s->masses,
                             "mass chromatograms around each mass (comma-separated list)")
                 ->delimiter(',')
                 ->option_text("M[,M...]");
    s->tol = sub->add_option("--tolerance", s->tolerance,
                             "full width of the mass window, centred on the mass (with --xic)")
                 ->type_name("T");
    s->fn = sub->add_option("--function", s->function,
                            "only this function (from 1) for --xic; default: every function")
                ->type_name("F");
    sub->add_flag("--daughters", s->options.daughters,
                  "compare the daughter masses of MRM data instead of the set masses (--xic)");
    sub->add_flag("--mrm", s->mrm, "the MRM transition traces of every channel function");
    sub->add_flag("--peaks", s->options.peaks,
                  "one row per run and mass or transition: apex time, apex intensity, "
                  "trapezoid area");
    s->win = sub->add_option("--window", s->window,
                             "retention time window of --peaks in minutes (default: the whole "
                             "trace)")
                 ->type_name("START,END");
    sub->add_option("-j,--jobs", s->jobs, "read N runs at once (default: one per processor)")
        ->type_name("N");
    addTableFlags(sub, s->table);
    // Runs after parsing. All combinations are checked before runTable is called, so a usage error
    // leaves no output behind.
    return [s] {
        StudyTableOptions& o = s->options;
        const bool xic = s->xic->count() > 0;
        if (int(s->summary) + int(xic) + int(s->mrm) != 1)
            throw UsageError{"--summary|--xic|--mrm", "give exactly one of these options"};
        o.kind = s->summary ? StudyTableKind::Summary
                 : xic      ? StudyTableKind::Xic
                            : StudyTableKind::Mrm;
        if (xic) {
            for (const auto& m : s->masses) o.masses.push_back(realNumber("--xic", m, 0));
            if (o.masses.empty()) throw UsageError{"--xic", "give at least one mass"};
            if (s->tol->count() == 0) throw UsageError{"--tolerance", "--xic needs it"};
            o.tolerance = realNumber("--tolerance", s->tolerance, 0);
            if (s->fn->count() > 0) o.function = positiveNumber("--function", s->function);
        } else {
            // An option that would have no effect is refused rather than ignored, so nobody takes
            // the table for a filtered one.
            if (s->tol->count() > 0) throw UsageError{"--tolerance", "only applies to --xic"};
            if (s->fn->count() > 0) throw UsageError{"--function", "only applies to --xic"};
            if (o.daughters) throw UsageError{"--daughters", "only applies to --xic"};
        }
        if (o.peaks && o.kind == StudyTableKind::Summary)
            throw UsageError{"--peaks", "applies to --xic and --mrm"};
        if (s->win->count() > 0) {
            if (!o.peaks) throw UsageError{"--window", "only applies to --peaks"};
            // Split at the first comma: "1.5,3" gives 1.5 and 3. Any further comma stays in the
            // END part and is left to realNumber.
            const auto comma = s->window.find(',');
            if (comma == std::string::npos)
                throw UsageError{"--window", "'" + s->window + "' is not START,END"};
            o.window = true;
            o.windowStart = realNumber("--window", s->window.substr(0, comma), 0);
            o.windowEnd = realNumber("--window", s->window.substr(comma + 1), 0);
            // Equal bounds are allowed and select the points at exactly that time.
            if (o.windowEnd < o.windowStart) throw UsageError{"--window", "END is before START"};
        }
        const unsigned processors = std::thread::hardware_concurrency();
        // hardware_concurrency() may return 0 when the number is unknown, hence at least 1. The
        // default is cut to 256, whereas a larger number given with -j is refused below.
        o.jobs = s->jobs.empty() ? static_cast<int>(std::max(1u, std::min(processors, 256u)))
                                 : positiveNumber("--jobs", s->jobs);
        if (o.jobs > 256) throw UsageError{"--jobs", "at most 256"};
        o.table = tableOptions(s->table);
        // The name's extension asks for its format unless a format flag was given, and a name
        // this command cannot write (.parquet, .xlsx, .gz) is refused rather than filled with
        // tab-separated text. Standard output ("-") and names without an extension take any.
        std::string extension = std::filesystem::path(o.table.output).extension().string();
        // So that ".CSV" counts as ".csv". The cast to unsigned char is required: std::tolower is
        // undefined for negative values other than EOF, which a plain char may hold.
        for (auto& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool flagged = s->table.json || s->table.csv;
        // Starts from the format the flags chose, which therefore stands for .txt, for no
        // extension and for standard output.
        TableFormat named = o.table.format;
        if (extension == ".csv") {
            named = TableFormat::Csv;
        } else if (extension == ".json") {
            named = TableFormat::Json;
        } else if (extension == ".tsv") {
            named = TableFormat::Tsv;
        } else if (!extension.empty() && extension != ".txt" && o.table.output != "-") {
            throw UsageError{"-o", "cannot write " + extension + " (" + o.table.output +
                                       "); the tables are .tsv or .txt, .csv (--csv) and .json "
                                       "(--json)"};
        }
        // "-o t.csv --json" is refused, while "-o t.txt --csv" passes because .txt leaves `named`
        // unchanged.
        if (flagged && named != o.table.format)
            throw UsageError{"-o", "the name " + o.table.output + " contradicts " +
                                       (s->table.json ? "--json" : "--csv")};
        o.table.format = named;
        return runTable(o);
    };
}

}  // namespace plraw_tool

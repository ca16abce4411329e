// The inspection commands: info, spectrum, chrom, stats, traces, meta. Each reads everything it
// prints before opening its output, so that a refusal of the library leaves no partial table.
#include <PellarinRaw.h>

#include "cli.h"
#include "commands.h"
#include "convert/run.h"
#include "convert/text.h"

namespace plraw_tool {

namespace {

// Prints what a raw data directory holds as tables or records, one command for each kind of
// content. Every command has a setup function that registers its arguments and returns an action;
// the action converts the texts, throws UsageError for a bad one, and calls the matching run
// function inside runGuarded. The run functions open a reader, collect data, then open a
// TableOutput, write through its writer and close it, and a failed open or close gives the failure
// status. Numbers are 1-based in the options and in the output but 0-based in the library, so each
// crossing subtracts or adds one.
const char* traceKindName(pr::TraceKind kind) {
    return kind == pr::StoredChromatogram ? "stored chromatogram" : "analog channel";
}

// Turns a value that may be absent into a table cell, choosing the kind of cell from the type at
// compile time.
template <typename T>
Cell optionalCell(const std::optional<T>& value) {
    if (!value) return Cell::null();
    // With if constexpr the branches for other types are discarded, so a string is never compiled
    // as an argument of Cell::real.
    if constexpr (std::is_same_v<T, float>) return Cell::real(*value);
    if constexpr (std::is_same_v<T, int>) return Cell::integer(*value);
    if constexpr (std::is_same_v<T, bool>) return Cell::boolean(*value);
    if constexpr (std::is_same_v<T, std::string>) return Cell::text(*value);
    // Reached with a value only when its type has no branch above. A summary field of a new type,
    // double for instance, would print as null until it is given one.
    return Cell::null();
}

// What the list of traces shows of one trace; runInfo and runTraces print it with the same six
// columns, the first being the row's number.
struct TraceRow {
    std::string name, label;
    pr::TraceKind kind = pr::AnalogChannel;
    float scale = 0;
    int points = 0;
};

// Reads each trace in full, because the number of points is the return value of ReadTrace. The
// samples themselves are dropped. A trace's position in the result is its 0-based index.
std::vector<TraceRow> readTraceList(pr::PellarinRawReader& reader) {
    pr::PellarinRawTraceReader traces(reader);
    std::vector<TraceRow> rows;
    const int count = traces.GetTraceCount();
    // Declared outside the loop so that the buffers are reused from one trace to the next.
    std::vector<float> times, values;
    for (int t = 0; t < count; ++t) {
        TraceRow row;
        row.name = traces.GetTraceName(t);
        row.label = traces.GetTraceLabel(t);
        row.kind = traces.GetTraceKind(t);
        row.scale = traces.GetTraceScale(t);
        row.points = traces.ReadTrace(t, times, values);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Writes one row per time. The first column is the time and column t + 1 belongs to trace t, so
// callers must add names in the order of the traces and pass at least the time column. Returns the
// exit status of the command.
int writeChromatograms(const TableOptions& table, const std::vector<std::string>& columns,
                       const std::vector<float>& times,
                       const std::vector<std::vector<float>>& traces) {
    TableOutput out(table);
    if (!out.open()) return kExitFailure;
    TableWriter& w = out.writer();
    w.beginTable("", columns);
    // The same cells are reused for every row. A column without a trace is not assigned in the
    // loop and keeps the default cell.
    std::vector<Cell> row(columns.size());
    for (size_t k = 0; k < times.size(); ++k) {
        row[0] = Cell::real(times[k]);
        // The second condition drops a trace that has no column. A trace shorter than the time
        // axis is filled up with nulls: with three times and two values, the third row holds a
        // null.
        for (size_t t = 0; t < traces.size() && t + 1 < row.size(); ++t)
            row[t + 1] = k < traces[t].size() ? Cell::real(traces[t][k]) : Cell::null();
        w.row(row);
    }
    w.endTable();
    return out.close() ? kExitOk : kExitFailure;
}

}  // namespace

// Two grades of failure apply. The function list is essential, so a refusal there leaves through
// runGuarded and nothing is printed; metadata, statistics and traces are read through section,
// which lets the command go on.
int runInfo(const InfoOptions& options) {
    pr::PellarinRawReader reader(options.directory);
    pr::PellarinRawInfo info(reader);
    const int functionCount = info.GetFunctionCount();
    std::vector<FunctionSummary> functions;
    for (int f = 0; f < functionCount; ++f) functions.push_back(summarizeFunction(info, f));

    // The optional parts: a refusal is reported, the rest is still printed, and the exit status
    // says that something was missing.
    int status = kExitOk;
    // Only the library's own exception is caught. Anything else, such as a failed allocation,
    // still ends the command through runGuarded.
    const auto section = [&](const char* name, auto&& read) {
        try {
            read();
        } catch (const pr::PellarinRawException& e) {
            reportError(options.directory, std::string(name) + ": " + e.what());
            status = kExitFailure;
        }
    };
    std::vector<std::pair<std::string, std::string>> metadata;
    // The assignment happens only if the read returns, so a refusal leaves the list empty and the
    // record is written without fields.
    section("metadata", [&] { metadata = readHeaderValues(reader); });
    // Pairs a statistics type with its 0-based function, since the types of all functions go into
    // one table.
    struct StatRow {
        int function;
        pr::ExtendedStatsType type;
    };
    std::vector<StatRow> statistics;
    // Rows are added as they are read, so a refusal at the third function keeps those of the first
    // two. The trace list below is assigned as a whole and stays empty when any trace is refused.
    section("statistics", [&] {
        pr::PellarinRawScanStatsReader stats(reader);
        std::vector<pr::ExtendedStatsType> types;
        for (int f = 0; f < functionCount; ++f) {
            stats.getExtendedStatsTypes(f, types);
            for (const auto& t : types) statistics.push_back({f, t});
        }
    });
    std::vector<TraceRow> traces;
    section("traces", [&] { traces = readTraceList(reader); });

    // The second argument declares a sectioned document, as two records and three tables follow in
    // the one output.
    TableOutput out(options.table, true);
    if (!out.open()) return kExitFailure;
    TableWriter& w = out.writer();
    w.beginRecord("run");
    w.field("directory", Cell::text(options.directory));
    w.field("name", Cell::text(runName(options.directory)));
    w.field("functions", Cell::integer(functionCount));
    w.endRecord();
    w.beginRecord("metadata");
    for (const auto& [key, value] : metadata) w.field(key, Cell::text(value));
    w.endRecord();
    w.beginTable("functions", {"function", "type", "ion_mode", "data_type", "low_mass", "high_mass",
                               "start_time", "end_time", "scans", "continuum", "calibration"});
    // Fields the summary could not fill are printed as null, so each row keeps its eleven cells in
    // the order of the header.
    for (const auto& s : functions) {
        w.row({Cell::integer(s.function + 1), optionalCell(s.typeName), optionalCell(s.ionModeName),
               optionalCell(s.dataType), optionalCell(s.lowMass), optionalCell(s.highMass),
               optionalCell(s.startTime), optionalCell(s.endTime), optionalCell(s.scans),
               optionalCell(s.continuum),
               s.calibration.empty() ? Cell::null() : Cell::text(s.calibration)});
    }
    w.endTable();
    w.beginTable("statistics", {"function", "name", "index", "type"});
    for (const auto& s : statistics)
        w.row({Cell::integer(s.function + 1), Cell::text(s.type.name), Cell::integer(s.type.index),
               Cell::text(statsTypeName(s.type.type))});
    w.endTable();
    w.beginTable("traces", {"trace", "name", "label", "kind", "scale", "points"});
    for (size_t t = 0; t < traces.size(); ++t)
        w.row({Cell::integer(static_cast<long long>(t) + 1), Cell::text(traces[t].name),
               Cell::text(traces[t].label), Cell::text(traceKindName(traces[t].kind)),
               Cell::real(traces[t].scale), Cell::integer(traces[t].points)});
    w.endTable();
    // A write failure ends here. Otherwise status is returned, which may be a failure although the
    // document was written to its end.
    if (!out.close()) return kExitFailure;
    return status;
}

// Whether --centroid picks no scan of the function: its points are channels (data types 2 and
// 11: SIR, MRM), given unchanged with their daughter masses, or it records absorption spectra.
bool picksNoScan(pr::PellarinRawReader& reader, int function) {
    // The function number is 0-based here. Passing true for the continuum flag asks about the most
    // favourable scan: if even a continuum scan would not be picked, no scan of the function is.
    const pr::PellarinRawInfo info(reader);
    return !pr::IsPickedScan(info.GetFunctionType(function), info.GetDataType(function), true);
}

// A range of scans: one row per point, with the scan number first. The daughter mass column is
// there when the range's first scan with points has daughter masses (MRM channels).
int runSpectrumRange(const SpectrumOptions& options) {
    // Scans come from the block reader one view at a time, so the range is not held in memory by
    // this function. Rows are therefore written while reading, and a refusal in the middle of the
    // range arrives after the output has been opened.
    pr::PellarinRawReader reader(options.directory);
    pr::PellarinRawSpectrumBlockReader blocks(reader);
    // Refuses the function and the range before anything is written.
    blocks.Start(options.function - 1, options.scan - 1, options.lastScan - 1);
    // --centroid picks what readCentroids picks (IsPickedScan); a function of channels or of
    // absorption spectra picks no scan, and its index is not read.
    const pr::PellarinRawInfo info(reader);
    // Function type and data type hold for the whole function, so they are read once before the
    // loop. Only the continuum flag differs from scan to scan.
    const pr::FunctionType kind = info.GetFunctionType(options.function - 1);
    const pr::DataType type = info.GetDataType(options.function - 1);
    // Left empty unless centroids are wanted and possible. The size test in the loop then fails
    // for each scan, which passes it through as stored.
    std::vector<pr::MSScanStats> index;
    if (options.centroid && pr::IsPickedScan(kind, type, true))
        pr::PellarinRawScanStatsReader(reader).readScanStats(options.function - 1, index);
    // Declared outside the loop because the view is pointed at their storage while its rows are
    // written; the next picked scan overwrites them.
    std::vector<float> pickedMasses, pickedIntensities;

    TableOutput out(options.table);
    if (!out.open()) return kExitFailure;
    TableWriter& w = out.writer();
    // The header has to wait, since whether there are three or four columns is known only from the
    // first scan with points, and a header once written cannot be changed.
    bool begun = false, withDaughters = false;
    const auto begin = [&] {
        if (withDaughters)
            w.beginTable("", {"scan", "mass", "intensity", "daughter_mass"});
        else
            w.beginTable("", {"scan", "mass", "intensity"});
        begun = true;
    };
    std::vector<Cell> row;
    pr::SpectrumView v;
    while (blocks.Next(v)) {
        // v.scan is 0-based, like the index. It is tested against the size before it is used, so a
        // scan the index does not cover is printed as stored.
        if (v.scan >= 0 && static_cast<size_t>(v.scan) < index.size() &&
            pr::IsPickedScan(kind, type, index[static_cast<size_t>(v.scan)].continuum)) {
            // Reads from the block reader's arrays and writes to the two local vectors. The view
            // is redirected afterwards, so the row loop below handles stored and picked scans
            // alike.
            pr::CentroidSpectrum(v.masses, v.intensities, v.pointCount, pickedMasses,
                                 pickedIntensities);
            v.masses = pickedMasses.data();
            v.intensities = pickedIntensities.data();
            v.pointCount = pickedMasses.size();
            // Daughter masses belong to the stored points one by one and have no counterpart among
            // the centroids, so the view must not offer them any more.
            v.daughterCount = 0;
        }
        // Tested after picking, so the count is that of the points to be printed. Empty scans are
        // passed over and do not settle the columns. The fourth column needs one daughter mass for
        // each point.
        if (!begun && v.pointCount > 0) {
            withDaughters = v.daughterCount == v.pointCount;
            begin();
            row.resize(withDaughters ? 4 : 3);
        }
        // Judged again for each scan: once the header has four columns, a later scan without a
        // full set of daughter masses gets nulls there, and its array is not read.
        const bool daughters = withDaughters && v.daughterCount == v.pointCount;
        for (size_t i = 0; i < v.pointCount; ++i) {
            row[0] = Cell::integer(v.scan + 1);
            row[1] = Cell::real(v.masses[i]);
            row[2] = Cell::real(v.intensities[i]);
            if (withDaughters) row[3] = daughters ? Cell::real(v.daughterMasses[i]) : Cell::null();
            w.row(row);
        }
    }
    // No scan in the range had a point. The three-column header is still written, so the result is
    // an empty table and not an empty file.
    if (!begun) begin();
    w.endTable();
    return out.close() ? kExitOk : kExitFailure;
}

// Any lastScan other than 0 selects the range form, even when it equals the first scan: "5-5"
// prints the scan column, "5" does not.
int runSpectrum(const SpectrumOptions& options) {
    if (options.lastScan != 0) return runSpectrumRange(options);
    pr::PellarinRawScanReader reader(options.directory);
    std::vector<float> masses, intensities, daughters;
    // On the centroid path daughters is not filled, which leaves a table of two columns. A
    // function that has no scan to pick is read as stored instead, so its daughter masses are
    // kept.
    if (options.centroid && !picksNoScan(reader, options.function - 1))
        reader.readCentroids(options.function - 1, options.scan - 1, masses, intensities);
    else
        reader.readSpectrum(options.function - 1, options.scan - 1, masses, intensities, daughters);
    // The sizes must agree because the loop uses the index of a mass for its daughter mass as
    // well.
    const bool withDaughters = !daughters.empty() && daughters.size() == masses.size();

    TableOutput out(options.table);
    if (!out.open()) return kExitFailure;
    TableWriter& w = out.writer();
    if (withDaughters)
        w.beginTable("", {"mass", "intensity", "daughter_mass"});
    else
        w.beginTable("", {"mass", "intensity"});
    std::vector<Cell> row(withDaughters ? 3 : 2);
    for (size_t i = 0; i < masses.size(); ++i) {
        row[0] = Cell::real(masses[i]);
        row[1] = Cell::real(intensities[i]);
        if (withDaughters) row[2] = Cell::real(daughters[i]);
        w.row(row);
    }
    w.endTable();
    return out.close() ? kExitOk : kExitFailure;
}

// Each kind fills times, traces and columns in step, then leaves the writing to
// writeChromatograms. Nothing is opened for output until that call, so a refusal or a usage error
// creates no file.
int runChrom(const ChromOptions& options) {
    pr::PellarinRawChromatogramReader reader(options.directory);
    const int f = options.function - 1;
    std::vector<float> times;
    std::vector<std::vector<float>> traces;
    std::vector<std::string> columns = {"time"};
    // A function without scans has empty chromatograms of every kind (the library refuses to
    // build some of them): the header alone. Its function number is checked all the same.
    if (pr::PellarinRawInfo(reader).GetScansInFunction(f) == 0) {
        // TIC and BPI keep their usual header here. An MRM request gets the time column alone,
        // because its transitions are named from a scan and there is none.
        if (options.kind == ChromKind::Tic || options.kind == ChromKind::Bpi)
            columns.push_back("intensity");
        // Names go through float as in the normal case below, so a mass has the same column name
        // whether or not the function has scans.
        if (options.kind == ChromKind::Mass)
            for (const double m : options.masses) columns.push_back(formatFloat(float(m)));
        return writeChromatograms(options.table, columns, times, traces);
    }
    switch (options.kind) {
        case ChromKind::Tic:
        case ChromKind::Bpi: {
            // A single curve is stored as a list of one, the form the writer takes.
            traces.resize(1);
            if (options.kind == ChromKind::Tic)
                reader.ReadTICChromatogram(f, times, traces[0]);
            else
                reader.ReadBPIChromatogram(f, times, traces[0]);
            columns.push_back("intensity");
            break;
        }
        case ChromKind::Mass: {
            // The library works in floats. The column names are formatted from these converted
            // values, so the header shows the mass that was really used.
            std::vector<float> masses;
            for (const double m : options.masses) masses.push_back(static_cast<float>(m));
            reader.ReadMultipleMassChromatograms(
                f, masses, times, traces, static_cast<float>(options.tolerance), options.daughters);
            for (const float m : masses) columns.push_back(formatFloat(m));
            break;
        }
        case ChromKind::Mrm: {
            // Name each transition by its set and daughter mass, taken from the first scan.
            std::vector<float> setMasses, intensities, daughterMasses;
            pr::PellarinRawInfo info(reader);
            if (info.GetScansInFunction(f) > 0) {
                pr::PellarinRawScanReader scans(reader);
                scans.readSpectrum(f, 0, setMasses, intensities, daughterMasses);
            }
            // Takes a 0-based transition. A set mass of 609.5 with a daughter mass of 195.25 gives
            // "609.5>195.25"; without a daughter mass the set mass stands alone. Index 4 in a scan
            // of four channels has no mass and becomes "transition_5".
            const auto name = [&](size_t t) {
                if (t >= setMasses.size()) return "transition_" + formatInt(t + 1);
                std::string n = formatFloat(setMasses[t]);
                if (t < daughterMasses.size()) n += ">" + formatFloat(daughterMasses[t]);
                return n;
            };
            if (options.transition > 0) {
                // One transition is asked for. Its number can be judged only against the channels
                // of a scan, so the upper bound is checked here and not in the action.
                traces.resize(1);
                reader.ReadMRMChromatogram(f, options.transition - 1, times, traces[0]);
                // The library has no value for a transition beyond the scan's channels.
                if (static_cast<size_t>(options.transition) > setMasses.size())
                    return usageError("chrom", "--mrm",
                                      "function " + formatInt(options.function) + " has " +
                                          formatInt(static_cast<long long>(setMasses.size())) +
                                          " transitions");
                columns.push_back(name(static_cast<size_t>(options.transition - 1)));
            } else {
                // The library decides how many traces there are. Should there be more than the
                // first scan has channels, the remainder get numbered names.
                reader.ReadMRMChromatograms(f, times, traces);
                for (size_t t = 0; t < traces.size(); ++t) columns.push_back(name(t));
            }
            break;
        }
    }
    return writeChromatograms(options.table, columns, times, traces);
}

// Joins two sources in one row per scan: the fixed fields of the scan index and the extended
// statistics, whose columns vary from function to function.
int runStats(const StatsOptions& options) {
    pr::PellarinRawReader reader(options.directory);
    pr::PellarinRawInfo info(reader);
    pr::PellarinRawScanStatsReader statsReader(reader);
    const int f = options.function - 1;
    const int scans = info.GetScansInFunction(f);
    std::vector<pr::MSScanStats> stats;
    // For a function without scans the index is not read and stats stays empty, so the table has a
    // header and no rows.
    if (scans > 0) statsReader.readScanStats(f, stats);

    // One extended statistic with its values for the whole function, indexed by scan. The library
    // hands out whole columns while the table is written by rows, so they are all held in memory
    // first.
    struct Extended {
        pr::ExtendedStatsType type;
        std::vector<double> values;
    };
    std::vector<Extended> extended;
    std::vector<pr::ExtendedStatsType> types;
    statsReader.getExtendedStatsTypes(f, types);
    for (const auto& t : types) {
        // An identifier the statistics table does not know has no name and no slot.
        if (t.index <= 0 || t.name.empty()) continue;
        // The type is kept beside its values because it later decides whether they print as reals
        // or as integers.
        Extended e{t, {}};
        statsReader.getExtendedStatsField(f, t, e.values);
        extended.push_back(std::move(e));
    }

    // These fourteen names must stay in the order of the fourteen cells built for each scan below;
    // nothing else ties them together.
    std::vector<std::string> columns = {"scan",
                                        "dataOffset",
                                        "pointCount",
                                        "packedBits22to26",
                                        "flagBit27",
                                        "flagBit28",
                                        "flagBit29",
                                        "flagBit30",
                                        "flagBit31",
                                        "continuum",
                                        "totalIonCurrent",
                                        "retentionTime",
                                        "basePeakIntensity",
                                        "basePeakMass"};
    // The extended names follow in the order of the list, which is also the order in which their
    // cells are appended.
    for (const auto& e : extended) columns.push_back(e.type.name);

    TableOutput out(options.table);
    if (!out.open()) return kExitFailure;
    TableWriter& w = out.writer();
    w.beginTable("", columns);
    std::vector<Cell> row;
    for (size_t s = 0; s < stats.size(); ++s) {
        const pr::MSScanStats& st = stats[s];
        // Assigning the list replaces the whole row, including the extended cells of the previous
        // scan, so the appending below starts again from fourteen cells.
        row = {Cell::integer(static_cast<long long>(s) + 1),
               Cell::integer(st.dataOffset),
               Cell::integer(st.pointCount),
               Cell::integer(st.packedBits22to26),
               Cell::integer(st.flagBit27),
               Cell::integer(st.flagBit28),
               Cell::integer(st.flagBit29),
               Cell::integer(st.flagBit30),
               Cell::integer(st.flagBit31),
               Cell::boolean(st.continuum),
               Cell::real(st.totalIonCurrent),
               Cell::real(st.retentionTime),
               Cell::real(st.basePeakIntensity),
               Cell::real(st.basePeakMass)};
        for (const auto& e : extended) {
            // A statistic may hold fewer values than there are scans. The missing ones print as
            // null, which keeps the columns aligned.
            if (s >= e.values.size()) {
                row.push_back(Cell::null());
            } else if (e.type.type == pr::StatsFloat || e.type.type == pr::StatsDouble) {
                // Both real types are narrowed to float, so they print with the precision of the
                // fixed columns.
                row.push_back(Cell::real(static_cast<float>(e.values[s])));
            } else {
                // Values arrive as doubles whatever their stored type. The cast gives the other
                // types back as whole numbers, without a decimal part.
                row.push_back(Cell::integer(static_cast<long long>(e.values[s])));
            }
        }
        w.row(row);
    }
    w.endTable();
    return out.close() ? kExitOk : kExitFailure;
}

// Trace 0 cannot be typed by the user, so it stands for listing the traces. Any other number
// prints the samples of that trace.
int runTraces(const TracesOptions& options) {
    pr::PellarinRawReader reader(options.directory);
    if (options.trace == 0) {
        const std::vector<TraceRow> traces = readTraceList(reader);
        TableOutput out(options.table);
        if (!out.open()) return kExitFailure;
        TableWriter& w = out.writer();
        w.beginTable("", {"trace", "name", "label", "kind", "scale", "points"});
        for (size_t t = 0; t < traces.size(); ++t)
            w.row({Cell::integer(static_cast<long long>(t) + 1), Cell::text(traces[t].name),
                   Cell::text(traces[t].label), Cell::text(traceKindName(traces[t].kind)),
                   Cell::real(traces[t].scale), Cell::integer(traces[t].points)});
        w.endTable();
        return out.close() ? kExitOk : kExitFailure;
    }
    pr::PellarinRawTraceReader traces(reader);
    const int count = traces.GetTraceCount();
    // The number of traces is known only once the run is open. The check comes before the read and
    // before the output is opened, and it gives the usage status, not the failure status. The
    // action has already refused numbers below 1.
    if (options.trace > count)
        return usageError("traces", "N",
                          "the run has " + formatInt(count) + (count == 1 ? " trace" : " traces") +
                              " ('plraw traces DIR' lists them)");
    std::vector<float> times, values;
    traces.ReadTrace(options.trace - 1, times, values);
    TableOutput out(options.table);
    if (!out.open()) return kExitFailure;
    TableWriter& w = out.writer();
    w.beginTable("", {"time", "value"});
    // Stops at the shorter of the two arrays, so each row has both a time and a value.
    for (size_t k = 0; k < times.size() && k < values.size(); ++k)
        w.row({Cell::real(times[k]), Cell::real(values[k])});
    w.endTable();
    return out.close() ? kExitOk : kExitFailure;
}

// Gathers key and value pairs first, for all keys or for the one asked for, and prints them as a
// single record.
int runMeta(const MetaOptions& options) {
    pr::PellarinRawReader reader(options.directory);
    std::vector<std::pair<std::string, std::string>> values;
    if (options.key.empty()) {
        values = readHeaderValues(reader);
        pr::PellarinRawInfo info(reader);
        const int functions = info.GetFunctionCount();
        // The calibration of each function is added after the header values. The key is printed
        // with the 1-based number, the form in which it can be given back as KEY; functions with
        // an empty value are left out.
        for (int f = 0; f < functions; ++f) {
            std::string value;
            reader.ReadMetaData("Cal Function", f, value);
            if (!value.empty()) values.emplace_back("Cal Function " + formatInt(f + 1), value);
        }
    } else {
        std::string value;
        int number = 0;
        std::string base;
        // "Cal Function 2" is split into the base "Cal Function" and the number 2, and is read
        // with index 1. A key that does not split is looked up as it stands.
        if (splitNumberedMetaKey(options.key, base, number))
            reader.ReadMetaData(base, number - 1, value);
        else
            reader.ReadMetaData(options.key, value);
        // A key asked for by name is printed even when its value is empty, unlike the calibration
        // entries of the full list.
        values.emplace_back(options.key, value);
    }
    TableOutput out(options.table);
    if (!out.open()) return kExitFailure;
    TableWriter& w = out.writer();
    w.beginRecord("");
    for (const auto& [key, value] : values) w.field(key, Cell::text(value));
    w.endRecord();
    return out.close() ? kExitOk : kExitFailure;
}

// ---- the command lines of the inspection commands ------------------------------------------

Action infoCommand(CLI::App* sub) {
    struct State {
        InfoOptions options;
        TableFlags table;
    };
    // Shared between CLI11, which writes to its fields while parsing, and the action, which reads
    // them later. The other setup functions below follow the same pattern.
    auto s = std::make_shared<State>();
    addDirectory(sub, s->options.directory);
    addTableFlags(sub, s->table);
    // The table format is worked out here and not during setup, because the flags have their
    // values only after parsing.
    return [s] {
        s->options.table = tableOptions(s->table);
        return runGuarded(s->options.directory, [&] { return runInfo(s->options); });
    };
}

Action spectrumCommand(CLI::App* sub) {
    struct State {
        SpectrumOptions options;
        TableFlags table;
        // Held as text: SCAN may be a range, and both arguments go through the tool's own number
        // parsing.
        std::string function, scan;
    };
    auto s = std::make_shared<State>();
    addDirectory(sub, s->options.directory);
    addFunction(sub, s->function);
    sub->add_option("SCAN", s->scan,
                    "scan number (from 1), or FIRST-LAST for a range of scans, one row per point "
                    "with its scan number")
        ->required()
        ->type_name("");
    sub->add_flag("--centroid", s->options.centroid,
                  "the centroids of profile (continuum) scans, as plraw export --centroid writes "
                  "them; other scans as stored");
    addTableFlags(sub, s->table);
    return [s] {
        s->options.function = positiveNumber("FUNCTION", s->function);
        // The first hyphen makes it a range: "3-7" becomes scan 3 and lastScan 7. Without one,
        // lastScan keeps its 0, which runSpectrum reads as a single scan. positiveNumber refuses
        // 0, so a typed range cannot be mistaken for that.
        const std::string::size_type dash = s->scan.find('-');
        if (dash == std::string::npos) {
            s->options.scan = positiveNumber("SCAN", s->scan);
        } else {
            s->options.scan = positiveNumber("SCAN", s->scan.substr(0, dash));
            s->options.lastScan = positiveNumber("SCAN", s->scan.substr(dash + 1));
            if (s->options.lastScan < s->options.scan)
                throw UsageError{"SCAN", "'" + s->scan + "': the last scan is below the first"};
        }
        s->options.table = tableOptions(s->table);
        // Called once all texts have been converted, so a UsageError travels to main() and is not
        // reported as a failure of the directory.
        return runGuarded(s->options.directory, [&] { return runSpectrum(s->options); });
    };
}

Action chromCommand(CLI::App* sub) {
    struct State {
        ChromOptions options;
        TableFlags table;
        std::string function, tolerance;
        std::vector<std::string> masses, mrm;
        bool tic = false, bpi = false;
        // Pointers to options owned by the subcommand. Their counts tell whether an option was
        // given at all, which the strings cannot do for an --mrm without a value.
        CLI::Option *mass = nullptr, *tol = nullptr, *mrmOpt = nullptr;
    };
    auto s = std::make_shared<State>();
    addDirectory(sub, s->options.directory);
    addFunction(sub, s->function);
    sub->add_flag("--tic", s->tic, "total ion current (from the scan index)");
    sub->add_flag("--bpi", s->bpi, "base peak intensity (from the scan index)");
    s->mass = sub->add_option("--mass", s->masses,
                              "summed intensity around each mass (comma-separated list)")
                  ->delimiter(',')
                  ->option_text("M[,M...]");
    s->tol = sub->add_option("--tolerance", s->tolerance,
                             "full width of the mass window, centred on the mass (default 1)")
                 ->type_name("T");
    sub->add_flag("--daughters", s->options.daughters,
                  "compare the daughter masses of MRM data instead of the set masses");
    // Zero or one value, so that a bare --mrm is valid and asks for all transitions.
    s->mrmOpt = sub->add_option("--mrm", s->mrm, "MRM transitions: all, or transition N (from 1)")
                    ->expected(0, 1)
                    ->type_name("[N]");
    addTableFlags(sub, s->table);
    return [s] {
        ChromOptions& chrom = s->options;
        chrom.function = positiveNumber("FUNCTION", s->function);
        const bool mass = s->mass->count() > 0, mrm = s->mrmOpt->count() > 0;
        // Each kind that was given adds 1, so a sum of 0 means none and 2 or more means a
        // conflict. One comparison covers both.
        const int kinds = int(s->tic) + int(s->bpi) + int(mass) + int(mrm);
        if (kinds != 1)
            throw UsageError{"--tic|--bpi|--mass|--mrm", "give exactly one of these options"};
        if (s->tic) chrom.kind = ChromKind::Tic;
        if (s->bpi) chrom.kind = ChromKind::Bpi;
        if (mass) {
            chrom.kind = ChromKind::Mass;
            for (const auto& m : s->masses) chrom.masses.push_back(realNumber("--mass", m, 0));
            if (chrom.masses.empty()) throw UsageError{"--mass", "give at least one mass"};
        }
        // Looks at the count and not at the value, so a --tolerance that repeats the default is
        // also refused without --mass. When it is left out, the default of ChromOptions stands.
        if (s->tol->count() > 0) {
            if (chrom.kind != ChromKind::Mass)
                throw UsageError{"--tolerance", "only applies to --mass"};
            chrom.tolerance = realNumber("--tolerance", s->tolerance, 0);
        }
        if (chrom.daughters && chrom.kind != ChromKind::Mass)
            throw UsageError{"--daughters", "only applies to --mass"};
        if (mrm) {
            chrom.kind = ChromKind::Mrm;
            // A bare --mrm may leave an empty list or one empty string. Both keep transition at 0,
            // which runChrom takes as all of them.
            if (!s->mrm.empty() && !s->mrm[0].empty())
                chrom.transition = positiveNumber("--mrm", s->mrm[0]);
        }
        chrom.table = tableOptions(s->table);
        return runGuarded(chrom.directory, [&] { return runChrom(chrom); });
    };
}

Action statsCommand(CLI::App* sub) {
    struct State {
        StatsOptions options;
        TableFlags table;
        std::string function;
    };
    auto s = std::make_shared<State>();
    addDirectory(sub, s->options.directory);
    addFunction(sub, s->function);
    addTableFlags(sub, s->table);
    // Only the form of the function number is checked here; whether the run has such a function
    // shows when the directory is read.
    return [s] {
        s->options.function = positiveNumber("FUNCTION", s->function);
        s->options.table = tableOptions(s->table);
        return runGuarded(s->options.directory, [&] { return runStats(s->options); });
    };
}

Action tracesCommand(CLI::App* sub) {
    struct State {
        TracesOptions options;
        TableFlags table;
        std::string trace;
        CLI::Option* traceOpt = nullptr;
    };
    auto s = std::make_shared<State>();
    addDirectory(sub, s->options.directory);
    s->traceOpt = sub->add_option("N", s->trace, "trace number (from 1)")->type_name("");
    addTableFlags(sub, s->table);
    return [s] {
        // Left out, N keeps the 0 that lists the traces. A typed 0 is refused by positiveNumber
        // and does not become a listing.
        if (s->traceOpt->count() > 0) s->options.trace = positiveNumber("N", s->trace);
        s->options.table = tableOptions(s->table);
        return runGuarded(s->options.directory, [&] { return runTraces(s->options); });
    };
}

Action metaCommand(CLI::App* sub) {
    struct State {
        MetaOptions options;
        TableFlags table;
    };
    auto s = std::make_shared<State>();
    addDirectory(sub, s->options.directory);
    sub->add_option("KEY", s->options.key,
                    "a header key (\"Acquired Date\") or a per-function key with its function "
                    "number (\"Cal Function 1\")");
    addTableFlags(sub, s->table);
    return [s] {
        MetaOptions& meta = s->options;
        // A KEY is checked against the known names before the directory is opened, so a misspelt
        // key is a usage error and not an empty answer.
        if (!meta.key.empty()) {
            std::string base;
            int number = 0;
            // Only the verdict is used. The base and the number are dropped, and runMeta splits
            // the key again.
            bool known = splitNumberedMetaKey(meta.key, base, number);
            for (const auto& k : fixedHeaderKeys()) known = known || k == meta.key;
            if (!known)
                throw UsageError{"KEY", "'" + meta.key +
                                            "' is not a header key ('plraw meta DIR' lists "
                                            "the keys that have values)"};
        }
        meta.table = tableOptions(s->table);
        return runGuarded(meta.directory, [&] { return runMeta(meta); });
    };
}

}  // namespace plraw_tool

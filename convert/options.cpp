/*
 * Settles the format and compression of an export from text and file names, and checks an
 * ExportOptions that a caller has filled. settleFormatOfTarget works out which name counts and
 * leaves the reading of its extension to formatOfName. validate() sends its checks through one
 * Checks object, which holds a single refusal, and keeps the ontology lookup, its one step that
 * reads a file, for last.
 */
#include "options.h"

#include <cctype>
#include <filesystem>
#include <cmath>

#include "ontology.h"
#include "text.h"

namespace plraw_convert {

// Takes just two spellings of each format, so "Mzml" is refused here although formatOfName ignores
// letter case. On failure `format` keeps its value.
bool parseExportFormat(const std::string& text, ExportFormat& format, std::string& problem) {
    if (text == "mzml" || text == "mzML") {
        format = ExportFormat::Mzml;
    } else if (text == "mgf" || text == "MGF") {
        format = ExportFormat::Mgf;
    } else {
        problem = "'" + text + "' is not mzml or mgf";
        return false;
    }
    return true;
}

bool formatOfName(const std::string& name, ExportFormat& format, bool& gzip) {
    std::string lower;
    for (const char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto endsWith = [&](const char* suffix) {
        const std::string s = suffix;
        // The strict comparison means that a name which is nothing but the suffix, such as ".mgf",
        // has no known format.
        return lower.size() > s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
    };
    gzip = endsWith(".gz");
    // Without ".gz" the same tests see the inner extension: "S1.mzML.gz" is tested as "s1.mzml".
    if (gzip) lower.resize(lower.size() - 3);
    if (endsWith(".mzml")) {
        format = ExportFormat::Mzml;
    } else if (endsWith(".mgf")) {
        format = ExportFormat::Mgf;
    } else {
        // Undoes what ".gz" set above, as for "notes.txt.gz".
        gzip = false;
        return false;
    }
    return true;
}

std::string settleFormatOfTarget(const std::string& output, bool formatGiven, ExportFormat& format,
                                 bool& gzip, std::string& option) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string name = output;
    const fs::file_status status = fs::status(output, ec);
    // A target that does not exist yet, or whose status cannot be read, counts as a file. For an
    // existing directory, FIFO or device `file` is false, which turns off all the checks below.
    const bool file = !output.empty() && output != "-" &&
                      (ec || !fs::exists(status) || fs::is_regular_file(status));
    // Links are followed one at a time because the name at the end matters, even if nothing exists
    // there yet. A relative target starts from its link's folder: /out/last -> ../data/S1.mgf
    // gives /out/../data/S1.mgf. The limit of 40 ends a cycle of links.
    for (int hops = 0; file && hops < 40 && fs::is_symlink(fs::symlink_status(name, ec)); ++hops) {
        const fs::path target = fs::read_symlink(name, ec);
        if (ec) break;
        name = (target.is_absolute() ? target : fs::path(name).parent_path() / target).string();
    }
    ExportFormat named = ExportFormat::Mzml;
    bool gzipName = false;
    const bool known = file && formatOfName(name, named, gzipName);
    if (known && !formatGiven) format = named;
    if (known && formatGiven && named != format) {
        option = "format";
        return "contradicts the name " + output;
    }
    if (file && gzip && !gzipName) {
        option = "gzip";
        return "the name of a gzip file ends in .gz";
    }
    if (gzipName) gzip = true;
    // With a format given, a name such as "run.txt" is accepted and the given format stands.
    if (file && !known && !formatGiven) {
        option = "output";
        return "the name " + output + " ends in none of .mzML, .mgf, .mzML.gz, .mgf.gz";
    }
    return "";
}

namespace {

// Keeps the first refusal of validate(): later checks then do nothing.
class Checks {
  public:
    explicit Checks(ExportOptionProblem& problem) : m_problem(problem) {}
    bool failed() const { return m_failed; }
    void refuse(ExportOption option, const std::string& message) {
        // Later refusals are dropped, so the order of the checks in validate() decides which
        // message the caller sees.
        if (m_failed) return;
        m_failed = true;
        m_problem = {option, message};
    }
    void range(ExportOption option, long long value, long long lowest, long long highest) {
        if (value < lowest) refuse(option, "at least " + formatInt(lowest));
        if (value > highest) refuse(option, "at most " + formatInt(highest));
    }

  private:
    ExportOptionProblem& m_problem;
    bool m_failed = false;
};

}  // namespace

bool ExportOptions::validate(ExportOptionNames names, ExportOptionProblem& problem) {
    Checks c(problem);
    this->names = names;
    // The upper bound depends on the run, so selectedFunctions (plan.cpp) checks it.
    for (const int f : functions)
        if (f < 1)
            c.refuse(ExportOption::Functions,
                     "numbers count from " + formatInt(firstFunctionNumber));
    c.range(ExportOption::BlockScans, blockScans, 1, 65536);
    c.range(ExportOption::BlockPoints, blockPoints, 1, 1000000000);
    c.range(ExportOption::Jobs, jobs, 1, 256);
    c.range(ExportOption::Threads, threads, 1, 256);
    if (numpress && format != ExportFormat::Mzml)
        c.refuse(ExportOption::Numpress, "only applies to mzML");
    for (const int level : msLevels)
        if (level < 1) c.refuse(ExportOption::MsLevels, "levels count from 1");
    // Both ends are needed once either is set: 5 and 0 is refused, 5 and 5 selects one scan.
    if (firstScan != 0 || lastScan != 0) {
        if (firstScan < 1 || lastScan < 1)
            c.refuse(ExportOption::Scans, "scan numbers count from 1");
        else if (lastScan < firstScan)
            c.refuse(ExportOption::Scans, "the last scan comes before the first");
    }
    // Testing `low` alone for a negative value is enough, since `high` may not lie below it. Equal
    // bounds pass.
    const auto window = [&](ExportOption option, bool set, double low, double high,
                            const char* what) {
        if (!set) return;
        if (!std::isfinite(low) || !std::isfinite(high))
            c.refuse(option, "the bounds must be numbers");
        else if (low < 0)
            c.refuse(option, std::string("a negative ") + what);
        else if (high < low)
            c.refuse(option, "the end comes before the start");
    };
    window(ExportOption::Time, timeWindow, startTime, endTime, "time");
    window(ExportOption::Mz, mzWindow, lowMz, highMz, "m/z");
    if (intensityThreshold && !std::isfinite(minIntensity))
        c.refuse(ExportOption::MinIntensity, "must be a number");
    if (top < 0) c.refuse(ExportOption::Top, "at least 1");
    if (!sourceFormatName.empty() && sourceFormatAccession.empty())
        c.refuse(ExportOption::SourceFormatName,
                 std::string("needs ") + names(ExportOption::SourceFormat));
    // Without an accession there is nothing more to check, and after a refusal the ontology file
    // is not read.
    if (c.failed() || sourceFormatAccession.empty()) return !c.failed();
    if (format != ExportFormat::Mzml)
        c.refuse(ExportOption::SourceFormat, "only applies to mzML");
    else if (!isPsiMsAccession(sourceFormatAccession))
        c.refuse(ExportOption::SourceFormat,
                 "'" + sourceFormatAccession + "' is not an accession like MS:1000560");
    // A name given by the caller is taken as it is, without a lookup. The same holds for a name
    // that an earlier validate() filled in.
    if (c.failed() || !sourceFormatName.empty()) return !c.failed();
    const std::string file = ontologyFile.empty() ? kDefaultOntologyFile : ontologyFile;
    std::string lookUpProblem;
    if (!lookUpFileFormat(file, sourceFormatAccession, sourceFormatName, lookUpProblem))
        c.refuse(ExportOption::SourceFormat, lookUpProblem);
    return !c.failed();
}

}  // namespace plraw_convert

// The parsing shared by the subcommands of plraw. Each command's file holds its setup function
// (below), which registers the command's options and returns the action that validates them
// into the command's options struct and runs it; main.cpp lists the commands.
#ifndef PLRAW_TOOL_CLI_H
#define PLRAW_TOOL_CLI_H

#include <cmath>
#include <functional>
#include <string>

#include <CLI/CLI.hpp>
#include <PellarinRawLog.h>

#include "commands.h"
#include "convert/text.h"

namespace plraw_tool {

// A usage error found after parsing: main() reports it like the parser's own errors.
struct UsageError {
    std::string option;
    std::string message;
};

struct TableFlags {
    bool json = false;
    bool csv = false;
    TableOptions options;
};

// -q: the library's diagnostic lines (a statistics file that is absent, a scan that cannot be
// read) are not printed. `also`, when given, is set as well (a command's own quiet mode).
inline void addQuiet(CLI::App* sub, const std::string& help, bool* also = nullptr) {
    sub->add_flag_callback(
        "-q,--quiet",
        [also] {
            Corlane::Lib::PellarinRaw::SetLogSink([](const char*) {});
            if (also != nullptr) *also = true;
        },
        help);
}

inline void addTableFlags(CLI::App* sub, TableFlags& flags) {
    addQuiet(sub, "do not print the library's diagnostic lines");
    auto* json = sub->add_flag("--json", flags.json, "print JSON instead of tab-separated columns");
    auto* csv = sub->add_flag("--csv", flags.csv, "print comma-separated columns");
    json->excludes(csv);
    sub->add_option("-o,--output", flags.options.output, "write to FILE instead of standard output")
        ->type_name("FILE");
}

inline TableOptions tableOptions(const TableFlags& flags) {
    TableOptions o = flags.options;
    o.format = flags.json ? TableFormat::Json : flags.csv ? TableFormat::Csv : TableFormat::Tsv;
    return o;
}

// The text of a count: a whole number from 1 to 1,000,000,000, whatever the option. An option's
// own bounds are checked where it is validated (the export's by ExportOptions::validate).
inline int positiveNumber(const std::string& option, const std::string& text) {
    long long n = 0;
    if (!parseInt(text, n) || n < 1 || n > 1000000000)
        throw UsageError{option, "'" + text + "' is not a number of 1 or more"};
    return static_cast<int>(n);
}

// The text of a finite number of `minimum` or more.
inline double realNumber(const std::string& option, const std::string& text, double minimum) {
    double v = 0;
    if (!parseDouble(text, v) || !std::isfinite(v))
        throw UsageError{option, "'" + text + "' is not a number"};
    if (v < minimum) throw UsageError{option, "'" + text + "' is below " + formatDouble(minimum)};
    return v;
}

// The action of a parsed subcommand: validates the options (throwing UsageError) and runs.
using Action = std::function<int()>;

inline void addDirectory(CLI::App* sub, std::string& directory) {
    sub->add_option("DIR", directory, "raw data directory")->required()->type_name("");
}

// FUNCTION as a positional argument; the raw text is converted by the action, so that our
// locale-independent parsing and messages apply.
inline void addFunction(CLI::App* sub, std::string& text) {
    sub->add_option("FUNCTION", text, "function number (from 1)")->required()->type_name("");
}

Action infoCommand(CLI::App* sub);
Action spectrumCommand(CLI::App* sub);
Action chromCommand(CLI::App* sub);
Action statsCommand(CLI::App* sub);
Action tracesCommand(CLI::App* sub);
Action metaCommand(CLI::App* sub);
Action exportCommand(CLI::App* sub);
Action plotCommand(CLI::App* sub);
Action reportCommand(CLI::App* sub);
Action watchCommand(CLI::App* sub);
Action tableCommand(CLI::App* sub);
Action serveCommand(CLI::App* sub);

}  // namespace plraw_tool

#endif

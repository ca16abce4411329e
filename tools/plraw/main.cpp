// plraw: inspect a raw data directory from the command line, and convert it to mzML or MGF.
//
// main() only parses: every argument is checked into one options struct before any directory or
// file is opened. Each subcommand is one entry of kCommands: its setup function (in the
// command's own file, cli.h) registers the options and returns the action that validates them
// into the command's options struct and runs it.
// Usage errors exit with 2 and name the option; a refusal of the library exits with 1 and prints
// the directory with the library's message.
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
#endif

#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli.h"

#ifndef PLRAW_VERSION
// Fallback for builds that do not define the version themselves. The value must be a quoted
// string, because main() appends it to a std::string for --version.
#define PLRAW_VERSION "0.0.0"
#endif

namespace plraw_tool {

namespace {

// One subcommand of plraw. `note` opens the command's help footer, before the numbering note.
struct Command {
    const char* name;
    const char* description;
    // main() calls this for every command before parsing, whichever one the user typed. A setup
    // function should therefore only register options and leave real work to the action it
    // returns.
    Action (*setup)(CLI::App* sub);
    // Joined directly to the numbering sentence in the footer, so a non-empty note has to end with
    // a space. Use an empty string for no note, not a null pointer, because it is appended to a
    // std::string.
    const char* note;
};

// The subcommands in the order of `plraw --help`. A new subcommand is one entry here.
const Command kCommands[] = {
    {"info", "The run at a glance: metadata, functions, statistics fields, traces", infoCommand,
     ""},
    {"spectrum", "The points of one scan (mass, intensity[, daughter mass]) or of a range of scans",
     spectrumCommand, ""},
    {"chrom", "A chromatogram of one function: time and values", chromCommand,
     "Give exactly one of --tic, --bpi, --mass, --mrm. "},
    {"stats", "One row per scan: the index fields and every extended statistic", statsCommand, ""},
    {"traces", "List the stored traces and analog channels, or print trace N", tracesCommand, ""},
    {"meta", "Header values: every key that has one, or the value of KEY", metaCommand, ""},
    {"export", "Convert runs to indexed mzML or to MGF", exportCommand, ""},
    {"plot", "Draw a chromatogram or a spectrum as an SVG picture", plotCommand,
     "Give exactly one of --tic, --bpi, --mass, --spectrum. "},
    {"report", "One self-contained HTML page of plots and tables for one or several runs",
     reportCommand, ""},
    {"watch", "Follow a run being acquired: one line per scan as soon as it is complete",
     watchCommand,
     "Exits 0 once the run has been idle for --idle-exit seconds, 1 when it can no longer be "
     "read. "},
    {"table", "One table over many runs: summary, mass chromatograms, MRM traces or peaks",
     tableCommand, "Give exactly one of --summary, --xic, --mrm. "},
#ifdef PLRAW_WITH_SERVE
    {"serve", "Serve runs to the browser and spectra by USI to PROXI clients (HTTP)", serveCommand,
     ""},
#endif
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Inspect raw mass-spectrometry data directories and convert them to mzML or MGF.",
                 "plraw"};
    app.set_version_flag("--version", std::string("plraw ") + PLRAW_VERSION);
    app.require_subcommand(1);
    // The same command line on every system: on Windows a path may begin with "/", which is
    // then no option (subcommands take this setting from the app).
    app.allow_windows_style_options(false);

    std::vector<std::pair<CLI::App*, Action>> actions;
    std::string names;
    for (const Command& c : kCommands) {
        CLI::App* sub = app.add_subcommand(c.name, c.description);
        actions.emplace_back(sub, c.setup(sub));
        names += (names.empty() ? "" : ", ") + std::string(c.name);
    }

    // Footers are set last: a subcommand copies its parent's footer when it is made.
    const std::string numbering = "Functions, scans, transitions and traces are numbered from 1.";
    app.footer(numbering + " Run 'plraw COMMAND --help' for a command's options.");
    for (std::size_t i = 0; i < actions.size(); ++i)
        actions[i].first->footer(kCommands[i].note + numbering);

    CLI::App* parsed = nullptr;
    try {
        // A word in the command's place that names no command would otherwise be reported as a
        // missing command.
        if (argc > 1 && argv[1][0] != '-') {
            bool known = false;
            for (const Command& c : kCommands) known = known || c.name == std::string(argv[1]);
            if (!known) throw UsageError{argv[1], "not a plraw command (" + names + ")"};
        }
        app.parse(argc, argv);
        for (CLI::App* sub : app.get_subcommands()) parsed = sub;
        for (const auto& [sub, action] : actions)
            if (sub == parsed) return action();
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        std::fprintf(stderr, "plraw: %s\n", e.what());
        std::string command = "plraw";
        if (parsed == nullptr && !app.get_subcommands().empty())
            parsed = app.get_subcommands().back();
        if (parsed != nullptr) command += " " + parsed->get_name();
        std::fprintf(stderr, "Run '%s --help' for usage.\n", command.c_str());
        return kExitUsage;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "plraw: %s: %s\n", e.option.c_str(), e.message.c_str());
        const std::string command = parsed ? "plraw " + parsed->get_name() : "plraw";
        std::fprintf(stderr, "Run '%s --help' for usage.\n", command.c_str());
        return kExitUsage;
    }
    return kExitUsage;
}

}  // namespace plraw_tool

#if defined(_WIN32)
// Windows hands the program its arguments in UTF-16; the tool takes them as UTF-8, as paths are
// everywhere. Standard output is binary, so that every output is the same bytes on every system.
int main() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return plraw_tool::kExitFailure;
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        const int length =
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
        if (length > 0)
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &utf8[0], length, nullptr, nullptr);
        utf8.resize(std::char_traits<char>::length(utf8.c_str()));
        arguments.push_back(std::move(utf8));
    }
    LocalFree(wide);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    _setmode(_fileno(stdout), _O_BINARY);
    return plraw_tool::main(count, argv.data());
}
#else
int main(int argc, char** argv) {
    // A write past the file-size limit (ulimit -f) would end the process by SIGXFSZ, with no
    // message and the .part left behind; ignored, the write fails with EFBIG ("File too large")
    // and is reported and cleaned up as any other failed write.
    std::signal(SIGXFSZ, SIG_IGN);
    return plraw_tool::main(argc, argv);
}
#endif

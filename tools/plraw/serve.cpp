// plraw serve: the command line of the HTTP server (tools/serve), which serves runs to the
// browser and spectra by USI to PROXI clients.
#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "cli.h"
#include "commands.h"
#include "server.h"

namespace plraw_tool {

// Binds the options of the subcommand to a shared state and returns the action that checks them
// and starts the server. CLI11 writes into that state while it parses, so the action must run
// after parsing. The action turns the numeric texts into numbers, throws UsageError naming the
// option at fault, and otherwise returns what runServe returns.
Action serveCommand(CLI::App* sub) {
    struct State {
        // Directories, root, host and collection are parsed straight into this.
        plraw_serve::ServeOptions options;
        // Kept as text so that empty means "not given", which leaves the default in options or,
        // for threads, has one computed.
        std::string port, threads, maxOpen, idle;
    };
    // CLI11 keeps references to these members, so they must outlive this function; the returned
    // lambda's copy of the pointer keeps them alive.
    auto s = std::make_shared<State>();
    sub->add_option("DIR", s->options.directories, "raw data directories to serve")->type_name("");
    sub->add_option("--root", s->options.root,
                    "also serve every run directory below DIR, found when asked")
        ->type_name("DIR");
    sub->add_option("--host", s->options.host,
                    "address to listen on (default 127.0.0.1: this machine only)")
        ->type_name("H");
    sub->add_option("--port", s->port, "port to listen on (default 8080; 0: any free port)")
        ->type_name("P");
    sub->add_option("--threads", s->threads,
                    "requests answered at once (default: one per processor, 64 at most)")
        ->type_name("N");
    sub->add_option("--max-open", s->maxOpen, "runs kept open at once (default 16)")
        ->type_name("N");
    sub->add_option("--idle", s->idle,
                    "a run whose files have not changed for this long is shown as no longer "
                    "growing (default 30)")
        ->type_name("SECONDS");
    sub->add_option("--collection", s->options.collection,
                    "the USI collection to answer for (default: any)")
        ->type_name("NAME");
    return [s] {
        plraw_serve::ServeOptions& o = s->options;
        if (o.directories.empty() && o.root.empty())
            throw UsageError{"DIR", "give run directories or --root"};
        if (!s->port.empty()) {
            // Checked while still a long long, so 65536 is refused before the narrowing to int.
            long long port = 0;
            if (!parseInt(s->port, port) || port < 0 || port > 65535)
                throw UsageError{"--port", "'" + s->port + "' is not a port from 0 to 65535"};
            o.port = static_cast<int>(port);
        }
        // May be 0 when the count is unknown; the clamp below makes that 1, and turns 128 into 64.
        const unsigned processors = std::thread::hardware_concurrency();
        o.threads = s->threads.empty() ? static_cast<int>(std::max(1u, std::min(processors, 64u)))
                                       : positiveNumber("--threads", s->threads);
        // A given count may exceed the 64 that bounds the default.
        if (o.threads > 1024) throw UsageError{"--threads", "at most 1024"};
        if (!s->maxOpen.empty()) o.maxOpen = positiveNumber("--max-open", s->maxOpen);
        if (o.maxOpen > 4096) throw UsageError{"--max-open", "at most 4096"};
        if (!s->idle.empty()) o.idleSeconds = realNumber("--idle", s->idle, 0.001);
        if (o.host.empty()) throw UsageError{"--host", "give an address"};
        return plraw_serve::runServe(o);
    };
}

}  // namespace plraw_tool

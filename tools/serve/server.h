// plraw serve: the runs of a lab's machine in the browser, live while they are acquired, and
// their spectra by Universal Spectrum Identifier for PROXI clients. The command line registers
// the command (main.cpp); everything else lives in this folder.
#ifndef PLRAW_SERVE_SERVER_H
#define PLRAW_SERVE_SERVER_H

#include <string>
#include <vector>

namespace plraw_serve {

struct ServeOptions {
    std::vector<std::string> directories;
    std::string root;                // --root: every run directory below it, found when asked
    std::string host = "127.0.0.1";  // other addresses only when asked for
    int port = 8080;                 // 0: any free port (the line printed at start names it)
    int threads = 8;                 // requests answered at once
    int maxOpen = 16;                // runs kept open
    double idleSeconds = 30;         // a run unchanged this long is shown as no longer growing
    std::string collection;          // the USI collection answered for; empty: any
};

// Serves until SIGINT or SIGTERM; 0 after a clean stop, 1 when the address cannot be bound or a
// directory is not one.
int runServe(const ServeOptions& options);

}  // namespace plraw_serve

#endif

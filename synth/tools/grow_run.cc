// Writes the demo run into DIR the way an acquisition does, piece by piece (see RunGrower), for
// the tests that follow a run from another process:
//   plraw_grow_run DIR data-first|index-ahead PAUSE_MICROSECONDS [SCANS]
// SCANS keeps that many scans per function (default: all). Prints "ready" once the files of
// the empty run are in place, and "done" after the last piece.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "synth/synth.h"

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5 ||
        (std::strcmp(argv[2], "data-first") != 0 && std::strcmp(argv[2], "index-ahead") != 0)) {
        std::fprintf(stderr,
                     "usage: plraw_grow_run DIR data-first|index-ahead PAUSE_MICROSECONDS "
                     "[SCANS]\n");
        return 2;
    }
    try {
        plraw_synth::Run run = plraw_synth::demoRun();
        if (argc == 5) {
            const std::size_t scans = std::strtoul(argv[4], nullptr, 10);
            for (plraw_synth::Function& f : run.functions) {
                if (f.scans.size() > scans) f.scans.resize(scans);
                if (f.statsValues.size() > scans) f.statsValues.resize(scans);
            }
        }
        const auto order = std::strcmp(argv[2], "data-first") == 0
                               ? plraw_synth::GrowOrder::DataFirst
                               : plraw_synth::GrowOrder::IndexAhead;
        const auto pause = std::chrono::microseconds(std::strtol(argv[3], nullptr, 10));
        plraw_synth::RunGrower grower(argv[1], run, order);
        std::printf("ready\n");
        std::fflush(stdout);
        while (grower.writeNextPiece()) std::this_thread::sleep_for(pause);
        std::printf("done\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plraw_grow_run: %s\n", e.what());
        return 1;
    }
    return 0;
}

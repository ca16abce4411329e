// Writes the bundled synthetic demo run into the directory named on the command line.
#include <cstdio>
#include <exception>

#include "synth/synth.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plraw_make_demo DIR\n");
        return 2;
    }
    try {
        plraw_synth::writeRun(argv[1], plraw_synth::demoRun());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plraw_make_demo: %s\n", e.what());
        return 1;
    }
    return 0;
}

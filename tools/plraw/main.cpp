// plraw: inspect a raw data directory from the command line.
#include <cstdio>
#include <string>

#include <PellarinRaw.h>

using namespace Corlane::Lib::PellarinRaw;

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "info") {
        std::fprintf(stderr, "usage: plraw info DIR\n");
        return 2;
    }
    try {
        PellarinRawReader reader(argv[2]);
        PellarinRawInfo info(reader);
        std::printf("functions: %d\n", info.GetFunctionCount());
    } catch (const PellarinRawException& e) {
        std::fprintf(stderr, "plraw: %s: %s\n", argv[2], e.what());
        return 1;
    }
    return 0;
}

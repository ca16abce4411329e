// Prints the function count of the directory named on the command line.
#include <PellarinRaw.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        Corlane::Lib::PellarinRaw::PellarinRawReader reader(argv[1]);
        Corlane::Lib::PellarinRaw::PellarinRawInfo info(reader);
        std::printf("%d\n", info.GetFunctionCount());
    } catch (const Corlane::Lib::PellarinRaw::PellarinRawException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

// Analog channel and stored chromatogram files. Placeholder until the trace writer lands.
#include "synth/synth.h"

namespace plraw_synth {

void writeTraces(const std::string& directory, const Run& run) {
    (void)directory;
    (void)run;
}

}  // namespace plraw_synth

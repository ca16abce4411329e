// Statistics files in the statistics table layout. Placeholder until the statistics writer lands.
#include "synth/synth.h"

namespace plraw_synth {

Bytes encodeStatsFile(const std::vector<StatsField>& fields,
                      const std::vector<std::vector<double>>& values) {
    (void)fields;
    (void)values;
    return Bytes();
}

}  // namespace plraw_synth

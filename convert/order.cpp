#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "plan.h"

namespace plraw_convert {

namespace {

// The kind of scan that MS/MS precursors refer to.
bool isSurvey(const FunctionKind& kind) {
    return std::strcmp(kind.spectrumType.accession, cv::kMs1Spectrum.accession) == 0;
}

}  // namespace

// The acquisition order of the run: the scans of every function merged by retention time, the
// earlier function first at equal times and each function's scans kept in their own order
// (a scan whose time is not finite stays right after the scan before it). Fills run.order with
// the scans of the exported functions.
void orderScans(RunContext& run, const std::vector<std::vector<float>>& times,
                const std::vector<const FunctionKind*>& kinds, const std::vector<int>& planOf) {
    struct Head {
        float key;
        int function;
    };
    const auto later = [](const Head& a, const Head& b) {
        return a.key > b.key || (a.key == b.key && a.function > b.function);
    };
    std::vector<Head> heap;
    std::vector<size_t> next(times.size(), 0);
    std::vector<float> last(times.size(), -std::numeric_limits<float>::infinity());
    const auto key = [&](size_t f) {
        const float t = times[f][next[f]];
        if (std::isfinite(t)) last[f] = t;
        return last[f];
    };
    for (size_t f = 0; f < times.size(); ++f)
        if (!times[f].empty()) heap.push_back({key(f), static_cast<int>(f)});
    std::make_heap(heap.begin(), heap.end(), later);
    int64_t number = 0, survey = 0;  // survey: 0 unless the closest survey scan is exported
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const size_t f = static_cast<size_t>(heap.back().function);
        heap.pop_back();
        ++number;
        const FunctionPlan* plan =
            planOf[f] >= 0 ? &run.plans[static_cast<size_t>(planOf[f])] : nullptr;
        // --scans and --time select spectra; the scans of channel chromatograms are all read.
        const ExportOptions& options = *run.options;
        const int64_t scanNumber = static_cast<int64_t>(next[f]) + 1;
        const float time = times[f][next[f]];
        const bool selected =
            plan != nullptr && plan->spectra &&
            (options.firstScan == 0 ||
             (scanNumber >= options.firstScan && scanNumber <= options.lastScan)) &&
            (!options.timeWindow || (time >= options.startTime && time <= options.endTime));
        if (plan != nullptr && (selected || plan->channelChromatograms)) {
            OrderedScan o;
            o.plan = static_cast<uint32_t>(planOf[f]);
            o.scan = static_cast<int32_t>(next[f]);
            o.number = number;
            o.survey = plan->kind->precursor ? survey : 0;
            run.order.push_back(o);
        }
        if (isSurvey(*kinds[f])) survey = selected ? number : 0;
        if (++next[f] < times[f].size()) {
            heap.push_back({key(f), static_cast<int>(f)});
            std::push_heap(heap.begin(), heap.end(), later);
        }
    }
    if (run.options->groupByFunction)
        std::stable_sort(
            run.order.begin(), run.order.end(),
            [](const OrderedScan& a, const OrderedScan& b) { return a.plan < b.plan; });
}

}  // namespace plraw_convert

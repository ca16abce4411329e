#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "order.h"
#include "plan.h"

namespace plraw_convert {

namespace {

// The kind of scan that MS/MS precursors refer to.
bool isSurvey(const FunctionKind& kind) {
    return std::strcmp(kind.spectrumType.accession, cv::kMs1Spectrum.accession) == 0;
}

// Of two heads, the one that comes later: the later time, then the later function.
template <typename Head>
bool later(const Head& a, const Head& b) {
    return a.key > b.key || (a.key == b.key && a.function > b.function);
}

}  // namespace

AcquisitionOrder::AcquisitionOrder(const std::vector<std::vector<float>>& times)
    : m_times(times),
      m_next(times.size(), 0),
      m_last(times.size(), -std::numeric_limits<float>::infinity()) {
    for (size_t f = 0; f < times.size(); ++f)
        if (!times[f].empty()) m_heap.push_back({key(f), f});
    std::make_heap(m_heap.begin(), m_heap.end(), later<Head>);
}

// The time that places function f's next scan: its own, or the last finite one before it.
float AcquisitionOrder::key(size_t f) {
    const float t = m_times[f][m_next[f]];
    if (std::isfinite(t)) m_last[f] = t;
    return m_last[f];
}

bool AcquisitionOrder::next(size_t& function, size_t& scan) {
    if (m_heap.empty()) return false;
    std::pop_heap(m_heap.begin(), m_heap.end(), later<Head>);
    const size_t f = m_heap.back().function;
    m_heap.pop_back();
    function = f;
    scan = m_next[f];
    if (++m_next[f] < m_times[f].size()) {
        m_heap.push_back({key(f), f});
        std::push_heap(m_heap.begin(), m_heap.end(), later<Head>);
    }
    return true;
}

// Fills run.order with the scans of the exported functions, numbered in the acquisition order
// of the whole run.
void orderScans(RunContext& run, const std::vector<std::vector<float>>& times,
                const std::vector<const FunctionKind*>& kinds, const std::vector<int>& planOf) {
    AcquisitionOrder acquisition(times);
    int64_t number = 0, survey = 0;  // survey: 0 unless the closest survey scan is exported
    size_t f = 0, s = 0;
    while (acquisition.next(f, s)) {
        ++number;
        const FunctionPlan* plan =
            planOf[f] >= 0 ? &run.plans[static_cast<size_t>(planOf[f])] : nullptr;
        // --scans and --time select spectra; the scans of channel chromatograms are all read.
        const ExportOptions& options = *run.options;
        const int64_t scanNumber = static_cast<int64_t>(s) + 1;
        const float time = times[f][s];
        const bool selected =
            plan != nullptr && plan->spectra &&
            (options.firstScan == 0 ||
             (scanNumber >= options.firstScan && scanNumber <= options.lastScan)) &&
            (!options.timeWindow || (time >= options.startTime && time <= options.endTime));
        if (plan != nullptr && (selected || plan->channelChromatograms)) {
            OrderedScan o;
            o.plan = static_cast<uint32_t>(planOf[f]);
            o.scan = static_cast<int32_t>(s);
            o.number = number;
            o.survey = plan->kind->precursor ? survey : 0;
            run.order.push_back(o);
        }
        if (isSurvey(*kinds[f])) survey = selected ? number : 0;
    }
    if (run.options->groupByFunction)
        std::stable_sort(
            run.order.begin(), run.order.end(),
            [](const OrderedScan& a, const OrderedScan& b) { return a.plan < b.plan; });
}

}  // namespace plraw_convert

/*
 * Builds one intensity trace per channel of a function, called once per scan. The first scan,
 * recognised by a negative transitions, sets the reference masses; each later scan is matched
 * against them, and a channel it lacks is dropped with its whole trace. What remains are the
 * channels found in every scan so far.
 */
#include <cmath>

#include "decode.h"

namespace plraw_convert {

void collectChannels(FunctionPlan& plan, const ScanData& d) {
    const size_t n = std::min(d.masses.size(), d.intensities.size());
    const bool daughters = d.daughters.size() == d.masses.size() && n > 0;
    if (plan.transitions < 0) {
        // The first scan of the function (scans of a function are read in their order).
        plan.transitions = static_cast<int>(n);
        plan.firstScanChannels = static_cast<int>(n);
        plan.transitionSetMass.assign(d.masses.begin(), d.masses.begin() + n);
        if (daughters)
            plan.transitionDaughterMass.assign(d.daughters.begin(), d.daughters.begin() + n);
        plan.transitionValues.assign(n, std::vector<float>(static_cast<size_t>(plan.scans), 0.0f));
    }
    // Calibration may move a channel's masses a little from scan to scan (lock mass).
    const auto same = [](float a, float b) {
        // At a reference mass of 500 the tolerance is 0.06, so 500.05 matches and 500.07 does not.
        return std::fabs(a - b) <= 0.01f + 1e-4f * std::fabs(b);
    };
    // Each entry serves one channel, so two channels of equal mass take separate entries in order.
    std::vector<bool> used(n, false);
    size_t kept = 0;
    for (size_t t = 0; t < plan.transitionValues.size(); ++t) {
        size_t found = n;
        for (size_t i = 0; i < n && found == n; ++i)
            if (!used[i] && same(d.masses[i], plan.transitionSetMass[t]) &&
                (plan.transitionDaughterMass.empty() || !daughters ||
                 same(d.daughters[i], plan.transitionDaughterMass[t])))
                found = i;
        if (found == n) continue;
        used[found] = true;
        // Closes gaps in place: if channel 1 of 0 to 2 is missing, channel 2 moves to slot 1. An
        // unmoved channel is skipped, as self-move could empty its trace.
        if (kept != t) {
            plan.transitionValues[kept] = std::move(plan.transitionValues[t]);
            plan.transitionSetMass[kept] = plan.transitionSetMass[t];
            if (!plan.transitionDaughterMass.empty())
                plan.transitionDaughterMass[kept] = plan.transitionDaughterMass[t];
        }
        // A negative scan number becomes huge in the cast and is ignored like one past the end.
        if (static_cast<size_t>(d.scan) < plan.transitionValues[kept].size())
            plan.transitionValues[kept][static_cast<size_t>(d.scan)] = d.intensities[found];
        ++kept;
    }
    plan.transitionValues.resize(kept);
    plan.transitionSetMass.resize(kept);
    if (!plan.transitionDaughterMass.empty()) plan.transitionDaughterMass.resize(kept);
    plan.transitions = static_cast<int>(kept);
}

}  // namespace plraw_convert

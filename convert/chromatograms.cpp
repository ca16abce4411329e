#include "chromatograms.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "text.h"

namespace plraw_convert {

namespace {

using namespace cv;

// A diode array's index sums absorbance, not ion current.
Chromatogram ticChromatogram(const FunctionPlan& p, pr::PellarinRawChromatogramReader& reader) {
    Chromatogram c;
    c.id =
        (p.kind->absorption ? "absorption function=" : "TIC function=") + formatInt(p.function + 1);
    c.type = p.kind->absorption ? &kAbsorptionChromatogram : &kTicChromatogram;
    c.polarity = p.kind->absorption ? 0 : p.ionization.polarity;
    c.valueUnit = p.kind->absorption ? &kUnitAbsorbance : &kUnitDetectorCounts;
    reader.ReadTICChromatogram(p.function, c.times, c.values);
    return c;
}

// The run's TIC, id "TIC" (what pipelines look up): every mass spectrum of the document in
// acquisition order, the value its spectrum states. Left out when no spectrum has a time.
void addRunTic(const RunContext& run, std::vector<Chromatogram>& list) {
    if (run.runTic.empty()) return;
    std::vector<RunContext::TicSample> samples = run.runTic;
    std::stable_sort(samples.begin(), samples.end(),
                     [](const auto& a, const auto& b) { return a.number < b.number; });
    Chromatogram c;
    c.id = "TIC";
    c.type = &kTicChromatogram;
    c.processed = run.options->processing();  // the TICs of the spectra as written
    c.valueUnit = &kUnitDetectorCounts;
    // One polarity when every function with spectra in it agrees.
    bool first = true;
    for (const auto& p : run.plans) {
        if (!p.spectra || p.scans == 0 || p.kind->absorption) continue;
        if (first) c.polarity = p.ionization.polarity;
        if (!first && c.polarity != p.ionization.polarity) c.polarity = 0;
        first = false;
    }
    c.times.reserve(samples.size());
    c.values.reserve(samples.size());
    for (const auto& s : samples) {
        c.times.push_back(s.time);
        c.values.push_back(s.tic);
    }
    list.push_back(std::move(c));
}

// One chromatogram per channel that every scan holds (collectChannels).
void addChannelChromatograms(const FunctionPlan& p, std::vector<Chromatogram>& list) {
    const bool srm = p.kind->selectedReactions;
    // The activation has one collision energy: the scans' own when they all agree.
    bool energy = !p.collisionEnergy.empty() && std::isfinite(p.collisionEnergy[0]);
    for (const float e : p.collisionEnergy) energy = energy && e == p.collisionEnergy[0];
    for (int t = 0; p.channelChromatograms && t < p.transitions; ++t) {
        const size_t k = static_cast<size_t>(t);
        Chromatogram ch;
        ch.id = (srm ? "SRM function=" : "SIM function=") + formatInt(p.function + 1) +
                (srm ? " transition=" : " channel=") + formatInt(t + 1);
        ch.type = srm ? &kSrmChromatogram : &kSimChromatogram;
        ch.polarity = p.ionization.polarity;
        ch.valueUnit = &kUnitDetectorCounts;
        ch.hasPrecursor = true;
        ch.dissociation = srm;
        ch.precursor = p.transitionSetMass[k];
        ch.hasProduct = srm && k < p.transitionDaughterMass.size();
        if (ch.hasProduct) ch.product = p.transitionDaughterMass[k];
        ch.hasCollisionEnergy = srm && energy;
        ch.corrections = p.corrections;
        if (ch.hasCollisionEnergy) ch.collisionEnergy = p.collisionEnergy[0];
        ch.times.reserve(p.index.size());
        for (const auto& e : p.index) ch.times.push_back(e.retentionTime);
        ch.values = p.transitionValues[k];
        ch.times.resize(ch.values.size());
        // Scans left out by --skip-bad-scans have no sample.
        for (auto bad = p.skipped.rbegin(); bad != p.skipped.rend(); ++bad) {
            if (static_cast<size_t>(*bad) >= ch.times.size()) continue;
            ch.times.erase(ch.times.begin() + *bad);
            ch.values.erase(ch.values.begin() + *bad);
        }
        list.push_back(std::move(ch));
    }
}

// The stored traces and analog channels, in the run's order.
void addTraces(pr::PellarinRawReader& reader, std::vector<Chromatogram>& list) {
    pr::PellarinRawTraceReader traces(reader);
    const int count = traces.GetTraceCount();
    std::map<std::string, int> seen;
    for (int t = 0; t < count; ++t) {
        Chromatogram c;
        if (traces.ReadTrace(t, c.times, c.values) == 0) continue;  // counted by the plan
        const std::string name = cleanText(traces.GetTraceName(t));
        const std::string label = cleanText(traces.GetTraceLabel(t));
        const bool analog = traces.GetTraceKind(t) == pr::AnalogChannel;
        // Ids are unique: a repeated or empty name gets the trace's number.
        c.id = name.empty() ? "trace " + formatInt(t + 1) : name;
        if (seen[c.id]++ > 0) c.id += " (trace " + formatInt(t + 1) + ")";
        const TraceUnit unit = traceUnit(label);
        c.type = &traceType(analog, label);
        // A stored chromatogram counts ions; an analog channel in a unit the ontology does
        // not have gets no unit term (its label says it).
        c.valueUnit = unit.unit != nullptr ? unit.unit : analog ? nullptr : &kUnitDetectorCounts;
        c.userParams = {{"trace name", name},
                        {"trace kind", analog ? "analog channel" : "stored chromatogram"}};
        if (!label.empty()) c.userParams.emplace_back("trace label", label);
        c.values.resize(c.times.size());
        if (unit.divisor != 1)
            for (float& v : c.values) v = static_cast<float>(double(v) / unit.divisor);
        list.push_back(std::move(c));
    }
}

}  // namespace

std::vector<Chromatogram> gatherChromatograms(const RunContext& run,
                                              pr::PellarinRawReader& reader) {
    const ExportOptions& options = *run.options;
    std::vector<Chromatogram> list;
    if (options.chromatograms) {
        addRunTic(run, list);
        pr::PellarinRawChromatogramReader chromatograms(reader);
        for (const auto& p : run.plans) {
            if (p.scans == 0) continue;
            list.push_back(ticChromatogram(p, chromatograms));
            addChannelChromatograms(p, list);
        }
    }
    if (options.traces) addTraces(reader, list);
    return list;
}

TraceUnit traceUnit(const std::string& label) {
    size_t a = 0, b = label.size();
    while (a < b && std::isspace(static_cast<unsigned char>(label[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(label[b - 1]))) --b;
    const std::string unit = label.substr(a, b - a);
    // The ontology has no milli-absorbance unit: mAU values are written in absorbance units.
    if (unit == "mAU") return {&kUnitAbsorbance, 1000};
    if (unit == "AU") return {&kUnitAbsorbance, 1};
    if (unit == "mV") return {&kUnitMillivolt, 1};
    if (unit == "V") return {&kUnitVolt, 1};
    return {};
}

const CvTerm& traceType(bool analog, const std::string& label) {
    if (!analog) return kIonCurrentChromatogram;
    return traceUnit(label).unit == &kUnitAbsorbance ? kAbsorptionChromatogram : kEmrChromatogram;
}

}  // namespace plraw_convert

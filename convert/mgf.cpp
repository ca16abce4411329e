// MGF peak lists: one BEGIN IONS ... END IONS entry per scan. PEPMASS is the scan's "Set Mass"
// statistic and is left out when the statistics do not record one; RTINSECONDS comes from the
// scan index (which holds minutes). A scan without points has no entry: readers refuse an
// entry without peaks.
#include <cmath>
#include <map>

#include "writer.h"
#include "text.h"

namespace plraw_convert {

namespace {

class MgfWriter : public DocumentWriter {
  public:
    void begin(const RunContext&, OutputSink&) override {}

    void encodeScan(const RunContext& run, ScanData& scan, EncodeScratch&) const override {
        const FunctionPlan& plan = run.plans[scan.plan];
        const size_t s = static_cast<size_t>(scan.scan);
        const size_t n = std::min(scan.masses.size(), scan.intensities.size());
        std::string& o = scan.encoded;
        o.clear();
        if (n == 0) return;
        // The title joins the entry to the mzML and to search results: RUN.N.N (the
        // run.first.last scan form search engines read) and the spectrum's native id exactly
        // as the mzML writes it; SCANS is the same N.
        o = "BEGIN IONS\nTITLE=";
        o += cleanText(run.name);
        o += '.';
        appendInt(o, scan.number);
        o += '.';
        appendInt(o, scan.number);
        o += " NativeID:\"scan=";
        appendInt(o, scan.number);
        o += "\"\nSCANS=";
        appendInt(o, scan.number);
        o += '\n';
        // Values that are infinite or not a number are left out.
        if (s < plan.index.size()) {
            const float seconds = secondsOfMinutes(plan.index[s].retentionTime);
            if (std::isfinite(seconds)) {
                o += "RTINSECONDS=";
                // The minutes as they print, times 60: 0.6 min is 36, 0.065 min 3.9.
                appendFloat(o, seconds);
                o += '\n';
            } else {
                noteNonFinite();
            }
        }
        if (hasSetMass(plan, s)) {
            o += "PEPMASS=";
            appendFloat(o, plan.setMass[s]);
            o += '\n';
        }
        for (size_t i = 0; i < n; ++i) {
            appendFloat(o, scan.masses[i]);
            o += ' ';
            appendFloat(o, scan.intensities[i]);
            o += '\n';
        }
        o += "END IONS\n\n";
    }

    void writeScan(const RunContext&, const ScanData& scan, OutputSink& out) override {
        if (scan.encoded.empty()) ++m_empty[scan.plan];
        out.writeKept(scan.encoded);
    }

    void end(const RunContext& run, std::vector<Chromatogram>&, OutputSink&) override {
        for (const auto& [plan, count] : m_empty)
            run.warn("function " + formatInt(run.plans[plan].function + 1) + ": " +
                     formatInt(count) + (count == 1 ? " scan" : " scans") +
                     " without points left out (an MGF entry needs peaks)");
    }

  private:
    std::map<size_t, long long> m_empty;  // plan: scans without points
};

}  // namespace

std::unique_ptr<DocumentWriter> makeMgfWriter() {
    return std::make_unique<MgfWriter>();
}

}  // namespace plraw_convert

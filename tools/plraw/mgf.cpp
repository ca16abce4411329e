// MGF peak lists: one BEGIN IONS ... END IONS entry per scan. PEPMASS is the scan's "Set Mass"
// statistic and is left out when the statistics do not record it; RTINSECONDS comes from the
// scan index (which holds minutes).
#include "exportrun.h"
#include "text.h"

namespace plraw_tool {

namespace {

class MgfWriter : public DocumentWriter {
  public:
    void begin(const RunContext&, OutputSink&) override {}

    void encodeScan(const RunContext& run, ScanData& scan, EncodeScratch&) const override {
        const FunctionPlan& plan = run.plans[scan.plan];
        const size_t s = static_cast<size_t>(scan.scan);
        std::string& o = scan.encoded;
        o = "BEGIN IONS\nTITLE=";
        o += cleanText(run.name);
        o += " function ";
        appendInt(o, plan.function + 1);
        o += " scan ";
        appendInt(o, scan.scan + 1);
        o += '\n';
        if (s < plan.index.size()) {
            o += "RTINSECONDS=";
            // In single precision, like the minutes it comes from: 0.6 min prints as 36.
            appendFloat(o, plan.index[s].retentionTime * 60.0f);
            o += '\n';
        }
        if (s < plan.setMass.size()) {
            o += "PEPMASS=";
            appendFloat(o, plan.setMass[s]);
            o += '\n';
        }
        const size_t n = std::min(scan.masses.size(), scan.intensities.size());
        for (size_t i = 0; i < n; ++i) {
            appendFloat(o, scan.masses[i]);
            o += ' ';
            appendFloat(o, scan.intensities[i]);
            o += '\n';
        }
        o += "END IONS\n\n";
    }

    void writeScan(const RunContext&, const ScanData& scan, OutputSink& out) override {
        out.write(scan.encoded);
    }

    void end(const RunContext&, pr::PellarinRawReader&, OutputSink&) override {}
};

}  // namespace

std::unique_ptr<DocumentWriter> makeMgfWriter() {
    return std::make_unique<MgfWriter>();
}

}  // namespace plraw_tool

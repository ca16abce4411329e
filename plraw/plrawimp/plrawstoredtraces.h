// Stored traces: analog channels ("_ANALOGS.INF" + "_ANALOGS.DAT") or stored chromatograms
// ("_CHROMS.INF" + one "_CHROnnn.DAT" each). Loaded with the directory; never fails a load.
#ifndef PLRAW_STOREDTRACES_H
#define PLRAW_STOREDTRACES_H

#include <cstdint>
#include <string>
#include <vector>

namespace vessandor_plraw_version_1 {

struct TraceDescription {
    unsigned char flags[3] = {};  // always 0 for analog channels
    char nameField[81] = {};      // the name ends at its first NUL
    std::string label;            // after the fifth comma of the scale block, or empty
};

class StoredTraceSet {
  public:
    // 0 when traces were loaded or none were looked for, 2 when no valid chromatogram list.
    int loadStoredTraces(const char* directoryPath);
    void clearStoredTraces();

    uint32_t traceCount() const { return m_traceCount; }
    bool isAnalog() const { return m_analog; }
    const TraceDescription& description(uint32_t trace) const { return m_descriptions[trace]; }
    float scale(uint32_t trace) const { return m_scales[trace]; }
    uint32_t pointCount(uint32_t trace) const { return m_pointCounts[trace]; }
    const std::vector<float>& times(uint32_t trace) const { return m_times[trace]; }
    const std::vector<float>& values(uint32_t trace) const { return m_values[trace]; }

    // 0 when the scale block was complete or absent, 1 when it ended early.
    static int parseScaleMarker(const char (&nameField)[81], float& scale, std::string& label);

  private:
    bool loadAnalogTraces();
    bool loadChromatogramList();
    void loadChromatogramData();

    uint32_t m_traceCount = 0;
    bool m_analog = false;
    std::vector<TraceDescription> m_descriptions;
    std::vector<float> m_scales;
    std::vector<uint32_t> m_pointCounts;
    std::vector<std::vector<float>> m_times;
    std::vector<std::vector<float>> m_values;
    std::vector<uint16_t> m_packedSamples;
    std::string m_directoryPath;
};

}  // namespace vessandor_plraw_version_1

#endif

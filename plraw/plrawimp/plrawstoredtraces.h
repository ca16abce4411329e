// Stored traces: analog channels ("_ANALOGS.INF" + "_ANALOGS.DAT") or stored chromatograms
// ("_CHROMS.INF" + one "_CHROnnn.DAT" each). Loaded with the directory; never fails a load.
//
// _ANALOGS.INF: no header; one 85-byte record per channel: u16, u16 (not interpreted), 81-byte
//   name field. Channel count = size / 85 when the size is a non-zero whole multiple of 85.
// _ANALOGS.DAT: no header; rows of f32 time + c packed u16 samples (4 + 2c bytes). A packed
//   sample s is (s & 0x1FFF) << (s >> 13): 0x2005 is 5 << 1 = 10.
// _CHROMS.INF: statistics table layout, one record per chromatogram: field 1 (int) flag word,
//   bits 0..2 are the three flags; field 2 (text) the name field.
// _CHROnnn.DAT (numbered from 001): statistics table layout, one record per point: field 1
//   (float) time, field 2 (float) value.
// Name fields: "<name>\0$CC$,<scale>,<a>,<b>,<c>,<label>" inside 81 bytes; every value (never a
//   time) is divided by the scale, 1 without a scale block.
#ifndef PLRAW_STOREDTRACES_H
#define PLRAW_STOREDTRACES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vessandor_plraw_version_1 {

constexpr std::size_t kTraceNameFieldBytes = 81;

struct TraceDescription {
    unsigned char flags[3] = {};  // always 0 for analog channels
    char nameField[81] = {};      // the name ends at its first NUL (or at the field's end)
    std::string label;            // after the fifth comma of the scale block, or empty
};

// Filled once while a directory loads, read-only afterwards. Not thread-safe (one thread per
// cluster). Accessors taking a trace number require trace < traceCount().
class StoredTraceSet {
  public:
    // 0 when traces were loaded or none were looked for, 2 when no valid chromatogram list.
    // File names are "<directory>/<fixed name>", opened as given. A directory path so long that a
    // trace file name would not fit the 260-character store leaves the set empty (result 2).
    int loadStoredTraces(const char* directoryPath);
    void clearStoredTraces();

    uint32_t traceCount() const { return m_traceCount; }
    bool isAnalog() const { return m_analog; }
    const TraceDescription& description(uint32_t trace) const { return m_descriptions[trace]; }
    float scale(uint32_t trace) const { return m_scales[trace]; }
    uint32_t pointCount(uint32_t trace) const { return m_pointCounts[trace]; }
    // pointCount(trace) entries each; empty when the trace has no points.
    const std::vector<float>& times(uint32_t trace) const { return m_times[trace]; }
    const std::vector<float>& values(uint32_t trace) const { return m_values[trace]; }

    // Reads the scale block after the name's NUL, never looking past the 81-byte field.
    // Scale 1 and an empty label unless the block begins with "$CC$". 0 when the block was
    // complete or absent, 1 when it ended early (scale set if its comma was there, label empty).
    static int parseScaleMarker(const char (&nameField)[81], float& scale, std::string& label);

  private:
    bool loadAnalogTraces();
    bool loadChromatogramList();
    void loadChromatogramData();
    // "<directory>/<name>" into `out`; false when it would not fit.
    bool buildTracePath(char (&out)[260], const char* name) const;
    bool allocateTraces(uint32_t count);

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

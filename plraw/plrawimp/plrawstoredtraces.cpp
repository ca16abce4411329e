#include "plraw/plrawimp/plrawstoredtraces.h"
#include "calibrate/clocalenumbers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "plraw/plrawimp/plrawbytes.h"
#include "plraw/plrawimp/plrawfile.h"
#include "plraw/plrawimp/stsfile.h"

namespace vessandor_plraw_version_1 {

namespace {

using vessandor_calibrate_version_1::narrowToFloat;

constexpr long long kAnalogRecordBytes = 85;  // u16, u16, 81-byte name field
constexpr uint16_t kFieldFlags = 1;           // _CHROMS.INF
constexpr uint16_t kFieldName = 2;            // _CHROMS.INF
constexpr uint16_t kFieldTime = 1;            // _CHROnnn.DAT
constexpr uint16_t kFieldValue = 2;           // _CHROnnn.DAT
constexpr uint16_t kTypeInt = 2;
constexpr uint16_t kTypeFloat = 3;
constexpr const char kScaleMarker[] = "$CC$";
constexpr std::size_t kScaleMarkerBytes = 4;
constexpr uint32_t kMaxChromatograms = 65535;

// Trace files are opened as given (no letter-case retries); a directory of that name is no
// trace file.
FILE* openTraceFile(const char* path) {
    return openRegularFile(path);
}

// A packed analog sample: 13-bit mantissa, 3-bit exponent (0x2005 -> 5 << 1 = 10).
float unpackSample(uint16_t packed) {
    const uint32_t mantissa = packed & 0x1FFFu;
    const uint32_t exponent = packed >> 13;
    return static_cast<float>(mantissa << exponent);
}

}  // namespace

bool StoredTraceSet::buildTracePath(char (&out)[kPathBytes], const char* name) const {
    std::memset(out, 0, sizeof out);
    const int n = std::snprintf(out, sizeof out, "%s/%s", m_directoryPath.c_str(), name);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof out) {
        std::memset(out, 0, sizeof out);
        return false;
    }
    return true;
}

bool StoredTraceSet::allocateTraces(uint32_t count) {
    try {
        m_descriptions.assign(count, TraceDescription());
        m_scales.assign(count, 1.0f);
        m_pointCounts.assign(count, 0);
        m_times.assign(count, std::vector<float>());
        m_values.assign(count, std::vector<float>());
    } catch (const std::bad_alloc&) {
        clearStoredTraces();
        return false;
    }
    m_traceCount = count;
    return true;
}

void StoredTraceSet::clearStoredTraces() {
    m_descriptions = std::vector<TraceDescription>();
    m_scales = std::vector<float>();
    m_pointCounts = std::vector<uint32_t>();
    m_times = std::vector<std::vector<float>>();
    m_values = std::vector<std::vector<float>>();
    m_packedSamples = std::vector<uint16_t>();
    m_traceCount = 0;
    m_analog = false;
}

int StoredTraceSet::loadStoredTraces(const char* directoryPath) {
    clearStoredTraces();
    // Without a directory there is nothing to look for (an empty path would name the root).
    if (directoryPath == nullptr || *directoryPath == '\0') return 2;
    m_directoryPath = directoryPath;

    // Every fixed trace file name is at most as long as this one; if it does not fit, no trace
    // file can be named and the directory has no stored traces.
    char probe[kPathBytes];
    if (!buildTracePath(probe, "_ANALOGS.INF")) return 2;

    if (loadAnalogTraces()) return 0;
    if (!loadChromatogramList()) return 2;
    if (m_traceCount > 0) {
        // Data files beyond number 999 have longer names; the last one is the longest.
        char name[32];
        std::snprintf(name, sizeof name, "_CHRO%3.3u.DAT", static_cast<unsigned>(m_traceCount));
        if (!buildTracePath(probe, name)) {
            clearStoredTraces();
            return 2;
        }
    }
    loadChromatogramData();
    return 0;
}

int StoredTraceSet::parseScaleMarker(const char (&nameField)[81], float& scale,
                                     std::string& label) {
    scale = 1.0f;
    label.clear();
    const std::size_t nameLength = strnlen(nameField, kTraceNameFieldBytes);
    if (nameLength >= kTraceNameFieldBytes) return 0;  // no terminator: no room for a block

    // The bytes after the name's NUL up to the field's end, as a terminated text, so that no
    // search below can run past the 81-byte field.
    char block[kTraceNameFieldBytes] = {};
    const std::size_t blockLength = kTraceNameFieldBytes - nameLength - 1;
    std::memcpy(block, nameField + nameLength + 1, blockLength);
    if (blockLength < kScaleMarkerBytes ||
        std::memcmp(block, kScaleMarker, kScaleMarkerBytes) != 0) {
        return 0;
    }

    const char* comma = std::strchr(block + kScaleMarkerBytes, ',');
    if (comma == nullptr) return 1;
    scale = narrowToFloat(vessandor_calibrate_version_1::strtodC(comma + 1, nullptr));
    // Three items that are not interpreted, then the label after the fifth comma.
    for (int item = 2; item <= 5; ++item) {
        comma = std::strchr(comma + 1, ',');
        if (comma == nullptr) return 1;
    }
    label = comma + 1;
    return 0;
}

bool StoredTraceSet::loadAnalogTraces() {
    m_traceCount = 0;
    char path[kPathBytes];
    if (!buildTracePath(path, "_ANALOGS.INF")) return false;
    FILE* info = openTraceFile(path);
    const long long infoSize = info != nullptr ? streamSize(info) : -1;
    if (infoSize <= 0 || infoSize % kAnalogRecordBytes != 0 ||
        infoSize / kAnalogRecordBytes > std::numeric_limits<uint32_t>::max()) {
        if (info != nullptr) std::fclose(info);
        return false;
    }
    const uint32_t channels = static_cast<uint32_t>(infoSize / kAnalogRecordBytes);
    if (!allocateTraces(channels)) {
        std::fclose(info);
        return false;
    }
    m_analog = true;

    for (uint32_t k = 0; k < channels; ++k) {
        unsigned char record[kAnalogRecordBytes];
        TraceDescription& description = m_descriptions[k];
        // The two leading 16-bit words are read with the record but not interpreted.
        if (std::fread(record, 1, sizeof record, info) == sizeof record) {
            std::memcpy(description.nameField, record + 4, kTraceNameFieldBytes);
        }
        (void)parseScaleMarker(description.nameField, m_scales[k], description.label);
    }
    std::fclose(info);

    // From here on the channels stand, with or without samples.
    if (!buildTracePath(path, "_ANALOGS.DAT")) return true;
    FILE* data = openTraceFile(path);
    const long long dataSize = data != nullptr ? streamSize(data) : -1;
    const long long rowBytes = 4 + 2 * static_cast<long long>(channels);
    try {
        m_packedSamples.assign(channels, 0);
    } catch (const std::bad_alloc&) {
        if (data != nullptr) std::fclose(data);
        return true;
    }
    if (dataSize <= 0 || dataSize % rowBytes != 0 ||
        dataSize / rowBytes > std::numeric_limits<uint32_t>::max()) {
        if (data != nullptr) std::fclose(data);
        return true;
    }
    const uint32_t rows = static_cast<uint32_t>(dataSize / rowBytes);
    try {
        for (uint32_t k = 0; k < channels; ++k) {
            m_times[k].assign(rows, 0.0f);
            m_values[k].assign(rows, 0.0f);
        }
    } catch (const std::bad_alloc&) {
        for (uint32_t k = 0; k < channels; ++k) {
            m_times[k] = std::vector<float>();
            m_values[k] = std::vector<float>();
        }
        std::fclose(data);
        return true;
    }
    for (uint32_t k = 0; k < channels; ++k) m_pointCounts[k] = rows;

    std::vector<unsigned char> sampleBytes;
    std::vector<float> unpacked;
    try {
        sampleBytes.resize(2 * static_cast<std::size_t>(channels));
        unpacked.assign(channels, 0.0f);
    } catch (const std::bad_alloc&) {
        std::fclose(data);
        return true;
    }
    for (uint32_t r = 0; r < rows; ++r) {
        float time = 0.0f;
        unsigned char timeBytes[4];
        // A row whose time cannot be read keeps time 0 and the previous row's samples.
        if (std::fread(timeBytes, 1, sizeof timeBytes, data) == sizeof timeBytes) {
            time = readF32LE(timeBytes);
            if (std::fread(sampleBytes.data(), 1, sampleBytes.size(), data) == sampleBytes.size()) {
                for (uint32_t k = 0; k < channels; ++k) {
                    m_packedSamples[k] = readU16LE(sampleBytes.data() + 2 * k);
                    unpacked[k] = unpackSample(m_packedSamples[k]);
                }
            } else {
                for (float& u : unpacked) u = 0.0f;
            }
        }
        for (uint32_t k = 0; k < channels; ++k) {
            m_times[k][r] = time;
            m_values[k][r] = unpacked[k] / m_scales[k];
        }
    }
    std::fclose(data);
    return true;
}

bool StoredTraceSet::loadChromatogramList() {
    m_traceCount = 0;
    char path[kPathBytes];
    if (!buildTracePath(path, "_CHROMS.INF")) return false;
    STSFile list(path);
    if (!list.isValid) return false;
    const std::vector<STSFieldDescriptor> fields = list.readFieldDescriptors();
    // A list names at most kMaxChromatograms chromatograms, the reach of the table's 16-bit
    // counts: a list of tiny records must not make the set hold, and look for the data files
    // of, millions of traces.
    if (!allocateTraces(std::min(list.recordCount, kMaxChromatograms))) return false;

    // A later field of the same identifier overwrites what an earlier one gave, so only the
    // last field that can be read counts. Fields are visited from the last one, which keeps the
    // work per record from growing with fields declared again and again.
    std::vector<const STSFieldDescriptor*> flagFields, nameFields;
    for (const STSFieldDescriptor& field : fields) {
        if (field.identifier == kFieldFlags && field.typeCode == kTypeInt) {
            flagFields.push_back(&field);
        } else if (field.identifier == kFieldName) {
            nameFields.push_back(&field);
        }
    }
    for (uint32_t i = 0; i < m_traceCount; ++i) {
        TraceDescription& description = m_descriptions[i];
        m_scales[i] = 1.0f;
        for (auto it = flagFields.rbegin(); it != flagFields.rend(); ++it) {
            unsigned char word[4];
            if (!list.holdsFieldBytes(i, (*it)->valueOffset, sizeof word) ||
                !list.readFieldBytes(i, (*it)->valueOffset, word, sizeof word)) {
                continue;
            }
            const uint32_t flags = readU32LE(word);
            description.flags[0] = static_cast<unsigned char>(flags & 1u);
            description.flags[1] = static_cast<unsigned char>((flags >> 1) & 1u);
            description.flags[2] = static_cast<unsigned char>((flags >> 2) & 1u);
            break;
        }
        if (nameFields.empty()) continue;
        // Every name field read rewrites the name (a failed one leaves it zeroed), while scale
        // and label come from the last name that was read.
        const STSFieldDescriptor& last = *nameFields.back();
        const int record = static_cast<int>(i);
        if (list.readStringField(record, last, description.nameField)) {
            (void)parseScaleMarker(description.nameField, m_scales[i], description.label);
            continue;
        }
        for (std::size_t k = nameFields.size() - 1; k-- > 0;) {
            const STSFieldDescriptor& field = *nameFields[k];
            const std::size_t length = std::min<std::size_t>(field.valueLength, kStringFieldBytes);
            if (!list.holdsFieldBytes(i, field.valueOffset, length) ||
                !list.readStringField(record, field, description.nameField)) {
                continue;
            }
            (void)parseScaleMarker(description.nameField, m_scales[i], description.label);
            (void)list.readStringField(record, last, description.nameField);
            break;
        }
    }
    return true;
}

void StoredTraceSet::loadChromatogramData() {
    for (uint32_t i = 0; i < m_traceCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "_CHRO%3.3u.DAT", static_cast<unsigned>(i + 1));
        char path[kPathBytes];
        if (!buildTracePath(path, name)) continue;
        STSFile data(path);
        if (!data.isValid) continue;  // no points for this chromatogram
        const uint32_t points = data.recordCount;
        std::vector<float>& times = m_times[i];
        std::vector<float>& values = m_values[i];
        try {
            times.assign(points, 0.0f);
            values.assign(points, 0.0f);
        } catch (const std::bad_alloc&) {
            times = std::vector<float>();
            values = std::vector<float>();
            continue;
        }
        m_pointCounts[i] = points;
        const std::vector<STSFieldDescriptor> fields = data.readFieldDescriptors();
        // As in the list: a point's time comes from the last time field that can be read, and
        // the last value field alone gives its value (0 unless it is a float that reads).
        std::vector<const STSFieldDescriptor*> timeFields;
        const STSFieldDescriptor* valueField = nullptr;
        for (const STSFieldDescriptor& field : fields) {
            if (field.identifier == kFieldTime && field.typeCode == kTypeFloat) {
                timeFields.push_back(&field);
            } else if (field.identifier == kFieldValue) {
                valueField = &field;
            }
        }
        for (uint32_t j = 0; j < points; ++j) {
            unsigned char raw[4];
            for (auto it = timeFields.rbegin(); it != timeFields.rend(); ++it) {
                if (data.holdsFieldBytes(j, (*it)->valueOffset, sizeof raw) &&
                    data.readFieldBytes(j, (*it)->valueOffset, raw, sizeof raw)) {
                    times[j] = readF32LE(raw);
                    break;
                }
            }
            if (valueField == nullptr) continue;
            float v = 0.0f;
            if (valueField->typeCode == kTypeFloat &&
                data.readFieldBytes(j, valueField->valueOffset, raw, sizeof raw)) {
                v = readF32LE(raw);
            }
            values[j] = v / m_scales[i];
        }
    }
}

}  // namespace vessandor_plraw_version_1

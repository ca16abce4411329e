// Statistics files in the statistics table layout: a 32-byte header (header length, format word
// 1, record length, field count), one 48-byte descriptor per field (identifier, type code, value
// offset, 26-byte name, value length) and one record per row, the fields' values back to back.
#include <algorithm>
#include <cmath>

#include "synth/format.h"
#include "synth/synth.h"

namespace plraw_synth {

namespace {

// Bytes a value of the field takes in a record; 0 for a type code the layout does not know, so
// that such a field occupies nothing.
unsigned fieldWidth(const StatsField& field) {
    switch (field.typeCode) {
        case 0:
            return 1;
        case 1:
            return 2;
        case 2:
        case 3:
            return 4;
        case 4:
            return 8;
        case 5:
            return field.valueLength;
        default:
            return 0;
    }
}

// Integer fields take the value truncated toward zero, cut to the field's width (so -1 and 255
// both give the byte 0xFF).
int64_t integerOf(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int64_t>(std::max(-9.2e18, std::min(9.2e18, value)));
}

}  // namespace

Bytes encodeStatsFile(const std::vector<StatsField>& fields,
                      const std::vector<std::vector<double>>& values,
                      const std::vector<std::vector<std::string>>& texts) {
    Bytes out;
    if (fields.empty() && values.empty() && texts.empty()) return out;

    uint32_t recordLength = 0;
    for (const StatsField& field : fields) recordLength += fieldWidth(field);
    const std::size_t rows = std::max(values.size(), texts.size());

    putU16(out, static_cast<uint16_t>(format::kTableHeaderBytes +
                                      format::kTableFieldBytes * fields.size()));
    putU16(out, 1);
    putU16(out, static_cast<uint16_t>(recordLength));
    putU16(out, static_cast<uint16_t>(fields.size()));
    out.resize(format::kTableHeaderBytes, 0);

    uint32_t offset = 0;
    for (const StatsField& field : fields) {
        const std::size_t start = out.size();
        putU16(out, field.identifier);
        putU16(out, field.typeCode);
        putU16(out, static_cast<uint16_t>(offset));
        Bytes name(format::kTableFieldNameBytes, 0);
        std::copy_n(field.name.begin(),
                    std::min<std::size_t>(field.name.size(), format::kTableFieldNameBytes),
                    name.begin());
        out.insert(out.end(), name.begin(), name.end());
        putU16(out, field.valueLength);
        out.resize(start + format::kTableFieldBytes, 0);
        offset += fieldWidth(field);
    }

    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const StatsField& field = fields[k];
            const double v = r < values.size() && k < values[r].size() ? values[r][k] : 0.0;
            const uint64_t bits = static_cast<uint64_t>(integerOf(v));
            switch (field.typeCode) {
                case 0:
                    out.push_back(static_cast<unsigned char>(bits & 0xFF));
                    break;
                case 1:
                    putU16(out, static_cast<uint16_t>(bits & 0xFFFF));
                    break;
                case 2:
                    putU32(out, static_cast<uint32_t>(bits & 0xFFFFFFFFu));
                    break;
                case 3:
                    putF32(out, static_cast<float>(v));
                    break;
                case 4:
                    putF64(out, v);
                    break;
                case 5: {
                    const std::string text =
                        r < texts.size() && k < texts[r].size() ? texts[r][k] : std::string();
                    Bytes cell(field.valueLength, 0);
                    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), cell.size()),
                                cell.begin());
                    out.insert(out.end(), cell.begin(), cell.end());
                    break;
                }
                default:
                    break;
            }
        }
    }
    return out;
}

}  // namespace plraw_synth

// Analog channel and stored chromatogram files, and the statistics table layout they share with
// the statistics files.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "synth/format.h"
#include "synth/synth.h"

namespace plraw_synth {

namespace {

// Serialises a run's analog channels and stored chromatograms into binary files, building each
// file whole in a byte buffer before writing it. writeTraces is the entry point and passes each
// helper a directory prefix ending in a slash, so file names are simply appended to it. Analog
// data goes out as bare fixed-size records, while chromatogram files are wrapped by encodeTable,
// which puts a self-describing header before records the caller has already packed. Both listings
// share the same fixed-width name field.
constexpr uint16_t kNameFieldBytes = format::kTraceNameBytes;

// name, NUL, scale block, zero-padded to the name field's 81 bytes (text beyond them is cut).
Bytes nameField(const std::string& name, const std::string& scaleBlock) {
    Bytes field(name.begin(), name.end());
    field.push_back(0);
    field.insert(field.end(), scaleBlock.begin(), scaleBlock.end());
    field.resize(kNameFieldBytes, 0);
    return field;
}

void writeAnalogs(const std::string& dir, const Run& run) {
    const std::size_t channels = run.analogChannels.size();
    Bytes info;
    for (std::size_t k = 0; k < channels; ++k) {
        const AnalogChannel& channel = run.analogChannels[k];
        putU16(info, 0);
        putU16(info, static_cast<uint16_t>(k));
        const Bytes field = nameField(channel.name, channel.scaleBlock);
        info.insert(info.end(), field.begin(), field.end());
    }
    writeFile(dir + "_ANALOGS.INF", info);

    // The longer of the explicit rows and the packed samples sets the row count: 2 rows and a
    // channel of 5 samples give 5 records, the last three timed 2, 3 and 4.
    std::size_t rows = run.analogRows.size();
    for (const AnalogChannel& channel : run.analogChannels) {
        rows = std::max(rows, channel.packedSamples.size());
    }
    Bytes data;
    for (std::size_t r = 0; r < rows; ++r) {
        const bool given = r < run.analogRows.size();
        putF32(data, given ? run.analogRows[r].first : static_cast<float>(r));
        for (std::size_t k = 0; k < channels; ++k) {
            uint16_t sample = 0;
            // An explicit row may hold fewer values than there are channels; the rest fall back to
            // the packed sample at the same row, then to 0, so every record keeps the same length.
            if (given && k < run.analogRows[r].second.size()) {
                sample = run.analogRows[r].second[k];
            } else if (r < run.analogChannels[k].packedSamples.size()) {
                sample = run.analogChannels[k].packedSamples[r];
            }
            putU16(data, sample);
        }
    }
    writeFile(dir + "_ANALOGS.DAT", data);
}

void writeChromatograms(const std::string& dir, const Run& run) {
    // Offsets count from the start of a record: flags fill bytes 0 to 3 and the name field follows
    // at 4.
    const std::vector<TableField> listFields = {{1, 2, 0, "Flags", 4},
                                                {2, 5, 4, "Name", kNameFieldBytes}};
    Bytes list;
    for (const StoredChromatogram& c : run.storedChromatograms) {
        putU32(list, static_cast<uint32_t>(c.flags));
        const Bytes field = nameField(c.name, c.scaleBlock);
        list.insert(list.end(), field.begin(), field.end());
    }
    writeFile(dir + "_CHROMS.INF", encodeTable(listFields, 4 + kNameFieldBytes, list));

    const std::vector<TableField> pointFields = {{1, 3, 0, "Time", 4}, {2, 3, 4, "Value", 4}};
    for (std::size_t i = 0; i < run.storedChromatograms.size(); ++i) {
        const StoredChromatogram& c = run.storedChromatograms[i];
        if (!c.writeData) continue;
        Bytes points;
        for (const auto& point : c.points) {
            putF32(points, point.first);
            putF32(points, point.second);
        }
        char name[32];
        // The number follows the position in the list, so an entry skipped above leaves a gap: the
        // second is _CHRO002.DAT even if the first has no data file.
        std::snprintf(name, sizeof name, "_CHRO%3.3u.DAT", static_cast<unsigned>(i + 1));
        writeFile(dir + name, encodeTable(pointFields, 8, points));
    }
}

}  // namespace

// The records are appended unchecked, so recordLength and the field offsets must match how the
// caller packed them.
Bytes encodeTable(const std::vector<TableField>& fields, uint16_t recordLength,
                  const Bytes& records) {
    Bytes out;
    // Size of header plus field descriptors, which is also the offset of the first record.
    putU16(out, static_cast<uint16_t>(format::kTableHeaderBytes +
                                      format::kTableFieldBytes * fields.size()));
    putU16(out, 1);
    putU16(out, recordLength);
    putU16(out, static_cast<uint16_t>(fields.size()));
    out.resize(format::kTableHeaderBytes, 0);
    for (const TableField& f : fields) {
        const std::size_t start = out.size();
        putU16(out, f.identifier);
        putU16(out, f.typeCode);
        putU16(out, f.valueOffset);
        std::string name = f.name.substr(0, format::kTableFieldNameBytes);
        out.insert(out.end(), name.begin(), name.end());
        // Six bytes are the three words above; padding the name puts the value length at a fixed
        // place however short the name is.
        out.resize(start + 6 + format::kTableFieldNameBytes, 0);
        putU16(out, f.valueLength);
        out.resize(start + format::kTableFieldBytes, 0);
    }
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

void writeTraces(const std::string& directory, const Run& run) {
    const std::string dir = directory + "/";
    if (!run.analogChannels.empty()) writeAnalogs(dir, run);
    if (!run.storedChromatograms.empty()) writeChromatograms(dir, run);
}

}  // namespace plraw_synth

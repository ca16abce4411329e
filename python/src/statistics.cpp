// Statistics: the scan index entries as a structured array (plraw.SCAN_STATS_DTYPE) and the
// extended statistics as one array per statistic.
#include "binding.h"

#include <cstddef>
#include <cstdint>

namespace plraw_python {

namespace {

// The numpy record type with the fields, offsets and size of MSScanStats, so that a vector of
// records becomes a structured array without conversion. Made once, never released (it must
// outlive every array of that type).
const py::dtype& scanStatsDtype() {
    static const py::dtype* dtype = [] {
        py::list names, formats, offsets;
        auto field = [&](const char* name, const char* format, std::size_t offset) {
            names.append(name);
            formats.append(format);
            offsets.append(offset);
        };
        using S = plr::MSScanStats;
        field("dataOffset", "u4", offsetof(S, dataOffset));
        field("pointCount", "u4", offsetof(S, pointCount));
        field("packedBits22to26", "u2", offsetof(S, packedBits22to26));
        field("flagBit27", "u2", offsetof(S, flagBit27));
        field("flagBit28", "u2", offsetof(S, flagBit28));
        field("flagBit29", "u2", offsetof(S, flagBit29));
        field("flagBit30", "u2", offsetof(S, flagBit30));
        field("flagBit31", "u2", offsetof(S, flagBit31));
        field("continuum", "?", offsetof(S, continuum));
        field("totalIonCurrent", "f4", offsetof(S, totalIonCurrent));
        field("retentionTime", "f4", offsetof(S, retentionTime));
        field("basePeakIntensity", "f4", offsetof(S, basePeakIntensity));
        field("basePeakMass", "f4", offsetof(S, basePeakMass));
        py::dict layout;
        layout["names"] = names;
        layout["formats"] = formats;
        layout["offsets"] = offsets;
        layout["itemsize"] = sizeof(S);
        return new py::dtype(py::dtype::from_args(layout));
    }();
    return *dtype;
}

py::array adoptScanStats(std::vector<plr::MSScanStats>&& records) {
    auto owner = std::make_unique<std::vector<plr::MSScanStats>>(std::move(records));
    const auto count = static_cast<py::ssize_t>(owner->size());
    void* data = owner->data();
    py::capsule base(owner.get(),
                     [](void* p) { delete static_cast<std::vector<plr::MSScanStats>*>(p); });
    owner.release();
    return py::array(scanStatsDtype(), {count},
                     {static_cast<py::ssize_t>(sizeof(plr::MSScanStats))}, data, base);
}

py::array scanStats(RunState& state, int function) {
    std::vector<plr::MSScanStats> records;
    state.with([&](Handles& h) {
        // The reader refuses a function without scans (it has no index entries to copy); from
        // Python that is an empty table.
        if (h.info.GetScansInFunction(function) == 0) return;
        h.stats.readScanStats(function, records);
    });
    return adoptScanStats(std::move(records));
}

struct ExtendedField {
    std::string name;
    plr::StatsValueType type;
    std::vector<char> chars;
    std::vector<short> shorts;
    std::vector<int> ints;
    std::vector<float> floats;
    std::vector<double> doubles;
};

py::dict extendedStats(RunState& state, int function) {
    std::vector<ExtendedField> fields;
    state.with([&](Handles& h) {
        std::vector<plr::ExtendedStatsType> types;
        h.stats.getExtendedStatsTypes(function, types);
        for (const auto& type : types) {
            // A descriptor the library does not know has no name and no values; a text
            // statistic has no numeric element type.
            if (type.name.empty() || type.type < plr::StatsChar || type.type > plr::StatsDouble)
                continue;
            ExtendedField field;
            field.name = type.name;
            field.type = type.type;
            switch (type.type) {
                case plr::StatsChar:
                    h.stats.getExtendedStatsField(function, type, field.chars);
                    break;
                case plr::StatsShort:
                    h.stats.getExtendedStatsField(function, type, field.shorts);
                    break;
                case plr::StatsInt:
                    h.stats.getExtendedStatsField(function, type, field.ints);
                    break;
                case plr::StatsFloat:
                    h.stats.getExtendedStatsField(function, type, field.floats);
                    break;
                default:
                    h.stats.getExtendedStatsField(function, type, field.doubles);
                    break;
            }
            fields.push_back(std::move(field));
        }
    });
    py::dict out;
    for (auto& field : fields) {
        py::object values;
        switch (field.type) {
            case plr::StatsChar:
                values = adopt<std::uint8_t>(std::move(field.chars));
                break;
            case plr::StatsShort:
                values = adopt<std::int16_t>(std::move(field.shorts));
                break;
            case plr::StatsInt:
                values = adopt<std::int32_t>(std::move(field.ints));
                break;
            case plr::StatsFloat:
                values = adopt(std::move(field.floats));
                break;
            default:
                values = adopt<double>(std::move(field.doubles));
                break;
        }
        // Descriptors of one statistic read the same slot, so a repeated name holds equal values.
        if (!out.contains(field.name)) out[py::str(field.name)] = values;
    }
    return out;
}

}  // namespace

void bindStatistics(py::module_& m, RunClass& run) {
    m.attr("SCAN_STATS_DTYPE") = scanStatsDtype();

    run.def("scan_stats", &scanStats, py::arg("function"),
            "The scan index entries of a function as a numpy structured array of dtype\n"
            "plraw.SCAN_STATS_DTYPE, one record per scan (fields dataOffset, pointCount,\n"
            "packedBits22to26, flagBit27 ... flagBit31, continuum, totalIonCurrent,\n"
            "retentionTime, basePeakIntensity, basePeakMass).")
        .def("extended_stats", &extendedStats, py::arg("function"),
             "The extended statistics of a function: a dict from statistic name to a numpy array\n"
             "with one value per scan, in the order of the statistics file. The element type is\n"
             "the statistic's own: uint8 (char), int16 (short), int32 (int), float32 (float),\n"
             "float64 (double). Empty when the function has no statistics file.");
}

}  // namespace plraw_python

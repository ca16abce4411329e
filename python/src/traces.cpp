// Stored traces (analog channels, stored chromatograms) and the run's instrument values.
#include "binding.h"

#include <algorithm>

namespace plraw_python {

namespace {

// What run.traces hands out: the description plus the two arrays.
struct TraceView {
    int index = 0;
    std::string name;
    std::string label;
    plr::TraceKind kind = plr::AnalogChannel;
    bool flags[3] = {false, false, false};
    float scale = 1.0f;
    py::object times;
    py::object values;
};

// Carries the same fields as TraceView but keeps the points in plain vectors, so that a trace can
// be read inside state.with without creating a Python object.
struct TraceData {
    int index = 0;
    std::string name;
    std::string label;
    plr::TraceKind kind = plr::AnalogChannel;
    bool flags[3] = {false, false, false};
    float scale = 1.0f;
    std::vector<float> times;
    std::vector<float> values;
};

// Works in two passes: the first fills one TraceData per trace through the handles, the second
// moves each into a TraceView and appends it to the list. Trace i stays at list position i, which
// is what index reports.
py::list traces(RunState& state) {
    std::vector<TraceData> data;
    state.with([&](Handles& h) {
        const int count = h.traces.GetTraceCount();
        // A negative count becomes 0; cast directly, -1 would turn into the largest std::size_t
        // and resize would throw. The loop below then runs zero times and the list is empty.
        data.resize(static_cast<std::size_t>(std::max(count, 0)));
        for (int i = 0; i < count; ++i) {
            TraceData& t = data[static_cast<std::size_t>(i)];
            t.index = i;
            t.name = h.traces.GetTraceName(i);
            t.label = h.traces.GetTraceLabel(i);
            t.kind = h.traces.GetTraceKind(i);
            h.traces.GetTraceFlags(i, t.flags[0], t.flags[1], t.flags[2]);
            t.scale = h.traces.GetTraceScale(i);
            h.traces.ReadTrace(i, t.times, t.values);
        }
    });
    py::list out;
    for (auto& t : data) {
        TraceView v;
        v.index = t.index;
        v.name = std::move(t.name);
        v.label = std::move(t.label);
        v.kind = t.kind;
        // Arrays cannot be assigned, so the flags are copied one by one; the 3 must match the
        // array length in both structs.
        std::copy(t.flags, t.flags + 3, v.flags);
        v.scale = t.scale;
        // Hands the vectors over, so t.times and t.values must not be read after these two lines.
        v.times = adopt(std::move(t.times));
        v.values = adopt(std::move(t.values));
        // The cast needs the Trace class that bindTraces registers; without it pybind11 throws at
        // run time.
        out.append(py::cast(std::move(v)));
    }
    return out;
}

}  // namespace

void bindTraces(py::module_& m, RunClass& run) {
    py::enum_<plr::TraceKind>(m, "TraceKind", "What a stored trace is.")
        .value("AnalogChannel", plr::AnalogChannel, "a detector channel sampled during the run")
        .value("StoredChromatogram", plr::StoredChromatogram, "a chromatogram stored with the run");

    // No constructor is bound, so Python code cannot make a Trace itself and gets them from
    // run.traces.
    py::class_<TraceView>(m, "Trace",
                          "One trace recorded beside the scans (analog channel or stored "
                          "chromatogram).\n\n"
                          "times and values are float32 arrays of the same length; values are "
                          "already divided by scale.")
        .def_readonly("index", &TraceView::index, "Position of the trace in run.traces.")
        .def_readonly("name", &TraceView::name, "Name of the trace.")
        .def_readonly("label", &TraceView::label, "Unit label of the trace ('' when none).")
        .def_readonly("kind", &TraceView::kind, "TraceKind of the trace.")
        .def_property_readonly(
            "flags",
            [](const TraceView& t) { return py::make_tuple(t.flags[0], t.flags[1], t.flags[2]); },
            "The three flags of a stored chromatogram (always False for analog channels).")
        .def_readonly("scale", &TraceView::scale, "Scale factor the stored values were divided by.")
        .def_readonly("times", &TraceView::times, "Times of the points (float32 array).")
        .def_readonly("values", &TraceView::values, "Scaled values of the points (float32 array).")
        .def("__len__", [](const TraceView& t) { return py::len(t.times); })
        .def("__repr__", [](const TraceView& t) {
            // Name and label pass through Python's repr, which adds quotes and escapes, giving for
            // example Trace(index=0, name='UV', label='AU', kind=AnalogChannel, points=3).
            return "Trace(index=" + std::to_string(t.index) +
                   ", name=" + py::repr(py::str(t.name)).cast<std::string>() +
                   ", label=" + py::repr(py::str(t.label)).cast<std::string>() + ", kind=" +
                   (t.kind == plr::AnalogChannel ? "AnalogChannel" : "StoredChromatogram") +
                   ", points=" + std::to_string(py::len(t.times)) + ")";
        });

    // As a property it runs traces() on each access: run.traces[0] followed by run.traces[1] reads
    // all the stored traces twice, so a loop should keep the list.
    run.def_property_readonly("traces", &traces,
                              "Analog channels or stored chromatograms of the run, as a new list "
                              "of Trace (empty when the run has none).")
        .def_property_readonly(
            "tdc_ghz",
            [](RunState& self) {
                return self.with([](Handles& h) { return h.traces.GetTdcGHz(); });
            },
            "TDC frequency in GHz from the instrument parameters. The per-function instrument "
            "values are attributes of Function (lteff, veff, resolution, np_multiplier).");
}

}  // namespace plraw_python

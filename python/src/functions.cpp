// plraw.Function: one acquisition function of a run, its attributes read from the run on access.
#include "binding.h"

#include <cstdio>
#include <string>
#include <utility>

namespace plraw_python {

namespace {

// What `query` answers for the function, asked on the run's handles (the run's lock held, the
// GIL released). Every attribute of Function, and its repr, is one such question.
template <class Query>
auto ask(const FunctionView& f, Query&& query) {
    // The lambda returns by value, so a string result is already a separate object when the run's
    // lock is given up. The query runs without the GIL and therefore must not create or touch
    // Python objects.
    return f.state->with([&](Handles& h) { return query(h, f.number); });
}

// A read-only attribute of Function whose value is what `query` answers for it.
template <class Query>
void attribute(py::class_<FunctionView>& function, const char* name, Query query, const char* doc) {
    // The getter keeps its own copy of the query, because Python calls it long after this function
    // has returned.
    function.def_property_readonly(
        name, [query](const FunctionView& f) { return ask(f, query); }, doc);
}

// The questions of the attributes that the repr shows too.
std::string typeOf(Handles& h, int number) {
    return h.info.GetFunctionTypeString(number);
}
std::string ionModeOf(Handles& h, int number) {
    return h.info.GetIonModeString(number);
}
int dataTypeOf(Handles& h, int number) {
    return static_cast<int>(h.info.GetDataType(number));
}
int scanCountOf(Handles& h, int number) {
    return h.info.GetScansInFunction(number);
}
bool continuumOf(Handles& h, int number) {
    return h.info.GetIsContinuumFunction(number);
}

py::tuple floatPair(float a, float b) {
    // Python floats are doubles, so a float of 0.1 appears here as 0.10000000149011612; the repr
    // formats with shortFloat instead.
    return py::make_tuple(py::float_(a), py::float_(b));
}

std::string shortFloat(float value) {
    char text[32];
    // Six significant digits hide the float's rounding noise: 0.1f gives 0.1, and 1234567 gives
    // 1.23457e+06. Even a value such as -1.17549e-38 takes only 12 characters, so the buffer is
    // ample.
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value));
    return text;
}

py::object timeRange(const FunctionView& f) {
    float start = 0.0f, end = 0.0f;
    // The scan count and the range are read in one hold of the run's lock, so no other call on the
    // run comes between them. The lambda only fills the two floats; the tuple is built after it
    // returns, when the GIL is held again.
    const bool any = ask(f, [&](Handles& h, int number) {
        if (h.info.GetScansInFunction(number) == 0) return false;
        h.info.GetAcquisitionTimeRange(number, start, end);
        return true;
    });
    if (!any) return py::none();
    return floatPair(start, end);
}

std::string functionRepr(const FunctionView& f) {
    // Answered without asking the handles, so printing a Function of a closed run still works
    // where its attributes would raise ValueError.
    if (f.state->closed()) return "Function(number=" + std::to_string(f.number) + ", <closed run>)";
    // Each field on its own, so that one refused query (a type code without a name, say) still
    // shows the others.
    auto field = [&](const char* name, auto&& produce) -> std::string {
        // Gives one piece such as ", scan_count=12", or ", scan_count=<message>" when the query is
        // refused. Only RunError is turned into text; any other exception leaves the repr.
        try {
            return std::string(", ") + name + "=" + produce();
        } catch (const RunError& e) {
            return std::string(", ") + name + "=<" + e.message + ">";
        }
    };
    // Python's own repr adds the quotes and escapes. It needs the GIL, which holds here because
    // ask has finished before its result is passed in.
    auto quoted = [](const std::string& s) { return py::repr(py::str(s)).cast<std::string>(); };
    // The number comes first and without a separator; each later field brings its own leading
    // comma, and the closing parenthesis is added at the return.
    std::string out = "Function(number=" + std::to_string(f.number);
    out += field("type", [&] { return quoted(ask(f, typeOf)); });
    out += field("ion_mode", [&] { return quoted(ask(f, ionModeOf)); });
    out += field("data_type", [&] { return std::to_string(ask(f, dataTypeOf)); });
    out += field("scan_count", [&] { return std::to_string(ask(f, scanCountOf)); });
    out += field("mass_range", [&] {
        float low = 0.0f, high = 0.0f;
        ask(f, [&](Handles& h, int number) { h.info.GetAcquisitionMassRange(number, low, high); });
        return "(" + shortFloat(low) + ", " + shortFloat(high) + ")";
    });
    // The return type is spelled out because the branches return a literal and a std::string,
    // which a lambda cannot deduce as one type. A function without scans shows time_range=None.
    out += field("time_range", [&]() -> std::string {
        const py::object range = timeRange(f);
        if (range.is_none()) return "None";
        const auto pair = range.cast<py::tuple>();
        return "(" + shortFloat(pair[0].cast<float>()) + ", " + shortFloat(pair[1].cast<float>()) +
               ")";
    });
    out +=
        field("continuum", [&]() -> std::string { return ask(f, continuumOf) ? "True" : "False"; });
    return out + ")";
}

}  // namespace

// No constructor is bound, so calling Function from Python raises TypeError; Run.functions hands
// out the instances.
void bindFunctions(py::module_& m) {
    py::class_<FunctionView> function(
        m, "Function",
        "One acquisition function of a run. Attributes are read from the run on access; a\n"
        "Function can stand wherever a function number is expected (it converts with\n"
        "operator.index).");
    function.def_readonly("number", &FunctionView::number, "Zero-based function number.")
        .def("__index__", [](const FunctionView& f) { return f.number; });
    attribute(function, "type", typeOf,
              "Function type name ('MS', 'MRM', 'TOF MS', 'KTR VSCAN', ...).");
    attribute(function, "ion_mode", ionModeOf, "Ion mode name ('EI+' ... 'LD-').");
    attribute(function, "data_type", dataTypeOf,
              "Data type code (0 to 13): how the function's scan records are packed.");
    attribute(function, "scan_count", scanCountOf, "Number of complete scans.");
    // Not made with attribute(), whose query runs without the GIL: the floats are filled inside
    // ask, and the Python tuple is built only once it has returned.
    function.def_property_readonly(
        "mass_range",
        [](const FunctionView& f) {
            float low = 0.0f, high = 0.0f;
            ask(f,
                [&](Handles& h, int number) { h.info.GetAcquisitionMassRange(number, low, high); });
            return floatPair(low, high);
        },
        "(low, high) acquisition mass range.");
    // timeRange is bound directly, since it does its own ask and then builds a Python object.
    function.def_property_readonly("time_range", &timeRange,
                                   "(first, last) retention time of the scans, in minutes; None "
                                   "for a function without scans.");
    attribute(function, "continuum", continuumOf,
              "True when the scans hold continuum (profile) data.");
    // This and the next three attributes ask the traces reader rather than info, and the repr
    // leaves them out.
    attribute(
        function, "lteff", [](Handles& h, int number) { return h.traces.GetLteff(number); },
        "Effective flight length from the instrument parameters (library default when the "
        "run has none).");
    attribute(
        function, "veff", [](Handles& h, int number) { return h.traces.GetVeff(number); },
        "Effective acceleration voltage from the instrument parameters.");
    attribute(
        function, "resolution",
        [](Handles& h, int number) { return h.traces.GetResolution(number); },
        "Resolution from the instrument parameters.");
    attribute(
        function, "np_multiplier",
        [](Handles& h, int number) { return h.traces.GetNpMultiplier(number); },
        "Np multiplier from the instrument parameters.");
    function.def("__repr__", &functionRepr);
}

}  // namespace plraw_python

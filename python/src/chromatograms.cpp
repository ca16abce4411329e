// Chromatograms: TIC and BPI from the scan index, mass chromatograms, MRM transitions.
#include "binding.h"

#include <cmath>
#include <optional>

namespace plraw_python {

namespace {

// Serves both tic and bpi, with bpi choosing the library call. The lambda touches nothing but C++
// vectors, because with() runs it with the GIL released.
py::tuple indexTrace(RunState& state, int function, bool bpi) {
    std::vector<float> times, values;
    state.with([&](Handles& h) {
        // The index reader refuses vectors without storage, which a function without scans would
        // otherwise pass; its chromatogram is simply empty.
        times.reserve(1);
        values.reserve(1);
        if (bpi)
            h.chromatograms.ReadBPIChromatogram(function, times, values);
        else
            h.chromatograms.ReadTICChromatogram(function, times, values);
    });
    // Numpy objects need the GIL, which is held again once with() has returned, so adopt() must
    // stay outside the lambda. Each array takes over its vector's storage without a copy.
    return py::make_tuple(adopt(std::move(times)), adopt(std::move(values)));
}

// Checks and converts the arguments while the GIL is held, reads under the run's lock, then builds
// the arrays. The shape of masses decides the result: 500.0 gives 1-D values, while [500.0] gives
// values of shape (1, scans).
py::tuple massChromatogram(RunState& state, int function, const py::object& masses,
                           double toleranceArgument, bool daughters) {
    // Refused as the command line refuses --tolerance: a negative or non-finite width would
    // match nothing and give zeros that look like an answer.
    if (!std::isfinite(toleranceArgument))
        throw py::value_error(
            "tolerance: " + py::repr(py::float_(toleranceArgument)).cast<std::string>() +
            " is not a number");
    // Zero passes. NaN would also pass this comparison, so the finiteness test above is needed as
    // well.
    if (toleranceArgument < 0)
        throw py::value_error(
            "tolerance: " + py::repr(py::float_(toleranceArgument)).cast<std::string>() +
            " is below 0");
    const auto tolerance = static_cast<float>(toleranceArgument);
    // ensure() yields an empty handle instead of raising when the conversion fails, hence the test
    // that follows. c_style makes the elements contiguous, which the pointer range copied into
    // list relies on.
    const auto asArray =
        py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(masses);
    if (!asArray) throw py::type_error("masses must be a number or a sequence of numbers");
    if (asArray.ndim() > 1) throw py::value_error("masses must be a number or a 1-D sequence");
    std::vector<float> times;
    if (asArray.ndim() == 0) {
        const float mass = *asArray.data();
        std::vector<float> values;
        state.with([&](Handles& h) {
            // A function without scans skips the read and leaves both vectors empty, so the caller
            // gets two arrays of length 0.
            if (h.info.GetScansInFunction(function) == 0) return;
            h.chromatograms.ReadMassChromatogram(function, mass, times, values, tolerance,
                                                 daughters);
        });
        return py::make_tuple(adopt(std::move(times)), adopt(std::move(values)));
    }
    // Copied while the GIL is held: ensure() may hand back the caller's own array, which other
    // Python threads could change during the read.
    const std::vector<float> list(asArray.data(), asArray.data() + asArray.size());
    // Sized before the read so that the result keeps one row per mass even when the read is
    // skipped: three masses on a function without scans give values of shape (3, 0).
    std::vector<std::vector<float>> rows(list.size());
    std::size_t scans = 0;
    state.with([&](Handles& h) {
        const int n = h.info.GetScansInFunction(function);
        if (n == 0) return;
        scans = static_cast<std::size_t>(h.chromatograms.ReadMultipleMassChromatograms(
            function, list, times, rows, tolerance, daughters));
    });
    return py::make_tuple(adopt(std::move(times)), rowsToArray(rows, scans));
}

// Without a transition the result is 2-D, with one it is 1-D. The index is not range-checked here;
// a PellarinRawException from the library leaves with() as a RunError.
py::tuple mrmChromatograms(RunState& state, int function, std::optional<int> transition) {
    std::vector<float> times;
    if (transition) {
        const int t = *transition;
        std::vector<float> values;
        state.with(
            [&](Handles& h) { h.chromatograms.ReadMRMChromatogram(function, t, times, values); });
        return py::make_tuple(adopt(std::move(times)), adopt(std::move(values)));
    }
    // Starts empty, unlike in massChromatogram: the number of transitions is not known here, so
    // the row count of the result is whatever the library leaves in rows.
    std::vector<std::vector<float>> rows;
    std::size_t scans = 0;
    state.with([&](Handles& h) {
        scans =
            static_cast<std::size_t>(h.chromatograms.ReadMRMChromatograms(function, times, rows));
    });
    return py::make_tuple(adopt(std::move(times)), rowsToArray(rows, scans));
}

}  // namespace

// Adds methods to the class that bindRun() returns, so that call has to come first. The lambdas
// for tic and bpi fix the flag of indexTrace, which Python callers never see.
void bindChromatograms(RunClass& run) {
    run.def(
           "tic", [](RunState& self, int function) { return indexTrace(self, function, false); },
           py::arg("function"),
           "(times, intensities): total ion current of every scan against its retention time.")
        .def(
            "bpi", [](RunState& self, int function) { return indexTrace(self, function, true); },
            py::arg("function"),
            "(times, intensities): base peak intensity of every scan against its retention time.")
        .def("xic", &massChromatogram, py::arg("function"), py::arg("masses"), py::arg("tolerance"),
             py::arg("daughters") = false,
             "Mass chromatogram: per scan, the summed intensity in a window of full width\n"
             "tolerance centred on the mass. For scanning data the window's lower edge is\n"
             "excluded and its upper edge included; for channel data (data types 2 and 11) both\n"
             "edges are included. With daughters=True channel data are matched on their daughter\n"
             "masses.\n\n"
             "A single mass gives (times, values) with two 1-D arrays; a sequence of k masses\n"
             "gives (times, values) with values of shape (k, scan_count). A negative or\n"
             "non-finite tolerance raises ValueError.")
        .def("mrm", &mrmChromatograms, py::arg("function"), py::arg("transition") = py::none(),
             "MRM transition traces of a function of data type 2 or 11: (times, values) with\n"
             "values of shape (transitions, scan_count), row i for the channel of the i-th\n"
             "smallest set mass. With transition=i, values is that one row (1-D).");
}

}  // namespace plraw_python

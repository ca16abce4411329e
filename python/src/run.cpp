// plraw.Run and plraw.open: one opened raw data directory; the other sections add its reading
// methods.
#include "binding.h"

#include <memory>

namespace plraw_python {

// Returns the class object so that the module's setup can pass it to the other sections, which add
// their methods to the same Run. It must therefore run before them.
RunClass bindRun(py::module_& m) {
    RunClass run(
        m, "Run",
        "An opened raw data directory. Use plraw.open(path), preferably as a context manager.\n\n"
        "Every method that takes a function accepts its zero-based number or a Function. All\n"
        "arrays are numpy arrays owned by Python; they stay valid after the run is closed.\n"
        "A closed run raises ValueError; failures of the library raise plraw.Error.");
    // The state is created under a shared pointer, the same form in which plraw.open returns it,
    // so both ways of opening give the same kind of Run.
    run.def(py::init([](const py::object& path) {
                return std::make_shared<RunState>(pathArgument(path));
            }),
            py::arg("path"), "Opens the raw data directory at path (see plraw.open).")
        .def_property_readonly("path", &RunState::path, "The path the run was opened with.")
        .def_property_readonly("closed", &RunState::closed, "True once close() was called.")
        .def("close", &RunState::close,
             "Releases the directory. Arrays already returned stay valid; further reads raise "
             "ValueError. Closing twice is harmless.")
        .def("__enter__", [](py::object self) { return self; })
        .def(
            "__exit__",
            [](RunState& self, const py::args&) {
                self.close();
                // A false result tells Python not to swallow an exception raised in the with
                // block; the run has been closed by then either way.
                return false;
            },
            "Closes the run.")
        .def("__repr__",
             [](RunState& self) {
                 const std::string path = py::repr(py::str(self.path())).cast<std::string>();
                 // Checked before the handles are asked, so a closed run can still be printed,
                 // with its path but without a function count.
                 if (self.closed()) return "<plraw.Run " + path + " closed>";
                 const int count = self.with([](Handles& h) { return h.info.GetFunctionCount(); });
                 return "<plraw.Run " + path + " functions=" + std::to_string(count) + ">";
             })
        .def_property_readonly(
            "functions",
            [](const State& self) {
                // Only the count is read under the run's lock and without the GIL; the list is
                // built afterwards, when Python objects may be created again.
                const int count = self->with([](Handles& h) { return h.info.GetFunctionCount(); });
                py::list out;
                // The index is the zero-based function number, so a count of 4 gives Functions 0
                // to 3. Each Function is given the run's State, through which its attributes are
                // read later. Every access builds a new list with new Function objects.
                for (int i = 0; i < count; ++i) out.append(py::cast(FunctionView{self, i}));
                return out;
            },
            "The acquisition functions, as a list of Function in function order.");

    // Defined after the class is registered, so the signature pybind11 generates for the docstring
    // can name Run as the return type.
    m.def(
        "open",
        [](const py::object& path) { return std::make_shared<RunState>(pathArgument(path)); },
        py::arg("path"),
        "Opens a raw data directory (str or os.PathLike). Raises plraw.Error with the library's\n"
        "message when the directory cannot be loaded. Use as a context manager:\n\n"
        "    with plraw.open('Sample.raw') as run:\n"
        "        mz, intensity = run.spectrum(0, 12)");
    return run;
}

}  // namespace plraw_python

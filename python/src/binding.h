// The pieces of the plraw._plraw module that its sections share: one opened run with its
// handles and lock, the hand-over of library vectors to numpy, and the functions that bind each
// section (one source file each).
#ifndef PLRAW_PYTHON_BINDING_H
#define PLRAW_PYTHON_BINDING_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <PellarinRaw.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace plraw_python {

namespace py = pybind11;
namespace plr = Corlane::Lib::PellarinRaw;

constexpr const char* kClosedRun = "I/O operation on a closed run";

// A path argument (str, bytes or os.PathLike) as the library takes it. The library's paths end at
// the first NUL, so a path holding one would open another file: refused as Python's open() does.
std::string pathArgument(const py::object& path);

// ---- arrays -------------------------------------------------------------------------------------

// A 1-D array over the vector's own storage; the array (through its base capsule) owns it.
// Py is the numpy element type and must have T's size (char is exposed as uint8).
template <class Py, class T>
py::array_t<Py> adopt(std::vector<T>&& values) {
    static_assert(sizeof(Py) == sizeof(T), "element sizes differ");
    auto owner = std::make_unique<std::vector<T>>(std::move(values));
    const auto count = static_cast<py::ssize_t>(owner->size());
    void* data = owner->data();
    py::capsule base(owner.get(), [](void* p) { delete static_cast<std::vector<T>*>(p); });
    owner.release();
    return py::array_t<Py>({count}, {static_cast<py::ssize_t>(sizeof(T))}, static_cast<Py*>(data),
                           base);
}

py::array_t<float> adopt(std::vector<float>&& values);

// One row per inner vector, `columns` wide (see arrays.cpp).
py::array_t<float> rowsToArray(const std::vector<std::vector<float>>& rows, std::size_t columns);

// ---- refusals -----------------------------------------------------------------------------------

// A refusal of the library for the run at `path`, raised as plraw.Error: the library's message
// followed by what is wrong with the path (convert/refusal.h, functions counted from 0), and the
// path as the error's .path.
struct RunError {
    std::string message;
    std::string path;
};

// functionCount: the opened run's, or -1 when it is not open.
RunError runError(const plr::PellarinRawException& e, const std::string& path,
                  int functionCount = -1);

// ---- one opened directory -----------------------------------------------------------------------

struct Handles {
    explicit Handles(const std::string& path)
        : reader(path),
          info(reader),
          scans(reader),
          blocks(reader),
          chromatograms(reader),
          stats(reader),
          traces(reader) {}
    plr::PellarinRawReader reader;
    plr::PellarinRawInfo info;
    plr::PellarinRawScanReader scans;
    plr::PellarinRawSpectrumBlockReader blocks;
    plr::PellarinRawChromatogramReader chromatograms;
    plr::PellarinRawScanStatsReader stats;
    plr::PellarinRawTraceReader traces;
};

class RunState {
  public:
    // Loads the directory (the library reads every description file here) without the GIL.
    explicit RunState(std::string path) : m_path(std::move(path)) {
        py::gil_scoped_release release;
        try {
            m_handles = std::make_unique<Handles>(m_path);
        } catch (const plr::PellarinRawException& e) {
            throw runError(e, m_path);
        }
    }

    // Runs f on the handles with the GIL released and the run's lock held. A refusal of the
    // library becomes a RunError of this run; a closed run raises ValueError, as Python files do.
    template <class F>
    auto with(F&& f) -> decltype(f(std::declval<Handles&>())) {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_handles) throw py::value_error(kClosedRun);
        try {
            return f(*m_handles);
        } catch (const plr::PellarinRawException& e) {
            throw refusal(e, *m_handles);
        }
    }

    // A refusal met while reading through `h` (this run's handles), as with() raises it.
    RunError refusal(const plr::PellarinRawException& e, Handles& h) const {
        int count = -1;
        try {
            count = h.info.GetFunctionCount();
        } catch (const plr::PellarinRawException&) {
        }
        return runError(e, m_path, count);
    }

    void close() {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handles.reset();
        m_closed.store(true, std::memory_order_release);
    }

    // closed() without the GIL or the run's lock, for checks on every scan an iterator yields.
    bool closedFlag() const noexcept { return m_closed.load(std::memory_order_acquire); }

    bool closed() {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_handles;
    }

    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
    std::mutex m_mutex;
    std::unique_ptr<Handles> m_handles;
    std::atomic<bool> m_closed{false};
};

using State = std::shared_ptr<RunState>;

// One function of a run (plraw.Function); it keeps the run alive.
struct FunctionView {
    State state;
    int number;
};

// The Run class, to which the sections add their methods.
using RunClass = py::class_<RunState, State>;

// Each section binds its types and functions (arrays.cpp holds no binding).
void bindErrors(py::module_& m);
void bindFunctions(py::module_& m);
RunClass bindRun(py::module_& m);
void bindSpectra(py::module_& m, RunClass& run);
void bindChromatograms(RunClass& run);
void bindStatistics(py::module_& m, RunClass& run);
void bindMetadata(RunClass& run);
void bindTraces(py::module_& m, RunClass& run);
void bindExport(py::module_& m);
void bindFollow(py::module_& m);
void bindLog();

}  // namespace plraw_python

#endif

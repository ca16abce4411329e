// plraw.follow: the scans of a run being acquired, as they become complete.
#include "binding.h"

#include <cmath>
#include <optional>

namespace plraw_python {

namespace {

// ---- following a run being acquired ------------------------------------------------------------

// plraw.follow: an iterator over the scans of a run as they become complete, one FollowedScan
// (function, scan, time, mz, intensity) each. The wait runs without the GIL in slices of
// kFollowSlice seconds, so that Ctrl-C and other Python threads get their turn.
constexpr double kFollowSlice = 0.2;

// A null m_follower is what marks the iterator as closed. Every method releases the GIL before it
// takes m_mutex and frees the mutex before it takes the GIL back, so no thread waits for one while
// holding the other.
class FollowState {
  public:
    FollowState(std::string path, double interval, double idle, py::object scanType)
        : m_follower(std::make_unique<plr::PellarinRawFollower>(std::move(path), idle)),
          m_interval(interval),
          m_scanType(std::move(scanType)) {}

    // Each turn of the loop hands out one scan, ends the iteration, or goes round again after a
    // wait that brought nothing. Scans arrive in batches: if a wait adds three, this call and the
    // next two are served from m_pending without waiting.
    py::object next() {
        for (;;) {
            bool ended = false;
            std::optional<Item> item;
            {
                // Declared before the lock so that it is destroyed after it. In the reverse order
                // a thread could wait for the GIL with the mutex held while another holds the GIL
                // and waits for the mutex.
                py::gil_scoped_release release;
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_follower) {
                    ended = true;
                } else {
                    // Waits only when the batch is used up, so scans already fetched are still
                    // handed out after the follower reports that it has finished.
                    if (m_next >= m_pending.size() && !m_follower->IsFinished()) {
                        m_pending.clear();
                        m_next = 0;
                        // Runs with m_mutex held, so close() and closed() called from another
                        // thread block until this slice returns.
                        m_follower->Wait(m_pending, m_interval, kFollowSlice);
                    }
                    if (m_next < m_pending.size()) {
                        // m_next moves on before the spectrum is read: if the read throws, the
                        // next call goes on with the following scan and does not retry this one.
                        const plr::PellarinRawFollowedScan s = m_pending[m_next++];
                        Item it;
                        it.scan = s;
                        plr::PellarinRawScanReader reader(m_follower->GetReader());
                        reader.readSpectrum(s.function, s.scan, it.masses, it.intensities);
                        item = std::move(it);
                    } else {
                        // Reached only with nothing pending. If the run is not finished either,
                        // both item and ended stay unset and the loop goes round.
                        ended = m_follower->IsFinished();
                    }
                }
            }
            // The mutex is free and the GIL held again, as creating the arrays and the tuple
            // requires. The five arguments are positional and must keep the field order given to
            // namedtuple in bindFollow().
            if (item) {
                return m_scanType(item->scan.function, item->scan.scan, item->scan.retentionTime,
                                  adopt(std::move(item->masses)),
                                  adopt(std::move(item->intensities)));
            }
            if (ended) throw py::stop_iteration();
            // Python only notes a signal until its handlers are run, and this call runs them. On
            // Ctrl-C it leaves KeyboardInterrupt set, which is rethrown here to break the wait.
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
    }

    // Also drops scans fetched but not yet handed out: with five pending and two delivered, the
    // other three are lost and the next call to next() ends the iteration.
    void close() {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_follower.reset();
        m_pending.clear();
        m_next = 0;
    }

    // Stays false when the iteration ended by the idle timeout, since only close() resets
    // m_follower.
    bool closed() {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_follower;
    }

  private:
    // Plain C++ data, so that it can be filled while the GIL is released.
    struct Item {
        plr::PellarinRawFollowedScan scan;
        std::vector<float> masses, intensities;
    };
    // Guards m_follower, m_pending and m_next; the other members are not changed after
    // construction.
    std::mutex m_mutex;
    std::unique_ptr<plr::PellarinRawFollower> m_follower;
    double m_interval;
    py::object m_scanType;
    std::vector<plr::PellarinRawFollowedScan> m_pending;
    // Index of the next scan to hand out; equal to m_pending.size() once the batch is used up.
    std::size_t m_next = 0;
};

}  // namespace

void bindFollow(py::module_& m) {
    py::object scanType =
        py::module_::import("collections")
            .attr("namedtuple")("FollowedScan", "function scan time mz intensity");
    // A namedtuple otherwise takes its module name from the calling frame, and there is no Python
    // frame of plraw here to supply it.
    scanType.attr("__module__") = "plraw";
    scanType.attr("__doc__") =
        "A scan of a followed run: zero-based function and scan, retention time (minutes), and\n"
        "the spectrum's calibrated masses and intensities as float32 arrays.";
    m.attr("FollowedScan") = scanType;

    // No constructor is bound, so Python code obtains a Follow only through follow(), after its
    // argument checks.
    py::class_<FollowState>(m, "Follow",
                            "Iterator over the scans of a run being acquired (see plraw.follow).")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &FollowState::next)
        .def("close", &FollowState::close,
             "Stops following; the iterator ends. Closing twice is harmless.")
        .def_property_readonly("closed", &FollowState::closed, "True once close() was called.")
        .def("__enter__", [](py::object self) { return self; })
        .def(
            "__exit__",
            [](FollowState& self, const py::args&) {
                self.close();
                // False lets an exception raised inside the with block propagate.
                return false;
            },
            "Stops following.");

    m.def(
        "follow",
        [scanType](const py::object& path, double interval, std::optional<double> idleTimeout) {
            std::string directory = pathArgument(path);
            // Written as !(interval > 0.0) so that NaN, for which every ordered comparison is
            // false, is refused too; isfinite() then stops infinity.
            if (!(interval > 0.0) || !std::isfinite(interval))
                throw py::value_error("interval must be a positive number of seconds");
            if (idleTimeout && (!(*idleTimeout > 0.0) || !std::isfinite(*idleTimeout)))
                throw py::value_error("idle_timeout must be None or a positive number of seconds");
            // None is passed on as 0.0, which cannot be confused with a caller's value because the
            // check above refuses 0.
            return std::make_unique<FollowState>(std::move(directory), interval,
                                                 idleTimeout.value_or(0.0), scanType);
        },
        py::arg("path"), py::arg("interval") = 1.0, py::arg("idle_timeout") = py::none(),
        "Follows a run while it is being acquired: yields a FollowedScan (function, scan, time,\n"
        "mz, intensity) for each scan as soon as its data, index record and statistics record\n"
        "are all written, each scan once, in scan order per function. The directory is looked\n"
        "at every `interval` seconds; the iteration ends once the run has not changed for\n"
        "`idle_timeout` seconds (None: never; stop with break). A run that can no longer be read\n"
        "raises plraw.Error with the library's message; another run put at the path (a link\n"
        "swapped, the run's files replaced) raises plraw.Error('Invalid Raw Data File'), so\n"
        "scans of two runs are never joined. As a context manager it releases the run on\n"
        "leaving the block:\n\n"
        "    with plraw.follow('Live.raw', interval=0.5, idle_timeout=60) as scans:\n"
        "        for scan in scans:\n"
        "            print(scan.function, scan.scan, scan.time, scan.intensity.sum())");
}

}  // namespace plraw_python

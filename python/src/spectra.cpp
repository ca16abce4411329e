// Spectra: one scan (Run.spectrum), every scan through the block reader (Run.scans, a
// ScanIterator) and scans laid end to end (Run.spectra), each as stored or picked
// (centroid=True); the peak picker on arrays of the caller's (plraw.centroid).
//
// centroid=True picks what readCentroids picks: the scans IsPickedScan names (profile, in a
// function of mass spectra whose points are not channels). Run.spectrum calls readCentroids;
// Run.scans and Run.spectra run CentroidSpectrum on the spectra the block reader decoded, in place,
// so the profile points are never copied.
//
// A block here is Python's: the block_size scans that Run.scans reads in one call without the
// GIL. The library's block reader reads those scans in blocks of its own (scans whose stored
// records fit its byte budget, 4 MiB by default), which callers never see.
#include "binding.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

namespace plraw_python {

namespace {

// Scans that Run.scans reads in one call without the GIL, unless block_size says otherwise.
constexpr int kDefaultScanBlock = 64;

struct Spectrum {
    std::vector<float> masses;
    std::vector<float> intensities;
    std::vector<float> daughters;
};

// Whether the function's points are channels (data types 2 and 11: SIR, MRM), which picking
// gives unchanged.
bool channelFunction(Handles& h, int function) {
    const plr::DataType type = h.info.GetDataType(function);
    return type == plr::DataType2 || type == plr::DataType11;
}

void readSpectrum(Handles& h, int function, int scan, bool daughters, bool centroid,
                  Spectrum& out) {
    if (centroid && !(daughters && channelFunction(h, function))) {
        // Daughter masses belong to channels alone, and a function of channels is never picked:
        // any other function's daughters are empty, picked or not.
        h.scans.readCentroids(function, scan, out.masses, out.intensities);
        out.daughters.clear();
    } else if (daughters) {
        h.scans.readSpectrum(function, scan, out.masses, out.intensities, out.daughters);
    } else {
        h.scans.readSpectrum(function, scan, out.masses, out.intensities);
    }
}

// For each scan of the function, whether centroid=True picks it (IsPickedScan); an empty vector
// when it picks none. Read once per call from the scan index, which a function that picks no
// scan even where its index says profile (channels) is not asked for.
std::vector<char> pickedScans(Handles& h, int function) {
    std::vector<char> picked;
    const plr::FunctionType kind = h.info.GetFunctionType(function);
    const plr::DataType type = h.info.GetDataType(function);
    if (!plr::IsPickedScan(kind, type, true) || h.info.GetScansInFunction(function) == 0)
        return picked;
    std::vector<plr::MSScanStats> stats;
    h.stats.readScanStats(function, stats);
    picked.reserve(stats.size());
    for (const plr::MSScanStats& s : stats)
        picked.push_back(plr::IsPickedScan(kind, type, s.continuum));
    return picked;
}

bool isPicked(const std::vector<char>& picked, int scan) {
    return scan >= 0 && static_cast<std::size_t>(scan) < picked.size() &&
           picked[static_cast<std::size_t>(scan)] != 0;
}

// The centroids of the spectrum the block reader holds, into vectors that keep their capacity
// from one scan to the next.
struct Picker {
    std::vector<float> masses, intensities;

    void pick(const plr::SpectrumView& v) {
        plr::CentroidSpectrum(v.masses, v.intensities, v.pointCount, masses, intensities);
    }
};

py::tuple spectrumTuple(Spectrum&& s, bool daughters) {
    if (daughters)
        return py::make_tuple(adopt(std::move(s.masses)), adopt(std::move(s.intensities)),
                              adopt(std::move(s.daughters)));
    return py::make_tuple(adopt(std::move(s.masses)), adopt(std::move(s.intensities)));
}

// The spectra of a range of scans laid end to end: scan k of the range has the points
// offsets[k] .. offsets[k + 1] - 1 of masses and intensities (and of daughters, when it
// has daughter masses; daughterOffsets likewise). run.spectra hands its vectors to numpy.
struct FlatSpectra {
    std::vector<float> masses, intensities, daughters;
    std::vector<std::size_t> offsets{0}, daughterOffsets{0};
    std::exception_ptr error;  // the failing scan's exception, after the scans before it

    std::size_t scans() const { return offsets.size() - 1; }
};

// Reads scans first..last (inclusive) of a function through the run's block reader, without the
// GIL, appending them (picked, with `centroid`) to `flat`. A failing scan ends the read; its
// exception is kept in `flat`. Other exceptions (a closed run, a function that is not there)
// propagate.
void readFlat(RunState& state, int function, int first, int last, bool daughters, bool centroid,
              FlatSpectra& flat) {
    state.with([&](Handles& h) {
        const std::vector<char> picked = centroid ? pickedScans(h, function) : std::vector<char>();
        Picker picker;
        try {
            h.blocks.Start(function, first, last);
            plr::SpectrumView v;
            while (h.blocks.Next(v)) {
                if (isPicked(picked, v.scan)) {
                    picker.pick(v);
                    flat.masses.insert(flat.masses.end(), picker.masses.begin(),
                                       picker.masses.end());
                    flat.intensities.insert(flat.intensities.end(), picker.intensities.begin(),
                                            picker.intensities.end());
                    flat.offsets.push_back(flat.masses.size());
                    if (daughters) flat.daughterOffsets.push_back(flat.daughters.size());
                    continue;
                }
                flat.masses.insert(flat.masses.end(), v.masses, v.masses + v.pointCount);
                flat.intensities.insert(flat.intensities.end(), v.intensities,
                                        v.intensities + v.pointCount);
                flat.offsets.push_back(flat.masses.size());
                if (daughters) {
                    flat.daughters.insert(flat.daughters.end(), v.daughterMasses,
                                          v.daughterMasses + v.daughterCount);
                    flat.daughterOffsets.push_back(flat.daughters.size());
                }
            }
        } catch (const plr::PellarinRawException& e) {
            flat.error = std::make_exception_ptr(state.refusal(e, h));
        }
    });
}

// A 1-D float32 view of `count` values at `data`, owned by `base`.
py::array floatView(const float* data, std::size_t count, const py::object& base) {
    // Made once and never released: it must not outlive the interpreter's end.
    static const py::dtype* const f32 = new py::dtype(py::dtype::of<float>());
    return py::array(*f32, {static_cast<py::ssize_t>(count)}, {}, data, base);
}

// A 1-D float32 array over `count` values of an array the library handed over; the array owns it
// (freed with the last array that uses it). An empty spectrum gets an empty array of its own.
py::array adoptArray(std::unique_ptr<float[]>&& values, std::size_t count) {
    if (values == nullptr || count == 0) return py::array_t<float>(0);
    float* const data = values.release();
    py::capsule base(data, [](void* p) { delete[] static_cast<float*>(p); });
    return floatView(data, count, base);
}

// What Run.scans yields: a tuple (mz, intensity[, daughters]) that also tells which scan it is,
// as .scan (zero-based) and .time (retention time in minutes) beside it, not in it, so that an
// item still unpacks into its arrays (a struct sequence, as os.stat_result). Made once and never
// released: the types live as long as the interpreter.
struct ScanItemTypes {
    PyTypeObject* plain = nullptr;      // plraw.ScanSpectrum
    PyTypeObject* daughters = nullptr;  // plraw.DaughterScanSpectrum
};

ScanItemTypes& scanItemTypes() {
    static ScanItemTypes types;
    return types;
}

PyTypeObject* newScanItemType(const char* name, const char* doc, bool daughters) {
    static PyStructSequence_Field plainFields[] = {
        {"mz", "calibrated masses (float32)"},
        {"intensity", "intensities (float32)"},
        {"scan", "zero-based scan number (not part of the tuple)"},
        {"time", "retention time in minutes (not part of the tuple)"},
        {nullptr, nullptr}};
    static PyStructSequence_Field daughterFields[] = {
        {"mz", "calibrated masses (float32)"},
        {"intensity", "intensities (float32)"},
        {"daughters", "daughter mass of every point (MRM functions; empty for others)"},
        {"scan", "zero-based scan number (not part of the tuple)"},
        {"time", "retention time in minutes (not part of the tuple)"},
        {nullptr, nullptr}};
    PyStructSequence_Desc desc{name, doc, daughters ? daughterFields : plainFields,
                               daughters ? 3 : 2};
    PyTypeObject* type = PyStructSequence_NewType(&desc);
    if (type == nullptr) throw py::error_already_set();
    return type;
}

py::object scanItem(bool daughters, std::initializer_list<py::object> values) {
    PyTypeObject* type = daughters ? scanItemTypes().daughters : scanItemTypes().plain;
    py::object item = py::reinterpret_steal<py::object>(PyStructSequence_New(type));
    if (!item) throw py::error_already_set();
    Py_ssize_t i = 0;
    for (const py::object& v : values) PyStructSequence_SetItem(item.ptr(), i++, v.inc_ref().ptr());
    return item;
}

// An array of exactly the vector's values; null for an empty vector.
std::unique_ptr<float[]> copyOf(const std::vector<float>& values) {
    if (values.empty()) return nullptr;
    std::unique_ptr<float[]> out(new float[values.size()]);
    std::copy(values.begin(), values.end(), out.get());
    return out;
}

// A spectrum of one block, taken over from the library without a copy (or its centroids).
struct TakenSpectrum {
    plr::SpectrumArrays arrays;
    int scan = 0;
    std::size_t pointCount = 0, daughterCount = 0;
};

// Yields the spectra of one function in scan order. Spectra are read a block (block_size scans)
// at a time in one call without the GIL, and each spectrum's arrays are taken over from the
// library: the Python-side cost per scan is one tuple and its arrays. A failing scan ends the
// iteration with its exception after the scans before it have been yielded.
//
// One iterator may be drained from several threads: each scan is yielded exactly once. A consumer
// holds the iterator's lock from taking a scan until it has it, including while a block is read;
// the lock is only ever waited for without the GIL, so a thread that holds it can always take the
// GIL back.
class ScanIterator {
  public:
    ScanIterator(State state, int function, bool daughters, int blockSize, bool centroid)
        : m_state(std::move(state)),
          m_function(function),
          m_daughters(daughters),
          m_blockSize(blockSize) {
        if (m_blockSize < 1) throw py::value_error("block_size must be at least 1");
        m_state->with([&](Handles& h) {
            m_count = h.info.GetScansInFunction(function);
            if (m_count == 0) return;
            std::vector<float> tic;
            tic.reserve(1);
            m_times.reserve(1);
            h.chromatograms.ReadTICChromatogram(function, m_times, tic);
            if (centroid) m_picked = pickedScans(h, function);
        });
    }

    py::object next() {
        std::unique_lock<std::mutex> lock(m_lock, std::try_to_lock);
        if (!lock.owns_lock()) {
            py::gil_scoped_release release;
            lock.lock();
        }
        // Spectra read ahead are not handed out once the run is closed, as no other call is.
        if (m_state->closedFlag()) throw py::value_error(kClosedRun);
        while (m_position == m_buffer.size()) {
            if (m_error) {
                const std::exception_ptr error = m_error;
                m_error = nullptr;
                std::rethrow_exception(error);
            }
            if (m_next >= m_count) throw py::stop_iteration();
            fill();
        }
        TakenSpectrum& t = m_buffer[m_position++];
        py::array masses = adoptArray(std::move(t.arrays.masses), t.pointCount);
        py::array intensities = adoptArray(std::move(t.arrays.intensities), t.pointCount);
        const auto k = static_cast<std::size_t>(t.scan);
        py::object scan = py::int_(t.scan);
        py::object time = py::float_(k < m_times.size() ? m_times[k] : std::nanf(""));
        if (!m_daughters) return scanItem(false, {masses, intensities, scan, time});
        py::array daughters = adoptArray(std::move(t.arrays.daughterMasses), t.daughterCount);
        return scanItem(true, {masses, intensities, daughters, scan, time});
    }

    int remaining() const {
        return static_cast<int>(m_buffer.size() - m_position) + (m_count - m_next);
    }

  private:
    void fill() {
        const int first = m_next;
        const int last = std::min(m_count, first + m_blockSize);
        m_next = last;
        std::vector<TakenSpectrum> block;
        std::exception_ptr error;
        m_state->with([&](Handles& h) {
            block.reserve(static_cast<std::size_t>(last - first));
            try {
                h.blocks.Start(m_function, first, last - 1);
                plr::SpectrumView v;
                while (h.blocks.Next(v)) {
                    TakenSpectrum t;
                    t.scan = v.scan;
                    if (isPicked(m_picked, v.scan)) {
                        // The block keeps the profile arrays for its next scans; the centroids
                        // get arrays of their exact size.
                        m_picker.pick(v);
                        t.pointCount = m_picker.masses.size();
                        t.arrays.masses = copyOf(m_picker.masses);
                        t.arrays.intensities = copyOf(m_picker.intensities);
                    } else {
                        t.pointCount = v.pointCount;
                        t.daughterCount = m_daughters ? v.daughterCount : 0;
                        h.blocks.TakeArrays(t.arrays);
                    }
                    block.push_back(std::move(t));
                }
            } catch (const plr::PellarinRawException& e) {
                error = std::make_exception_ptr(m_state->refusal(e, h));
            }
        });
        m_buffer = std::move(block);
        m_position = 0;
        if (error) {
            m_error = error;
            m_next = m_count;
        }
    }

    State m_state;
    int m_function;
    bool m_daughters;
    int m_blockSize;  // scans per block
    int m_count = 0;
    std::vector<float> m_times;  // retention time of each scan, from the index
    std::vector<char> m_picked;  // which scans centroid=True picks (pickedScans)
    Picker m_picker;
    int m_next = 0;
    std::mutex m_lock;
    std::vector<TakenSpectrum> m_buffer;
    std::size_t m_position = 0;
    std::exception_ptr m_error;
};

// Every spectrum of scans first..last as flat arrays plus offsets (see Run.spectra).
py::tuple spectraOf(RunState& state, int function, int first, const std::optional<int>& last,
                    bool daughters, bool centroid) {
    const int count = state.with([&](Handles& h) { return h.info.GetScansInFunction(function); });
    FlatSpectra flat;
    readFlat(state, function, first, last ? *last : count - 1, daughters, centroid, flat);
    if (flat.error) std::rethrow_exception(flat.error);
    std::vector<int64_t> offsets(flat.offsets.begin(), flat.offsets.end());
    py::array_t<int64_t> offsetArray = adopt<int64_t, int64_t>(std::move(offsets));
    if (!daughters)
        return py::make_tuple(adopt(std::move(flat.masses)), adopt(std::move(flat.intensities)),
                              std::move(offsetArray));
    // Daughter masses share the points' offsets, or are empty when no scan has any.
    std::vector<float> aligned;
    if (!flat.daughters.empty()) {
        if (flat.daughters.size() == flat.masses.size() && flat.daughterOffsets == flat.offsets) {
            aligned = std::move(flat.daughters);
        } else {
            aligned.assign(flat.masses.size(), std::numeric_limits<float>::quiet_NaN());
            for (std::size_t k = 0; k < flat.scans(); ++k) {
                const std::size_t n = flat.daughterOffsets[k + 1] - flat.daughterOffsets[k];
                if (n == flat.offsets[k + 1] - flat.offsets[k])
                    std::copy_n(flat.daughters.begin() + flat.daughterOffsets[k], n,
                                aligned.begin() + flat.offsets[k]);
            }
        }
    }
    return py::make_tuple(adopt(std::move(flat.masses)), adopt(std::move(flat.intensities)),
                          adopt(std::move(aligned)), std::move(offsetArray));
}

// A 1-D float32 array of the argument, converted (and copied) only when it is not one already.
py::array_t<float, py::array::c_style> floatArgument(const py::handle& values, const char* name) {
    auto array = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(values);
    if (!array) throw py::type_error(std::string(name) + " must be a sequence of numbers");
    if (array.ndim() != 1) throw py::value_error(std::string(name) + " must be 1-D");
    return array;
}

// plraw.centroid: CentroidSpectrum on the caller's arrays, read in place.
py::tuple centroidArrays(const py::object& mz, const py::object& intensity) {
    const py::array_t<float, py::array::c_style> masses = floatArgument(mz, "mz");
    const py::array_t<float, py::array::c_style> intensities =
        floatArgument(intensity, "intensity");
    const auto count = static_cast<std::size_t>(masses.size());
    // What the library's vector form throws for arrays of different sizes.
    if (static_cast<std::size_t>(intensities.size()) != count)
        throw plr::PellarinRawException("Invalid Buffer Size");
    std::vector<float> centroidMasses, centroidIntensities;
    {
        py::gil_scoped_release release;
        plr::CentroidSpectrum(masses.data(), intensities.data(), count, centroidMasses,
                              centroidIntensities);
    }
    return py::make_tuple(adopt(std::move(centroidMasses)), adopt(std::move(centroidIntensities)));
}

}  // namespace

void bindSpectra(py::module_& m, RunClass& run) {
    ScanItemTypes& types = scanItemTypes();
    types.plain = newScanItemType(
        "plraw.ScanSpectrum",
        "One scan of Run.scans: unpacks as (mz, intensity); .scan (zero-based) and .time\n"
        "(retention time in minutes) tell which scan it is.",
        false);
    types.daughters = newScanItemType(
        "plraw.DaughterScanSpectrum",
        "One scan of Run.scans(daughters=True): unpacks as (mz, intensity, daughters); .scan\n"
        "(zero-based) and .time (retention time in minutes) tell which scan it is.",
        true);
    m.attr("ScanSpectrum") =
        py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(types.plain));
    m.attr("DaughterScanSpectrum") =
        py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(types.daughters));

    py::class_<ScanIterator>(m, "ScanIterator",
                             "Iterator over the spectra of one function (see Run.scans).")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &ScanIterator::next)
        .def("__length_hint__", &ScanIterator::remaining);

    m.def("centroid", &centroidArrays, py::arg("mz"), py::arg("intensity"),
          "Centroids of one profile (continuum) spectrum given as two 1-D arrays of equal\n"
          "length (anything numpy converts to float32), masses ascending as a scan gives them:\n"
          "(mz, intensity), two float32 arrays, one point per peak in ascending m/z. Each\n"
          "centroid's m/z is the interpolated apex of the peak (a Gaussian fitted to the apex\n"
          "sample and its neighbours), its intensity the interpolated apex height (not the\n"
          "area). The library's CentroidSpectrum: the same values as run.spectrum(f, s,\n"
          "centroid=True) gives for a profile scan. Arrays of different lengths raise\n"
          "plraw.Error ('Invalid Buffer Size'); other than 1-D, ValueError; not numbers,\n"
          "TypeError. Runs without the GIL.");

    run.def(
           "spectrum",
           [](RunState& self, int function, int scan, bool daughters, bool centroid) {
               Spectrum s;
               self.with(
                   [&](Handles& h) { readSpectrum(h, function, scan, daughters, centroid, s); });
               return spectrumTuple(std::move(s), daughters);
           },
           py::arg("function"), py::arg("scan"), py::arg("daughters") = false, py::kw_only(),
           py::arg("centroid") = false,
           "Calibrated masses and intensities of one scan (zero-based numbers) as two float32\n"
           "arrays of equal length. With daughters=True a third array holds the daughter mass of\n"
           "every point for MRM functions (empty for other functions).\n\n"
           "centroid=True picks a profile (continuum) scan as it is read: its centroids, as\n"
           "plraw.centroid gives them for the scan's arrays. A scan stored centroided, and any\n"
           "scan of a function of channels (SIR, MRM; never picked, so daughters keep their\n"
           "meaning), is given unchanged.")
        .def(
            "scans",
            [](const State& self, int function, bool daughters, int blockSize, bool centroid) {
                return std::make_unique<ScanIterator>(self, function, daughters, blockSize,
                                                      centroid);
            },
            py::arg("function"), py::arg("daughters") = false,
            py::arg("block_size") = kDefaultScanBlock, py::kw_only(), py::arg("centroid") = false,
            "Iterates over the spectra of every scan of a function, in scan order. Each item\n"
            "unpacks as what spectrum() returns, (mz, intensity) or with daughters=True (mz,\n"
            "intensity, daughters), and tells which scan it is: item.scan (zero-based) and\n"
            "item.time (retention time in minutes; a ScanSpectrum or DaughterScanSpectrum).\n"
            "Spectra are read block_size scans at a time, without the GIL;\n"
            "each spectrum's arrays are taken over from the library without a copy. One\n"
            "iterator may be shared by several threads: each scan is yielded exactly once.\n"
            "Once the run is closed the iterator raises ValueError, as the run's calls do.\n"
            "centroid=True yields what spectrum(..., centroid=True) gives: profile scans are\n"
            "picked in the block the library decoded (their points are not copied), the others\n"
            "are taken over unchanged.")
        .def("spectra", &spectraOf, py::arg("function"), py::arg("first") = 0,
             py::arg("last") = py::none(), py::arg("daughters") = false, py::kw_only(),
             py::arg("centroid") = false,
             "Every spectrum of scans first..last (inclusive; last=None for the function's last\n"
             "scan) as flat arrays: (masses, intensities, offsets), where scan first + k has the\n"
             "points offsets[k]:offsets[k + 1] and offsets (int64) has one element more than\n"
             "there are scans. With daughters=True: (masses, intensities, daughters, offsets),\n"
             "daughters in the layout of masses for MRM functions, empty for others. Read\n"
             "without the GIL; a scan that cannot be read raises plraw.Error. centroid=True\n"
             "lays out what spectrum(..., centroid=True) gives for each scan.");
}

}  // namespace plraw_python

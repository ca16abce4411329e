// plraw._plraw: the Python face of the public reading interface (api/ only).
//
// One Run per opened raw data directory holds one reader of each kind on a single data cluster.
// Those handles must be used from one thread at a time, so every call takes the run's mutex; the
// GIL is released first, so other Python threads run while the library reads. Vectors that the
// library fills are handed to numpy without a further copy: the vector moves into a capsule that
// becomes the array's base, and Python frees it with the last array that uses it. Only the 2-D
// results (several mass chromatograms, all MRM transitions), which the library returns as one
// vector per row, are copied once into a contiguous array.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <PellarinRaw.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The conversion engine (convert/), linked as plraw_convert: plraw.export writes with it.
#include "convert/export.h"

#ifndef PLRAW_VERSION
#define PLRAW_VERSION "0.0.0"
#endif

namespace py = pybind11;
namespace plr = Corlane::Lib::PellarinRaw;

namespace {

// The header keys that the library keeps (run.metadata); other keys are never stored.
constexpr const auto& kMetadataKeys = plr::kMetaDataKeys;

constexpr int kDefaultScanBlock = 64;

constexpr const char* kClosedRun = "I/O operation on a closed run";

// A path argument (str, bytes or os.PathLike) as the library takes it. The library's paths end at
// the first NUL, so a path holding one would open another file: refused as Python's open() does.
std::string pathArgument(const py::object& path) {
    std::string text = py::module_::import("os").attr("fspath")(path).cast<std::string>();
    if (text.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return text;
}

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

py::array_t<float> adopt(std::vector<float>&& values) {
    return adopt<float, float>(std::move(values));
}

// One row per inner vector, `columns` wide. The library sizes every row to the scan count; a
// shorter row (never expected) is padded with zeros rather than read past its end.
py::array_t<float> rowsToArray(const std::vector<std::vector<float>>& rows, std::size_t columns) {
    py::array_t<float> out({rows.size(), columns});
    float* dst = out.mutable_data();
    for (const auto& row : rows) {
        const std::size_t n = std::min(row.size(), columns);
        if (n > 0) std::memcpy(dst, row.data(), n * sizeof(float));
        std::fill(dst + n, dst + columns, 0.0f);
        dst += columns;
    }
    return out;
}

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
        m_handles = std::make_unique<Handles>(m_path);
    }

    // Runs f on the handles with the GIL released and the run's lock held. Library exceptions
    // pass through; a closed run raises ValueError, as Python files do.
    template <class F>
    auto with(F&& f) -> decltype(f(std::declval<Handles&>())) {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_handles) throw py::value_error(kClosedRun);
        return f(*m_handles);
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

// ---- functions ----------------------------------------------------------------------------------

struct FunctionView {
    State state;
    int number;
};

py::tuple floatPair(float a, float b) {
    return py::make_tuple(py::float_(a), py::float_(b));
}

std::string shortFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value));
    return text;
}

py::object timeRange(const FunctionView& f) {
    float start = 0.0f, end = 0.0f;
    const bool any = f.state->with([&](Handles& h) {
        if (h.info.GetScansInFunction(f.number) == 0) return false;
        h.info.GetAcquisitionTimeRange(f.number, start, end);
        return true;
    });
    if (!any) return py::none();
    return floatPair(start, end);
}

std::string functionRepr(const FunctionView& f) {
    if (f.state->closed()) return "Function(number=" + std::to_string(f.number) + ", <closed run>)";
    // Each field on its own, so that one refused query (a type code without a name, say) still
    // shows the others.
    auto field = [&](const char* name, auto&& produce) -> std::string {
        try {
            return std::string(", ") + name + "=" + produce();
        } catch (const plr::PellarinRawException& e) {
            return std::string(", ") + name + "=<" + e.what() + ">";
        }
    };
    auto quoted = [](const std::string& s) { return py::repr(py::str(s)).cast<std::string>(); };
    std::string out = "Function(number=" + std::to_string(f.number);
    out += field("type", [&] {
        return quoted(
            f.state->with([&](Handles& h) { return h.info.GetFunctionTypeString(f.number); }));
    });
    out += field("ion_mode", [&] {
        return quoted(f.state->with([&](Handles& h) { return h.info.GetIonModeString(f.number); }));
    });
    out += field("data_type", [&] {
        return std::to_string(f.state->with(
            [&](Handles& h) { return static_cast<int>(h.info.GetDataType(f.number)); }));
    });
    out += field("scan_count", [&] {
        return std::to_string(
            f.state->with([&](Handles& h) { return h.info.GetScansInFunction(f.number); }));
    });
    out += field("mass_range", [&] {
        float low = 0.0f, high = 0.0f;
        f.state->with([&](Handles& h) { h.info.GetAcquisitionMassRange(f.number, low, high); });
        return "(" + shortFloat(low) + ", " + shortFloat(high) + ")";
    });
    out += field("time_range", [&]() -> std::string {
        const py::object range = timeRange(f);
        if (range.is_none()) return "None";
        const auto pair = range.cast<py::tuple>();
        return "(" + shortFloat(pair[0].cast<float>()) + ", " + shortFloat(pair[1].cast<float>()) +
               ")";
    });
    out += field("continuum", [&]() -> std::string {
        return f.state->with([&](Handles& h) { return h.info.GetIsContinuumFunction(f.number); })
                   ? "True"
                   : "False";
    });
    return out + ")";
}

// ---- spectra ------------------------------------------------------------------------------------

struct Spectrum {
    std::vector<float> masses;
    std::vector<float> intensities;
    std::vector<float> daughters;
};

void readSpectrum(Handles& h, int function, int scan, bool daughters, Spectrum& out) {
    if (daughters)
        h.scans.readSpectrum(function, scan, out.masses, out.intensities, out.daughters);
    else
        h.scans.readSpectrum(function, scan, out.masses, out.intensities);
}

py::tuple spectrumTuple(Spectrum&& s, bool daughters) {
    if (daughters)
        return py::make_tuple(adopt(std::move(s.masses)), adopt(std::move(s.intensities)),
                              adopt(std::move(s.daughters)));
    return py::make_tuple(adopt(std::move(s.masses)), adopt(std::move(s.intensities)));
}

// The spectra of one read of the block reader, laid end to end: scan k of the block has the
// points offsets[k] .. offsets[k + 1] - 1 of masses and intensities (and of daughters, when it
// has daughter masses; daughterOffsets likewise). run.spectra hands its vectors to numpy.
struct SpectrumBlock {
    std::vector<float> masses, intensities, daughters;
    std::vector<std::size_t> offsets{0}, daughterOffsets{0};
    std::exception_ptr error;  // the failing scan's exception, after the scans before it

    std::size_t scans() const { return offsets.size() - 1; }
};

// Reads scans first..last (inclusive) of a function through the run's block reader, without the
// GIL, appending them to `block`. A failing scan ends the read; its exception is kept in the
// block. Other exceptions (a closed run) propagate.
void readBlock(RunState& state, int function, int first, int last, bool daughters,
               SpectrumBlock& block) {
    state.with([&](Handles& h) {
        try {
            h.blocks.Start(function, first, last);
            plr::SpectrumView v;
            while (h.blocks.Next(v)) {
                block.masses.insert(block.masses.end(), v.masses, v.masses + v.pointCount);
                block.intensities.insert(block.intensities.end(), v.intensities,
                                         v.intensities + v.pointCount);
                block.offsets.push_back(block.masses.size());
                if (daughters) {
                    block.daughters.insert(block.daughters.end(), v.daughterMasses,
                                           v.daughterMasses + v.daughterCount);
                    block.daughterOffsets.push_back(block.daughters.size());
                }
            }
        } catch (const plr::PellarinRawException&) {
            block.error = std::current_exception();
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

// The spectra of one read of the block reader, taken over from the library without a copy.
struct TakenSpectrum {
    plr::SpectrumArrays arrays;
    std::size_t pointCount = 0, daughterCount = 0;
};

// Yields the spectra of one function in scan order. Spectra are read `block` scans at a time in
// one call without the GIL, and each spectrum's arrays are taken over from the library: the
// Python-side cost per scan is one tuple and its arrays. A failing scan ends the iteration with
// its exception after the scans before it have been yielded.
//
// One iterator may be drained from several threads: each scan is yielded exactly once. A consumer
// holds the iterator's lock from taking a scan until it has it, including while a block is read;
// the lock is only ever waited for without the GIL, so a thread that holds it can always take the
// GIL back.
class ScanIterator {
  public:
    ScanIterator(State state, int function, bool daughters, int block)
        : m_state(std::move(state)), m_function(function), m_daughters(daughters), m_block(block) {
        if (m_block < 1) throw py::value_error("block_size must be at least 1");
        m_count = m_state->with([&](Handles& h) { return h.info.GetScansInFunction(function); });
    }

    py::tuple next() {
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
        if (!m_daughters) return py::make_tuple(std::move(masses), std::move(intensities));
        return py::make_tuple(std::move(masses), std::move(intensities),
                              adoptArray(std::move(t.arrays.daughterMasses), t.daughterCount));
    }

    int remaining() const {
        return static_cast<int>(m_buffer.size() - m_position) + (m_count - m_next);
    }

  private:
    void fill() {
        const int first = m_next;
        const int last = std::min(m_count, first + m_block);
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
                    t.pointCount = v.pointCount;
                    t.daughterCount = m_daughters ? v.daughterCount : 0;
                    h.blocks.TakeArrays(t.arrays);
                    block.push_back(std::move(t));
                }
            } catch (const plr::PellarinRawException&) {
                error = std::current_exception();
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
    int m_block;
    int m_count = 0;
    int m_next = 0;
    std::mutex m_lock;
    std::vector<TakenSpectrum> m_buffer;
    std::size_t m_position = 0;
    std::exception_ptr m_error;
};

// Every spectrum of scans first..last as flat arrays plus offsets (see Run.spectra).
py::tuple spectraOf(RunState& state, int function, int first, const std::optional<int>& last,
                    bool daughters) {
    const int count = state.with([&](Handles& h) { return h.info.GetScansInFunction(function); });
    SpectrumBlock block;
    readBlock(state, function, first, last ? *last : count - 1, daughters, block);
    if (block.error) std::rethrow_exception(block.error);
    std::vector<int64_t> offsets(block.offsets.begin(), block.offsets.end());
    py::array_t<int64_t> offsetArray = adopt<int64_t, int64_t>(std::move(offsets));
    if (!daughters)
        return py::make_tuple(adopt(std::move(block.masses)), adopt(std::move(block.intensities)),
                              std::move(offsetArray));
    // Daughter masses share the points' offsets, or are empty when no scan has any.
    std::vector<float> aligned;
    if (!block.daughters.empty()) {
        if (block.daughters.size() == block.masses.size() &&
            block.daughterOffsets == block.offsets) {
            aligned = std::move(block.daughters);
        } else {
            aligned.assign(block.masses.size(), std::numeric_limits<float>::quiet_NaN());
            for (std::size_t k = 0; k < block.scans(); ++k) {
                const std::size_t n = block.daughterOffsets[k + 1] - block.daughterOffsets[k];
                if (n == block.offsets[k + 1] - block.offsets[k])
                    std::copy_n(block.daughters.begin() + block.daughterOffsets[k], n,
                                aligned.begin() + block.offsets[k]);
            }
        }
    }
    return py::make_tuple(adopt(std::move(block.masses)), adopt(std::move(block.intensities)),
                          adopt(std::move(aligned)), std::move(offsetArray));
}

// ---- chromatograms ------------------------------------------------------------------------------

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
    return py::make_tuple(adopt(std::move(times)), adopt(std::move(values)));
}

py::tuple massChromatogram(RunState& state, int function, const py::object& masses,
                           double toleranceArgument, bool daughters) {
    // Refused as the command line refuses --tolerance: a negative or non-finite width would
    // match nothing and give zeros that look like an answer.
    if (!std::isfinite(toleranceArgument))
        throw py::value_error(
            "tolerance: " + py::repr(py::float_(toleranceArgument)).cast<std::string>() +
            " is not a number");
    if (toleranceArgument < 0)
        throw py::value_error(
            "tolerance: " + py::repr(py::float_(toleranceArgument)).cast<std::string>() +
            " is below 0");
    const auto tolerance = static_cast<float>(toleranceArgument);
    const auto asArray =
        py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(masses);
    if (!asArray) throw py::type_error("masses must be a number or a sequence of numbers");
    if (asArray.ndim() > 1) throw py::value_error("masses must be a number or a 1-D sequence");
    std::vector<float> times;
    if (asArray.ndim() == 0) {
        const float mass = *asArray.data();
        std::vector<float> values;
        state.with([&](Handles& h) {
            if (h.info.GetScansInFunction(function) == 0) return;
            h.chromatograms.ReadMassChromatogram(function, mass, times, values, tolerance,
                                                 daughters);
        });
        return py::make_tuple(adopt(std::move(times)), adopt(std::move(values)));
    }
    const std::vector<float> list(asArray.data(), asArray.data() + asArray.size());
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

py::tuple mrmChromatograms(RunState& state, int function, std::optional<int> transition) {
    std::vector<float> times;
    if (transition) {
        const int t = *transition;
        std::vector<float> values;
        state.with(
            [&](Handles& h) { h.chromatograms.ReadMRMChromatogram(function, t, times, values); });
        return py::make_tuple(adopt(std::move(times)), adopt(std::move(values)));
    }
    std::vector<std::vector<float>> rows;
    std::size_t scans = 0;
    state.with([&](Handles& h) {
        scans =
            static_cast<std::size_t>(h.chromatograms.ReadMRMChromatograms(function, times, rows));
    });
    return py::make_tuple(adopt(std::move(times)), rowsToArray(rows, scans));
}

// ---- statistics ---------------------------------------------------------------------------------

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

// ---- traces -------------------------------------------------------------------------------------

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

py::list traces(RunState& state) {
    std::vector<TraceData> data;
    state.with([&](Handles& h) {
        const int count = h.traces.GetTraceCount();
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
        std::copy(t.flags, t.flags + 3, v.flags);
        v.scale = t.scale;
        v.times = adopt(std::move(t.times));
        v.values = adopt(std::move(t.values));
        out.append(py::cast(std::move(v)));
    }
    return out;
}

std::string metadataValue(RunState& state, const std::string& key, std::optional<int> function) {
    std::string value;
    if (!function) {
        state.with([&](Handles& h) { h.reader.ReadMetaData(key, value); });
    } else {
        const int f = *function;
        state.with([&](Handles& h) { h.reader.ReadMetaData(key, f, value); });
    }
    return value;
}

// ---- export through the conversion engine -------------------------------------------------------

// A conversion that did not produce its file; the message is the line `plraw export` prints.
struct ExportFailure {
    std::string message;
};

// How Python spells the options in the engine's messages: as the keywords of export().
const char* exportKeyword(plraw_convert::ExportOption option) {
    using plraw_convert::ExportOption;
    switch (option) {
        case ExportOption::Functions:
            return "functions";
        case ExportOption::Numpress:
            return "numpress";
        case ExportOption::SourceFormat:
            return "source_format";
        case ExportOption::SourceFormatName:
            return "source_format_name";
        case ExportOption::Jobs:
            return "jobs";
        case ExportOption::Threads:
            return "threads";
        case ExportOption::BlockScans:
            return "block_scans";
        case ExportOption::BlockPoints:
            return "block_points";
    }
    return "?";
}

// The options of `plraw export` from keyword arguments, refused by the engine's checks (the
// command line's reasons, as ValueError) before anything is opened; an unknown keyword is a
// TypeError. Functions are zero-based here, as everywhere in the Python API. A new option of the
// engine is one more keyword below.
plraw_convert::ExportOptions exportOptions(const py::kwargs& kwargs) {
    plraw_convert::ExportOptions o;
    std::string format = "mzml";
    py::object functions = py::none();
    for (const auto& [keyword, value] : kwargs) {
        const std::string key = py::str(keyword);
        if (key == "format")
            format = value.cast<std::string>();
        else if (key == "functions")
            functions = py::reinterpret_borrow<py::object>(value);
        else if (key == "float64")
            o.float64 = value.cast<bool>();
        else if (key == "zlib")
            o.zlib = value.cast<bool>();
        else if (key == "chromatograms")
            o.chromatograms = value.cast<bool>();
        else if (key == "traces")
            o.traces = value.cast<bool>();
        else if (key == "source_format")
            o.sourceFormatAccession = value.cast<std::string>();
        else if (key == "source_format_name")
            o.sourceFormatName = value.cast<std::string>();
        else if (key == "ontology")
            o.ontologyFile = pathArgument(py::reinterpret_borrow<py::object>(value));
        else if (key == "threads")
            o.threads = value.cast<int>();
        else if (key == "block_scans")
            o.blockScans = value.cast<int>();
        else if (key == "force")
            o.force = value.cast<bool>();
        else if (key == "group_by_function")
            o.groupByFunction = value.cast<bool>();
        else if (key == "numpress")
            o.numpress = value.cast<bool>();
        else if (key == "block_points")
            o.blockPoints = value.cast<long long>();
        else if (key == "skip_bad_scans")
            o.skipBadScans = value.cast<bool>();
        else
            throw py::type_error("export() got an unexpected keyword argument '" + key + "'");
    }
    std::string problem;
    if (!plraw_convert::parseExportFormat(format, o.format, problem))
        throw py::value_error("format: " + problem);
    if (!functions.is_none()) {
        const auto list = functions.cast<std::vector<int>>();
        if (list.empty()) throw py::value_error("functions: give at least one function");
        for (const int f : list) {
            if (f < 0) throw py::value_error("functions: numbers count from 0");
            o.functions.push_back(f + 1);
        }
    }
    plraw_convert::ExportOptionProblem refused;
    if (!o.validate(exportKeyword, refused))
        throw py::value_error(std::string(exportKeyword(refused.option)) + ": " + refused.message);
    return o;
}

// Writes one run to `output` with the writer of `plraw export`; returns the warnings it printed.
py::list exportRun(const py::object& path, const py::object& output,
                   const plraw_convert::ExportOptions& options) {
    const std::string directory = pathArgument(path);
    const std::string target = pathArgument(output);
    if (target.empty() || target == "-") throw py::value_error("output: give a file name");
    std::vector<std::string> messages;
    bool ok = false;
    {
        py::gil_scoped_release release;
        ok = plraw_convert::exportOneRun(directory, target, options, messages);
    }
    // The tool's lines start with "plraw: "; Python callers know who speaks.
    for (auto& line : messages)
        if (line.rfind("plraw: ", 0) == 0) line.erase(0, 7);
    if (!ok) throw ExportFailure{messages.empty() ? "export failed" : messages.back()};
    py::list warnings;
    for (const auto& line : messages) warnings.append(line);
    return warnings;
}

}  // namespace

namespace {

// ---- following a run being acquired ------------------------------------------------------------

// plraw.follow: an iterator over the scans of a run as they become complete, one FollowedScan
// (function, scan, time, mz, intensity) each. The wait runs without the GIL in slices of
// kFollowSlice seconds, so that Ctrl-C and other Python threads get their turn.
constexpr double kFollowSlice = 0.2;

class FollowState {
  public:
    FollowState(std::string path, double interval, double idle, py::object scanType)
        : m_follower(std::make_unique<plr::PellarinRawFollower>(std::move(path), idle)),
          m_interval(interval),
          m_scanType(std::move(scanType)) {}

    py::object next() {
        for (;;) {
            bool ended = false;
            std::optional<Item> item;
            {
                py::gil_scoped_release release;
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_follower) {
                    ended = true;
                } else {
                    if (m_next >= m_pending.size() && !m_follower->IsFinished()) {
                        m_pending.clear();
                        m_next = 0;
                        m_follower->Wait(m_pending, m_interval, kFollowSlice);
                    }
                    if (m_next < m_pending.size()) {
                        const plr::PellarinRawFollowedScan s = m_pending[m_next++];
                        Item it;
                        it.scan = s;
                        plr::PellarinRawScanReader reader(m_follower->GetReader());
                        reader.readSpectrum(s.function, s.scan, it.masses, it.intensities);
                        item = std::move(it);
                    } else {
                        ended = m_follower->IsFinished();
                    }
                }
            }
            if (item) {
                return m_scanType(item->scan.function, item->scan.scan, item->scan.retentionTime,
                                  adopt(std::move(item->masses)),
                                  adopt(std::move(item->intensities)));
            }
            if (ended) throw py::stop_iteration();
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
    }

    void close() {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_follower.reset();
        m_pending.clear();
        m_next = 0;
    }

    bool closed() {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_follower;
    }

  private:
    struct Item {
        plr::PellarinRawFollowedScan scan;
        std::vector<float> masses, intensities;
    };
    std::mutex m_mutex;
    std::unique_ptr<plr::PellarinRawFollower> m_follower;
    double m_interval;
    py::object m_scanType;
    std::vector<plr::PellarinRawFollowedScan> m_pending;
    std::size_t m_next = 0;
};

void bindFollow(py::module_& m) {
    py::object scanType =
        py::module_::import("collections")
            .attr("namedtuple")("FollowedScan", "function scan time mz intensity");
    scanType.attr("__module__") = "plraw";
    scanType.attr("__doc__") =
        "A scan of a followed run: zero-based function and scan, retention time (minutes), and\n"
        "the spectrum's calibrated masses and intensities as float32 arrays.";
    m.attr("FollowedScan") = scanType;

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
                return false;
            },
            "Stops following.");

    m.def(
        "follow",
        [scanType](const py::object& path, double interval, std::optional<double> idleTimeout) {
            std::string directory = pathArgument(path);
            if (!(interval > 0.0) || !std::isfinite(interval))
                throw py::value_error("interval must be a positive number of seconds");
            if (idleTimeout && (!(*idleTimeout > 0.0) || !std::isfinite(*idleTimeout)))
                throw py::value_error("idle_timeout must be None or a positive number of seconds");
            return std::make_unique<FollowState>(std::move(directory), interval,
                                                 idleTimeout.value_or(0.0), scanType);
        },
        py::arg("path"), py::arg("interval") = 1.0, py::arg("idle_timeout") = py::none(),
        "Follows a run while it is being acquired: yields a FollowedScan (function, scan, time,\n"
        "mz, intensity) for each scan as soon as its data, index record and statistics record\n"
        "are all written, each scan once, in scan order per function. The directory is looked\n"
        "at every `interval` seconds; the iteration ends once the run has not changed for\n"
        "`idle_timeout` seconds (None: never; stop with break). A run that can no longer be read\n"
        "raises plraw.Error with the library's message. As a context manager it releases the\n"
        "run on leaving the block:\n\n"
        "    with plraw.follow('Live.raw', interval=0.5, idle_timeout=60) as scans:\n"
        "        for scan in scans:\n"
        "            print(scan.function, scan.scan, scan.time, scan.intensity.sum())");
}

}  // namespace

PYBIND11_MODULE(_plraw, m) {
    m.doc() = "Compiled core of plraw; import plraw instead.";
    m.attr("__version__") = PLRAW_VERSION;

    py::register_exception<plr::PellarinRawException>(m, "Error", PyExc_RuntimeError);
    m.attr("Error").attr("__doc__") =
        "Raised for every failure reported by the library; str(error) is the library's message\n"
        "(for example 'Invalid Scan Number' or 'Inavlid Function Number', spelt as the library\n"
        "spells them).";

    m.attr("SCAN_STATS_DTYPE") = scanStatsDtype();

    static py::exception<ExportFailure> exportError(m, "ExportError", PyExc_RuntimeError);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const ExportFailure& e) {
            PyErr_SetString(exportError.ptr(), e.message.c_str());
        }
    });
    m.attr("ExportError").attr("__doc__") =
        "Raised by export() when the file could not be written; str(error) is the line\n"
        "'plraw export' prints for it (the run or the output, then the reason).";

    py::enum_<plr::TraceKind>(m, "TraceKind", "What a stored trace is.")
        .value("AnalogChannel", plr::AnalogChannel, "a detector channel sampled during the run")
        .value("StoredChromatogram", plr::StoredChromatogram, "a chromatogram stored with the run");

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
            return "Trace(index=" + std::to_string(t.index) +
                   ", name=" + py::repr(py::str(t.name)).cast<std::string>() +
                   ", label=" + py::repr(py::str(t.label)).cast<std::string>() + ", kind=" +
                   (t.kind == plr::AnalogChannel ? "AnalogChannel" : "StoredChromatogram") +
                   ", points=" + std::to_string(py::len(t.times)) + ")";
        });

    py::class_<FunctionView>(
        m, "Function",
        "One acquisition function of a run. Attributes are read from the run on access; a\n"
        "Function can stand wherever a function number is expected (it converts with\n"
        "operator.index).")
        .def_readonly("number", &FunctionView::number, "Zero-based function number.")
        .def("__index__", [](const FunctionView& f) { return f.number; })
        .def_property_readonly(
            "type",
            [](const FunctionView& f) {
                return f.state->with(
                    [&](Handles& h) { return h.info.GetFunctionTypeString(f.number); });
            },
            "Function type name ('MS', 'MRM', 'TOF MS', 'KTR VSCAN', ...).")
        .def_property_readonly(
            "ion_mode",
            [](const FunctionView& f) {
                return f.state->with([&](Handles& h) { return h.info.GetIonModeString(f.number); });
            },
            "Ion mode name ('EI+' ... 'LD-').")
        .def_property_readonly(
            "data_type",
            [](const FunctionView& f) {
                return f.state->with(
                    [&](Handles& h) { return static_cast<int>(h.info.GetDataType(f.number)); });
            },
            "Data type code (0 to 13): how the function's scan records are packed.")
        .def_property_readonly(
            "scan_count",
            [](const FunctionView& f) {
                return f.state->with(
                    [&](Handles& h) { return h.info.GetScansInFunction(f.number); });
            },
            "Number of complete scans.")
        .def_property_readonly(
            "mass_range",
            [](const FunctionView& f) {
                float low = 0.0f, high = 0.0f;
                f.state->with(
                    [&](Handles& h) { h.info.GetAcquisitionMassRange(f.number, low, high); });
                return floatPair(low, high);
            },
            "(low, high) acquisition mass range.")
        .def_property_readonly("time_range", &timeRange,
                               "(first, last) retention time of the scans, in minutes; None for "
                               "a function without scans.")
        .def_property_readonly(
            "continuum",
            [](const FunctionView& f) {
                return f.state->with(
                    [&](Handles& h) { return h.info.GetIsContinuumFunction(f.number); });
            },
            "True when the scans hold continuum (profile) data.")
        .def_property_readonly(
            "lteff",
            [](const FunctionView& f) {
                return f.state->with([&](Handles& h) { return h.traces.GetLteff(f.number); });
            },
            "Effective flight length from the instrument parameters (library default when the "
            "run has none).")
        .def_property_readonly(
            "veff",
            [](const FunctionView& f) {
                return f.state->with([&](Handles& h) { return h.traces.GetVeff(f.number); });
            },
            "Effective acceleration voltage from the instrument parameters.")
        .def_property_readonly(
            "resolution",
            [](const FunctionView& f) {
                return f.state->with([&](Handles& h) { return h.traces.GetResolution(f.number); });
            },
            "Resolution from the instrument parameters.")
        .def_property_readonly(
            "np_multiplier",
            [](const FunctionView& f) {
                return f.state->with(
                    [&](Handles& h) { return h.traces.GetNpMultiplier(f.number); });
            },
            "Np multiplier from the instrument parameters.")
        .def("__repr__", &functionRepr);

    py::class_<ScanIterator>(m, "ScanIterator",
                             "Iterator over the spectra of one function (see Run.scans).")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &ScanIterator::next)
        .def("__length_hint__", &ScanIterator::remaining);

    py::class_<RunState, State>(
        m, "Run",
        "An opened raw data directory. Use plraw.open(path), preferably as a context manager.\n\n"
        "Every method that takes a function accepts its zero-based number or a Function. All\n"
        "arrays are numpy arrays owned by Python; they stay valid after the run is closed.\n"
        "A closed run raises ValueError; failures of the library raise plraw.Error.")
        .def(py::init([](const py::object& path) {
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
                return false;
            },
            "Closes the run.")
        .def("__repr__",
             [](RunState& self) {
                 const std::string path = py::repr(py::str(self.path())).cast<std::string>();
                 if (self.closed()) return "<plraw.Run " + path + " closed>";
                 const int count = self.with([](Handles& h) { return h.info.GetFunctionCount(); });
                 return "<plraw.Run " + path + " functions=" + std::to_string(count) + ">";
             })
        .def_property_readonly(
            "functions",
            [](const State& self) {
                const int count = self->with([](Handles& h) { return h.info.GetFunctionCount(); });
                py::list out;
                for (int i = 0; i < count; ++i) out.append(py::cast(FunctionView{self, i}));
                return out;
            },
            "The acquisition functions, as a list of Function in function order.")
        .def(
            "spectrum",
            [](RunState& self, int function, int scan, bool daughters) {
                Spectrum s;
                self.with([&](Handles& h) { readSpectrum(h, function, scan, daughters, s); });
                return spectrumTuple(std::move(s), daughters);
            },
            py::arg("function"), py::arg("scan"), py::arg("daughters") = false,
            "Calibrated masses and intensities of one scan (zero-based numbers) as two float32\n"
            "arrays of equal length. With daughters=True a third array holds the daughter mass of\n"
            "every point for MRM functions (empty for other functions).")
        .def(
            "scans",
            [](const State& self, int function, bool daughters, int blockSize) {
                return std::make_unique<ScanIterator>(self, function, daughters, blockSize);
            },
            py::arg("function"), py::arg("daughters") = false,
            py::arg("block_size") = kDefaultScanBlock,
            "Iterates over the spectra of every scan of a function, in scan order, yielding what\n"
            "spectrum() returns. Spectra are read block_size scans at a time, without the GIL;\n"
            "each spectrum's arrays are taken over from the library without a copy. One\n"
            "iterator may be shared by several threads: each scan is yielded exactly once.\n"
            "Once the run is closed the iterator raises ValueError, as the run's calls do.")
        .def("spectra", &spectraOf, py::arg("function"), py::arg("first") = 0,
             py::arg("last") = py::none(), py::arg("daughters") = false,
             "Every spectrum of scans first..last (inclusive; last=None for the function's last\n"
             "scan) as flat arrays: (masses, intensities, offsets), where scan first + k has the\n"
             "points offsets[k]:offsets[k + 1] and offsets (int64) has one element more than\n"
             "there are scans. With daughters=True: (masses, intensities, daughters, offsets),\n"
             "daughters in the layout of masses for MRM functions, empty for others. Read\n"
             "without the GIL; a scan that cannot be read raises plraw.Error.")
        .def(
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
             "smallest set mass. With transition=i, values is that one row (1-D).")
        .def("scan_stats", &scanStats, py::arg("function"),
             "The scan index entries of a function as a numpy structured array of dtype\n"
             "plraw.SCAN_STATS_DTYPE, one record per scan (fields dataOffset, pointCount,\n"
             "packedBits22to26, flagBit27 ... flagBit31, continuum, totalIonCurrent,\n"
             "retentionTime, basePeakIntensity, basePeakMass).")
        .def("extended_stats", &extendedStats, py::arg("function"),
             "The extended statistics of a function: a dict from statistic name to a numpy array\n"
             "with one value per scan, in the order of the statistics file. The element type is\n"
             "the statistic's own: uint8 (char), int16 (short), int32 (int), float32 (float),\n"
             "float64 (double). Empty when the function has no statistics file.")
        .def_property_readonly(
            "metadata",
            [](RunState& self) {
                py::dict out;
                for (const char* key : kMetadataKeys) {
                    std::string value;
                    self.with([&](Handles& h) { h.reader.ReadMetaData(key, value); });
                    if (!value.empty()) out[py::str(key)] = value;
                }
                return out;
            },
            "Header values as a new dict, e.g. run.metadata['Acquired Date']. Holds the keys the\n"
            "library keeps ('Version', 'Acquired Name', 'Acquired Date', 'Instrument', ...) that\n"
            "have a value in this run.")
        .def("read_metadata", &metadataValue, py::arg("key"), py::arg("function") = py::none(),
             "One header value as the library reads it: a fixed key, or with a function number a\n"
             "per-function key ('Cal Function', ...). '' when the header has no value for it.")
        .def(
            "calibration",
            [](RunState& self, int function) {
                // The header answers '' for any number past its functions; a number the run does
                // not have is refused as every other call of a function refuses it.
                self.with([&](Handles& h) { h.info.GetScansInFunction(function); });
                return metadataValue(self, "Cal Function", function);
            },
            py::arg("function"),
            "The calibration text of a function (its 'Cal Function' header value, in the\n"
            "library's canonical form); '' when there is none. A function the run does not\n"
            "have raises plraw.Error.")
        .def_property_readonly("traces", &traces,
                               "Analog channels or stored chromatograms of the run, as a new list "
                               "of Trace (empty when the run has none).")
        .def_property_readonly(
            "tdc_ghz",
            [](RunState& self) {
                return self.with([](Handles& h) { return h.traces.GetTdcGHz(); });
            },
            "TDC frequency in GHz from the instrument parameters. The per-function instrument "
            "values are attributes of Function (lteff, veff, resolution, np_multiplier).");

    m.def(
        "open",
        [](const py::object& path) { return std::make_shared<RunState>(pathArgument(path)); },
        py::arg("path"),
        "Opens a raw data directory (str or os.PathLike). Raises plraw.Error with the library's\n"
        "message when the directory cannot be loaded. Use as a context manager:\n\n"
        "    with plraw.open('Sample.raw') as run:\n"
        "        mz, intensity = run.spectrum(0, 12)");

    bindFollow(m);

    m.def(
        "export",
        [](const py::object& path, const py::object& output, const py::kwargs& options) {
            return exportRun(path, output, exportOptions(options));
        },
        py::arg("path"), py::arg("output"),
        "Converts the run at path to output (indexed mzML or MGF) with the writer of\n"
        "'plraw export': the same bytes for the same options. The file is written as\n"
        "output + '.part' and renamed once complete; a failed conversion leaves nothing and\n"
        "raises plraw.ExportError. output follows the command's rules: an existing file is\n"
        "replaced only with force=True, and nothing is written inside a raw data directory.\n"
        "Returns the warnings the tool prints, as a list of str.\n\n"
        "Options (keywords) are the command's: format 'mzml' (default) or 'mgf'; functions, a\n"
        "list of zero-based numbers (default all, for MGF the MS/MS functions); float64, zlib,\n"
        "chromatograms, traces, group_by_function, numpress (mzML), skip_bad_scans;\n"
        "source_format (a PSI-MS accession) with source_format_name or the ontology file to\n"
        "look it up in; threads\n"
        "(decoding and encoding threads, default 1 here; the output does not depend on them),\n"
        "block_scans and block_points (scans and points held in memory at once) and force.");

    for (const char* name :
         {"Error", "ExportError", "TraceKind", "Trace", "Function", "ScanIterator", "Run"})
        m.attr(name).attr("__module__") = "plraw";
    m.attr("Follow").attr("__module__") = "plraw";
}

// plraw._plraw: the Python face of the public reading interface. Everything is read through the
// public headers of api/ alone; only plraw.export (export.cpp) also links the export code that the
// command line writes its files with.
//
// One Run per opened raw data directory holds one reader of each kind on a single data cluster.
// Those handles must be used from one thread at a time, so every call takes the run's mutex; the
// GIL is released first, so other Python threads run while the library reads. Vectors that the
// library fills are handed to numpy without a further copy: the vector moves into a capsule that
// becomes the array's base, and Python frees it with the last array that uses it. Only the 2-D
// results (several mass chromatograms, all MRM transitions), which the library returns as one
// vector per row, are copied once into a contiguous array.
//
// One file per section: run.cpp (Run, open), functions.cpp, spectra.cpp, chromatograms.cpp,
// statistics.cpp, metadata.cpp, traces.cpp, export.cpp, follow.cpp, log.cpp (the library's
// diagnostic lines to the logger "plraw"); binding.h holds what they share (the run's handles
// and lock, the hand-over of vectors to numpy).
#include "binding.h"

#ifndef PLRAW_VERSION
// Fallback for a build that does not define the version itself; the value becomes the module's
// __version__ below.
#define PLRAW_VERSION "0.0.0"
#endif

using namespace plraw_python;

PYBIND11_MODULE(_plraw, m) {
    m.doc() = "Compiled core of plraw; import plraw instead.";
    m.attr("__version__") = PLRAW_VERSION;

    py::register_exception<plr::PellarinRawException>(m, "Error", PyExc_RuntimeError);
    m.attr("Error").attr("__doc__") =
        "Raised for every failure reported by the library. str(error) starts with the library's\n"
        "message (for example 'Invalid Scan Number' or 'Inavlid Function Number', spelt as the\n"
        "library spells them), followed in parentheses by what is wrong with the path where\n"
        "that is known: 'File Open Error (not a directory)', 'Inavlid Function Number (the\n"
        "run's functions are 0 to 3)'. error.path is the run's path (None when no run is\n"
        "concerned).";
    m.attr("Error").attr("path") = py::none();
    // Made once and never released: it must not outlive the interpreter's end.
    static const py::object* const errorType = new py::object(m.attr("Error"));
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const RunError& e) {
            py::object error = (*errorType)(e.message);
            error.attr("path") = e.path;
            PyErr_SetObject(errorType->ptr(), error.ptr());
        }
    });

    bindFunctions(m);
    RunClass run = bindRun(m);
    bindSpectra(m, run);
    bindChromatograms(run);
    bindStatistics(m, run);
    bindMetadata(run);
    bindTraces(m, run);
    bindFollow(m);
    bindExport(m);
    bindLog();

    for (const char* name :
         {"Error", "ExportError", "TraceKind", "Trace", "Function", "ScanIterator", "Run"})
        m.attr(name).attr("__module__") = "plraw";
    m.attr("Follow").attr("__module__") = "plraw";
}

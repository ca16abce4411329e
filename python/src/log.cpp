// The library's diagnostic lines ("[PLRAW:...] failed to open stats file(...)") in Python: each
// line becomes a WARNING record of the logger "plraw", its message the line without its newline.
// Without any logging configuration Python prints such records on standard error, as the library
// would; logging.getLogger("plraw") filters, redirects or silences them.
//
// Lines come from whichever thread the library runs in, nearly always one that released the GIL
// for the read (or a thread of the export engine that never held it): the sink takes the GIL
// itself. Once the interpreter begins to exit the lines go to standard error again.
#include "binding.h"

#include <PellarinRawLog.h>

#include <cstdio>
#include <cstring>

namespace plraw_python {

namespace {

void forwardToLogging(const char* line) {
    if (!Py_IsInitialized()) {
        std::fputs(line, stderr);
        return;
    }
    py::gil_scoped_acquire gil;
    try {
        std::size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] == '\n') --length;
        // Undecodable bytes (a path in the line) are kept as escapes rather than lost.
        py::object text = py::reinterpret_steal<py::object>(
            PyUnicode_DecodeUTF8(line, static_cast<py::ssize_t>(length), "backslashreplace"));
        if (!text) throw py::error_already_set();
        py::module_::import("logging").attr("getLogger")("plraw").attr("warning")("%s", text);
    } catch (py::error_already_set& e) {
        e.discard_as_unraisable("plraw diagnostic line");
    }
}

void releaseSink() {
    py::gil_scoped_release release;
    plr::SetLogSink(nullptr);
}

}  // namespace

void bindLog() {
    {
        py::gil_scoped_release release;
        plr::SetLogSink(forwardToLogging);
    }
    py::module_::import("atexit").attr("register")(py::cpp_function(&releaseSink));
}

}  // namespace plraw_python

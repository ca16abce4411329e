// Header metadata: the fixed keys the library keeps, any key as the library reads it, and the
// calibration text of a function.
#include "binding.h"

#include <optional>

namespace plraw_python {

namespace {

// The header keys that the library keeps (run.metadata); other keys are never stored.
constexpr const auto& kMetadataKeys = plr::kMetaDataKeys;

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

}  // namespace

void bindMetadata(RunClass& run) {
    run.def_property_readonly(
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
            "have raises plraw.Error.");
}

}  // namespace plraw_python

// Library results handed to numpy: vectors taken over as the arrays' storage, the 2-D results
// copied once.
#include "binding.h"

#include <algorithm>
#include <cstring>

namespace plraw_python {

std::string pathArgument(const py::object& path) {
    std::string text = py::module_::import("os").attr("fspath")(path).cast<std::string>();
    if (text.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return text;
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

}  // namespace plraw_python

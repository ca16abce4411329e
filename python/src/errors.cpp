// plraw.Error for a refusal of the library about one run: the library's message, what is wrong
// with the path after it, and the path.
#include "binding.h"

#include "convert/refusal.h"

namespace plraw_python {

RunError runError(const plr::PellarinRawException& e, const std::string& path, int functionCount) {
    // Python counts functions from 0.
    return {plraw_convert::withRefusalContext(path, e.what(), 0, functionCount), path};
}

}  // namespace plraw_python

#include "PellarinRawLog.h"

#include <utility>

#include "plraw/plrawimp/plrawlog.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

void SetLogSink(LogSink sink) {
    vessandor_plraw_version_1::setLogSink(std::move(sink));
}

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

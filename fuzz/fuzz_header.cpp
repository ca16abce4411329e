// Header text and calibration values: the input is the header text of a small valid run, read
// plain or masked (first byte), then every key and every function's calibration is used; the
// input is also fed straight to the calibration parsers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "calibrate/functioncalibration.h"
#include "fuzz/fuzz_common.h"
#include "plraw/plrawimp/plrawheader.h"
#include "synth/synth.h"

using vessandor_calibrate_version_1::FunctionCalibration;

namespace {

const char* const kKeys[] = {
    "Version",      "Acquired Name",       "Cal Temperature",  "Cal MS1 Static", "Bottle Number",
    "Cal Function", "Cal StdDev Function", "Cal Modification", "Cal Segment",    "",
    "Nope"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static plraw_fuzz::ScratchDir dir;
    if (size < 1) return 0;
    dir.reset();
    const plraw_fuzz::HeapBudget budget(static_cast<long long>(size));
    const bool masked = (data[0] & 1) != 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (masked) {
        for (char& c : text) c = static_cast<char>(c ^ vessandor_plraw_version_1::kHeaderMask);
    }
    dir.write(masked ? "_header.inf" : "_header.txt", text);

    vessandor_plraw_version_1::PLRawHeader header(3);
    if (header.readHeader(dir.path().c_str()) == 0) {
        for (const char* key : kKeys) {
            for (int n : {-1, 0, 1, 2, 3, 33, 1 << 30}) (void)header.headerValue(key, n);
        }
        for (unsigned f = 0; f < 4; ++f) {
            const FunctionCalibration* cal = header.calibration(f);
            if (cal == nullptr) continue;
            for (float m : {-1.0f, 0.0f, 1.0f, 500.0f, 1e30f}) (void)cal->calibrate(m);
            (void)cal->formatText();
        }
    }

    // The same bytes as calibration value texts.
    const std::string value(reinterpret_cast<const char*>(data), size);
    FunctionCalibration cal;
    (void)cal.parseFunction(value.c_str(), &header);
    (void)cal.parseModification(value.c_str());
    (void)cal.parseCovariance(value.c_str());
    for (float m : {-4.0f, 0.0f, 100.0f, 65535.0f}) (void)cal.calibrate(m);
    (void)cal.formatText();
    return 0;
}

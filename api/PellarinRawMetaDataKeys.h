// The fixed header keys that ReadMetaData(key, value) answers, in the header's entry order.
// Any other key (apart from the per-function "Cal ..." keys) is never stored and reads empty.
#ifndef PELLARINRAW_METADATAKEYS_H
#define PELLARINRAW_METADATAKEYS_H

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

inline constexpr const char* kMetaDataKeys[] = {
    "Version",
    "Acquired Name",
    "Acquired Date",
    "Acquired Time",
    "Job Code",
    "Task Code",
    "User Name",
    "Instrument",
    "Conditions",
    "Laboratory Name",
    "Sample Description",
    "Solvent Delay",
    "Submitter",
    "SampleID",
    "Bottle Number",
    "Analog Channel 1 Offset",
    "Analog Channel 2 Offset",
    "Analog Channel 3 Offset",
    "Analog Channel 4 Offset",
    "Cal MS1 Static",
    "Cal MS2 Static",
    "Cal MS1 Static Params",
    "Cal MS1 Dynamic Params",
    "Cal MS2 Static Params",
    "Cal MS2 Dynamic Params",
    "Cal MS1 Fast Params",
    "Cal MS2 Fast Params",
    "Cal Time",
    "Cal Date",
    "Cal Temperature",
};
inline constexpr int kMetaDataKeyCount =
    static_cast<int>(sizeof kMetaDataKeys / sizeof kMetaDataKeys[0]);

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

#endif

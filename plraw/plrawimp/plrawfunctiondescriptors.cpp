// Placeholder: the descriptor reader lands with the foundation work.
#include "api/PellarinRawErrors.h"
#include "plraw/plrawimp/plrawfunctiondescriptors.h"

namespace vessandor_plraw_version_1 {

PLRawFunctionDescriptorImp::~PLRawFunctionDescriptorImp() {}
void PLRawFunctionDescriptorImp::readCommon(const unsigned char*&) {}
void PLRawFunctionDescriptorImp::writeCommon(unsigned char*&) const {}
PLRawFunctionDescriptor_NonMaldi_Imp::~PLRawFunctionDescriptor_NonMaldi_Imp() {}
int PLRawFunctionDescriptor_NonMaldi_Imp::getMassRange(unsigned, float&, float&) const {
    return 15;
}
int PLRawFunctionDescriptor_NonMaldi_Imp::readRecord(const unsigned char*&) {
    return 0;
}
int PLRawFunctionDescriptor_NonMaldi_Imp::writeRecord(unsigned char*&) const {
    return 0;
}
PLRawFunctionDescriptor_Maldi_Imp::~PLRawFunctionDescriptor_Maldi_Imp() {}
int PLRawFunctionDescriptor_Maldi_Imp::getMassRange(unsigned, float&, float&) const {
    return 15;
}
int PLRawFunctionDescriptor_Maldi_Imp::readRecord(const unsigned char*&) {
    return 0;
}
int PLRawFunctionDescriptor_Maldi_Imp::writeRecord(unsigned char*&) const {
    return 0;
}
PLRawFunctionDescriptors::~PLRawFunctionDescriptors() {
    release();
}
void PLRawFunctionDescriptors::release() {}
int PLRawFunctionDescriptors::readDescriptors(const char*) {
    return 1;
}
PLRawFunctionDescriptorImp* PLRawFunctionDescriptors::descriptorAt(uint32_t) const {
    return nullptr;
}

}  // namespace vessandor_plraw_version_1

// Placeholder: the statistics table reader lands with the traces work.
#include "plraw/plrawimp/stsfile.h"

namespace vessandor_plraw_version_1 {

STSFile::STSFile(const char*) {}
STSFile::~STSFile() {
    if (m_file != nullptr) std::fclose(m_file);
}
std::vector<STSFieldDescriptor> STSFile::readFieldDescriptors() {
    return {};
}
bool STSFile::readStringField(int, const STSFieldDescriptor&, char*) {
    return false;
}
bool STSFile::readFieldBytes(uint32_t, uint32_t, void*, std::size_t) {
    return false;
}

}  // namespace vessandor_plraw_version_1

// STSFile: a general reader of one file in the statistics table layout (32-byte header, 48-byte
// field descriptors, fixed-length records), used for the stored chromatogram files.
#ifndef PLRAW_STSFILE_H
#define PLRAW_STSFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace vessandor_plraw_version_1 {

struct STSFieldDescriptor {
    uint16_t identifier = 0;
    uint16_t typeCode = 0;
    uint16_t valueOffset = 0;
    char name[26] = {};
    uint16_t valueLength = 0;
};

class STSFile {
  public:
    explicit STSFile(const char* path);
    virtual ~STSFile();
    STSFile(const STSFile&) = delete;
    STSFile& operator=(const STSFile&) = delete;

    // Empty when the field count is 0 or positioning fails.
    std::vector<STSFieldDescriptor> readFieldDescriptors();
    // Text of a type-5 field; `buffer` holds at least 81 bytes.
    bool readStringField(int record, const STSFieldDescriptor& descriptor, char* buffer);
    // Reads `length` bytes of a record's field at header + record * recordLength + offset.
    bool readFieldBytes(uint32_t record, uint32_t offset, void* out, std::size_t length);

    bool isValid = false;
    uint16_t headerLength = 0;
    uint16_t formatWord = 0;
    uint16_t fieldCount = 0;
    uint16_t recordCount = 0;
    uint16_t recordLength = 0;

  private:
    FILE* m_file = nullptr;
};

}  // namespace vessandor_plraw_version_1

#endif

// STSFile: a general reader of one file in the statistics table layout, used for the stored
// chromatogram files (_CHROMS.INF and _CHROnnn.DAT).
//
// Layout (little-endian):
//   header, 32 bytes at offset 0:  u16 header length (= 32 + 48 * field count, also the offset of
//                                  the first record), u16 format word, u16 record length,
//                                  u16 field count, 24 bytes unused
//   field descriptors, 48 bytes each from offset 32: u16 identifier, u16 value type code,
//                                  u16 value offset inside a record, 26 bytes name,
//                                  u16 value length (text fields), 14 bytes unused
//   records from the header length on, record-length bytes each.
#ifndef PLRAW_STSFILE_H
#define PLRAW_STSFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace vessandor_plraw_version_1 {

// Width of a text field value that readStringField delivers at most.
constexpr std::size_t kStringFieldBytes = 81;

struct STSFieldDescriptor {
    uint16_t identifier = 0;
    uint16_t typeCode = 0;  // 0 char, 1 short, 2 int, 3 float, 4 double, 5 text
    uint16_t valueOffset = 0;
    char name[26] = {};  // as stored; not necessarily NUL-terminated
    uint16_t valueLength = 0;
};

// Opens the file as given (mode "rb", no letter-case retries) and checks its header. The file
// stays open until destruction, valid or not; one object serves one read of one file.
class STSFile {
  public:
    explicit STSFile(const char* path);
    virtual ~STSFile();
    STSFile(const STSFile&) = delete;
    STSFile& operator=(const STSFile&) = delete;

    // The field-count descriptors from offset 32; empty when the field count is 0, positioning
    // fails or the memory is not available. Bytes that cannot be read read as zero.
    std::vector<STSFieldDescriptor> readFieldDescriptors();
    // Text of a type-5 field of a record into `buffer`, which holds at least 81 bytes: the first
    // 81 bytes are zeroed, then min(value length, 81) bytes are read. A value of 81 bytes or more
    // therefore leaves no terminator inside the 81. False for another type code, a record out of
    // range, or a failed seek or short read.
    bool readStringField(int record, const STSFieldDescriptor& descriptor, char* buffer);
    // Reads `length` bytes at header length + record * record length + offset. False when seeking
    // fails or fewer bytes arrive (`out` may then be partly written).
    bool readFieldBytes(uint32_t record, uint32_t offset, void* out, std::size_t length);
    // True when `length` bytes at that place lie inside the file, so that a read can deliver
    // them; a read of bytes outside fails without touching the file.
    bool holdsFieldBytes(uint32_t record, uint32_t offset, std::size_t length) const;

    // True when the file opened, its size is at least the header length, the header length is
    // 32 + 48 * field count, the record length is not 0 and the bytes after the header are a
    // whole number of records.
    bool isValid = false;
    uint16_t headerLength = 0;
    uint16_t formatWord = 0;
    uint16_t fieldCount = 0;
    // (file size - header length) / record length for a valid file, 0 otherwise. Held in 32 bits
    // so that tables of more than 65535 records keep all of them.
    uint32_t recordCount = 0;
    uint16_t recordLength = 0;
    // Size of the file when it was opened (0 when it could not be sized).
    uint64_t fileSize = 0;

  private:
    FILE* m_file = nullptr;
};

}  // namespace vessandor_plraw_version_1

#endif

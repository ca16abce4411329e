/*
 * Reads a table file whose header and field descriptors say where each value of a record lies. The
 * constructor opens the stream, measures it and checks the header against the size; recordCount
 * and isValid are set only once every check has passed. Field reads then turn a record number and
 * a descriptor's offset into a file position. Each read seeks for itself, so calls may come in any
 * order on the one shared stream.
 */
#include "plraw/plrawimp/stsfile.h"

#include <sys/types.h>

#include <cstring>
#include <limits>
#include <new>

#include "plraw/plrawimp/plrawbytes.h"
#include "plraw/plrawimp/plrawfile.h"

namespace vessandor_plraw_version_1 {

namespace {

constexpr uint32_t kTableHeaderBytes = 32;
constexpr uint32_t kFieldDescriptorBytes = 48;
constexpr uint16_t kTextTypeCode = 5;

}  // namespace

STSFile::STSFile(const char* path) {
    if (path == nullptr) return;
    m_file = openRegularFile(path);  // a directory of that name is no table file
    if (m_file == nullptr) return;
    if (fseeko(m_file, 0, SEEK_END) != 0) return;
    const off_t end = ftello(m_file);
    if (end < 0 || fseeko(m_file, 0, SEEK_SET) != 0) return;
    fileSize = static_cast<uint64_t>(end);

    // The four header words; bytes missing from a short file read as zero.
    unsigned char header[8] = {};
    (void)std::fread(header, 1, sizeof header, m_file);
    headerLength = readU16LE(header);
    formatWord = readU16LE(header + 2);
    recordLength = readU16LE(header + 4);
    fieldCount = readU16LE(header + 6);

    if (fileSize < headerLength) return;
    // The sum is formed in 32 bits, so a large field count cannot wrap round to match the 16-bit
    // length. Two fields need 32 + 96 = 128.
    if (headerLength != kTableHeaderBytes + kFieldDescriptorBytes * fieldCount) return;
    // A record length of 0 describes no records at all; the table is refused rather than
    // divided by it.
    if (recordLength == 0) return;
    // Cannot underflow, as the size was compared with the header length above. A 168-byte file
    // with a 128-byte header and 8-byte records holds 40 / 8 = 5.
    const uint64_t recordBytes = fileSize - headerLength;
    if (recordBytes % recordLength != 0) return;
    const uint64_t records = recordBytes / recordLength;
    if (records > std::numeric_limits<uint32_t>::max()) return;
    recordCount = static_cast<uint32_t>(records);
    isValid = true;
}

STSFile::~STSFile() {
    if (m_file != nullptr) std::fclose(m_file);
}

std::vector<STSFieldDescriptor> STSFile::readFieldDescriptors() {
    std::vector<STSFieldDescriptor> descriptors;
    if (m_file == nullptr || fieldCount == 0) return descriptors;
    if (!seekStream(m_file, kTableHeaderBytes)) return descriptors;
    try {
        descriptors.resize(fieldCount);
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (STSFieldDescriptor& d : descriptors) {
        // Zeroed anew for each descriptor, so a short read cannot leave the previous one's bytes
        // in it.
        unsigned char raw[kFieldDescriptorBytes] = {};
        (void)std::fread(raw, 1, sizeof raw, m_file);
        d.identifier = readU16LE(raw);
        d.typeCode = readU16LE(raw + 2);
        d.valueOffset = readU16LE(raw + 4);
        std::memcpy(d.name, raw + 6, sizeof d.name);
        d.valueLength = readU16LE(raw + 32);
    }
    return descriptors;
}

bool STSFile::readStringField(int record, const STSFieldDescriptor& descriptor, char* buffer) {
    std::memset(buffer, 0, kStringFieldBytes);
    if (descriptor.typeCode != kTextTypeCode) return false;
    // The sign is tested before the cast, which would turn -1 into 4294967295. An invalid table
    // has recordCount 0 and so refuses every record.
    if (record < 0 || static_cast<uint32_t>(record) >= recordCount) return false;
    const std::size_t length =
        descriptor.valueLength < kStringFieldBytes ? descriptor.valueLength : kStringFieldBytes;
    return readFieldBytes(static_cast<uint32_t>(record), descriptor.valueOffset, buffer, length);
}

bool STSFile::holdsFieldBytes(uint32_t record, uint32_t offset, std::size_t length) const {
    const uint64_t position =
        static_cast<uint64_t>(headerLength) + static_cast<uint64_t>(record) * recordLength + offset;
    // Comparing with the remaining bytes avoids an overflowing sum, and the first test keeps the
    // subtraction from wrapping.
    return position <= fileSize && length <= fileSize - position;
}

bool STSFile::readFieldBytes(uint32_t record, uint32_t offset, void* out, std::size_t length) {
    if (m_file == nullptr) return false;
    const uint64_t position =
        static_cast<uint64_t>(headerLength) + static_cast<uint64_t>(record) * recordLength + offset;
    if (!seekStream(m_file, position)) return false;
    return std::fread(out, 1, length, m_file) == length;
}

}  // namespace vessandor_plraw_version_1

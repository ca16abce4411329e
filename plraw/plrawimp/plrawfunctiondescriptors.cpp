// Reader of "_functns.inf". Byte map of one 416-byte record (little-endian):
//
//   0  u16   bits 0-4 function type, 5-9 ion mode, 10-13 data type, 14-15 ignored
//   2  4xf32 commonFloats          18 i32 commonInteger
//   22 u8    commonByte            23 u8  segmentCount
// ordinary dialect:
//   24 f32 leadingFloat   28 f32 startMass   32 32xf32 massTable
//   160 32xf32 segmentStartMasses            288 32xf32 segmentEndMasses
// MALDI dialect (bytes 82 to 415 unused):
//   24..33 five u16, 34..45 three f32, 46 u16, 48..67 five f32, 68 u16,
//   70 f32 high mass, 74 f32 low mass, 78 f32
#include "plraw/plrawimp/plrawfunctiondescriptors.h"

#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <limits>

#include "api/PellarinRawErrors.h"
#include "plraw/plrawimp/plrawbytes.h"

namespace vessandor_plraw_version_1 {

using namespace Corlane::Lib::PellarinRaw;

namespace {

// Stores the low 16 bits, low byte first, so 0x1234 becomes 34 12. The cursor is taken by
// reference and moves past the field, so the order of calls alone fixes the offsets.
void putU16LE(unsigned char*& cursor, uint32_t value) {
    cursor[0] = static_cast<unsigned char>(value & 0xFF);
    cursor[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
    cursor += 2;
}

void putU32LE(unsigned char*& cursor, uint32_t value) {
    for (int i = 0; i < 4; ++i) cursor[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
    cursor += 4;
}

void putF32LE(unsigned char*& cursor, float value) {
    // The bit pattern is copied, not converted, so the stored bytes are those of the float itself.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putU32LE(cursor, bits);
}

// Like its two siblings, it checks no bounds: the caller must hold a buffer long enough for every
// field it takes.
uint16_t takeU16(const unsigned char*& cursor) {
    const uint16_t v = readU16LE(cursor);
    cursor += 2;
    return v;
}

uint32_t takeU32(const unsigned char*& cursor) {
    const uint32_t v = readU32LE(cursor);
    cursor += 4;
    return v;
}

float takeF32(const unsigned char*& cursor) {
    const float v = readF32LE(cursor);
    cursor += 4;
    return v;
}

}  // namespace

// ---- common part -------------------------------------------------------------------------------

PLRawFunctionDescriptorImp::~PLRawFunctionDescriptorImp() {}

void tabulateSegments(const PLRawFunctionDescriptorImp& descriptor, std::vector<float>& lows,
                      std::vector<float>& highs) {
    // Clearing first makes a repeated call replace the table instead of extending it.
    lows.clear();
    highs.clear();
    // Segment numbers are 16 bits wide: 65536 entries at most (in practice 255 or 32).
    float low = 0.0f, high = 0.0f;
    // getMassRange looks at 16 bits only, so 65536 would be answered as segment 0 again; the bound
    // stops before that. An ordinary descriptor with segmentCount 40 yields 32 entries, one with
    // segmentCount 0 yields one.
    for (unsigned s = 0; s <= 0xFFFFu && descriptor.getMassRange(s, low, high) == 0; ++s) {
        lows.push_back(low);
        highs.push_back(high);
    }
}

// The table is a snapshot: after segmentCount or a mass field changes, it is stale until this runs
// again.
void PLRawFunctionDescriptorImp::tabulate() {
    tabulateSegments(*this, m_segmentLows, m_segmentHighs);
    m_segmentsTabulated = true;
}

void PLRawFunctionDescriptorImp::readCommon(const unsigned char*& cursor) {
    // For example 0x0C29 gives function type 9 (low five bits), ion mode 1 (next five) and data
    // type 3 (next four).
    const uint16_t codes = takeU16(cursor);
    functionType = codes & 0x1Fu;
    ionMode = (codes >> 5) & 0x1Fu;
    dataType = (codes >> 10) & 0x0Fu;
    for (float& value : commonFloats) value = takeF32(cursor);
    commonInteger = static_cast<int32_t>(takeU32(cursor));
    // Bytes 22 and 23 are taken as one word: 0x0320 means commonByte 32 and segmentCount 3.
    const uint16_t tail = takeU16(cursor);
    commonByte = tail & 0xFFu;
    segmentCount = static_cast<uint16_t>(tail >> 8);
}

void PLRawFunctionDescriptorImp::writeCommon(unsigned char*& cursor) const {
    // The masks keep an oversized value from spilling into its neighbour's bits. Bits 14 and 15
    // are written as 0, so a record that had them set does not come back identical.
    putU16LE(cursor,
             (functionType & 0x1Fu) | ((ionMode & 0x1Fu) << 5) | ((dataType & 0x0Fu) << 10));
    for (const float value : commonFloats) putF32LE(cursor, value);
    putU32LE(cursor, static_cast<uint32_t>(commonInteger));
    putU16LE(cursor, (commonByte & 0xFFu) | ((segmentCount & 0xFFu) << 8));
}

// ---- ordinary dialect
// ----------------------------------------------------------------------------

PLRawFunctionDescriptor_NonMaldi_Imp::~PLRawFunctionDescriptor_NonMaldi_Imp() {}

int PLRawFunctionDescriptor_NonMaldi_Imp::getMassRange(unsigned segment, float& low,
                                                       float& high) const {
    const unsigned s = segment & 0xFFFFu;
    // A count of 0 still leaves segment 0 valid; a count of 3 allows 0 to 2.
    if (segmentCount == 0 ? s != 0 : s >= segmentCount) return kInvalidSegmentNumber;
    // segmentCount may say up to 255, the tables hold 32.
    if (s >= kSegmentTableEntries) return kInvalidSegmentNumber;
    low = segmentStartMasses[s];
    high = segmentEndMasses[s];
    return 0;
}

// The statements follow the file's field order and must not be rearranged: 24 common bytes, two
// floats and three tables of 128 bytes make up the 416.
int PLRawFunctionDescriptor_NonMaldi_Imp::readRecord(const unsigned char*& cursor) {
    readCommon(cursor);
    leadingFloat = takeF32(cursor);
    startMass = takeF32(cursor);
    for (float& value : massTable) value = takeF32(cursor);
    for (float& value : segmentStartMasses) value = takeF32(cursor);
    for (float& value : segmentEndMasses) value = takeF32(cursor);
    // This comes after all three tables are read, so the cursor has passed the stored values that
    // are overwritten here. segmentCount stays 0, so getMassRange still answers segment 0 only,
    // with startMass to massTable[0].
    if (segmentCount == 0) {
        // Without a segment table the function is one mass range: startMass to massTable[k].
        for (unsigned k = 0; k < kSegmentTableEntries; ++k) {
            segmentStartMasses[k] = startMass;
            segmentEndMasses[k] = massTable[k];
        }
    }
    return 0;
}

// After a read with segmentCount 0 this writes the substituted segment tables, not the ones the
// file held.
int PLRawFunctionDescriptor_NonMaldi_Imp::writeRecord(unsigned char*& cursor) const {
    writeCommon(cursor);
    putF32LE(cursor, leadingFloat);
    putF32LE(cursor, startMass);
    for (const float value : massTable) putF32LE(cursor, value);
    for (const float value : segmentStartMasses) putF32LE(cursor, value);
    for (const float value : segmentEndMasses) putF32LE(cursor, value);
    return 0;
}

// ---- MALDI dialect
// -------------------------------------------------------------------------------

PLRawFunctionDescriptor_Maldi_Imp::~PLRawFunctionDescriptor_Maldi_Imp() {}

// Both readRecord and writeRecord take their field widths from here. Seven words and eleven floats
// are 58 bytes, which ends the values at offset 82.
bool PLRawFunctionDescriptor_Maldi_Imp::maldiValueIsWord(unsigned value) {
    return value <= 4 || value == 8 || value == 14;
}

int PLRawFunctionDescriptor_Maldi_Imp::getMassRange(unsigned segment, float& low,
                                                    float& high) const {
    const unsigned s = segment & 0xFFFFu;
    if (segmentCount == 0 ? s != 0 : s >= segmentCount) return kInvalidSegmentNumber;
    // The high end is stored before the low end, hence the larger index for low. With segmentCount
    // 3, tabulate() gets three equal entries.
    low = maldiFloats[16];
    high = maldiFloats[15];
    return 0;
}

// The cursor stops at offset 82, not at the end of the record, so it cannot be used to reach the
// next one.
int PLRawFunctionDescriptor_Maldi_Imp::readRecord(const unsigned char*& cursor) {
    readCommon(cursor);
    for (unsigned i = 0; i < kMaldiValueCount; ++i) {
        if (maldiValueIsWord(i)) {
            maldiWords[i] = takeU16(cursor);
        } else {
            maldiFloats[i] = takeF32(cursor);
        }
    }
    return 0;
}

// Bytes 82 to 415 are not touched; a caller that wants them defined must fill the buffer first.
int PLRawFunctionDescriptor_Maldi_Imp::writeRecord(unsigned char*& cursor) const {
    writeCommon(cursor);
    for (unsigned i = 0; i < kMaldiValueCount; ++i) {
        if (maldiValueIsWord(i)) {
            putU16LE(cursor, maldiWords[i] & 0xFFFFu);
        } else {
            putF32LE(cursor, maldiFloats[i]);
        }
    }
    return 0;
}

// ---- the container
// -------------------------------------------------------------------------------

PLRawFunctionDescriptors::~PLRawFunctionDescriptors() {
    release();
}

void PLRawFunctionDescriptors::release() {
    // Destroys the descriptors, so pointers obtained from descriptorAt are invalid afterwards. The
    // count and dialect are reset separately.
    m_descriptors.clear();
}

PLRawFunctionDescriptorImp* PLRawFunctionDescriptors::descriptorAt(uint32_t index) const {
    if (index >= m_functionCount || index >= m_descriptors.size()) return nullptr;
    return m_descriptors[index].get();
}

int PLRawFunctionDescriptors::readDescriptors(const char* directoryPath) {
    // Everything from an earlier read is dropped before the path is checked, so a rejected path
    // leaves an empty container.
    release();
    m_functionCount = 0;
    m_maldi = false;
    // The memcpy below leaves out the terminator; these zeros supply it.
    std::memset(m_directoryPath, 0, sizeof m_directoryPath);
    if (directoryPath == nullptr) return kFileNameError;
    const std::size_t pathLength = std::strlen(directoryPath);
    if (pathLength > kMaxDescriptorDirectoryLength) return kFileNameError;
    std::memcpy(m_directoryPath, directoryPath, pathLength);

    char fileName[kPathBytes];
    if (!buildComponentPath(fileName, m_directoryPath, kDescriptorFileName)) return kFileNameError;

    // One open serves the count, the dialect and the records; the file is closed on every path.
    FILE* file = rawFileComponentfopen(fileName);
    if (file == nullptr) return kFileOpenError;

    const long long size = streamSize(file);
    if (size < 0) {
        std::fclose(file);
        return kFileOpenError;
    }
    // Integer division drops a partial record at the end: 1000 bytes give 2 records. The count is
    // capped before narrowing, so a huge size cannot wrap to a small one.
    const unsigned long long records = static_cast<unsigned long long>(size) / kDescriptorBytes;
    m_functionCount = records > std::numeric_limits<uint32_t>::max()
                          ? std::numeric_limits<uint32_t>::max()
                          : static_cast<uint32_t>(records);

    // The dialect is decided by record 0 alone; later records follow it whatever their type.
    unsigned char first[2] = {};
    // If these two bytes cannot be read, the ordinary dialect stays selected.
    if (m_functionCount > 0 && std::fread(first, 1, sizeof first, file) == sizeof first) {
        m_maldi = (readU16LE(first) & 0x1Fu) == kMaldiFunctionType;
    }

    m_descriptors.reserve(m_functionCount);
    // All descriptors are made before any is read, so each index below the count has an object
    // even when reading stops early.
    for (uint32_t i = 0; i < m_functionCount; ++i) {
        if (m_maldi) {
            m_descriptors.emplace_back(new PLRawFunctionDescriptor_Maldi_Imp());
        } else {
            m_descriptors.emplace_back(new PLRawFunctionDescriptor_NonMaldi_Imp());
        }
    }

    // The first failure ends the loop and becomes the result. A short record is not decoded at
    // all, and the descriptors from there on have no segment table.
    int result = 0;
    unsigned char record[kDescriptorBytes];
    for (uint32_t i = 0; i < m_functionCount; ++i) {
        // Each record is sought from the start of the file, record 2 at byte 832, because the
        // dialect check has already moved the position.
        const off_t offset = static_cast<off_t>(i) * static_cast<off_t>(kDescriptorBytes);
        if (fseeko(file, offset, SEEK_SET) != 0) {
            result = kFileSeekError;
            break;
        }
        std::memset(record, 0, sizeof record);
        if (std::fread(record, 1, sizeof record, file) != sizeof record) {
            result = kDescriptorFileReadError;
            break;
        }
        const unsigned char* cursor = record;
        m_descriptors[i]->readRecord(cursor);
        // Must follow readRecord, since the table is built from the segment fields just filled.
        m_descriptors[i]->tabulate();
    }
    std::fclose(file);
    return result;
}

}  // namespace vessandor_plraw_version_1

// Function descriptors: "_functns.inf", one 416-byte record per acquisition function.
#ifndef PLRAW_FUNCTIONDESCRIPTORS_H
#define PLRAW_FUNCTIONDESCRIPTORS_H

#include <cstdint>

#include "plraw/plrawimp/plrawfile.h"

namespace vessandor_plraw_version_1 {

constexpr std::size_t kDescriptorBytes = 416;
constexpr unsigned kSegmentTableEntries = 32;
constexpr unsigned kMaldiFunctionType =
    17;  // "MTOF": record 0 of this type selects the MALDI dialect

class PLRawFunctionDescriptorImp {
  public:
    PLRawFunctionDescriptorImp() = default;
    virtual ~PLRawFunctionDescriptorImp();
    // Fills low and high with the mass range of a segment, or returns 15 leaving them unchanged.
    virtual int getMassRange(unsigned segment, float& low, float& high) const = 0;
    // Reads the record at `cursor` (a 416-byte buffer) and advances it past every field read.
    virtual int readRecord(const unsigned char*& cursor) = 0;
    // Writes the same layout; unused by the reader, kept for symmetry with the file format.
    virtual int writeRecord(unsigned char*& cursor) const = 0;

    uint32_t functionType = 0;
    uint32_t ionMode = 0;
    uint32_t dataType = 0;
    float commonFloats[4] = {};
    int32_t commonInteger = 0;
    uint16_t commonByte = 0;
    uint16_t segmentCount = 0;

  protected:
    void readCommon(const unsigned char*& cursor);
    void writeCommon(unsigned char*& cursor) const;
};

class PLRawFunctionDescriptor_NonMaldi_Imp : public PLRawFunctionDescriptorImp {
  public:
    ~PLRawFunctionDescriptor_NonMaldi_Imp() override;
    int getMassRange(unsigned segment, float& low, float& high) const override;
    int readRecord(const unsigned char*& cursor) override;
    int writeRecord(unsigned char*& cursor) const override;

    float leadingFloat = 0.0f;
    float startMass = 0.0f;
    float massTable[kSegmentTableEntries] = {};
    float segmentStartMasses[kSegmentTableEntries] = {};
    float segmentEndMasses[kSegmentTableEntries] = {};
};

class PLRawFunctionDescriptor_Maldi_Imp : public PLRawFunctionDescriptorImp {
  public:
    ~PLRawFunctionDescriptor_Maldi_Imp() override;
    int getMassRange(unsigned segment, float& low, float& high) const override;
    int readRecord(const unsigned char*& cursor) override;
    int writeRecord(unsigned char*& cursor) const override;

    // The 18 MALDI values in file order; the 16-bit ones zero-extended in maldiWords, the floats
    // in maldiFloats. maldiFloats[15] is the high end, [16] the low end of the mass range.
    uint32_t maldiWords[18] = {};
    float maldiFloats[18] = {};
};

class PLRawFunctionDescriptors {
  public:
    PLRawFunctionDescriptors() = default;
    virtual ~PLRawFunctionDescriptors();
    PLRawFunctionDescriptors(const PLRawFunctionDescriptors&) = delete;
    PLRawFunctionDescriptors& operator=(const PLRawFunctionDescriptors&) = delete;

    int readDescriptors(const char* directoryPath);
    uint32_t functionCount() const { return m_functionCount; }
    // Null when index is not below functionCount() or no records exist.
    PLRawFunctionDescriptorImp* descriptorAt(uint32_t index) const;
    const char* directoryPath() const { return m_directoryPath; }
    bool hasRecords() const { return m_descriptors != nullptr; }

  private:
    void release();

    PLRawFunctionDescriptorImp** m_descriptors = nullptr;
    uint32_t m_functionCount = 0;
    char m_directoryPath[kPathBytes] = {};
};

}  // namespace vessandor_plraw_version_1

#endif

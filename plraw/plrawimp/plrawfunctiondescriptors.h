// Function descriptors: "_functns.inf", one 416-byte record per acquisition function.
//
// The file is a bare sequence of records (no header, no count); record i describes function i.
// Two dialects exist and one applies to the whole file: when the function type of record 0 is 17
// ("MTOF") every record holds the MALDI values, otherwise every record holds the ordinary
// segment tables. docs/file-format.md has the byte maps.
#ifndef PLRAW_FUNCTIONDESCRIPTORS_H
#define PLRAW_FUNCTIONDESCRIPTORS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "plraw/plrawimp/plrawfile.h"

namespace vessandor_plraw_version_1 {

constexpr std::size_t kDescriptorBytes = 416;
constexpr unsigned kSegmentTableEntries = 32;
constexpr unsigned kMaldiValueCount = 18;
// "MTOF": record 0 of this type selects the MALDI dialect for the whole file.
constexpr unsigned kMaldiFunctionType = 17;
// The descriptor file's name inside the directory.
constexpr const char* kDescriptorFileName = "_functns.inf";
// Longest directory path whose descriptor file name still fits 259 characters.
constexpr std::size_t kMaxDescriptorDirectoryLength = 246;

// The function types of MRM acquisitions, whose scans may be asked for daughter masses: "MRM"
// (9), "KTR MRM" (29), "KTR NRMS" (30) and "KTR MRMQ" (31). All but "KTR NRMS" carry one per
// data type 2 channel (the channel's segment end mass).
struct DaughterFunctionType {
    uint32_t functionType;
    bool carriesDaughterMasses;
};
constexpr DaughterFunctionType kDaughterFunctionTypes[] = {
    {9, true}, {29, true}, {30, false}, {31, true}};

// Whether scans of the function type answer a daughter-mass query.
inline bool answersDaughterMasses(uint32_t functionType) {
    for (const DaughterFunctionType& t : kDaughterFunctionTypes)
        if (t.functionType == functionType) return true;
    return false;
}
// Whether its data type 2 channels carry daughter masses.
inline bool carriesDaughterMasses(uint32_t functionType) {
    for (const DaughterFunctionType& t : kDaughterFunctionTypes)
        if (t.functionType == functionType) return t.carriesDaughterMasses;
    return false;
}

class PLRawFunctionDescriptorImp {
  public:
    PLRawFunctionDescriptorImp() = default;
    virtual ~PLRawFunctionDescriptorImp();
    // Fills low and high with the mass range of a segment (only the low 16 bits of `segment`
    // count), or returns kInvalidSegmentNumber leaving them unchanged. Segment 0 is the
    // acquisition mass range.
    virtual int getMassRange(unsigned segment, float& low, float& high) const = 0;
    // Reads the record at `cursor` (a 416-byte buffer) and advances it past every field read.
    virtual int readRecord(const unsigned char*& cursor) = 0;
    // Writes the same layout at `cursor` (room for 416 bytes) and advances it; the library never
    // calls it, it documents the layout and lets tests round-trip a record.
    virtual int writeRecord(unsigned char*& cursor) const = 0;

    // Packed word at offset 0: bits 0-4, 5-9 and 10-13. Stored as found, never validated here.
    uint32_t functionType = 0;
    uint32_t ionMode = 0;
    uint32_t dataType = 0;
    // Offsets 2 to 22: kept as read; nothing in the library interprets them.
    float commonFloats[4] = {};
    int32_t commonInteger = 0;
    uint16_t commonByte = 0;
    // Offset 23: entries of the segment tables in use; 0 means no segment table.
    uint16_t segmentCount = 0;

    // The mass ranges of the segments as one flat table, entry s for every segment s that
    // getMassRange answers (always the leading ones), made by tabulate() when the descriptor file
    // is read: decoding channel data looks masses up there instead of asking per point. A
    // descriptor filled by other means has no table until tabulate() is called.
    void tabulate();
    bool segmentsTabulated() const { return m_segmentsTabulated; }
    const std::vector<float>& segmentLowMasses() const { return m_segmentLows; }
    const std::vector<float>& segmentHighMasses() const { return m_segmentHighs; }

  protected:
    void readCommon(const unsigned char*& cursor);
    void writeCommon(unsigned char*& cursor) const;

  private:
    std::vector<float> m_segmentLows;
    std::vector<float> m_segmentHighs;
    bool m_segmentsTabulated = false;
};

// The flat table of a descriptor's segment mass ranges, as tabulate() makes it (the low and the
// high mass of segments 0, 1, ... up to the first that getMassRange refuses).
void tabulateSegments(const PLRawFunctionDescriptorImp& descriptor, std::vector<float>& lows,
                      std::vector<float>& highs);

// The ordinary dialect. With segmentCount 0 the stored segment tables are replaced on reading:
// every start mass by startMass and end mass k by massTable[k].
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

// The MALDI dialect: eighteen values at offsets 24 to 81 of mixed width (see maldiValueIsWord).
// Value i lives in maldiWords[i] when it is a 16-bit field (zero-extended), else in
// maldiFloats[i]; the other array's slot stays 0. Value 15 is the high end and value 16 the low
// end of the acquisition mass range, which every valid segment reports.
class PLRawFunctionDescriptor_Maldi_Imp : public PLRawFunctionDescriptorImp {
  public:
    ~PLRawFunctionDescriptor_Maldi_Imp() override;
    int getMassRange(unsigned segment, float& low, float& high) const override;
    int readRecord(const unsigned char*& cursor) override;
    int writeRecord(unsigned char*& cursor) const override;

    // True for the values stored as 16-bit words (0-4, 8 and 14), false for the 32-bit floats.
    static bool maldiValueIsWord(unsigned value);

    uint32_t maldiWords[kMaldiValueCount] = {};
    float maldiFloats[kMaldiValueCount] = {};
};

// All descriptors of a directory, all of one dialect. Filled once by readDescriptors during the
// load, read-only afterwards. Owns its descriptors.
class PLRawFunctionDescriptors {
  public:
    PLRawFunctionDescriptors() = default;
    virtual ~PLRawFunctionDescriptors();
    PLRawFunctionDescriptors(const PLRawFunctionDescriptors&) = delete;
    PLRawFunctionDescriptors& operator=(const PLRawFunctionDescriptors&) = delete;

    // Reads "<directory>/_functns.inf": kFileNameError for a directory path over 246 characters,
    // kFileOpenError when the file cannot be opened, kFileSeekError for a failed seek,
    // kDescriptorFileReadError for a short record. The function count is
    // the file size / 416 (a trailing partial record is ignored). After a failure part way the
    // count and the descriptors made so far stay (unread ones all 0).
    int readDescriptors(const char* directoryPath);
    uint32_t functionCount() const { return m_functionCount; }
    // Null when index is not below functionCount() or no records exist.
    PLRawFunctionDescriptorImp* descriptorAt(uint32_t index) const;
    const char* directoryPath() const { return m_directoryPath; }
    bool hasRecords() const { return !m_descriptors.empty(); }
    bool isMaldi() const { return m_maldi; }

  private:
    void release();

    std::vector<std::unique_ptr<PLRawFunctionDescriptorImp>> m_descriptors;
    uint32_t m_functionCount = 0;
    bool m_maldi = false;
    char m_directoryPath[kPathBytes] = {};
};

}  // namespace vessandor_plraw_version_1

#endif

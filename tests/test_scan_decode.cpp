// Scan record decoding: worked byte values of every layout, the point loop (plausibility, mass
// assignment, temperature correction, dropping, channel order) and the block read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "PellarinRawErrors.h"
#include "plraw/plrawimp/plrawfunctiondescriptors.h"
#include "plraw/plrawimp/plrawfunctionscanindeximp.h"
#include "plraw/plrawimp/plrawscan.h"
#include "synth/synth.h"
#include "tests/support.h"

using namespace vessandor_plraw_version_1;
using namespace Corlane::Lib::PellarinRaw;
using plraw_synth::Bytes;

namespace {

// Deleter for the owning handle below. unique_ptr calls it just when the pointer is not null, so a
// handle made from a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// An anonymous file holding `bytes`, positioned at its start.
File fileWith(const Bytes& bytes) {
    return File(plraw_test::scratchFileWith(bytes));
}

// Appends the words low byte first, so 0x07D00321 becomes the bytes 21 03 D0 07. Layouts made of
// 32-bit words can then be written in the tests as the words they are described by.
Bytes u32s(std::initializer_list<uint32_t> words) {
    Bytes out;
    for (uint32_t w : words) plraw_synth::putU32(out, w);
    return out;
}

// A descriptor of the ordinary dialect with the given channels as its segments (none: one
// range, 0 to 10000).
PLRawFunctionDescriptor_NonMaldi_Imp descriptorFor(
    uint32_t dataType, uint32_t functionType = 0,
    std::vector<std::pair<float, float>> segments = {}) {
    PLRawFunctionDescriptor_NonMaldi_Imp d;
    d.dataType = dataType;
    d.functionType = functionType;
    // The count is taken before the default range is filled in below. A descriptor made without
    // segments therefore says 0 segments while entry 0 still holds 0 to 10000, which is the case
    // the single-segment test depends on. Swapping these two lines would turn it into a descriptor
    // with one real segment.
    d.segmentCount = static_cast<uint16_t>(segments.size());
    if (segments.empty()) segments = {{0.0f, 10000.0f}};
    // The second bound keeps a long list from writing past the fixed segment table. Entries beyond
    // it are left out, though segmentCount still reports the full list.
    for (size_t k = 0; k < segments.size() && k < kSegmentTableEntries; ++k) {
        d.segmentStartMasses[k] = segments[k].first;
        d.segmentEndMasses[k] = segments[k].second;
    }
    return d;
}

// Arguments of readScan that a test may want to vary. The defaults stay out of the way: a wide
// mass range, no low mass limit, no calibration, the temperature correction switched off and no
// known file size. A test sets just the field it is about, so a changed default affects the tests
// that leave that field alone.
struct Options {
    const FunctionCalibration* calibration = nullptr;
    float rangeLow = 0.0f;
    float rangeHigh = 10000.0f;
    float lowMass = 0.0f;
    bool keepPacked = false;
    int16_t correctionSwitch = 0;
    float scanTemperature = 0.0f;
    float temperatureCoefficient = 0.0f;
    uint64_t availableBytes = kUnknownAvailableBytes;
};

// Runs one scan through the stream reader from a fresh temporary file and returns readScan's code,
// 0 for success. The file is closed on return, so whatever a test looks at afterwards has to be
// held by the scan itself. storedPoints is the count an index would give and need not match the
// bytes, which is how the short-file tests ask for more than there is.
int decode(PLRawScan& scan, const PLRawFunctionDescriptorImp& d, const Bytes& bytes,
           uint32_t storedPoints, const Options& o = Options()) {
    File f = fileWith(bytes);
    return scan.readScan(f.get(), storedPoints, &d, o.calibration, o.rangeLow, o.rangeHigh,
                         o.lowMass, -1.0f, o.keepPacked, o.correctionSwitch, o.scanTemperature,
                         o.temperatureCoefficient, o.availableBytes);
}

// Works for a scan with no points, where a null array and a count of 0 give an empty vector. It is
// not meant for a scan kept packed, whose masses array stays null.
std::vector<float> massesOf(const PLRawScan& s) {
    return std::vector<float>(s.masses.get(), s.masses.get() + s.pointCount);
}
std::vector<float> intensitiesOf(const PLRawScan& s) {
    return std::vector<float>(s.intensities.get(), s.intensities.get() + s.pointCount);
}

// The record bytes of a scan of `points` for a data type, through the synth encoder.
Bytes encoded(uint32_t dataType, const std::vector<std::pair<double, double>>& points,
              uint32_t& stored) {
    // stored is an output: the encoder sets it to the point count that goes with the bytes. Hand
    // that value on to decode rather than points.size(), since the two must agree for the reader
    // to ask for the right block.
    plraw_synth::Function f;
    f.dataType = dataType;
    plraw_synth::Scan s;
    for (const auto& p : points) {
        plraw_synth::Point point;
        point.mass = p.first;
        point.intensity = p.second;
        s.points.push_back(point);
    }
    return plraw_synth::encodeScan(f, s, stored);
}

// Keeps the bytes together with the stored count the encoder gave for them, so that a test can
// encode and decode in one expression without a separate output variable.
struct Encoded {
    Bytes bytes;
    uint32_t stored = 0;
};
Encoded encoded(uint32_t dataType, const std::vector<std::pair<double, double>>& points) {
    Encoded e;
    e.bytes = encoded(dataType, points, e.stored);
    return e;
}
int decode(PLRawScan& scan, const PLRawFunctionDescriptorImp& d, const Encoded& e,
           const Options& o = Options()) {
    return decode(scan, d, e.bytes, e.stored, o);
}

// ---- worked values of every layout ------------------------------------------------------------

TEST(ScanRecordLayouts, WorkedValuesOfEveryDataType) {
    // One block serves four data types. Types 4 and 6 take four points from it, types 5 and 7 take
    // two, and the first two intensities agree in both readings.
    const Bytes shared4 = {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x21, 0x43};
    const struct {
        uint32_t dataType;
        Bytes bytes;
        unsigned points;
        std::vector<float> masses;
        std::vector<float> intensities;
    } cases[] = {
        {0, {0x21, 0x03, 0xD0, 0x07}, 1, {500.0f}, {400.0f}},
        {1,
         {0x92, 0x01, 0x00, 0x00, 0x00, 0xD0, 0x07, 0x00, 0x00, 0x00},
         2,
         {500.0f, 0.0f},
         {800.0f, 0.0f}},
        // Channel and linear layouts store no mass.
        {2, {0x53, 0x01}, 1, {0.0f}, {2688.0f}},
        {3, {0x53, 0x01}, 1, {0.0f}, {2688.0f}},
        {4, shared4, 4, {0, 0, 0, 0}, {4.0f, 32.0f, 192.0f, 1024.0f}},
        {6, shared4, 4, {0, 0, 0, 0}, {4.0f, 32.0f, 192.0f, 1024.0f}},
        {5, shared4, 2, {0, 0}, {4.0f, 32.0f}},
        {7, shared4, 2, {0, 0}, {4.0f, 32.0f}},
        {8, {0x0A, 0x00, 0x02, 0xFA, 0x00, 0x00}, 1, {31.25f}, {160.0f}},
        {9, {0xE8, 0x03, 0x92, 0x00, 0x00, 0x96}, 1, {300.0f}, {16000.0f}},
        // Negative 16-bit mantissas with the largest exponent: -32768 * 4^15 = -2^45.
        {8, {0x00, 0x80, 0x0F, 0x00, 0x00, 0x00}, 1, {0.0f}, {-35184372088832.0f}},
        // Data type 9, mass exponent 31: the mantissa times 2^31 / 2^23, no overflow.
        {9, {0x01, 0x00, 0xF0, 0xFF, 0xFF, 0xFF}, 1, {8388607.0f * 256.0f}, {1.0f}},
        // The flag nibble of data type 11 does not change the intensity.
        {11, u32s({0x05800003u}), 1, {0.0f}, {6.0f}},
        {11, u32s({0xF5800003u}), 1, {0.0f}, {6.0f}},
        // signed22: bit 21 is the sign; exponent 63 scales by 2^42.
        {11, u32s({0x0FE00000u}), 1, {0.0f}, {-2097152.0f * 4398046511104.0f}},
        // Data type 12 from its bit table: mantissa 1 and exponent 1 in both words.
        {12, u32s({0x10400001u, 0x08000001u}), 1, {std::ldexp(1.0f, -26)}, {std::ldexp(1.0f, -20)}},
        // The same words as 0x10600001 / 0x0A000001: bit 21 of w0 makes the intensity negative,
        // bit 25 of w1 belongs to the mass mantissa (2^25 + 1) * 2^-26, which rounds to 0.5.
        {12, u32s({0x10600001u, 0x0A000001u}), 1, {0.5f}, {-2097151.0f * std::ldexp(1.0f, -20)}},
        // Mass exponent 31: 2^(31 - 27).
        {12, u32s({0x00000001u, 0xF8000001u}), 1, {16.0f}, {std::ldexp(1.0f, -21)}},
        {13,
         u32s({0x10400001u, 0x08000001u, 0u}),
         1,
         {std::ldexp(1.0f, -26)},
         {std::ldexp(1.0f, -20)}},
    };
    // The point count is asserted first because the loop reads that many entries of the record.
    // The values are compared exactly, not within a tolerance: the expected numbers are what the
    // decoder's float arithmetic must give to the last bit.
    for (const auto& c : cases) {
        DecodedRecord r;
        ASSERT_EQ(decodeRecord(c.dataType, c.bytes.data(), r), c.points) << c.dataType;
        for (unsigned k = 0; k < c.points; ++k) {
            EXPECT_EQ(r.masses[k], c.masses[k]) << "type " << c.dataType << " point " << k;
            EXPECT_EQ(r.intensities[k], c.intensities[k])
                << "type " << c.dataType << " point " << k;
        }
    }
}

// The point flag is the top four bits of the first word: 1 in 0x10400001 and A in 0xA0000000. The
// third word of data type 13 holds, from the low end, value 1 (8 bits), its exponent (5), value 2
// (7), its exponent (6) and the accurate mass flag.
TEST(ScanRecordLayouts, PointFlagsAndAccurateMassValues) {
    DecodedRecord r;
    ASSERT_EQ(decodeRecord(12, u32s({0x10400001u, 0x08000001u}).data(), r), 1u);
    EXPECT_EQ(r.pointFlag, 1);

    // w2 = 0x1C71690A: value 1 = 10 * 2^(9 - 8) * 10^-6, value 2 = 11 * 2^0, flag 7.
    ASSERT_EQ(decodeRecord(13, u32s({0xA0000000u, 0u, 0x1C71690Au}).data(), r), 1u);
    EXPECT_EQ(r.pointFlag, 0xA);
    EXPECT_EQ(r.accurateMassValue1, 20.0f * 1e-6f);
    EXPECT_EQ(r.accurateMassValue2, 11.0f);
    EXPECT_EQ(r.accurateMassFlag, 7);

    // Value 1 is a float product with the float 10^-6: for 59 * 2^0 that differs in the last
    // bit from rounding the double product.
    ASSERT_NE(59.0f * 1e-6f, static_cast<float>(59.0 * 1e-6));
    // 0x83B is 59 in the low eight bits with exponent field 8, and 2^(8 - 8) is 1, so the result
    // is 59 times the float 10^-6. The assertion above makes sure that 59 really tells the two
    // ways of rounding apart.
    ASSERT_EQ(decodeRecord(13, u32s({0u, 0u, 0x0000083Bu}).data(), r), 1u);
    EXPECT_EQ(r.accurateMassValue1, 59.0f * 1e-6f);

    // Exponent fields at the top of their ranges: value 1 exponent 31, value 2 exponent 63.
    const uint32_t top = 0xFFu | (31u << 8) | (0x7Fu << 13) | (63u << 20);
    // The exponents are stored with an offset, 8 for value 1 and 7 for value 2. The largest fields
    // thus give 2^(31 - 8) = 2^23 and 2^(63 - 7) = 2^56. The bits above the second exponent are
    // clear, hence the flag of 0.
    ASSERT_EQ(decodeRecord(13, u32s({0u, 0u, top}).data(), r), 1u);
    EXPECT_EQ(r.accurateMassValue1, std::ldexp(255.0f, 23) * 1e-6f);
    EXPECT_EQ(r.accurateMassValue2, std::ldexp(127.0f, 56));
    EXPECT_EQ(r.accurateMassFlag, 0);
}

// A count of 0 is how decodeRecord refuses a type. The buffer is filled with ones so that the
// refusal cannot come from empty data, and 1000 lies far above the known type numbers.
TEST(ScanRecordLayouts, UnsupportedTypesHaveNoRecords) {
    const Bytes bytes(16, 0xFF);
    for (uint32_t type : {10u, 14u, 15u, 1000u}) {
        DecodedRecord r;
        EXPECT_EQ(decodeRecord(type, bytes.data(), r), 0u) << type;
    }
}

// ---- the point loop ---------------------------------------------------------------------------

TEST(ScanDecode, DataType1SecondPointFailsThePlausibilityTest) {
    // The second point of the record has mass 0 and is dropped, yet the call still returns 0: a
    // dropped point is not an error. With keepPacked off, the raw record block is gone once the
    // points are decoded.
    PLRawScan scan;
    const Bytes bytes = {0x92, 0x01, 0x00, 0x00, 0x00, 0xD0, 0x07, 0x00, 0x00, 0x00};
    ASSERT_EQ(decode(scan, descriptorFor(1), bytes, 2), 0);
    EXPECT_EQ(massesOf(scan), std::vector<float>({500.0f}));
    EXPECT_EQ(intensitiesOf(scan), std::vector<float>({800.0f}));
    EXPECT_EQ(scan.recordBuffer, nullptr);
    EXPECT_FALSE(scan.packed);
}

// A point is kept if its mass is above the reference and lies from rangeLow - 1 to rangeHigh + 1,
// both ends included. The reference starts at 1.0 and moves up with points kept after position 0.
// For 500, 2, 1.5, 3 this keeps 500, compares 2 with 1.0 and keeps it, drops 1.5 because it is not
// above 2, and keeps 3.
TEST(ScanDecode, PlausibilityTest) {
    const struct {
        const char* name;
        uint32_t dataType;
        std::vector<double> masses;
        float rangeLow, rangeHigh;
        std::vector<float> kept;
    } cases[] = {
        {"not above the previous mass", 9, {100, 101, 100.5, 102}, 50, 500, {100, 101, 102}},
        {"first mass not above 1.0", 9, {0.8, 100}, 0, 500, {100}},
        {"first mass exactly 1.0", 0, {1.0, 100}, 0, 500, {100}},
        {"above the range by more than 1", 8, {700, 200}, 100, 600, {200}},
        {"range edges widened by 1", 8, {99.0, 601.0}, 100, 600, {99.0f, 601.0f}},
        {"just outside the widened edges", 8, {99.0 - 1.0 / 128, 601.0 + 1.0 / 128}, 100, 600, {}},
        // Position 0 never becomes the reference: position 1 is compared with 1.0, not 500.
        {"first point is not the reference", 0, {500, 2, 1.5, 3}, 0, 1000, {500, 2, 3}},
        {"dropped points are not the reference",
         12,
         {100, 200, 150, 160, 210},
         0,
         1000,
         {100, 200, 210}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<double, double>> points;
        // The intensities are the same throughout because just the masses decide here. The masses
        // in the table must be exact in the layout of their data type, or the comparison with the
        // kept list would fail through rounding alone.
        for (double m : c.masses) points.push_back({m, 10.0});
        uint32_t stored = 0;
        const Bytes bytes = encoded(c.dataType, points, stored);
        Options o;
        o.rangeLow = c.rangeLow;
        o.rangeHigh = c.rangeHigh;
        PLRawScan scan;
        ASSERT_EQ(decode(scan, descriptorFor(c.dataType), bytes, stored, o), 0) << c.name;
        EXPECT_EQ(massesOf(scan), c.kept) << c.name;
    }
}

TEST(ScanDecode, LayoutsWithoutStoredMassesSkipThePlausibilityTest) {
    // Masses at 0 and intensities in any order: nothing is dropped for types 2 to 7 and 11.
    for (uint32_t type : {2u, 3u, 4u, 5u, 6u, 7u, 11u}) {
        uint32_t stored = 0;
        const Bytes bytes = encoded(type, {{0, 5}, {0, 6}, {0, 7}}, stored);
        PLRawScan scan;
        const auto d = descriptorFor(type, 0, {{10, 1}, {20, 2}, {30, 3}});
        Options o;
        // The range is chosen to miss every mass these layouts can get here: 10, 20 and 30 from
        // the segments, or 0, 50 and 100 from the linear scale with its step of (600 - 500) / 2.
        // If the plausibility test were applied by mistake, no point would be left.
        o.rangeLow = 500.0f;
        o.rangeHigh = 600.0f;
        ASSERT_EQ(decode(scan, d, bytes, stored, o), 0) << type;
        EXPECT_EQ(intensitiesOf(scan), std::vector<float>({5, 6, 7})) << type;
    }
}

// Layouts that get their mass from the position in the scan. Some counts do not fill the last
// record: six points of data type 4, at four per record, use half of the second one. The decoded
// count must still be six, so the unused places at the end may not show up as points.
TEST(ScanDecode, LinearMassScale) {
    const struct {
        uint32_t dataType;
        uint32_t points;
        float low, high;
    } cases[] = {
        {3, 5, 100, 500}, {3, 1, 100, 500}, {4, 6, 0, 50},
        {5, 3, 200, 300}, {6, 9, 10, 90},   {7, 4, 0, 3},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<double, double>> points(c.points, {0.0, 1.0});
        uint32_t stored = 0;
        const Bytes bytes = encoded(c.dataType, points, stored);
        Options o;
        o.rangeLow = c.low;
        o.rangeHigh = c.high;
        PLRawScan scan;
        ASSERT_EQ(decode(scan, descriptorFor(c.dataType), bytes, stored, o), 0) << c.dataType;
        ASSERT_EQ(scan.pointCount, c.points);
        // Position times step; the low end of the range is not added.
        const float step =
            c.points > 1 ? (c.high - c.low) / static_cast<float>(c.points - 1) : 1.0f;
        for (uint32_t g = 0; g < c.points; ++g) {
            // The comparison is exact, so the decoder has to multiply the position by the step.
            // Adding the step up from point to point could round differently. A single point has
            // no interval to divide, so its step is 1 and its mass 0.
            EXPECT_EQ(scan.masses[g], static_cast<float>(g) * step) << c.dataType << " " << g;
        }
    }
    // The worked case: five points over 100 to 500.
    PLRawScan scan;
    Options o;
    o.rangeLow = 100.0f;
    o.rangeHigh = 500.0f;
    ASSERT_EQ(
        decode(scan, descriptorFor(3), encoded(3, {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}), o), 0);
    // The step is (500 - 100) / (5 - 1) = 100, and the masses start at 0 although the range starts
    // at 100.
    EXPECT_EQ(massesOf(scan), std::vector<float>({0, 100, 200, 300, 400}));
}

TEST(ScanDecode, ChannelsAreSortedBySetMassWithTheirValues) {
    // Segments (set mass, daughter mass); intensities arrive in segment order.
    const auto d = descriptorFor(2, 9, {{300, 150}, {100, 50}, {200, 120}});
    PLRawScan scan;
    // Intensities 3, 1, 2 arrive for set masses 300, 100, 200. Sorting by set mass must move
    // intensity and daughter mass along with it, so 100 ends up with 1 and 50.
    ASSERT_EQ(decode(scan, d, encoded(2, {{0, 3}, {0, 1}, {0, 2}})), 0);
    EXPECT_EQ(massesOf(scan), std::vector<float>({100, 200, 300}));
    EXPECT_EQ(intensitiesOf(scan), std::vector<float>({1, 2, 3}));
    ASSERT_NE(scan.daughterMasses, nullptr);
    EXPECT_EQ(std::vector<float>(scan.daughterMasses.get(), scan.daughterMasses.get() + 3),
              std::vector<float>({50, 120, 150}));

    // Equal set masses keep their arrival order.
    const auto same = descriptorFor(11, 0, {{200, 0}, {100, 0}, {200, 0}, {50, 0}});
    PLRawScan equal;
    // The two channels at 200 arrive with intensities 1 and 3 and must stay in that order, so the
    // sort has to be a stable one.
    ASSERT_EQ(decode(equal, same, encoded(11, {{0, 1}, {0, 2}, {0, 3}, {0, 4}})), 0);
    EXPECT_EQ(massesOf(equal), std::vector<float>({50, 100, 200, 200}));
    EXPECT_EQ(intensitiesOf(equal), std::vector<float>({4, 2, 1, 3}));
    EXPECT_EQ(equal.daughterMasses, nullptr);  // only data type 2 carries daughter masses
}

// The scans of one buffering come through one reader, which keeps the last channel order for the
// next scan: a scan whose masses differ from the last one's (a lock mass changing the calibration,
// fewer points) must be sorted afresh, each scan exactly as if it were decoded alone.
TEST(ScanDecode, ChannelOrderOfEachScanOfOneReading) {
    // The set masses are out of order on purpose: without calibration the sorted order is
    // positions 0, 2, 1, which gives intensities 1, 3, 2. With the reversing calibration the
    // masses fall as the set mass rises, and the order becomes positions 1, 2, 0.
    const auto d = descriptorFor(2, 9, {{100, 10}, {200, 20}, {150, 15}});
    FunctionCalibration reversing;  // 2000 - 5m + 0.01m^2: 100, 150, 200 become 1600, 1475, 1400
    ASSERT_EQ(reversing.parseFunction("2000,-5,0.01,T0", nullptr), 0);
    FunctionCalibration identity;
    ASSERT_EQ(identity.parseFunction("0,1,T0", nullptr), 0);
    const Encoded three = encoded(2, {{0, 1}, {0, 2}, {0, 3}});
    const Encoded two = encoded(2, {{0, 1}, {0, 2}});
    const struct {
        // The order of the cases matters. The first two have equal masses, so a kept order may be
        // used again. Then the calibration changes, changes back, the point count drops to two,
        // and finally rises to three again. An order kept from the scan before would be wrong at
        // each of those changes.
        const Encoded* scan;
        const FunctionCalibration* calibration;
        std::vector<float> intensities;
    } cases[] = {
        {&three, nullptr, {1, 3, 2}},    {&three, nullptr, {1, 3, 2}},
        {&three, &reversing, {2, 3, 1}}, {&three, &identity, {1, 3, 2}},
        {&two, &reversing, {2, 1}},      {&three, &reversing, {2, 3, 1}},
    };
    plraw_synth::TempDir dir;
    const std::string path = dir.sub("channels.dat");
    Bytes bytes;
    std::vector<uint64_t> offsets;
    for (const auto& c : cases) {
        // The offset is noted before the bytes are appended, so it marks where this scan starts in
        // the joined file.
        offsets.push_back(bytes.size());
        bytes.insert(bytes.end(), c.scan->bytes.begin(), c.scan->bytes.end());
    }
    plraw_synth::writeFile(path, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    BlockReader reader(fd, 4096);
    for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
        const auto& c = cases[k];
        // A new scan object each time, so the reader is the one thing that carries anything over
        // from the scan before. The scan named alone is decoded from its own file without that
        // reader and gives the values to compare with.
        PLRawScan read;
        ASSERT_EQ(read.readScanAt(reader, offsets[k], c.scan->stored, &d, c.calibration, 0, 10000,
                                  0, -1, false, 0, 0, 0),
                  0)
            << k;
        Options o;
        o.calibration = c.calibration;
        PLRawScan alone;
        ASSERT_EQ(decode(alone, d, *c.scan, o), 0) << k;
        EXPECT_EQ(intensitiesOf(read), c.intensities) << k;
        EXPECT_EQ(intensitiesOf(read), intensitiesOf(alone)) << k;
        EXPECT_EQ(massesOf(read), massesOf(alone)) << k;
        EXPECT_TRUE(std::is_sorted(read.masses.get(), read.masses.get() + read.pointCount)) << k;
        ASSERT_NE(read.daughterMasses, nullptr);
        EXPECT_EQ(std::vector<float>(read.daughterMasses.get(),
                                     read.daughterMasses.get() + read.pointCount),
                  std::vector<float>(alone.daughterMasses.get(),
                                     alone.daughterMasses.get() + alone.pointCount))
            << k;
    }
    ::close(fd);
}

// Data type 2 is not enough for daughter masses: the function type must be 9, 29 or 31 as well. 30
// is in the list because it lies between two accepted values and a range check would let it in.
TEST(ScanDecode, DaughterMassesOnlyForMrmFunctionTypes) {
    for (uint32_t functionType : {0u, 1u, 9u, 29u, 30u, 31u}) {
        const auto d = descriptorFor(2, functionType, {{300, 150}});
        PLRawScan scan;
        ASSERT_EQ(decode(scan, d, encoded(2, {{0, 1}})), 0);
        const bool expected = functionType == 9 || functionType == 29 || functionType == 31;
        EXPECT_EQ(scan.daughterMasses != nullptr, expected) << functionType;
    }
}

TEST(ScanDecode, ChannelPositionsWithoutASegmentAreDropped) {
    // Five stored points, three segments: positions 3 and 4 have no mass.
    const auto d = descriptorFor(2, 9, {{300, 150}, {100, 50}, {200, 120}});
    // Positions 3 and 4 carry intensities 8 and 9, which must not turn up anywhere in the result.
    // The call still succeeds with the three points that have a segment.
    PLRawScan scan;
    ASSERT_EQ(decode(scan, d, encoded(2, {{0, 3}, {0, 1}, {0, 2}, {0, 8}, {0, 9}})), 0);
    EXPECT_EQ(massesOf(scan), std::vector<float>({100, 200, 300}));
    EXPECT_EQ(intensitiesOf(scan), std::vector<float>({1, 2, 3}));

    // Without a segment table only segment 0 (the function's range) exists.
    PLRawScan single;
    // The descriptor reports 0 segments, so position 0 takes the start of the default range, 0.0,
    // as its mass and position 1 is dropped.
    ASSERT_EQ(decode(single, descriptorFor(11), encoded(11, {{0, 1}, {0, 2}})), 0);
    EXPECT_EQ(massesOf(single), std::vector<float>({0.0f}));

    // Segment numbers are 16 bits wide: position 65536 must not alias segment 0.
    const auto one = descriptorFor(2, 0, {{300, 0}});
    // Two bytes for each of 65537 points, zero but for the last. If the position were cut to 16
    // bits, 65536 would become 0 and a second point of mass 300 and intensity 1 would appear. The
    // one point expected has intensity 0, which also shows that a zero intensity does not drop a
    // point.
    Bytes many(2 * 65537, 0);
    many[2 * 65536] = 0x08;  // intensity 1 at position 65536
    PLRawScan wide;
    ASSERT_EQ(decode(wide, one, many, 65537), 0);
    EXPECT_EQ(massesOf(wide), std::vector<float>({300.0f}));
    EXPECT_EQ(intensitiesOf(wide), std::vector<float>({0.0f}));
}

// The values beside the mass are numbered by point, so a shift shows at once. Dropping the third
// point must take its flag 3, value 5 and accurate mass flag 7 with it. An array filled by stored
// position instead of kept position would leave them in.
TEST(ScanDecode, ExtrasOfTypes12And13FollowTheirPoints) {
    plraw_synth::Function f;
    f.dataType = 13;
    plraw_synth::Scan s;
    const double masses[] = {100.0, 200.0, 150.0, 300.0};  // 150 is dropped (not above 200)
    for (int i = 0; i < 4; ++i) {
        plraw_synth::Point p;
        p.mass = masses[i];
        p.intensity = 10.0 * (i + 1);
        p.flag = static_cast<uint8_t>(i + 1);
        p.accurateValue2 = 3.0 + i;
        p.accurateFlag = static_cast<uint8_t>(5 + i);
        s.points.push_back(p);
    }
    uint32_t stored = 0;
    const Bytes bytes = plraw_synth::encodeScan(f, s, stored);
    PLRawScan scan;
    ASSERT_EQ(decode(scan, descriptorFor(13), bytes, stored), 0);
    ASSERT_EQ(scan.pointCount, 3u);
    EXPECT_EQ(massesOf(scan), std::vector<float>({100, 200, 300}));
    EXPECT_EQ(intensitiesOf(scan), std::vector<float>({10, 20, 40}));
    EXPECT_EQ(std::vector<int>(scan.pointFlags.get(), scan.pointFlags.get() + 3),
              std::vector<int>({1, 2, 4}));
    EXPECT_EQ(
        std::vector<float>(scan.accurateMassValues2.get(), scan.accurateMassValues2.get() + 3),
        std::vector<float>({3, 4, 6}));
    EXPECT_EQ(std::vector<int>(scan.accurateMassFlags.get(), scan.accurateMassFlags.get() + 3),
              std::vector<int>({5, 6, 8}));

    // Data type 12 has point flags but none of the accurate mass arrays, which stay null. The same
    // third point is dropped, so the flag 4 of the last point moves to index 2.
    PLRawScan plain;
    f.dataType = 12;
    const Bytes plainBytes = plraw_synth::encodeScan(f, s, stored);
    ASSERT_EQ(decode(plain, descriptorFor(12), plainBytes, stored), 0);
    ASSERT_NE(plain.pointFlags, nullptr);
    EXPECT_EQ(plain.accurateMassValues1, nullptr);
    EXPECT_EQ(plain.pointFlags[2], 4);
}

// The correction needs both a calibration and a switch that is not 0. Its factor is 1 - (scan
// temperature - calibration temperature) * coefficient * 10^-6. In the dropped case that is 1 -
// (22 - 20) * 1 = -1, which turns 500 into -500.
TEST(ScanDecode, TemperatureCorrection) {
    uint32_t stored = 0;
    const Bytes bytes = encoded(0, {{500.0, 1.0}}, stored);
    FunctionCalibration calibration;
    calibration.data().temperature = 20.0;
    const struct {
        const char* name;
        bool withCalibration;
        int16_t correctionSwitch;
        float scanTemperature, coefficient;
        std::vector<float> masses;
    } cases[] = {
        // 500 * (1 - (20.5 - 20) * (1000 * 10^-6)) = 499.75
        {"applied", true, 1, 20.5f, 1000.0f, {499.75f}},
        {"switch off", true, 0, 20.5f, 1000.0f, {500.0f}},
        {"no calibration", false, 1, 20.5f, 1000.0f, {500.0f}},
        // A factor of -1 makes every mass negative: the points are dropped.
        {"negative masses dropped", true, 1, 22.0f, 1e6f, {}},
        // A mass that is not a number is dropped like a negative one.
        {"NaN dropped", true, -1, std::numeric_limits<float>::quiet_NaN(), 1.0f, {}},
    };
    for (const auto& c : cases) {
        Options o;
        o.calibration = c.withCalibration ? &calibration : nullptr;
        o.correctionSwitch = c.correctionSwitch;
        o.scanTemperature = c.scanTemperature;
        o.temperatureCoefficient = c.coefficient;
        PLRawScan scan;
        // The code is 0 in the cases that lose their point too: a scan left with no points is a
        // valid result. The NaN case uses the switch value -1, and its empty result shows that a
        // negative switch turns the correction on, as 500 would otherwise be kept.
        EXPECT_EQ(decode(scan, descriptorFor(0), bytes, stored, o), 0) << c.name;
        EXPECT_EQ(massesOf(scan), c.masses) << c.name;
    }
}

// The limit itself is included: 450 stays and 400 goes. The intensities are checked as well, so
// that a dropped first point cannot leave the remaining values shifted against their masses.
TEST(ScanDecode, PointsBelowTheLowMassAreDropped) {
    uint32_t stored = 0;
    const Bytes bytes = encoded(9, {{400.0, 1.0}, {450.0, 2.0}, {500.0, 3.0}}, stored);
    Options o;
    o.lowMass = 450.0f;
    PLRawScan scan;
    ASSERT_EQ(decode(scan, descriptorFor(9), bytes, stored, o), 0);
    EXPECT_EQ(massesOf(scan), std::vector<float>({450, 500}));
    EXPECT_EQ(intensitiesOf(scan), std::vector<float>({2, 3}));
}

// A scan object can be used again, with another data type. The arrays that just data type 13 fills
// must be null afterwards, or a caller would take the old flags for those of the new points.
TEST(ScanDecode, DecodingAgainReplacesThePreviousPoints) {
    PLRawScan scan;
    ASSERT_EQ(decode(scan, descriptorFor(13), encoded(13, {{100, 1}, {200, 2}})), 0);
    ASSERT_EQ(decode(scan, descriptorFor(0), encoded(0, {{300, 4}})), 0);
    EXPECT_EQ(massesOf(scan), std::vector<float>({300}));
    EXPECT_EQ(scan.pointFlags, nullptr);
    EXPECT_EQ(scan.accurateMassValues1, nullptr);
    // No stored points and an empty file is a success, not an end-of-file error, and it clears the
    // point that was there before.
    ASSERT_EQ(decode(scan, descriptorFor(0), Bytes(), 0), 0);
    EXPECT_EQ(scan.pointCount, 0u);
}

// With keepPacked the scan holds the raw records and no decoded arrays. Three points at two per
// record need two records of 10 bytes, hence the 20 bytes compared, which include the unused half
// of the last record.
TEST(ScanDecode, KeepPackedHoldsTheRecordBlock) {
    uint32_t stored = 0;
    const Bytes bytes = encoded(1, {{100, 1}, {200, 2}, {300, 3}}, stored);
    Options o;
    o.keepPacked = true;
    PLRawScan scan;
    ASSERT_EQ(decode(scan, descriptorFor(1), bytes, stored, o), 0);
    EXPECT_TRUE(scan.packed);
    EXPECT_EQ(scan.masses, nullptr);
    ASSERT_NE(scan.recordBuffer, nullptr);
    EXPECT_EQ(Bytes(scan.recordBuffer.get(), scan.recordBuffer.get() + 20), bytes);
}

// ---- failures ---------------------------------------------------------------------------------

TEST(ScanDecodeFailures, UnsupportedDataTypesAllocateNothing) {
    // The file has 64 bytes to offer, so the failure comes from the data type and not from a short
    // read. The code must be returned before anything is allocated.
    for (uint32_t type : {10u, 14u, 15u}) {
        PLRawScan scan;
        EXPECT_EQ(decode(scan, descriptorFor(type), Bytes(64, 0), 4), kUnsupportedDataType);
        EXPECT_EQ(scan.masses, nullptr);
        EXPECT_EQ(scan.recordBuffer, nullptr);
        EXPECT_EQ(scan.pointCount, 0u);
    }
}

TEST(ScanDecodeFailures, BlockCutShortAtTheEndOfTheFile) {
    uint32_t stored = 0;
    Bytes bytes = encoded(13, {{100, 1}, {200, 2}}, stored);
    bytes.resize(20);
    // Two points of data type 13 take 24 bytes and the file has 20. The result must be the same
    // whether the size is known beforehand or the end is found by reading: same code, same log
    // line, and no points or arrays left in the scan.
    for (uint64_t available : {kUnknownAvailableBytes, uint64_t{20}}) {
        PLRawScan scan;
        Options o;
        o.availableBytes = available;
        testing::internal::CaptureStderr();
        EXPECT_EQ(decode(scan, descriptorFor(13), bytes, stored, o), kEofScanFileReadError);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("] File eof error - bytes read = 20 of 24.\n"), std::string::npos)
            << log;
        EXPECT_EQ(scan.pointCount, 0u);
        EXPECT_EQ(scan.masses, nullptr);
    }
    // The largest point count an index can hold, in a file that holds nothing.
    PLRawScan scan;
    testing::internal::CaptureStderr();
    Options o;
    o.availableBytes = 0;
    // Data type 2 stores 2 bytes a point, so 0x3FFFFF points claim 8388606 bytes. Saying that 0
    // bytes are available lets the reader see that the claim cannot be met, and the log line has
    // the form it has for an ordinary short read.
    EXPECT_EQ(decode(scan, descriptorFor(2), Bytes(), 0x3FFFFF, o), kEofScanFileReadError);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bytes read = 0 of 8388606.\n"),
              std::string::npos);
}

TEST(ScanDecodeFailures, ReadErrorOfTheStream) {
    plraw_synth::TempDir dir;
    // Opened for writing so that reading from it fails at once. The reader must tell this from the
    // end of a file, although both deliver fewer bytes than asked for.
    File writeOnly(std::fopen(dir.sub("w.dat").c_str(), "wb"));
    ASSERT_NE(writeOnly, nullptr);
    const auto d = descriptorFor(0);
    PLRawScan scan;
    testing::internal::CaptureStderr();
    EXPECT_EQ(scan.readScan(writeOnly.get(), 1, &d, nullptr, 0, 1000, 0, -1, false, 0, 0, 0),
              kScanReadError);
#if defined(_WIN32)
    // The Windows C run-time sets neither indicator for a read of a write-only stream.
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("Unknown read error - bytes read = 0 of 4.\n"),
        std::string::npos);
#else
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("File read error - bytes read = 0 of 4.\n"),
        std::string::npos);
#endif
}

// The positioned read that buffering uses reports a short block as the stream read does: the
// end of the file, or a failing read, each with the bytes that arrived.
TEST(ScanDecodeFailures, PositionedReadsReportLikeTheStream) {
    // The scan starts behind six filler bytes, so a read that ignored the offset would not give
    // 500 and 600. The file is 14 bytes long: reading 8 from offset 10 finds 4, and offset 64
    // finds none.
    plraw_synth::TempDir dir;
    const std::string path = dir.sub("d.dat");
    // Data type 0, points (500, 400) and (600, 400) at offset 6.
    Bytes bytes = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    for (const uint32_t w : {0x07D00321u, 0x09600321u}) plraw_synth::putU32(bytes, w);
    plraw_synth::writeFile(path, bytes);
    const auto d = descriptorFor(0);
    const struct {
        const char* name;
        int flags;
        uint64_t offset;
        uint32_t points;
        int code;
        const char* line;
    } cases[] = {
        {"whole block", O_RDONLY, 6, 2, 0, ""},
        {"cut by the end", O_RDONLY, 10, 2, kEofScanFileReadError,
         "File eof error - bytes read = 4 of 8.\n"},
        {"past the end", O_RDONLY, 64, 1, kEofScanFileReadError,
         "File eof error - bytes read = 0 of 4.\n"},
        {"failing read", O_WRONLY, 6, 1, kScanReadError,
         "File read error - bytes read = 0 of 4.\n"},
    };
    for (const auto& c : cases) {
        // A descriptor opened with O_WRONLY cannot be read, so that case reports a read error. The
        // other cases open it for reading and differ just in offset and count.
        const int fd = ::open(path.c_str(), c.flags);
        ASSERT_GE(fd, 0) << c.name;
        PLRawScan scan;
        testing::internal::CaptureStderr();
        EXPECT_EQ(
            scan.readScanAt(fd, c.offset, c.points, &d, nullptr, 0, 1000, 0, -1, false, 0, 0, 0),
            c.code)
            << c.name;
        const std::string log = testing::internal::GetCapturedStderr();
        ::close(fd);
        if (c.code == 0) {
            EXPECT_EQ(massesOf(scan), std::vector<float>({500, 600})) << c.name;
            // A whole block must leave the log empty. The failing cases check for their own line
            // and for a scan without points.
            EXPECT_EQ(log, "") << c.name;
        } else {
            EXPECT_NE(log.find(c.line), std::string::npos) << c.name << ": " << log;
            EXPECT_EQ(scan.pointCount, 0u) << c.name;
        }
    }
}

// For data type 1 the size is 10 * ceil(3 / 2) = 20 bytes, and for data type 13 it is 12 * 3 = 36.
// Type 10 is left out of the loop because it has no records, and is tried at the end instead.
TEST(ScanRecordBlock, ReadsTheStoredSizeOfTheIndexTable) {
    // Three points of every data type: one read of recordBytes * ceil(3 / pointsPerRecord).
    for (uint32_t type = 0; type < 14; ++type) {
        if (type == 10) continue;
        const uint64_t size = storedScanBytes(type, 3);
        ASSERT_GT(size, 0u) << type;
        // Five bytes more than the block, in the file and in the buffer, so that reading too much
        // shows in the file position and does not run past the buffer.
        Bytes bytes(size + 5, 0xAB);
        File f = fileWith(bytes);
        std::vector<unsigned char> buffer(size + 5, 0);
        EXPECT_EQ(readRecordBlock(f.get(), type, 3, buffer.data()), 0) << type;
        EXPECT_EQ(static_cast<uint64_t>(std::ftell(f.get())), size) << type;

        // One byte less than the block is already an error: a partly filled last record is not
        // accepted.
        bytes.resize(size - 1);
        File shortFile = fileWith(bytes);
        testing::internal::CaptureStderr();
        EXPECT_EQ(readRecordBlock(shortFile.get(), type, 3, buffer.data()), kEofScanFileReadError);
        testing::internal::GetCapturedStderr();

        // readScan consumes the same block.
        bytes.resize(size + 5, 0);
        // The stream must end up at the same place after readScan as after readRecordBlock,
        // whichever points the decoder keeps. The block size depends on the stored count alone.
        File again = fileWith(bytes);
        const auto d = descriptorFor(type);
        PLRawScan scan;
        ASSERT_EQ(scan.readScan(again.get(), 3, &d, nullptr, 0, 1000, 0, -1, false, 0, 0, 0), 0);
        EXPECT_EQ(static_cast<uint64_t>(std::ftell(again.get())), size) << type;
    }
    File f = fileWith(Bytes(8, 0));
    unsigned char buffer[8];
    // A data type without records is refused with its own code, not reported as a short read,
    // although the file does hold bytes.
    EXPECT_EQ(readRecordBlock(f.get(), 10, 1, buffer), kUnsupportedDataType);
}

}  // namespace

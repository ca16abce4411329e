// synth: writes synthetic raw data directories from an in-memory description. Used by the tests,
// the benchmarks, the fuzz seed corpora and the demo run; never linked into the library.
//
// Each area of the format has its own source file (synth_<area>.cpp); writeRun composes them.
#ifndef PLRAW_SYNTH_H
#define PLRAW_SYNTH_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace plraw_synth {

using Bytes = std::vector<unsigned char>;

// One data point before packing. Which members a data type stores is documented at its encoder.
struct Point {
    double mass = 0.0;
    double intensity = 0.0;
    uint8_t flag = 0;             // data types 12, 13: the 4-bit point flag
    double accurateValue1 = 0.0;  // data type 13
    double accurateValue2 = 0.0;  // data type 13
    uint8_t accurateFlag = 0;     // data type 13
};

struct Scan {
    float retentionTime = 0.0f;
    std::vector<Point> points;
    // Index record fields. totalIonCurrent and the base peak are derived from the points unless
    // set explicitly (useExplicitIndexValues).
    bool useExplicitIndexValues = false;
    float totalIonCurrent = 0.0f;
    float basePeakIntensity = 0.0f;
    float basePeakMass = 0.0f;
    uint32_t packedHighBits = 0;  // bits 22-31 of the packed word, as they are to be written
    // When non-empty: these record bytes are written as the scan's data instead of encoding
    // `points`, and pointCount below is written to the index.
    Bytes rawRecords;
    uint32_t rawPointCount = 0;
};

// A field of a statistics file (statistics table layout).
struct StatsField {
    uint16_t identifier = 0;   // statistic index
    uint16_t typeCode = 0;     // 0 char, 1 short, 2 int, 3 float, 4 double, 5 text
    std::string name;          // descriptor name text (26 bytes in the file)
    uint16_t valueLength = 0;  // text fields
};

struct Function {
    uint32_t functionType = 0;  // 0 "MS", 9 "MRM", ...
    uint32_t ionMode = 8;       // 8 "ES+"
    uint32_t dataType = 1;
    float lowMass = 50.0f;  // acquisition mass range (segmentCount 0: startMass / massTable[0])
    float highMass = 1000.0f;
    // Segment tables (segmentCount = size): (start mass, end mass) of each segment. For data
    // types 2 and 11 these are the channels: (set mass, daughter mass).
    std::vector<std::pair<float, float>> segments;
    bool continuum = true;  // false writes bit 27 set, bit 28 clear in every index record
    std::vector<Scan> scans;

    // Statistics file: written when statsFields is non-empty or writeEmptyStats is set. Values:
    // statsValues[scan][field], converted to the field's type.
    std::vector<StatsField> statsFields;
    std::vector<std::vector<double>> statsValues;
    bool writeEmptyStats = false;

    bool writeIndex = true;
    bool writeData = true;
};

// Analog channels are written to _ANALOGS.INF (85-byte records: u16 0, u16 channel number,
// 81-byte name field) and their samples to _ANALOGS.DAT (rows of f32 time + one packed u16 per
// channel). Name fields hold name, NUL, scaleBlock, zero-padded; text beyond 81 bytes is cut.
struct AnalogChannel {
    std::string name;                     // written into the 81-byte name field
    std::string scaleBlock;               // bytes after the name's NUL, e.g. "$CC$,2.5,a,b,c,mV"
    std::vector<uint16_t> packedSamples;  // one per row, where the row gives none (Run)
};

// Stored chromatograms are written to _CHROMS.INF (statistics table layout, record of 85 bytes:
// field 1 int flag word at 0, field 2 text of 81 bytes at 4) and _CHROnnn.DAT (record of 8
// bytes: field 1 float time at 0, field 2 float value at 4).
struct StoredChromatogram {
    std::string name;
    std::string scaleBlock;
    int32_t flags = 0;
    std::vector<std::pair<float, float>> points;  // (time, value)
    bool writeData = true;                        // false: no _CHROnnn.DAT for this one
};

struct Run {
    std::vector<Function> functions;
    bool maldi = false;  // write every descriptor in the MALDI layout

    // Header: headerLines are written as "$$ <line>" (e.g. "Version: 4.1"); extraHeaderText is
    // appended verbatim. masked selects "_header.inf" instead of "_header.txt".
    bool writeHeader = true;
    bool maskedHeader = false;
    std::vector<std::string> headerLines;
    std::string extraHeaderText;
    // Calibration per function (the value text of "Cal Function n"), empty for none.
    std::vector<std::string> calibrations;

    // Instrument parameter text written to "_extern.inf" / "_tof.txt" when non-empty.
    std::string externText;
    std::string tofText;

    // _ANALOGS.DAT rows: max(analogRows.size(), longest packedSamples) rows. Row r has time
    // analogRows[r].first (r itself beyond analogRows) and for channel k the sample
    // analogRows[r].second[k] where that exists, else analogChannels[k].packedSamples[r], else 0.
    // Both files are written when analogChannels is non-empty; so are the chromatogram files when
    // storedChromatograms is non-empty (a directory may be given both).
    std::vector<AnalogChannel> analogChannels;
    std::vector<std::pair<float, std::vector<uint16_t>>> analogRows;  // (time, samples)
    std::vector<StoredChromatogram> storedChromatograms;
};

// Writes the whole directory (created if missing). Throws std::runtime_error on I/O failure.
void writeRun(const std::string& directory, const Run& run);

// ---- per-area writers (each in its own source file) ----------------------------------------
// synth_descriptors.cpp
Bytes encodeDescriptor(const Function& function, bool maldi);
// synth_index.cpp: one 22-byte index record.
Bytes encodeIndexRecord(uint32_t dataOffset, uint32_t pointCount, uint32_t packedHighBits,
                        float totalIonCurrent, float retentionTime, uint32_t dataType,
                        float basePeakIntensity, float basePeakMass);
// synth_encode.cpp: the record bytes of a scan's points for a data type; `storedPoints` receives
// the point count to write to the index.
Bytes encodeScan(const Function& function, const Scan& scan, uint32_t& storedPoints);
// synth.cpp: the 22-byte index record writeRun gives a scan whose records start at `dataOffset`
// (total ion current and base peak derived from the points unless set explicitly).
Bytes indexRecordOf(const Function& function, const Scan& scan, uint32_t dataOffset,
                    uint32_t storedPoints);
// synth_header.cpp: the header text of a run, and the mask applied for "_header.inf".
std::string headerText(const Run& run);
// synth_stats.cpp: a statistics file in the statistics table layout, one record per row of
// `values` (or of `texts`, whichever is longer). values[row][field] is written in the field's
// type (integers truncated toward zero and cut to the width, so -1 and 255 give the byte 0xFF);
// texts[row][field] fills a text field (type 5) of valueLength bytes, zero-padded or cut.
// Missing cells are 0 or empty. Unknown type codes occupy no bytes. No fields and no rows give
// an empty (0-byte) file. A file cut short is the result with bytes removed from its end.
Bytes encodeStatsFile(const std::vector<StatsField>& fields,
                      const std::vector<std::vector<double>>& values,
                      const std::vector<std::vector<std::string>>& texts = {});
// synth_traces.cpp: writes the analog or stored chromatogram files of a run into `directory`.
void writeTraces(const std::string& directory, const Run& run);
// A field of a table in the statistics table layout, with its place in the record.
struct TableField {
    uint16_t identifier = 0;
    uint16_t typeCode = 0;
    uint16_t valueOffset = 0;
    std::string name;  // 26 bytes in the file
    uint16_t valueLength = 0;
};
// A file in the statistics table layout: the 32-byte header (header length 32 + 48 * fields,
// format word 1, recordLength, field count), the descriptors and `records` appended verbatim.
Bytes encodeTable(const std::vector<TableField>& fields, uint16_t recordLength,
                  const Bytes& records);

// Helpers shared by the writers and by tests that write exact bytes themselves.
void writeFile(const std::string& path, const Bytes& bytes);
void writeTextFile(const std::string& path, const std::string& text);
std::string functionFileName(unsigned function, const char* extension);  // "_func001.dat"
void putU16(Bytes& out, uint16_t v);
void putU32(Bytes& out, uint32_t v);
void putF32(Bytes& out, float v);
void putF64(Bytes& out, double v);

// A fresh temporary directory, removed (with its contents) when the object is destroyed.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string sub(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

// synth_grow.cpp: a run written the way an acquisition writes it. The constructor writes what a
// run holds before its first scan (descriptors, header, traces, empty index and data files, the
// statistics files' header and field descriptors); then each writeNextPiece appends and flushes
// one piece. Scans come in retention-time order across functions (the lower function first on a
// tie), each in six pieces: its data block in two halves and its index record in two halves,
// in the given order, then its statistics record (if the function has a statistics file) in two
// halves. Once every piece is written the directory equals writeRun's.
enum class GrowOrder {
    DataFirst,   // data block, then index record: an open sees data without its record
    IndexAhead,  // index record, then data block: an open sees records whose data are missing
};

class RunGrower {
  public:
    RunGrower(const std::string& directory, const Run& run, GrowOrder order);
    ~RunGrower();
    RunGrower(const RunGrower&) = delete;
    RunGrower& operator=(const RunGrower&) = delete;
    // Appends the next piece; false once the run is complete. Throws std::runtime_error on I/O
    // failure.
    bool writeNextPiece();
    std::size_t pieceCount() const { return m_pieces.size(); }
    std::size_t piecesWritten() const { return m_next; }
    // Scans of a function whose pieces are all written.
    std::size_t completeScans(std::size_t function) const { return m_complete.at(function); }

  private:
    struct Piece {
        std::size_t file;  // 3 * function + 0 data, 1 index, 2 statistics
        Bytes bytes;
        bool lastOfScan = false;
    };
    std::vector<Piece> m_pieces;
    std::vector<std::size_t> m_complete;
    std::vector<FILE*> m_files;
    std::size_t m_next = 0;
};

// A small but realistic run: an MS survey of profile data (isotope envelopes, a doublet, low
// peaks and noise: profilePoints below), an MS/MS function and an MRM function.
Run demoRun();

// Three functions whose scans meet in time (synth_equal_times.cpp): an MS survey at 1, 2 and 3
// minutes, an MS/MS function at the same times, and a second MS/MS function at 1, 2 and 2.5
// minutes. In acquisition order the lower function comes first at equal times.
Run equalTimesRun();

// ---- profile scans with known peaks (synth_profile.cpp) ------------------------------------
// How profile scans are sampled: each peak a Gaussian in m/z whose full width at half maximum is
// m/z / resolvingPower, on a grid uniform in log m/z (grid point k at lowMass * (1 + 1 /
// (resolvingPower * pointsPerWidth))^k), pointsPerWidth samples per width. Only the grid points
// within flankWidths widths of a peak's apex (and the stretches of noise alone) are written,
// each run of them between two zero samples: zero-suppressed profile data with zero flanks.
struct ProfileShape {
    double resolvingPower = 20000.0;
    double pointsPerWidth = 6.0;
    double lowMass = 100.0;
    double highMass = 1000.0;
    double flankWidths = 2.5;
    double noiseSd = 0.0;  // Gaussian noise added to every written sample (negative sums give 0)
    // When positive, grid masses are rounded to multiples of it before the peaks are evaluated
    // there: a data type that stores masses in fixed steps (1: 1/1024) keeps exact Gaussian
    // samples, on a grid that is then uniform only to within the step.
    double massQuantum = 0.0;
};

// Random numbers that are the same on every platform and standard library (splitmix64, and
// normal deviates by Box-Muller), so that a run written from a seed is the same everywhere.
class SynthRandom {
  public:
    explicit SynthRandom(uint64_t seed) : m_state(seed) {}
    uint64_t next();
    double uniform();  // [0, 1)
    double uniform(double lo, double hi);
    double normal();  // mean 0, sd 1

  private:
    uint64_t m_state;
};

// A true peak: the apex m/z and height of its noise-free Gaussian.
struct TruePeak {
    double mz = 0.0;
    double height = 0.0;
};

// The points of one profile scan of these peaks, ascending in m/z (the peaks need not be
// sorted), with `noiseStretches` stretches of ten widths of noise alone at random places.
std::vector<Point> profilePoints(const ProfileShape& shape, std::vector<TruePeak> peaks,
                                 int noiseStretches, SynthRandom& random);

// What a survey scan holds, drawn at random (heights in noise sd, noiseSd 0 taken as 1).
struct SurveyPlan {
    int envelopes = 40;  // isotope envelopes of charge 1 to 3, monoisotopic 10 to 5000 sd high
    int doublets = 8;   // resolvable pairs 1.5 to 3 widths apart, the second 0.3 to 1 times as high
    int lowPeaks = 20;  // single peaks 3 to 15 sd high
    int noiseStretches = 10;
};
std::vector<TruePeak> surveyPeaks(const ProfileShape& shape, const SurveyPlan& plan,
                                  SynthRandom& random);

// A function of `scans` profile scans, each drawn by surveyPeaks from a generator seeded by
// (seed, scan), and the truth of every scan: one row per true peak.
struct ProfileRunPlan {
    ProfileShape shape;
    SurveyPlan survey;
    int scans = 100;
    uint32_t dataType = 12;  // stores masses and intensities to better than float precision
    uint64_t seed = 1;
    float firstTime = 0.01f;
    float timeStep = 0.01f;
};
struct TruthRow {
    int scan = 0;  // from 0
    double mz = 0.0;
    double height = 0.0;
    double fwhm = 0.0;
};
Function profileFunction(const ProfileRunPlan& plan, std::vector<TruthRow>& truth);
// The truth as TSV: a header line "scan mz height fwhm noise_sd", then one line per row.
void writeProfileTruth(const std::string& path, const std::vector<TruthRow>& truth, double noiseSd);

}  // namespace plraw_synth

#endif

// Conversion of one run: what is known about the run before its scans are read, the scans of
// one block, and the document writers (mzML, MGF) that turn them into bytes.
//
// A run is converted block by block: the main thread of the run reads a block of scans through
// the library (handles of one cluster serve one thread at a time), worker threads encode the
// block's scans independently of each other, and the main thread writes them in document order.
// The document order is the acquisition order: the scans of all functions interleaved by
// retention time (or, with --group-by-function, function by function).
// Each scan's bytes depend only on the scan, so the output is the same for any thread count,
// and memory holds one block of decoded and encoded scans at a time.
#ifndef PLRAW_CONVERT_EXPORTRUN_H
#define PLRAW_CONVERT_EXPORTRUN_H

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <PellarinRaw.h>

#include "options.h"
#include "encode.h"
#include "numpress.h"
#include "progress.h"
#include "run.h"

namespace plraw_convert {

// What the export keeps of a scan's index entry (12 bytes where the library's MSScanStats has
// 40): a run of 1,000,000 scans holds its index in 12 MB.
struct ScanIndexEntry {
    float retentionTime = 0.0f;  // minutes
    uint32_t pointCount = 0;     // stored points, as the index gives them
    bool continuum = false;
};

// One exported function with everything its spectra need besides their points.
struct FunctionPlan {
    int function = 0;  // zero-based
    FunctionSummary summary;
    const FunctionKind* kind = nullptr;
    Ionization ionization;
    int configuration = 0;     // index of its instrument configuration
    unsigned corrections = 0;  // Correction flags
    bool channels = false;     // data types 2 and 11: points are channels (set masses)
    int scans = 0;
    std::vector<ScanIndexEntry> index;   // one entry per scan (empty when unavailable)
    std::vector<float> setMass;          // "Set Mass" per scan, empty when not recorded
    std::vector<float> collisionEnergy;  // "Collision Energy" per scan, empty when not recorded
    long long withoutSetMass = 0;        // MS/MS scans whose precursor has no set mass
    // Channel chromatograms (one SRM chromatogram per MRM transition, one SIM chromatogram per
    // SIR channel): the channels of the first scan that every scan holds (-1 until the first
    // scan is read), with their set and daughter masses in the first scan.
    bool channelChromatograms = false;
    // False for MRM and SIR channel data in mzML: their scans are written as SRM and SIM
    // chromatograms only, which is how readers load them (a reader drops SRM spectra with
    // several precursors, and takes SIM spectra for survey scans).
    bool spectra = true;
    int transitions = -1;
    int firstScanChannels = 0;
    std::vector<float> transitionSetMass, transitionDaughterMass;
    std::vector<std::vector<float>> transitionValues;
    std::vector<int> skipped;  // --skip-bad-scans: the scans that could not be read, ascending
};

// One scan in the document's order. `number` is the scan's native id number: its 1-based
// position in the acquisition order of the whole run (every function, exported or not), so an
// id does not depend on what --functions selects. `survey` is the number of the closest
// preceding survey (MS1) scan of the run, 0 when there is none or it is not exported (a
// reference must name a spectrum of the file); only MS/MS scans use it.
struct OrderedScan {
    uint32_t plan = 0;
    int32_t scan = 0;
    int64_t number = 0;
    int64_t survey = 0;
};

// The parts of the instrument that acquired a function's scans: one mzML instrument
// configuration for each distinct combination in the exported functions.
struct InstrumentConfiguration {
    std::string ionMode;               // "ES+" ...; unused for absorption
    const CvTerm* analyzer = nullptr;  // quadrupole, time-of-flight or the generic term
    bool absorption = false;           // diode array: no ion source, no mass analyzer
    bool operator==(const InstrumentConfiguration& o) const {
        return ionMode == o.ionMode && analyzer == o.analyzer && absorption == o.absorption;
    }
};

// The corrections applied to a function's masses while its scans were decoded.
enum Correction : unsigned {
    kCalibrated = 1,           // the function's calibration from the header
    kLockMassCorrected = 2,    // per-scan lock mass in place of the calibration's linear term
    kTemperatureCorrected = 4  // per-scan temperature correction before the calibration
};

struct SourceFile {
    std::string name;
    std::string sha1;
};

// Everything about a run that is read before its scans.
struct RunContext {
    std::string directory;
    std::string name;      // the directory name without ".raw"
    std::string location;  // file URI of the directory
    const ExportOptions* options = nullptr;
    std::vector<std::pair<std::string, std::string>> header;  // fixed keys with values
    std::vector<FunctionPlan> plans;
    std::vector<InstrumentConfiguration> configurations;
    std::vector<unsigned> corrections;  // each distinct Correction set of the exported functions
    std::vector<const CvTerm*> traceTypes;  // chromatogram type of each exported trace
    std::vector<SourceFile> sourceFiles;
    bool hasChromatograms = false;   // the mzML holds at least one chromatogram
    std::vector<OrderedScan> order;  // every scan read, in document order
    long long totalScans = 0;        // scans read (spectra and the scans of SRM chromatograms)
    long long spectra = 0;           // spectra written
    Progress* progress = nullptr;
    // A warning on standard error: "plraw: DIR: warning: TEXT".
    void warn(const std::string& text) const;
};

// One scan of a block: filled by the reading thread, encoded by a worker.
struct ScanData {
    size_t plan = 0;
    int scan = 0;               // zero-based within the function
    long long globalIndex = 0;  // zero-based over the spectra of the document; -1: no spectrum
    long long number = 0;       // native id number (OrderedScan::number)
    long long survey = 0;       // OrderedScan::survey
    std::vector<float> masses, intensities, daughters;
    std::string encoded;
    long long nonFinite = 0;  // points and values left out for being infinite or not a number
};

// Per-worker scratch space (compressor and buffers), never shared between threads.
struct EncodeScratch {
    ZlibCompressor zlib;
    NumpressScratch numpress;
    std::vector<unsigned char> raw, compressed;
};

// Bytes to the output file, with the running offset and (for indexed mzML) the SHA-1 of
// everything written while hashing is on.
//
// While collecting, writes are only noted (the offset advances): putCollected() then writes the
// noted bytes to the file and hashCollected() adds them to the hash, in the order they came. The
// two may run at the same time on two threads (both only read what was noted), so that a block's
// hashing does not wait for its writing. Bytes given to writeKept must stay valid and unchanged
// until the collected bytes are put out and hashed; other writes are copied.
class OutputSink {
  public:
    explicit OutputSink(std::FILE* file) : m_file(file) {}
    void write(std::string_view bytes) {
        if (bytes.empty()) return;
        if (m_collecting) {
            m_noted.push_back({nullptr, m_copies.size(), bytes.size()});
            m_copies.append(bytes);
            m_offset += bytes.size();
            return;
        }
        put(bytes);
        if (m_hashing) m_sha.update(bytes.data(), bytes.size());
        m_offset += bytes.size();
    }
    // write() without a copy while collecting (see above).
    void writeKept(std::string_view bytes) {
        if (!m_collecting || bytes.empty()) return write(bytes);
        m_noted.push_back({bytes.data(), 0, bytes.size()});
        m_offset += bytes.size();
    }
    uint64_t offset() const { return m_offset; }
    void startHashing() { m_hashing = true; }
    // The digest of what was written so far; hashing stops.
    std::string finishHash() {
        m_hashing = false;
        return m_sha.hexDigest();
    }
    // The errno of the first write that failed, or 0.
    int error() const { return m_error; }

    void startCollecting() { m_collecting = true; }
    void stopCollecting() { m_collecting = false; }
    void putCollected() {
        for (const Noted& n : m_noted) put(bytesOf(n));
    }
    void hashCollected() {
        if (!m_hashing) return;
        for (const Noted& n : m_noted) {
            const std::string_view b = bytesOf(n);
            m_sha.update(b.data(), b.size());
        }
    }
    // Writes what is still held back (see put); the export calls it once its last bytes are
    // given, before it looks at error().
    void flush() {
        if (m_error == 0 && !m_pending.empty()) writeOut(m_pending);
        m_pending.clear();
    }
    // After putCollected and hashCollected: forgets the noted bytes (keeping the room).
    void clearCollected() {
        m_noted.clear();
        m_copies.clear();
    }

  private:
    // Bytes noted while collecting: kept by the caller (data), or copied (at `copy` of m_copies).
    struct Noted {
        const char* data;
        size_t copy;
        size_t size;
    };
    std::string_view bytesOf(const Noted& n) const {
        return {n.data != nullptr ? n.data : m_copies.data() + n.copy, n.size};
    }
    // Bytes reach the file in writes of about a megabyte: a scan's text alone (two writes of a
    // few kilobytes) made the system calls and the file system's work per call a third of the
    // writing's time.
    void put(std::string_view bytes) {
        if (m_error != 0) return;
        if (m_pending.size() + bytes.size() > kWriteBytes) {
            flush();
            if (m_error != 0) return;
        }
        if (bytes.size() >= kWriteBytes) {
            writeOut(bytes);
            return;
        }
        if (m_pending.capacity() < kWriteBytes) m_pending.reserve(kWriteBytes);
        m_pending.append(bytes);
    }
    void writeOut(std::string_view bytes) {
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
            m_error = errno ? errno : EIO;
    }
    static constexpr size_t kWriteBytes = size_t{1} << 20;

    std::FILE* m_file;
    Sha1 m_sha;
    uint64_t m_offset = 0;
    bool m_hashing = false;
    bool m_collecting = false;
    int m_error = 0;
    std::vector<Noted> m_noted;
    std::string m_copies;
    std::string m_pending;  // bytes held back for the next write
};

// Values that are infinite or not a number are never written: the writers leave them out and
// note each one for the calling thread, and the export collects the counts into one warning per
// run. takeNonFiniteCount returns the calling thread's count and resets it.
void noteNonFinite();
long long takeNonFiniteCount();

class DocumentWriter {
  public:
    virtual ~DocumentWriter() = default;
    virtual void begin(const RunContext& run, OutputSink& out) = 0;
    // Thread-safe: fills scan.encoded from the scan alone.
    virtual void encodeScan(const RunContext& run, ScanData& scan,
                            EncodeScratch& scratch) const = 0;
    // `scan` stays untouched until its block is written out and hashed: its own bytes may be
    // written with writeKept.
    virtual void writeScan(const RunContext& run, const ScanData& scan, OutputSink& out) = 0;
    // Chromatograms, index, checksum. `traces` are the stored traces to export.
    virtual void end(const RunContext& run, pr::PellarinRawReader& reader, OutputSink& out) = 0;
};

// A usable precursor set mass for scan `scan`: recorded, positive and finite (a scan without
// one records 0).
bool hasSetMass(const FunctionPlan& plan, size_t scan);

// "RUN function F (TYPE) scan S", the title of a spectrum in mzML and MGF.
std::string spectrumTitle(const RunContext& run, const FunctionPlan& plan, int scan);

// The unit of a trace from its label: the unit term (nullptr when the ontology has none for it)
// and what the values are divided by to be in that unit.
struct TraceUnit {
    const CvTerm* unit = nullptr;
    double divisor = 1;
};
TraceUnit traceUnit(const std::string& label);

// The chromatogram type of a trace: stored chromatograms are ion currents; analog channels in
// absorbance are absorption chromatograms, other analog channels electromagnetic radiation.
const CvTerm& traceType(bool analog, const std::string& label);

std::unique_ptr<DocumentWriter> makeMzmlWriter();
std::unique_ptr<DocumentWriter> makeMgfWriter();

// Writes the values of a float array as little-endian 32- or 64-bit floats.
void appendFloatBytes(std::vector<unsigned char>& out, const float* values, size_t count,
                      bool float64);

}  // namespace plraw_convert

#endif

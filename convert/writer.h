// The document writers (mzML, MGF): they turn what the planning gathered (plan.h) and the scans
// of a block into bytes, and hold nothing else about the run. Each scan's bytes depend only on
// the scan and the plan, so the output is the same for any thread count.
#ifndef PLRAW_CONVERT_WRITER_H
#define PLRAW_CONVERT_WRITER_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "chromatograms.h"
#include "encode.h"
#include "numpress.h"
#include "plan.h"
#include "sink.h"

namespace plraw_convert {

// One scan of a block of the export (options.h: the scans decoded and encoded together): decoded
// by the run's thread or a worker (decode.h), encoded by a worker, written in document order.
struct ScanData {
    size_t plan = 0;
    int scan = 0;               // zero-based within the function
    long long globalIndex = 0;  // zero-based over the spectra of the document; -1: no spectrum
    long long number = 0;       // native id number (OrderedScan::number)
    long long survey = 0;       // OrderedScan::survey
    std::vector<float> masses, intensities, daughters;
    std::string encoded;
    // mzML: the total ion current of the points as written (the spectrum's own "total ion
    // current"), for the run's TIC; hasTic false for spectra without one (absorption spectra).
    bool hasTic = false;
    float tic = 0;
    long long nonFinite = 0;  // points and values left out for being infinite or not a number
    bool centroided = false;  // picked by --centroid (prepareSpectrum): a profile scan's centroids
};

// Per-worker scratch space (compressor and buffers), never shared between threads.
struct EncodeScratch {
    ZlibCompressor zlib;
    NumpressScratch numpress;
    std::vector<unsigned char> raw, compressed;
};

// Values that are infinite or not a number are never written: the writers leave them out and
// note each one for the calling thread, and the export collects the counts into one warning per
// run. takeNonFiniteCount returns the calling thread's count and resets it.
void noteNonFinite();
long long takeNonFiniteCount();

// A document format. begin() and end() run on the run's own thread, writeScan() on the block
// writer's (blockwriter.h), one block after another; encodeScan() on any worker, at the same
// time for the scans of one block.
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
    // After the last scan: the chromatograms gathered for the document (gatherChromatograms;
    // each is released once written), the index and the checksum.
    virtual void end(const RunContext& run, std::vector<Chromatogram>& chromatograms,
                     OutputSink& out) = 0;
};

std::unique_ptr<DocumentWriter> makeMzmlWriter();
std::unique_ptr<DocumentWriter> makeMgfWriter();

// Writes the values of a float array as little-endian 32- or 64-bit floats.
void appendFloatBytes(std::vector<unsigned char>& out, const float* values, size_t count,
                      bool float64);

}  // namespace plraw_convert

#endif

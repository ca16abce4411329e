/*
 * Turns an in-memory run description into a directory of raw data files, and supplies the
 * low-level pieces for that: little-endian appenders, whole-file writes, file naming, index
 * records and a scratch directory. The run writer builds each file completely in a byte buffer
 * before writing it. For each function it encodes the scans in order, and the growing data buffer
 * supplies the offset that goes into each index record. Failed file writes surface as exceptions,
 * so a run may be left partly written.
 */
#include "synth/format.h"
#include "synth/synth.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace plraw_synth {

// Low byte first, by shifting, so the result does not depend on the host's byte order: 0x1234 is
// appended as 34 12.
void putU16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void putU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}
void putF32(Bytes& out, float v) {
    uint32_t bits;
    // Copies the bit pattern; a cast would convert the value instead, turning 1.5 into 1.
    std::memcpy(&bits, &v, sizeof bits);
    putU32(out, bits);
}
void putF64(Bytes& out, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // Low half first keeps all eight bytes little-endian: 1.0 ends in F0 3F.
    putU32(out, static_cast<uint32_t>(bits));
    putU32(out, static_cast<uint32_t>(bits >> 32));
}

void writeFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("synth: cannot write " + path);
    // Empty input skips the write and leaves a 0-byte file.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the condition so that the file is closed even after a short write.
    // It also flushes buffered bytes, so its failure counts as a write failure.
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("synth: write failed " + path);
}

void writeTextFile(const std::string& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

std::string functionFileName(unsigned function, const char* extension) {
    char name[64];
    // The number is the zero-based function plus one, padded to at least two digits after a fixed
    // 0: function 0 gives 001, function 11 gives 012.
    std::snprintf(name, sizeof name, "_func0%1.2u.%s", function + 1u, extension);
    return name;
}

TempDir::TempDir() {
#if defined(_WIN32)
    // No mkdtemp: a fresh name under the user's temporary folder, taken by creating it.
    std::random_device entropy;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "plraw-test-%08x", static_cast<unsigned>(entropy()));
        std::error_code ec;
        // Returns false without an error if the directory already exists, so a name in use leads
        // to another attempt and is never shared.
        if (std::filesystem::create_directory(base / name, ec)) {
            m_path = (base / name).u8string();
            return;
        }
    }
    throw std::runtime_error("synth: no temporary directory could be made");
#else
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/plraw-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("synth: mkdtemp failed");
    m_path = buffer.data();
#endif
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

Bytes indexRecordOf(const Function& f, const Scan& scan, uint32_t dataOffset,
                    uint32_t storedPoints) {
    float tic = scan.totalIonCurrent;
    float bpi = scan.basePeakIntensity;
    float bpm = scan.basePeakMass;
    // Intensities 5, 9, 9 give a total of 23 and a base peak of 9 at the first 9's mass. Without a
    // positive intensity the base peak stays 0 at mass 0. Raw record bytes are not looked at here,
    // so a scan holding only those gets zeros unless its values are explicit.
    if (!scan.useExplicitIndexValues) {
        tic = 0.0f;
        bpi = 0.0f;
        bpm = 0.0f;
        for (const Point& p : scan.points) {
            tic += static_cast<float>(p.intensity);
            if (p.intensity > bpi) {
                bpi = static_cast<float>(p.intensity);
                bpm = static_cast<float>(p.mass);
            }
        }
    }
    uint32_t high = scan.packedHighBits;
    // Centroided data: bit 27 set, bit 28 clear; the other flag bits stay as given.
    if (!f.continuum) high = (high & ~(1u << 28)) | (1u << 27);
    return encodeIndexRecord(dataOffset, storedPoints, high, tic, scan.retentionTime, f.dataType,
                             bpi, bpm);
}

void writeRun(const std::string& directory, const Run& run) {
    std::filesystem::create_directories(directory);
    const std::string dir = directory + "/";

    Bytes descriptors;
    for (const Function& f : run.functions) {
        const Bytes record = encodeDescriptor(f, run.maldi);
        descriptors.insert(descriptors.end(), record.begin(), record.end());
    }
    writeFile(dir + "_functns.inf", descriptors);

    for (unsigned i = 0; i < run.functions.size(); ++i) {
        const Function& f = run.functions[i];
        Bytes data;
        Bytes index;
        for (const Scan& scan : f.scans) {
            uint32_t storedPoints = 0;
            const Bytes records = encodeScan(f, scan, storedPoints);
            // The offset is the data size before this scan's records are appended; if the first
            // scan takes 20 bytes, the second starts at 20.
            const Bytes rec =
                indexRecordOf(f, scan, static_cast<uint32_t>(data.size()), storedPoints);
            index.insert(index.end(), rec.begin(), rec.end());
            data.insert(data.end(), records.begin(), records.end());
        }
        // Both buffers are built whatever the switches say, so an index written alone still
        // carries the offsets its data would have. A function without scans gets 0-byte files.
        if (f.writeIndex) writeFile(dir + functionFileName(i, "idx"), index);
        if (f.writeData) writeFile(dir + functionFileName(i, "dat"), data);
        if (!f.statsFields.empty() || f.writeEmptyStats) {
            writeFile(dir + functionFileName(i, "sts"),
                      encodeStatsFile(f.statsFields, f.statsValues));
        }
    }

    if (run.writeHeader) {
        const std::string text = headerText(run);
        if (run.maskedHeader) {
            Bytes masked(text.begin(), text.end());
            // Exclusive or is its own inverse, so applying the mask again restores the text; '$'
            // (0x24) is stored as 0x91.
            for (unsigned char& b : masked) b ^= format::kHeaderMask;
            writeFile(dir + "_header.inf", masked);
        } else {
            writeTextFile(dir + "_header.txt", text);
        }
    }
    if (!run.externText.empty()) writeTextFile(dir + "_extern.inf", run.externText);
    if (!run.tofText.empty()) writeTextFile(dir + "_tof.txt", run.tofText);
    writeTraces(directory, run);
}

}  // namespace plraw_synth

// Writes the seed corpora of the fuzz targets from synthetic runs: make_seeds OUTDIR writes
// OUTDIR/<target>/seed-N files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "synth/synth.h"

namespace fs = std::filesystem;
using plraw_synth::Bytes;

namespace {

// A file that cannot be opened gives empty bytes, just as an empty file does, so a caller that
// must tell the two apart has to test fs::exists first.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The counter belongs to one target's directory and goes up after the name is made, so files run
// seed-0, seed-1 and so on, and its final value is the number written. A second run into the same
// OUTDIR overwrites files of the same name.
void writeSeed(const fs::path& dir, int& counter, const Bytes& bytes) {
    fs::create_directories(dir);
    std::ofstream out(dir / ("seed-" + std::to_string(counter++)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Frames the files of a directory that the framing can address.
Bytes frameDirectory(const fs::path& dir) {
    // Builds the records that writeFramedDirectory takes apart. The index is a position in
    // frameFileNames(), so reordering that table changes which file an existing seed fills.
    Bytes out;
    const auto& names = plraw_fuzz::frameFileNames();
    for (size_t i = 0; i < names.size(); ++i) {
        const fs::path file = dir / names[i];
        if (!fs::exists(file)) continue;
        const Bytes bytes = readFile(file);
        size_t pos = 0;
        // The body runs at least once, so an empty file still gets a record, of length 0. Two
        // length bytes hold at most 65535, so a longer file is split: 70000 bytes become records
        // of 65535 and 4465 bytes, which join again because later records for the same file
        // append.
        do {
            const size_t chunk = std::min<size_t>(bytes.size() - pos, 65535);
            // The index has a single byte, which limits the table to 256 names.
            out.push_back(static_cast<unsigned char>(i));
            out.push_back(static_cast<unsigned char>(chunk & 0xFF));
            out.push_back(static_cast<unsigned char>(chunk >> 8));
            out.insert(out.end(), bytes.begin() + static_cast<long>(pos),
                       bytes.begin() + static_cast<long>(pos + chunk));
            pos += chunk;
        } while (pos < bytes.size());
    }
    return out;
}

// Gives three scans at retention times 0.5, 1.0 and 1.5, with values computed from the loop
// counters so that the seeds come out the same on every run.
plraw_synth::Function smallFunction(uint32_t dataType, uint32_t functionType) {
    plraw_synth::Function f;
    f.dataType = dataType;
    f.functionType = functionType;
    f.lowMass = 50.0f;
    f.highMass = 2000.0f;
    // Types 2 and 11 carry a table of three segments, and the point count below is 3 for the same
    // two types. Change both conditions together.
    if (dataType == 2 || dataType == 11)
        f.segments = {{300.0f, 150.0f}, {100.0f, 80.0f}, {200.0f, 120.0f}};
    for (int s = 0; s < 3; ++s) {
        plraw_synth::Scan scan;
        scan.retentionTime = 0.5f * static_cast<float>(s + 1);
        const int points = (dataType == 2 || dataType == 11) ? 3 : 6;
        for (int k = 0; k < points; ++k) {
            plraw_synth::Point p;
            p.mass = 100.0 + 37.5 * k;
            // Adding s makes the scans differ: point 2 has intensity 1020, 1021 and 1022 in scans
            // 0, 1 and 2.
            p.intensity = 1000.0 + 10.0 * k + s;
            p.flag = static_cast<uint8_t>(k & 0xF);
            p.accurateValue1 = 0.001 * k;
            p.accurateValue2 = 1.0 + k;
            scan.points.push_back(p);
        }
        f.scans.push_back(scan);
    }
    return f;
}

}  // namespace

// Most seeds come from writing a synthetic run to a temporary directory and reading its files back
// in the layout the target expects, so a change to a target's input layout must be repeated here.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUTDIR\n");
        return 2;
    }
    const fs::path out(argv[1]);
    const uint32_t dataTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13};
    int nDir = 0, nFunction = 0, nHeader = 0, nStats = 0, nTraces = 0;

    {  // whole directories: the demo run and one small run per data type
        plraw_synth::TempDir tmp;
        plraw_synth::writeRun(tmp.path(), plraw_synth::demoRun());
        writeSeed(out / "directory", nDir, frameDirectory(tmp.path()));
    }
    for (uint32_t dt : dataTypes) {
        // A fresh directory for each type matters because frameDirectory takes whatever
        // addressable files exist, including any left by an earlier run.
        plraw_synth::TempDir tmp;
        plraw_synth::Run run;
        // The first function has the type under test; the second stays at type 1 and carries the
        // statistics.
        run.functions = {smallFunction(dt, dt == 2 ? 9 : 0), smallFunction(1, 6)};
        run.calibrations = {"0.1,1.0001,1e-7,T0", "0,1,T1"};
        run.headerLines = {"Version: 4.1", "Cal Temperature: 25.0"};
        run.functions[1].statsFields = {{101, 0, "", 0}, {102, 3, "", 0}, {103, 0, "", 0},
                                        {104, 3, "", 0}, {105, 3, "", 0}, {62, 3, "", 0}};
        // One row per scan of smallFunction, with six values to match the six fields above.
        for (int s = 0; s < 3; ++s)
            run.functions[1].statsValues.push_back({1, 1.0002, 1, 30.0, 2.5, 25.0});
        plraw_synth::writeRun(tmp.path(), run);
        writeSeed(out / "directory", nDir, frameDirectory(tmp.path()));

        // function target: [type byte][u16 index length][index][data]
        const Bytes index = readFile(fs::path(tmp.path()) / "_func001.idx");
        const Bytes data = readFile(fs::path(tmp.path()) / "_func001.dat");
        Bytes seed;
        seed.push_back(static_cast<unsigned char>(dt | (dt == 2 ? 0x80 : 0) |
                                                  ((dt == 2 || dt == 11) ? 0x40 : 0)));
        // The index length is stored low byte first in 16 bits and, unlike in frameDirectory, is
        // not split, so the index must stay below 65536 bytes. The data needs no length, as the
        // target takes all that follows the index.
        seed.push_back(static_cast<unsigned char>(index.size() & 0xFF));
        seed.push_back(static_cast<unsigned char>(index.size() >> 8));
        seed.insert(seed.end(), index.begin(), index.end());
        seed.insert(seed.end(), data.begin(), data.end());
        writeSeed(out / "function", nFunction, seed);

        const fs::path sts = fs::path(tmp.path()) / "_func002.sts";
        if (fs::exists(sts)) {
            // Braces make this one byte of value 0, not an empty vector. Its clear low bit tells
            // the stats target to use the rest as _func001.sts, where three rows meet a function
            // of five scans.
            Bytes stats{0};
            const Bytes bytes = readFile(sts);
            stats.insert(stats.end(), bytes.begin(), bytes.end());
            writeSeed(out / "stats", nStats, stats);
        }
    }

    {  // function target: ten index records sharing one block that spans the data file
        plraw_synth::Function f = smallFunction(1, 0);
        plraw_synth::Bytes data;
        uint32_t stored = 0;
        for (const plraw_synth::Scan& scan : f.scans) {
            uint32_t points = 0;
            const Bytes block = plraw_synth::encodeScan(f, scan, points);
            data.insert(data.end(), block.begin(), block.end());
            // The sum over all scans goes into each index record below. If each scan encodes its
            // six points, that is 18, and the ten records together claim 180 points from data
            // holding 18.
            stored += points;
        }
        Bytes index;
        for (int k = 0; k < 10; ++k) {
            const Bytes r = plraw_synth::encodeIndexRecord(0, stored, 0, 0.0f,
                                                           0.1f * static_cast<float>(k), 1, 0, 0);
            index.insert(index.end(), r.begin(), r.end());
        }
        // Type byte 1 selects data type 1 with neither the 0x80 nor the 0x40 bit, matching
        // smallFunction(1, 0).
        Bytes seed{1, static_cast<unsigned char>(index.size() & 0xFF),
                   static_cast<unsigned char>(index.size() >> 8)};
        seed.insert(seed.end(), index.begin(), index.end());
        seed.insert(seed.end(), data.begin(), data.end());
        writeSeed(out / "function", nFunction, seed);
    }
    // The set low bit selects _func002.sts, so functions count from zero here, and no bytes follow
    // to fill it.
    writeSeed(out / "stats", nStats, Bytes{1});  // an empty statistics file for function 1

    // The texts vary the line form: LF and CRLF endings, no space after the dollar signs or the
    // colon, a colon inside a value, a repeated key and a line without the prefix.
    const std::string headers[] = {
        "$$ Version: 4.1\n$$ Acquired Date: 22-Dec-2026\n$$ Cal Temperature: 30\n"
        "$$ Cal Function 1: 0.0,1.0,0.0,0.0,0.0,0.0,0.0,T0\n$$ Cal Modification 1: 0,2,T0\n"
        "$$ Cal CoVar 1: 1,2,3,4\n$$ Cal StdDev Function 1: 0.5\n",
        "$$Version:4.1\r\n$$ Sample Description: a: b\r\n$$ Cal Function 2: 1.2E-3,9.99E-1,T1\r\n",
        "$$ Cal Function 3: 5.0,T0\n$$ Submitter: x\n$$ Submitter: y\nnot a data line\n"};
    for (const std::string& h : headers) {
        // A clear low bit makes the header target read the text plain instead of masked.
        Bytes seed{0};
        seed.insert(seed.end(), h.begin(), h.end());
        writeSeed(out / "header", nHeader, seed);
    }

    {  // traces: analog channels, and stored chromatograms, each with a parameter file
        plraw_synth::TempDir tmp;
        plraw_synth::Run run;
        run.functions = {smallFunction(1, 0)};
        run.analogChannels = {{"UV", "$CC$,2.5,a,b,c,mAU", {}}, {"Pressure", "", {}}};
        // Each row holds one value per analog channel, so a new channel needs another value here.
        for (int r = 0; r < 4; ++r) run.analogRows.push_back({0.1f * r, {0x2005, 0x0010}});
        run.externText =
            "Function 1:\nLteff,1450.5\nVeff 7000\nResolution,8000\nGHz TDC,YES\nTTP,YES\n";
        plraw_synth::writeRun(tmp.path(), run);
        writeSeed(out / "traces", nTraces, frameDirectory(tmp.path()));
        // Both targets read the same framing, so one run can seed both.
        writeSeed(out / "directory", nDir, frameDirectory(tmp.path()));
    }
    {
        plraw_synth::TempDir tmp;
        plraw_synth::Run run;
        run.functions = {smallFunction(1, 0)};
        plraw_synth::StoredChromatogram c;
        c.name = "TIC A";
        c.scaleBlock = "$CC$,2.0,x,y,z,counts";
        c.flags = 5;
        c.points = {{0.1f, 10.0f}, {0.2f, 20.0f}};
        // The same chromatogram twice gives two traces with equal names and points.
        run.storedChromatograms = {c, c};
        plraw_synth::writeRun(tmp.path(), run);
        writeSeed(out / "traces", nTraces, frameDirectory(tmp.path()));
    }
    {  // stored chromatograms whose fields repeat, in records that overlap their fields
        plraw_synth::TempDir tmp;
        plraw_synth::Run run;
        run.functions = {smallFunction(1, 0)};
        plraw_synth::writeRun(tmp.path(), run);
        // The NUL is added as a char because a literal would end at it. The text is 18 bytes, so
        // copied to offset 4 it ends before offset 22, inside the first 24-byte record; the second
        // record keeps its 0x01 filling.
        const std::string name = std::string("TIC") + '\0' + "$CC$,4,a,b,c,V";
        Bytes records(2 * 24, 0x01);
        std::copy(name.begin(), name.end(), records.begin() + 4);
        plraw_synth::writeFile(
            tmp.sub("_CHROMS.INF"),
            plraw_synth::encodeTable(
                {{1, 2, 0, "", 0}, {2, 5, 4, "", 20}, {1, 2, 22, "", 0}, {2, 5, 30, "", 81}}, 24,
                records));
        Bytes points;
        for (int j = 0; j < 6; ++j) plraw_synth::putF32(points, 0.25f * static_cast<float>(j));
        plraw_synth::writeFile(
            tmp.sub("_CHRO001.DAT"),
            plraw_synth::encodeTable(
                {{1, 3, 0, "", 0}, {2, 3, 4, "", 0}, {1, 3, 6, "", 0}, {2, 2, 0, "", 0}}, 4,
                points));
        writeSeed(out / "traces", nTraces, frameDirectory(tmp.path()));
    }
    // The writers' target converts whole directories: it starts from the same runs.
    fs::copy(out / "directory", out / "export",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The export corpus has no counter: it is a copy of the directory corpus, taken after the last
    // directory seed is written.
    std::printf("seeds: directory %d, function %d, header %d, stats %d, traces %d\n", nDir,
                nFunction, nHeader, nStats, nTraces);
    return 0;
}

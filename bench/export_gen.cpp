// plraw_bench_export_gen DIR: writes the runs behind the export's memory figures.
//  DIR/shared-block.raw: 256 index records that all name the same data block of 524,288 points
//    (a 1 MB directory). A reader that trusts the index decodes that block once per record, so
//    what an export holds at a time is decided by how it cuts its blocks, not by the run's size.
//  DIR/largest-scans.raw: 64 index records of 4,194,303 points (the most a record can hold) on
//    one sparse data file of 8 MB (data type 3, two bytes a point, all zero).
//  DIR/many-scans.raw: 1,000,000 scans (an MS function of 500,000 scans of 4 points and an MRM
//    function of 500,000 scans of 4 channels), for what the export holds per scan.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "synth/synth.h"

namespace {

// Replaces function 1's index in `run` by `records` records of one data block: `stored` points
// at offset 0, record r at 1 + r/100 minutes (each a hundredth of a minute later).
void writeRepeatedIndex(const std::string& run, int records, uint32_t stored, uint32_t dataType,
                        float tic, float basePeakIntensity, float basePeakMass) {
    plraw_synth::Bytes index;
    for (int r = 0; r < records; ++r) {
        const plraw_synth::Bytes record = plraw_synth::encodeIndexRecord(
            0, stored, 0, tic, 1.0f + 0.01f * r, dataType, basePeakIntensity, basePeakMass);
        index.insert(index.end(), record.begin(), record.end());
    }
    plraw_synth::writeFile(run + "/" + plraw_synth::functionFileName(0, "idx"), index);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plraw_bench_export_gen DIR\n");
        return 2;
    }
    try {
        const std::string dir = std::string(argv[1]) + "/shared-block.raw";
        plraw_synth::Run run;
        run.headerLines = {"Acquired Name: shared-block"};
        plraw_synth::Function ms;
        ms.dataType = 1;
        plraw_synth::Scan scan;
        scan.retentionTime = 1.0f;
        for (uint32_t k = 0; k < 524288; ++k)
            scan.points.push_back({100.0 + k / 512.0, 1.0 + (k * 7919u) % 4093u});
        ms.scans.push_back(scan);
        run.functions = {ms};
        run.calibrations = {""};
        plraw_synth::writeRun(dir, run);
        // The index: the one scan's record 256 times, each a hundredth of a minute later.
        uint32_t stored = 0;
        (void)plraw_synth::encodeScan(ms, scan, stored);
        writeRepeatedIndex(dir, 256, stored, ms.dataType, 1000.0f, 4093.0f, 500.0f);

        const std::string largest = std::string(argv[1]) + "/largest-scans.raw";
        plraw_synth::Run big;
        big.headerLines = {"Acquired Name: largest-scans"};
        plraw_synth::Function intensities;
        intensities.dataType = 3;
        intensities.lowMass = 100.0f;
        intensities.highMass = 1000.0f;
        intensities.scans.resize(1);
        intensities.scans[0].points = {{100.0, 1.0}};
        big.functions = {intensities};
        big.calibrations = {""};
        plraw_synth::writeRun(largest, big);
        const uint32_t most = 4194303;
        std::filesystem::resize_file(largest + "/" + plraw_synth::functionFileName(0, "dat"),
                                     2ull * most);
        writeRepeatedIndex(largest, 64, most, intensities.dataType, 0.0f, 0.0f, 0.0f);

        plraw_synth::Run many;
        many.headerLines = {"Acquired Name: many-scans"};
        plraw_synth::Function survey;
        survey.dataType = 1;
        plraw_synth::Function mrm;
        mrm.functionType = 9;
        mrm.dataType = 2;
        mrm.segments = {
            {300.125f, 150.25f}, {200.125f, 120.125f}, {450.25f, 220.25f}, {500.5f, 250.5f}};
        survey.scans.resize(500000);
        mrm.scans.resize(500000);
        for (size_t s = 0; s < mrm.scans.size(); ++s) {
            const float time = 60.0f * static_cast<float>(s) / 5e5f;
            survey.scans[s].retentionTime = time;
            mrm.scans[s].retentionTime = time;
            for (uint32_t k = 0; k < 4; ++k) {
                const double intensity = 1.0 + static_cast<double>((s + k) % 1000);
                survey.scans[s].points.push_back({200.0 + 100.0 * k, intensity});
                mrm.scans[s].points.push_back({0.0, intensity});
            }
        }
        many.functions = {survey, mrm};
        many.calibrations = {"", ""};
        plraw_synth::writeRun(std::string(argv[1]) + "/many-scans.raw", many);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plraw_bench_export_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}

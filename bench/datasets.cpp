/*
 * Stores manifest entries as text, one line each with fields split by spaces, and loads them back
 * in file order. Writer and reader share the field order, so change both together.
 */
#include "bench/datasets.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace plraw_bench {

void writeManifest(const std::string& path, const std::vector<ManifestEntry>& entries) {
    std::ofstream out(path);
    out << "# run function dataType calibrated scans points dataBytes\n";
    for (const ManifestEntry& e : entries) {
        out << e.run << ' ' << e.function << ' ' << e.dataType << ' ' << (e.calibrated ? 1 : 0)
            << ' ' << e.scans << ' ' << e.points << ' ' << e.dataBytes << '\n';
    }
    // A failed open leaves the stream in a failed state through the loop, so this test catches it
    // too.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<ManifestEntry> readManifest(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("no manifest at " + path + " (run plraw_bench_gen first)");
    std::vector<ManifestEntry> entries;
    std::string line;
    while (std::getline(in, line)) {
        // Skips the writer's header line.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ManifestEntry e;
        int calibrated = 0;
        // Extraction splits at whitespace, so a run name containing a space would shift every
        // later field.
        if (!(fields >> e.run >> e.function >> e.dataType >> calibrated >> e.scans >> e.points >>
              e.dataBytes)) {
            throw std::runtime_error("damaged manifest line: " + line);
        }
        e.calibrated = calibrated != 0;
        entries.push_back(e);
    }
    return entries;
}

}  // namespace plraw_bench

// A run being acquired: the fixed files first, then every scan appended piece by piece.
#include <algorithm>
#include <stdexcept>

#include "synth/format.h"
#include "synth/synth.h"

namespace plraw_synth {

// Replays a finished run as one still being acquired. The constructor writes the run without its
// scans, encodes each scan in advance into a queue of half-record pieces, and opens the growing
// files for append; writeNextPiece then moves one piece per call to disk. Pieces and m_files share
// one numbering: 3 * function for data, plus 1 for the index, plus 2 for statistics. A scan counts
// in m_complete only once its last piece is written.
RunGrower::RunGrower(const std::string& directory, const Run& run, GrowOrder order) {
    Run empty = run;
    for (Function& f : empty.functions) {
        f.scans.clear();
        f.statsValues.clear();
    }
    writeRun(directory, empty);

    // The scans of all functions in acquisition order: (time, function, scan).
    struct Next {
        float time;
        std::size_t function;
        std::size_t scan;
    };
    std::vector<Next> order_;
    for (std::size_t f = 0; f < run.functions.size(); ++f) {
        for (std::size_t s = 0; s < run.functions[f].scans.size(); ++s)
            order_.push_back({run.functions[f].scans[s].retentionTime, f, s});
    }
    // Equal times put the lower function first. Stability keeps scans of one function with equal
    // times in their own order.
    std::stable_sort(order_.begin(), order_.end(), [](const Next& a, const Next& b) {
        return a.time < b.time || (a.time == b.time && a.function < b.function);
    });

    // Running data file size per function: scans of 100 and 60 bytes get offsets 0 and 100, and
    // the next one 160.
    std::vector<uint32_t> offsets(run.functions.size(), 0);
    // An odd size leaves the extra byte in the second half (5 bytes split into 2 and 3); empty
    // data still queues two pieces.
    auto halves = [&](std::size_t file, const Bytes& bytes) {
        const std::size_t half = bytes.size() / 2;
        m_pieces.push_back({file, Bytes(bytes.begin(), bytes.begin() + half)});
        m_pieces.push_back({file, Bytes(bytes.begin() + half, bytes.end())});
    };
    for (const Next& n : order_) {
        const Function& f = run.functions[n.function];
        const Scan& scan = f.scans[n.scan];
        uint32_t stored = 0;
        const Bytes data = encodeScan(f, scan, stored);
        const Bytes index = indexRecordOf(f, scan, offsets[n.function], stored);
        offsets[n.function] += static_cast<uint32_t>(data.size());
        if (order == GrowOrder::DataFirst) {
            halves(3 * n.function, data);
            halves(3 * n.function + 1, index);
        } else {
            halves(3 * n.function + 1, index);
            halves(3 * n.function, data);
        }
        if (!f.statsFields.empty()) {
            // A scan without a statistics row keeps an empty one, which encodeStatsFile fills with
            // zeros for numeric fields.
            std::vector<std::vector<double>> row(1);
            if (n.scan < f.statsValues.size()) row[0] = f.statsValues[n.scan];
            const Bytes file = encodeStatsFile(f.statsFields, row);
            // encodeStatsFile puts the header and field descriptors before the row; they are cut
            // off so that only the row is appended.
            const std::size_t header =
                format::kTableHeaderBytes + format::kTableFieldBytes * f.statsFields.size();
            halves(3 * n.function + 2, Bytes(file.begin() + header, file.end()));
        }
        // Marks whichever piece came last: statistics if the function has them, otherwise index or
        // data depending on the order.
        m_pieces.back().lastOfScan = true;
    }
    m_complete.assign(run.functions.size(), 0);

    m_files.assign(3 * run.functions.size(), nullptr);
    static const char* const kExtensions[] = {"dat", "idx", "sts"};
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        const Function& f = run.functions[i / 3];
        // No piece is queued for this file, so its slot stays null and the destructor skips it.
        if (i % 3 == 2 && f.statsFields.empty()) continue;
        const std::string path =
            directory + "/" + functionFileName(static_cast<unsigned>(i / 3), kExtensions[i % 3]);
        m_files[i] = std::fopen(path.c_str(), "ab");
        if (m_files[i] == nullptr) throw std::runtime_error("synth: cannot append to " + path);
    }
}

RunGrower::~RunGrower() {
    for (FILE* f : m_files) {
        if (f != nullptr) std::fclose(f);
    }
}

bool RunGrower::writeNextPiece() {
    if (m_next >= m_pieces.size()) return false;
    const Piece& piece = m_pieces[m_next];
    FILE* f = m_files[piece.file];
    if (!piece.bytes.empty() &&
        std::fwrite(piece.bytes.data(), 1, piece.bytes.size(), f) != piece.bytes.size())
        throw std::runtime_error("synth: append failed");
    // Without the flush, stdio could hold the half record back and a reader would not see the
    // intermediate state.
    if (std::fflush(f) != 0) throw std::runtime_error("synth: flush failed");
    if (piece.lastOfScan) ++m_complete[piece.file / 3];
    ++m_next;
    return true;
}

}  // namespace plraw_synth

// Handles: the shared cluster's reference count through construction, copying, assignment,
// re-opening and destruction. Run under ASan/LSan, a wrong count shows as a leak or a
// use-after-free even where the test cannot look.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PellarinRaw.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "synth/synth.h"

using namespace Corlane::Lib::PellarinRaw;
using plraw_synth::TempDir;

namespace {

// A one-function directory with `scans` scans of data type 1.
void writeSmallRun(const std::string& path, unsigned scans = 2) {
    plraw_synth::Run run;
    plraw_synth::Function f;
    for (unsigned k = 0; k < scans; ++k) {
        plraw_synth::Scan s;
        s.retentionTime = 1.0f + k;
        s.rawRecords.assign(10, 0);
        s.rawPointCount = 2;
        f.scans.push_back(s);
    }
    run.functions.push_back(f);
    plraw_synth::writeRun(path, run);
}

int countOf(PellarinRawDataFile& handle) {
    return handle.getDataCluster() != nullptr ? handle.getDataCluster()->count : -1;
}

// Exposes the protected re-opening operation.
class Reopenable : public PellarinRawReader {
  public:
    explicit Reopenable(const std::string& path) : PellarinRawReader(path) {}
    using PellarinRawDataFile::Initialise;
};

std::string openFailure(const std::string& path) {
    try {
        PellarinRawReader reader(path);
    } catch (const PellarinRawException& e) {
        return e.what();
    }
    return "<no throw>";
}

TEST(Handles, EmptyPathGivesAHandleWithoutCluster) {
    PellarinRawReader empty{std::string()};
    EXPECT_EQ(empty.getDataCluster(), nullptr);
    PellarinRawReader copy(empty);
    EXPECT_EQ(copy.getDataCluster(), nullptr);
    PellarinRawInfo info(empty);
    PellarinRawScanReader scans(empty);
    PellarinRawChromatogramReader chromatograms(empty);
    PellarinRawScanStatsReader stats(empty);
    EXPECT_EQ(stats.getDataCluster(), nullptr);
    copy = empty;
    info = PellarinRawInfo(empty);
    EXPECT_EQ(info.getDataCluster(), nullptr);
    PellarinRawScanReader byPath{std::string()};
    EXPECT_EQ(byPath.getDataCluster(), nullptr);
}

TEST(Handles, ReadersShareOneClusterUntilTheLastIsGone) {
    TempDir dir;
    writeSmallRun(dir.path());
    // Every order of releasing the four handles keeps the cluster alive until the last one.
    std::vector<int> order = {0, 1, 2, 3};
    do {
        auto reader = std::make_unique<PellarinRawReader>(dir.path());
        PLRawDataCluster* cluster = reader->getDataCluster();
        ASSERT_NE(cluster, nullptr);
        std::vector<std::unique_ptr<PellarinRawReader>> handles;
        handles.push_back(std::make_unique<PellarinRawInfo>(*reader));
        handles.push_back(std::make_unique<PellarinRawScanReader>(*reader));
        handles.push_back(std::make_unique<PellarinRawChromatogramReader>(*reader));
        handles.insert(handles.begin(), std::move(reader));
        for (auto& h : handles) EXPECT_EQ(h->getDataCluster(), cluster);
        EXPECT_EQ(cluster->count, 4);
        int alive = 4;
        for (const int i : order) {
            handles[i].reset();
            if (--alive > 0) {
                EXPECT_EQ(cluster->count, alive);
            }
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(Handles, StatisticsReaderHoldsTwoReferences) {
    TempDir dir;
    writeSmallRun(dir.path());
    PellarinRawReader reader(dir.path());
    {
        PellarinRawScanStatsReader stats(reader);
        EXPECT_EQ(countOf(reader), 3);  // its own and its owned PellarinRawInfo's
        {
            PellarinRawScanStatsReader copy(stats);
            EXPECT_EQ(countOf(reader), 5);
            copy = stats;
            EXPECT_EQ(countOf(reader), 5);
        }
        EXPECT_EQ(countOf(reader), 3);
    }
    EXPECT_EQ(countOf(reader), 1);
}

TEST(Handles, CopiesAndAssignment) {
    TempDir a, b;
    writeSmallRun(a.path(), 2);
    writeSmallRun(b.path(), 3);
    PellarinRawReader onA(a.path());
    PLRawDataCluster* clusterA = onA.getDataCluster();

    PellarinRawReader copy(onA);
    EXPECT_EQ(copy.getDataCluster(), clusterA);
    EXPECT_EQ(clusterA->count, 2);

    // Self-assignment and assignment within one cluster leave the count alone.
    PellarinRawReader& self = copy;
    copy = self;
    EXPECT_EQ(clusterA->count, 2);
    copy = onA;
    EXPECT_EQ(clusterA->count, 2);

    // Assigning A over the last handle on B releases B; the handle then reads A.
    {
        PellarinRawInfo onB(*std::make_unique<PellarinRawReader>(b.path()));
        EXPECT_EQ(countOf(onB), 1);
        EXPECT_EQ(PellarinRawInfo(onB).GetScansInFunction(0), 3);
        onB = PellarinRawInfo(onA);
        EXPECT_EQ(onB.getDataCluster(), clusterA);
        EXPECT_EQ(clusterA->count, 3);
        EXPECT_EQ(onB.GetScansInFunction(0), 2);
    }
    EXPECT_EQ(clusterA->count, 2);

    // A reader assigned from a reader on another cluster replaces its view with the new one.
    PellarinRawScanReader scansB(b.path());
    PellarinRawScanReader scansA(onA);
    scansB = scansA;
    EXPECT_EQ(scansB.getDataCluster(), clusterA);
    EXPECT_EQ(clusterA->count, 4);

    // Assigning a handle without a cluster lets go of the old one.
    PellarinRawReader empty{std::string()};
    copy = empty;
    EXPECT_EQ(copy.getDataCluster(), nullptr);
    EXPECT_EQ(clusterA->count, 3);
}

TEST(Handles, SeparatePathConstructionsLoadSeparately) {
    TempDir dir;
    writeSmallRun(dir.path());
    PellarinRawReader first(dir.path());
    PellarinRawReader second(dir.path());
    EXPECT_NE(first.getDataCluster(), second.getDataCluster());
    EXPECT_EQ(countOf(first), 1);
    EXPECT_EQ(countOf(second), 1);
}

TEST(Handles, InitialiseReopens) {
    TempDir a, b;
    writeSmallRun(a.path(), 2);
    writeSmallRun(b.path(), 3);
    Reopenable handle(a.path());
    PLRawDataCluster* clusterA = handle.getDataCluster();

    handle.Initialise(std::string());  // an empty path keeps what the handle has
    EXPECT_EQ(handle.getDataCluster(), clusterA);

    {
        // The old cluster survives while another handle counts on it.
        PellarinRawInfo other(handle);
        handle.Initialise(b.path());
        EXPECT_NE(handle.getDataCluster(), clusterA);
        EXPECT_EQ(countOf(handle), 1);
        EXPECT_EQ(countOf(other), 1);
        EXPECT_EQ(other.GetScansInFunction(0), 2);
        EXPECT_EQ(PellarinRawInfo(handle).GetScansInFunction(0), 3);
    }

    // A failed re-open throws and leaves the handle without any cluster.
    TempDir missing;
    try {
        handle.Initialise(missing.path());
        ADD_FAILURE() << "no throw";
    } catch (const PellarinRawException& e) {
        EXPECT_STREQ(e.what(), "File Open Error");
    }
    EXPECT_EQ(handle.getDataCluster(), nullptr);
}

// A run whose every reader sees something of its size: `scans` scans with one point each (mass
// 100 + k) and `scans` stored chromatograms.
void writeSizedRun(const std::string& path, unsigned scans) {
    plraw_synth::Run run;
    plraw_synth::Function f;
    for (unsigned k = 0; k < scans; ++k) {
        plraw_synth::Scan s;
        s.retentionTime = 1.0f + k;
        s.points = {{100.0 + k, 10.0 * (k + 1)}};
        f.scans.push_back(s);
        run.storedChromatograms.push_back({"trace " + std::to_string(k), "", 0, {{1.0f, 2.0f}}});
    }
    f.writeEmptyStats = true;
    run.functions.push_back(f);
    plraw_synth::writeRun(path, run);
}

// What each reader class reads of a run, through the reader's own view: the operations that
// buffer scans and those that read the index, the statistics or the traces.
std::string readThrough(PellarinRawScanReader& reader) {
    std::ostringstream out;
    const int scans = PellarinRawInfo(reader).GetScansInFunction(0);
    std::vector<float> masses, intensities;
    for (int k = 0; k < scans; ++k) {
        reader.readSpectrum(0, k, masses, intensities);
        for (const float m : masses) out << m << ' ';
    }
    return out.str();
}
std::string readThrough(PellarinRawSpectrumBlockReader& reader) {
    std::ostringstream out;
    reader.Start(0, 0, PellarinRawInfo(reader).GetScansInFunction(0) - 1);
    SpectrumView v;
    while (reader.Next(v))
        for (std::size_t k = 0; k < v.pointCount; ++k) out << v.masses[k] << ' ';
    return out.str();
}
std::string readThrough(PellarinRawChromatogramReader& reader) {
    std::ostringstream out;
    std::vector<float> times, values;
    reader.ReadTICChromatogram(0, times, values);
    for (const float v : values) out << v << ' ';
    reader.ReadMassChromatogram(0, 101.0f, times, values, 1.0f, false);
    for (const float v : values) out << v << ' ';
    return out.str();
}
std::string readThrough(PellarinRawScanStatsReader& reader) {
    std::ostringstream out;
    std::vector<MSScanStats> stats;
    reader.readScanStats(0, stats);
    for (const auto& s : stats) out << s.retentionTime << ' ';
    return out.str();
}
std::string readThrough(PellarinRawTraceReader& reader) {
    std::ostringstream out;
    for (int t = 0; t < reader.GetTraceCount(); ++t) out << reader.GetTraceName(t) << ';';
    return out.str();
}

// A reader of class R whose owner re-opens it through the protected Initialise.
struct ReopenedReader {
    virtual ~ReopenedReader() = default;
    virtual void reopen(const std::string& path) = 0;
    virtual std::string read() = 0;  // what the reader reads, or the message it throws
    virtual PLRawDataCluster* cluster() = 0;
};

template <typename R>
class Reopened : public R, public ReopenedReader {
  public:
    explicit Reopened(PellarinRawReader& reader) : R(reader) {}
    void reopen(const std::string& path) override { R::Initialise(path); }
    std::string read() override {
        try {
            return readThrough(static_cast<R&>(*this));
        } catch (const PellarinRawException& e) {
            return std::string("throws ") + e.what();
        }
    }
    PLRawDataCluster* cluster() override { return R::getDataCluster(); }
};

template <typename R>
std::unique_ptr<ReopenedReader> reopenedOn(const std::string& path) {
    PellarinRawReader reader(path);  // gone at once: the new reader alone holds the cluster
    return std::make_unique<Reopened<R>>(reader);
}

// A reader re-opened on another directory reads that directory, whether or not another handle
// still holds the old one, also when it is re-opened twice between two reads; after a failed
// re-open it has no cluster and its reads refuse. Under ASan a view left on a released cluster
// shows as a use-after-free.
TEST(Handles, EveryReaderReadsTheDirectoryItWasReopenedOn) {
    TempDir a, b, missing;
    writeSizedRun(a.path(), 2);
    writeSizedRun(b.path(), 3);
    using Make = std::unique_ptr<ReopenedReader> (*)(const std::string&);
    const std::pair<const char*, Make> readers[] = {
        {"scan reader", reopenedOn<PellarinRawScanReader>},
        {"block reader", reopenedOn<PellarinRawSpectrumBlockReader>},
        {"chromatogram reader", reopenedOn<PellarinRawChromatogramReader>},
        {"statistics reader", reopenedOn<PellarinRawScanStatsReader>},
        {"trace reader", reopenedOn<PellarinRawTraceReader>},
    };
    for (const auto& [name, make] : readers) {
        const std::string onA = make(a.path())->read(), onB = make(b.path())->read();
        ASSERT_NE(onA, onB) << name;
        ASSERT_EQ(onA.find("throws"), std::string::npos) << name << ": " << onA;
        for (const bool oldKept : {false, true}) {
            SCOPED_TRACE(std::string(name) + (oldKept ? ", old cluster kept" : ", old released"));
            auto reader = make(a.path());
            EXPECT_EQ(reader->read(), onA);
            std::unique_ptr<PellarinRawReader> keeper;
            if (oldKept)
                keeper =
                    std::make_unique<PellarinRawReader>(dynamic_cast<PellarinRawReader&>(*reader));
            reader->reopen(b.path());
            EXPECT_EQ(reader->read(), onB);
            // Nothing of the reader (its view, the statistics reader's own handle) holds A.
            if (keeper) {
                EXPECT_EQ(countOf(*keeper), 1);
            }

            reader->reopen(a.path());
            reader->reopen(b.path());
            EXPECT_EQ(reader->read(), onB);

            EXPECT_THROW(reader->reopen(missing.path()), PellarinRawException);
            EXPECT_EQ(reader->cluster(), nullptr);
            EXPECT_EQ(reader->read(), "throws Data Cluster Not loaded");
            reader->reopen(a.path());
            EXPECT_EQ(reader->read(), onA);
        }
    }
}

TEST(Handles, FailedConstructionsThrowTheLoadMessage) {
    TempDir dir;  // no descriptor file
    EXPECT_EQ(openFailure(dir.path()), "File Open Error");
    EXPECT_THROW(PellarinRawScanReader{dir.path()}, PellarinRawException);
    EXPECT_THROW(PellarinRawChromatogramReader{dir.path()}, PellarinRawException);
    EXPECT_EQ(openFailure(dir.sub("not-there")), "File Open Error");
    // Leak checking at exit shows that no cluster of these was left behind.
}

}  // namespace

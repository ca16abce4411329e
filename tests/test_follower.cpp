// Following a run while it is acquired. A writer thread appends the demo run's scans piece by
// piece (data and index record in either order, each statistics record after its index record)
// and waits after every piece until the follower has looked, so that every state of the files is
// seen. Every scan must be handed out once, in order, with the spectrum the finished run gives,
// lock-mass and temperature corrections included.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <PellarinRaw.h>

#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawdirectorywatch.h"
#include "synth/synth.h"

using namespace Corlane::Lib::PellarinRaw;

namespace {

// The bytes of `from` written over `to` in place (the same file, truncated first), as
// copy_file with overwrite_existing does where it works: MinGW's GCC 12 refuses an existing
// target whatever the options.
void overwriteWith(const std::string& from, const std::string& to) {
    std::ifstream in(std::filesystem::u8path(from), std::ios::binary);
    const plraw_synth::Bytes bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    plraw_synth::writeFile(to, bytes);
}

// A link to a directory, or false where links cannot be made (Windows without the privilege).
bool linkDirectory(const std::string& target, const std::string& link) {
    std::error_code ec;
    std::filesystem::create_directory_symlink(target, link, ec);
    return !ec;
}

constexpr int kScansPerFunction = 25;

plraw_synth::Run smallDemoRun() {
    plraw_synth::Run run = plraw_synth::demoRun();
    for (plraw_synth::Function& f : run.functions) {
        f.scans.resize(kScansPerFunction);
        f.statsValues.resize(kScansPerFunction);
    }
    return run;
}

// Equal to the bit: a correction left out moves a mass by far less than any tolerance would.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

struct Spectrum {
    std::vector<float> masses, intensities, daughters;
    bool operator==(const Spectrum& o) const {
        return sameBits(masses, o.masses) && sameBits(intensities, o.intensities) &&
               sameBits(daughters, o.daughters);
    }
};

Spectrum readSpectrum(PellarinRawReader& reader, int function, int scan) {
    PellarinRawScanReader scans(reader);
    Spectrum s;
    scans.readSpectrum(function, scan, s.masses, s.intensities, s.daughters);
    return s;
}

class FollowAcquisition : public ::testing::TestWithParam<plraw_synth::GrowOrder> {};

TEST_P(FollowAcquisition, EveryScanOnceInOrderAsTheFinishedRunGivesIt) {
    plraw_synth::TempDir tmp;
    const plraw_synth::Run run = smallDemoRun();
    plraw_synth::writeRun(tmp.sub("finished"), run);
    PellarinRawReader finished(tmp.sub("finished"));
    const std::string dir = tmp.sub("growing");
    plraw_synth::RunGrower grower(dir, run, GetParam());

    std::atomic<std::size_t> piecesWritten{0}, piecesSeen{0};
    std::atomic<bool> followerGone{false};
    std::thread writer([&] {
        while (grower.writeNextPiece()) {
            const std::size_t written = ++piecesWritten;
            while (piecesSeen.load() < written && !followerGone.load()) std::this_thread::yield();
        }
    });

    PellarinRawFollower follower(dir);
    std::vector<PellarinRawFollowedScan> handed;
    int wrongSpectra = 0;
    // What a plain open makes of the same states: the fixture must show the lag guarded against.
    int plainOpensFailed = 0, plainSpectraWrong = 0;
    const std::size_t pieces = grower.pieceCount();
    while (piecesSeen.load() < pieces) {
        const std::size_t written = piecesWritten.load();
        std::vector<PellarinRawFollowedScan> scans;
        try {
            follower.Look(scans);
        } catch (const PellarinRawException& e) {
            ADD_FAILURE() << "after " << written << " pieces: " << e.what();
            break;
        }
        for (const PellarinRawFollowedScan& s : scans) {
            handed.push_back(s);
            if (!(readSpectrum(follower.GetReader(), s.function, s.scan) ==
                  readSpectrum(finished, s.function, s.scan))) {
                ADD_FAILURE() << "function " << s.function << " scan " << s.scan << " after "
                              << written << " pieces";
                ++wrongSpectra;
            }
        }
        try {
            PellarinRawReader plain(dir);
            PellarinRawInfo info(plain);
            if (info.GetScansInFunction(0) > 0 &&
                !(readSpectrum(plain, 0, 0) == readSpectrum(finished, 0, 0)))
                ++plainSpectraWrong;
        } catch (const PellarinRawException&) {
            ++plainOpensFailed;
        }
        piecesSeen = written;
        if (wrongSpectra > 3) break;
    }
    followerGone = true;
    writer.join();

    PellarinRawInfo info(finished);
    std::vector<int> next(info.GetFunctionCount(), 0);
    float previousTime = 0.0f;
    for (const PellarinRawFollowedScan& s : handed) {
        ASSERT_GE(s.function, 0);
        ASSERT_LT(s.function, info.GetFunctionCount());
        EXPECT_EQ(s.scan, next[s.function]) << "function " << s.function << ": once, in order";
        next[s.function] = s.scan + 1;
        // The files never change during a look here, so the order is the acquisition's
        // throughout (a function whose statistics lag holds back only itself).
        EXPECT_GE(s.retentionTime, previousTime) << "acquisition order";
        previousTime = s.retentionTime;
    }
    for (int f = 0; f < info.GetFunctionCount(); ++f) {
        EXPECT_EQ(next[f], kScansPerFunction) << "function " << f;
        EXPECT_EQ(follower.GetScansReported(f), kScansPerFunction);
    }
    // The reader of the last look still gives every scan handed out, as the finished run does.
    for (const PellarinRawFollowedScan& s : handed) {
        EXPECT_TRUE(readSpectrum(follower.GetReader(), s.function, s.scan) ==
                    readSpectrum(finished, s.function, s.scan))
            << "function " << s.function << " scan " << s.scan << " at the end";
    }
    // A plain open in those states fails (the last function's statistics cut short) or reads the
    // survey without its lock-mass and temperature corrections.
    EXPECT_GT(plainOpensFailed, 0);
    EXPECT_GT(plainSpectraWrong, 0);

    // Nothing changes any more: the follow ends after the idle time, with nothing left over.
    PellarinRawFollower idle(dir, 0.05);
    std::vector<PellarinRawFollowedScan> all;
    ASSERT_TRUE(idle.Wait(all, 0.002));
    EXPECT_EQ(all.size(), handed.size());
    EXPECT_FALSE(idle.Wait(all, 0.002));
    EXPECT_TRUE(all.empty());
    EXPECT_TRUE(idle.IsFinished());
    EXPECT_FALSE(idle.Wait(all, 0.002)) << "every later call";
}

INSTANTIATE_TEST_SUITE_P(Order, FollowAcquisition,
                         ::testing::Values(plraw_synth::GrowOrder::DataFirst,
                                           plraw_synth::GrowOrder::IndexAhead),
                         [](const ::testing::TestParamInfo<plraw_synth::GrowOrder>& info) {
                             return std::string(info.param == plraw_synth::GrowOrder::DataFirst
                                                    ? "DataFirst"
                                                    : "IndexAhead");
                         });

// The loaded directory grown in place: after every piece the writer appends, each function shows
// exactly its scans whose data, index record and statistics record are all written, with the
// finished run's spectra, and the refresh never fails on a statistics record still missing.
TEST_P(FollowAcquisition, RefreshTakesInExactlyTheCompleteScans) {
    plraw_synth::TempDir tmp;
    const plraw_synth::Run run = smallDemoRun();
    plraw_synth::writeRun(tmp.sub("finished"), run);
    PellarinRawReader finished(tmp.sub("finished"));
    const std::string dir = tmp.sub("growing");
    plraw_synth::RunGrower grower(dir, run, GetParam());
    PellarinRawReader growing(dir);
    PellarinRawInfo info(growing);
    vessandor_plraw_version_1::PLRawDataClusterImp* cluster =
        growing.getDataCluster()->implementation;
    while (grower.writeNextPiece()) {
        ASSERT_EQ(cluster->refreshScans(), 0) << "after " << grower.piecesWritten() << " pieces";
        for (int f = 0; f < info.GetFunctionCount(); ++f) {
            ASSERT_EQ(info.GetScansInFunction(f), static_cast<int>(grower.completeScans(f)))
                << "function " << f << " after " << grower.piecesWritten() << " pieces";
        }
    }
    for (int f = 0; f < info.GetFunctionCount(); ++f) {
        for (int k = 0; k < kScansPerFunction; ++k)
            EXPECT_TRUE(readSpectrum(growing, f, k) == readSpectrum(finished, f, k))
                << "function " << f << " scan " << k;
    }
}

// A follower made afresh while the run grows (plraw serve closes a run and opens it again): its
// first look hands out exactly the scans a follower that has looked all along holds, whatever
// piece the writer is at, with the finished run's spectra. A scan a client has seen never
// vanishes because the run was opened anew between its index and its statistics record.
TEST_P(FollowAcquisition, AFreshFollowerTakesExactlyTheCompleteScans) {
    plraw_synth::TempDir tmp;
    const plraw_synth::Run run = smallDemoRun();
    plraw_synth::writeRun(tmp.sub("finished"), run);
    PellarinRawReader finished(tmp.sub("finished"));
    const std::string dir = tmp.sub("growing");
    plraw_synth::RunGrower grower(dir, run, GetParam());
    const int functions = static_cast<int>(run.functions.size());
    while (grower.writeNextPiece()) {
        PellarinRawFollower fresh(dir);
        std::vector<PellarinRawFollowedScan> scans;
        ASSERT_NO_THROW(fresh.Look(scans)) << "after " << grower.piecesWritten() << " pieces";
        for (int f = 0; f < functions; ++f) {
            ASSERT_EQ(fresh.GetScansReported(f), static_cast<int>(grower.completeScans(f)))
                << "function " << f << " after " << grower.piecesWritten() << " pieces";
            const int last = fresh.GetScansReported(f) - 1;
            if (last >= 0) {
                ASSERT_TRUE(readSpectrum(fresh.GetReader(), f, last) ==
                            readSpectrum(finished, f, last))
                    << "function " << f << " scan " << last;
            }
        }
    }
}

// A run that ends with a function's statistics short of its index, its last record half
// written. While it could still grow, a follower that opens it now takes what one that looked all
// along holds: every scan whose statistics record is whole, with its corrections; the scan of the
// record cut short is held back. At the idle end the run is finished and hands that scan out as
// the finished run gives it (a non-last function loads without its statistics, the scans handed
// out before included), or fails as the finished run fails (the last function's statistics cut
// short).
struct ShortStatsCase {
    const char* name;
    int shortFunction;
    const char* failure;  // message of the finished run's open, "" when it opens
};

class FollowRunEndingShort : public ::testing::TestWithParam<ShortStatsCase> {};

TEST_P(FollowRunEndingShort, TheScanOfTheRecordCutShortWaitsForTheIdleEnd) {
    plraw_synth::TempDir tmp;
    const plraw_synth::Run whole = smallDemoRun();
    plraw_synth::writeRun(tmp.sub("whole"), whole);
    PellarinRawReader corrected(tmp.sub("whole"));
    const std::string dir = tmp.sub("short");
    const int cut = GetParam().shortFunction;
    plraw_synth::Run run = whole;
    run.functions[cut].statsValues.resize(kScansPerFunction - 1);
    plraw_synth::writeRun(dir, run);
    const std::string sts = dir + "/" + plraw_synth::functionFileName(cut, "sts");
    std::filesystem::resize_file(sts, std::filesystem::file_size(sts) + 3);

    PellarinRawFollower follower(dir, 0.05);
    std::vector<PellarinRawFollowedScan> scans;
    EXPECT_EQ(follower.Look(scans), 3 * kScansPerFunction - 1);
    EXPECT_EQ(follower.GetScansReported(cut), kScansPerFunction - 1);
    for (const PellarinRawFollowedScan& s : scans) {
        EXPECT_TRUE(readSpectrum(follower.GetReader(), s.function, s.scan) ==
                    readSpectrum(corrected, s.function, s.scan))
            << "function " << s.function << " scan " << s.scan;
    }

    if (GetParam().failure[0] != '\0') {
        try {
            follower.Wait(scans, 0.002);
            ADD_FAILURE() << "the idle end must fail as the finished run's open does";
        } catch (const PellarinRawException& e) {
            EXPECT_STREQ(e.what(), GetParam().failure);
        }
        return;
    }
    ASSERT_TRUE(follower.Wait(scans, 0.002));
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].function, cut);
    EXPECT_EQ(scans[0].scan, kScansPerFunction - 1);
    PellarinRawReader finished(dir);
    for (int k = 0; k < kScansPerFunction; ++k) {
        EXPECT_TRUE(readSpectrum(follower.GetReader(), cut, k) == readSpectrum(finished, cut, k))
            << "scan " << k;
    }
    EXPECT_FALSE(follower.Wait(scans, 0.002));
}

INSTANTIATE_TEST_SUITE_P(Cases, FollowRunEndingShort,
                         ::testing::Values(ShortStatsCase{"Survey", 0, ""},
                                           ShortStatsCase{"LastFunction", 2,
                                                          "EOF File Read Error"}),
                         [](const ::testing::TestParamInfo<ShortStatsCase>& info) {
                             return std::string(info.param.name);
                         });

// Statistics files that come late, as a writer makes them that creates a file and writes it
// afterwards, or copies a run file by file. The run starts with its descriptors, header and empty
// index and data files, the statistics files absent or empty (0 bytes); then whole files of the
// finished run are written, a look after each step. Every scan handed out must have the finished
// run's spectrum, its lock-mass and temperature corrections included; once every file is whole,
// every scan has been handed out. (A statistics file still absent when a function's index and data
// are whole cannot be waited for: nothing says that one will come.)
enum class StatsAtStart { Absent, Empty };

struct LateStatsCase {
    const char* name;
    StatsAtStart start;
    // The files written before each look, for every function: 'i' index, 'd' data, 's' the
    // whole statistics file, 'h' its header and field descriptors only.
    std::vector<std::string> steps;
};

void PrintTo(const LateStatsCase& c, std::ostream* os) {
    *os << c.name;
}

class FollowLateStatistics : public ::testing::TestWithParam<LateStatsCase> {};

TEST_P(FollowLateStatistics, ScansComeWithTheirCorrections) {
    namespace fs = std::filesystem;
    plraw_synth::TempDir tmp;
    const plraw_synth::Run run = smallDemoRun();
    const std::string done = tmp.sub("finished");
    plraw_synth::writeRun(done, run);
    PellarinRawReader finished(done);
    const int functions = static_cast<int>(run.functions.size());

    const std::string dir = tmp.sub("growing");
    plraw_synth::Run empty = run;
    for (plraw_synth::Function& f : empty.functions) {
        f.scans.clear();
        f.statsValues.clear();
    }
    plraw_synth::writeRun(dir, empty);
    for (int f = 0; f < functions; ++f) {
        const std::string sts = dir + "/" + plraw_synth::functionFileName(f, "sts");
        if (GetParam().start == StatsAtStart::Absent)
            fs::remove(sts);
        else
            fs::resize_file(sts, 0);
    }

    PellarinRawFollower follower(dir);
    std::vector<PellarinRawFollowedScan> handed, scans;
    ASSERT_EQ(follower.Look(scans), 0);
    for (const std::string& step : GetParam().steps) {
        for (int f = 0; f < functions; ++f) {
            for (const char kind : step) {
                const char* extension = kind == 'i' ? "idx" : kind == 'd' ? "dat" : "sts";
                const std::string name = plraw_synth::functionFileName(f, extension);
                if (kind == 'h')
                    plraw_synth::writeFile(dir + "/" + name, plraw_synth::encodeStatsFile(
                                                                 run.functions[f].statsFields, {}));
                else
                    overwriteWith(done + "/" + name, dir + "/" + name);
            }
        }
        scans.clear();
        follower.Look(scans);
        for (const PellarinRawFollowedScan& s : scans) {
            EXPECT_TRUE(readSpectrum(follower.GetReader(), s.function, s.scan) ==
                        readSpectrum(finished, s.function, s.scan))
                << "function " << s.function << " scan " << s.scan << " after step " << step;
            handed.push_back(s);
        }
    }
    std::vector<int> next(functions, 0);
    for (const PellarinRawFollowedScan& s : handed) {
        EXPECT_EQ(s.scan, next[s.function]) << "function " << s.function << ": once, in order";
        next[s.function] = s.scan + 1;
    }
    for (int f = 0; f < functions; ++f) EXPECT_EQ(next[f], kScansPerFunction) << "function " << f;
    for (const PellarinRawFollowedScan& s : handed) {
        EXPECT_TRUE(readSpectrum(follower.GetReader(), s.function, s.scan) ==
                    readSpectrum(finished, s.function, s.scan))
            << "function " << s.function << " scan " << s.scan << " at the end";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FollowLateStatistics,
    ::testing::Values(
        LateStatsCase{"AbsentThenWrittenBeforeTheScans", StatsAtStart::Absent, {"s", "id"}},
        LateStatsCase{"AbsentThenWrittenAfterTheIndex", StatsAtStart::Absent, {"i", "s", "d"}},
        LateStatsCase{"AbsentThenWrittenAfterTheData", StatsAtStart::Absent, {"d", "s", "i"}},
        LateStatsCase{"EmptyThenWrittenBeforeTheScans", StatsAtStart::Empty, {"s", "id"}},
        LateStatsCase{"EmptyThenWrittenAfterTheScans", StatsAtStart::Empty, {"id", "s"}},
        LateStatsCase{
            "EmptyThenHeaderThenRecordsAfterTheScans", StatsAtStart::Empty, {"h", "id", "s"}}),
    [](const ::testing::TestParamInfo<LateStatsCase>& info) {
        return std::string(info.param.name);
    });

// A statistics file that appears between the two listings of one look, while the directory is
// being opened: the open may have missed it, so its function waits for the next look. The writer
// is made to run inside the look by the listing itself; the look's second listing (after the
// open) is the one that writes the files.
TEST(Follower, StatisticsAppearingDuringTheOpenAreWaitedFor) {
    namespace fs = std::filesystem;
    plraw_synth::TempDir tmp;
    const plraw_synth::Run run = smallDemoRun();
    const std::string done = tmp.sub("finished");
    plraw_synth::writeRun(done, run);
    PellarinRawReader finished(done);
    const int functions = static_cast<int>(run.functions.size());
    const std::string dir = tmp.sub("growing");
    plraw_synth::writeRun(dir, run);
    for (int f = 0; f < functions; ++f)
        fs::remove(dir + "/" + plraw_synth::functionFileName(f, "sts"));

    PellarinRawFollower follower(dir);
    int listings = 0;
    follower.getDirectoryWatch()->setLister(
        [&](const char* path, vessandor_plraw_version_1::PLRawDirectoryListing& listing) {
            if (++listings == 2) {
                for (int f = 0; f < functions; ++f) {
                    const std::string name = plraw_synth::functionFileName(f, "sts");
                    fs::copy_file(done + "/" + name, dir + "/" + name);
                }
            }
            return vessandor_plraw_version_1::listRunDirectory(path, listing);
        });
    std::vector<PellarinRawFollowedScan> scans;
    EXPECT_EQ(follower.Look(scans), 0) << "every function's statistics appeared during the open";
    ASSERT_EQ(listings, 2);
    ASSERT_EQ(follower.Look(scans), functions * kScansPerFunction);
    for (const PellarinRawFollowedScan& s : scans) {
        EXPECT_TRUE(readSpectrum(follower.GetReader(), s.function, s.scan) ==
                    readSpectrum(finished, s.function, s.scan))
            << "function " << s.function << " scan " << s.scan;
    }
}

// Another run at the followed path ends the follow: scans are never joined from two runs. The
// followed run holds its first scans; the other is the finished run (made by the same writer, so
// a follower that compared contents only would take its files for the same run's).
struct ReplacedCase {
    const char* name;
    // Puts the other run (at `other`) in place of the followed one (the directory at `real`,
    // followed through the link `followed`).
    void (*replace)(const std::string& followed, const std::string& real, const std::string& other);
};

void swapLink(const std::string& followed, const std::string&, const std::string& other) {
    ASSERT_TRUE(linkDirectory(other, followed + ".new"));
    std::filesystem::rename(followed + ".new", followed);
}

void renameFunctionFilesOver(const std::string&, const std::string& real,
                             const std::string& other) {
    for (const char* extension : {"idx", "dat", "sts"}) {
        const std::string name = plraw_synth::functionFileName(0, extension);
        std::filesystem::rename(other + "/" + name, real + "/" + name);
    }
}

void rewriteDescriptors(const std::string&, const std::string& real, const std::string& other) {
    for (const char* name : {"_functns.inf", "_func001.idx", "_func001.dat", "_func001.sts"})
        overwriteWith(other + "/" + name, real + "/" + name);
}

void rewriteHeader(const std::string&, const std::string& real, const std::string&) {
    FILE* header = std::fopen((real + "/_header.txt").c_str(), "ab");
    ASSERT_NE(header, nullptr);
    std::fputs("$$ Sample Description: another sample\n", header);
    std::fclose(header);
}

void PrintTo(const ReplacedCase& c, std::ostream* os) {
    *os << c.name;
}

class FollowReplacedRun : public ::testing::TestWithParam<ReplacedCase> {};

TEST_P(FollowReplacedRun, EndsTheFollowWithoutJoiningTheRuns) {
    plraw_synth::TempDir tmp;
    plraw_synth::Run first = smallDemoRun();
    for (plraw_synth::Function& f : first.functions) {
        f.scans.resize(10);
        f.statsValues.resize(10);
    }
    const std::string real = tmp.sub("first"), other = tmp.sub("other");
    plraw_synth::writeRun(real, first);
    plraw_synth::Run second = smallDemoRun();
    second.functions.resize(2);
    plraw_synth::writeRun(other, second);
    // Followed through a link; where no link can be made (Windows without the privilege) the
    // directory itself, for the cases that change the files rather than the link.
    std::string followed = tmp.sub("Live.raw");
    if (!linkDirectory(real, followed)) {
        if (GetParam().replace == swapLink) GTEST_SKIP() << "no directory links here";
        followed = real;
    }

    PellarinRawFollower follower(followed);
    std::vector<PellarinRawFollowedScan> scans;
    ASSERT_EQ(follower.Look(scans), 30);
    const Spectrum before = readSpectrum(follower.GetReader(), 0, 9);
    GetParam().replace(followed, real, other);
    for (int look = 0; look < 2; ++look) {
        scans.clear();
        try {
            follower.Look(scans);
            ADD_FAILURE() << "look " << look << " took " << scans.size() << " scans";
        } catch (const PellarinRawException& e) {
            EXPECT_STREQ(e.what(), "Invalid Raw Data File") << "look " << look;
        }
        EXPECT_TRUE(follower.IsReplaced());
    }
    EXPECT_EQ(follower.GetScansReported(0), 10);
    EXPECT_TRUE(readSpectrum(follower.GetReader(), 0, 9) == before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FollowReplacedRun,
    ::testing::Values(ReplacedCase{"LinkSwappedToAnotherRun", swapLink},
                      ReplacedCase{"FunctionFilesRenamedOver", renameFunctionFilesOver},
                      ReplacedCase{"FilesCopiedOverInPlace", rewriteDescriptors},
                      ReplacedCase{"HeaderRewritten", rewriteHeader}),
    [](const ::testing::TestParamInfo<ReplacedCase>& info) {
        return std::string(info.param.name);
    });

// A run whose files are cut back below what was handed out (grown in place, or opened again
// because a file appeared) gives nothing new, and the scans handed out stay readable as before.
TEST(Follower, ScansCutBackAreNeitherTakenAgainNorLost) {
    plraw_synth::TempDir tmp;
    const std::string dir = tmp.sub("cut");
    plraw_synth::writeRun(dir, smallDemoRun());
    PellarinRawFollower follower(dir);
    std::vector<PellarinRawFollowedScan> scans;
    ASSERT_EQ(follower.Look(scans), 3 * kScansPerFunction);
    const Spectrum last = readSpectrum(follower.GetReader(), 0, kScansPerFunction - 1);
    const std::string index = dir + "/" + plraw_synth::functionFileName(0, "idx");
    std::filesystem::resize_file(index, 22 * (kScansPerFunction - 5));
    EXPECT_EQ(follower.Look(scans), 0) << "only a scan file changed";
    plraw_synth::writeTextFile(dir + "/notes.txt", "a file added: the directory is opened again");
    EXPECT_EQ(follower.Look(scans), 0) << "opened again";
    EXPECT_EQ(follower.GetScansReported(0), kScansPerFunction);
    EXPECT_TRUE(readSpectrum(follower.GetReader(), 0, kScansPerFunction - 1) == last);
}

TEST(Follower, DirectoryRemovedMidRunThrowsTheOpensMessage) {
    plraw_synth::TempDir tmp;
    const std::string dir = tmp.sub("removed");
    plraw_synth::writeRun(dir, smallDemoRun());
    PellarinRawFollower follower(dir, 10.0);
    std::vector<PellarinRawFollowedScan> scans;
    ASSERT_EQ(follower.Look(scans), 3 * kScansPerFunction);
    std::filesystem::remove_all(dir);
    std::string expected;
    try {
        PellarinRawReader gone(dir);
    } catch (const PellarinRawException& e) {
        expected = e.what();
    }
    ASSERT_FALSE(expected.empty());
    try {
        follower.Wait(scans, 0.002);
        ADD_FAILURE() << "no exception";
    } catch (const PellarinRawException& e) {
        EXPECT_EQ(e.what(), expected);
    }
    // What was handed out stays readable from memory where it was buffered; the handle lives.
    EXPECT_EQ(follower.GetScansReported(0), kScansPerFunction);
}

// A directory being removed: its files vanish between the listing's names and their identities.
// Such an entry is no other run; the look that follows says what the directory has become.
TEST(Follower, FilesVanishingWhileListedAreNoOtherRun) {
    plraw_synth::TempDir tmp;
    const std::string dir = tmp.sub("vanishing");
    plraw_synth::writeRun(dir, smallDemoRun());
    PellarinRawFollower follower(dir, 10.0);
    std::vector<PellarinRawFollowedScan> scans;
    ASSERT_EQ(follower.Look(scans), 3 * kScansPerFunction);
    follower.getDirectoryWatch()->setLister(
        [](const char* path, vessandor_plraw_version_1::PLRawDirectoryListing& listing) {
            const int rc = vessandor_plraw_version_1::listRunDirectory(path, listing);
            for (vessandor_plraw_version_1::PLRawDirectoryEntry& e : listing.entries) {
                const std::string name = e.name;
                e = vessandor_plraw_version_1::PLRawDirectoryEntry{};
                e.name = name;
            }
            return rc;
        });
    try {
        follower.Look(scans);
    } catch (const PellarinRawException& e) {
        EXPECT_STRNE(e.what(), "Invalid Raw Data File");
    }
    EXPECT_FALSE(follower.IsReplaced());
}

// Scans of several functions at one retention time are handed out lower function first, as the
// export orders them.
TEST(Follower, ScansAtEqualTimesComeLowerFunctionFirst) {
    plraw_synth::TempDir tmp;
    const plraw_synth::Run run = plraw_synth::equalTimesRun();
    plraw_synth::writeRun(tmp.sub("equal"), run);
    struct Expected {
        float time;
        int function, scan;
    };
    std::vector<Expected> expected;
    for (std::size_t f = 0; f < run.functions.size(); ++f)
        for (std::size_t s = 0; s < run.functions[f].scans.size(); ++s)
            expected.push_back({run.functions[f].scans[s].retentionTime, static_cast<int>(f),
                                static_cast<int>(s)});
    std::stable_sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) {
        return a.time < b.time || (a.time == b.time && a.function < b.function);
    });
    int ties = 0;
    for (std::size_t k = 1; k < expected.size(); ++k)
        ties += expected[k].time == expected[k - 1].time;
    ASSERT_GE(ties, 3) << "the fixture has no scans at equal times";

    PellarinRawFollower follower(tmp.sub("equal"), 10.0);
    std::vector<PellarinRawFollowedScan> scans;
    ASSERT_EQ(follower.Look(scans), static_cast<int>(expected.size()));
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(scans[k].function, expected[k].function) << "scan " << k << " handed out";
        EXPECT_EQ(scans[k].scan, expected[k].scan) << "scan " << k << " handed out";
    }
}

}  // namespace

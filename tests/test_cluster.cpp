// The data cluster's load sequence, its refusals, path limits, the case-tolerant opener and the
// buffering entry's guards.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "PellarinRaw.h"
#include "plraw/plrawimp/plrawdatacluster.h"
#include "plraw/plrawimp/plrawfile.h"
#include "plraw/plrawimp/plrawfunctiondata.h"
#include "PellarinRawErrors.h"
#include "plraw/plrawimp/plrawfunctiondescriptors.h"
#include "plraw/plrawimp/plrawfunctionscanindeximp.h"
#include "support.h"
#include "synth/synth.h"

using namespace Corlane::Lib::PellarinRaw;
using namespace vessandor_plraw_version_1;
using plraw_synth::Bytes;
using plraw_synth::TempDir;

namespace {

// The scans hold zero bytes sized for two stored points of the data type, and their retention
// times run 1.0, 2.0, 3.0 and so on. Tests that need only a loadable function use it, and the scan
// count is what they later read back.
plraw_synth::Function smallFunction(uint32_t dataType = 1, unsigned scans = 2) {
    plraw_synth::Function f;
    f.dataType = dataType;
    for (unsigned k = 0; k < scans; ++k) {
        plraw_synth::Scan s;
        s.retentionTime = 1.0f + k;
        s.rawRecords.assign(storedScanBytes(dataType, 2), 0);
        s.rawPointCount = 2;
        f.scans.push_back(s);
    }
    return f;
}

void writeFunctions(const std::string& path, const std::vector<plraw_synth::Function>& functions) {
    plraw_synth::Run run;
    run.functions = functions;
    plraw_synth::writeRun(path, run);
}

// Turns a refused open into its message so that it can be compared with the expected text. A
// successful open yields a text that matches none of the expected messages, and an exception of
// another type escapes and fails the test.
std::string openFailure(const std::string& path) {
    try {
        PellarinRawReader reader(path);
    } catch (const PellarinRawException& e) {
        return e.what();
    }
    return "<no throw>";
}

// A directory whose path is exactly `length` characters, below `base`.
std::string pathOfLength(const TempDir& base, std::size_t length) {
    // The separator counts towards the length, so `length` must be at least the base path plus
    // one. A smaller value would wrap the unsigned subtraction below into a huge fill count. The
    // directory is only named here, not created.
    std::string path = base.path() + "/";
    path += std::string(length - path.size(), 'd');
    return path;
}

TEST(Cluster, LoadRefusals) {
    const struct {
        const char* name;
        const char* message;
        // Receives a fresh, empty directory and puts in it just what the case needs. The lambdas
        // capture nothing, which is what lets them convert to this plain function pointer.
        void (*prepare)(const TempDir&);
    } cases[] = {
        {"no descriptor file", "File Open Error", [](const TempDir&) {}},
        {"descriptor file is a directory", "File Open Error",
         [](const TempDir& d) { std::filesystem::create_directory(d.sub("_functns.inf")); }},
        {"descriptor file without functions", "Generic Error",
         [](const TempDir& d) { plraw_synth::writeFile(d.sub("_functns.inf"), Bytes()); }},
        {"descriptor file shorter than a record", "Generic Error",
         [](const TempDir& d) { plraw_synth::writeFile(d.sub("_functns.inf"), Bytes(415, 0)); }},
        {"data type 14", "Unsupported Data Type",
         [](const TempDir& d) {
             // The first function is a supported one, so the case shows that a single unsupported
             // function later in the list refuses the whole load.
             writeFunctions(d.path(), {smallFunction(1), smallFunction(14)});
         }},
        {"data type 15", "Unsupported Data Type",
         [](const TempDir& d) { writeFunctions(d.path(), {smallFunction(15)}); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        c.prepare(dir);
        EXPECT_EQ(openFailure(dir.path()), c.message) << c.name;
    }
}

TEST(Cluster, DescriptorCountIsTheFunctionCount) {
    TempDir dir;
    writeFunctions(dir.path(), {smallFunction(), smallFunction(), smallFunction()});
    // Only function 0 keeps its files.
    for (unsigned f = 1; f < 3; ++f) {
        // Both files of the function go, while its descriptor record stays in _functns.inf. The
        // load must therefore succeed and report the function with no scans.
        std::remove(dir.sub(plraw_synth::functionFileName(f, "idx")).c_str());
        std::remove(dir.sub(plraw_synth::functionFileName(f, "dat")).c_str());
    }
    PellarinRawReader reader(dir.path());
    const PellarinRawInfo info(reader);
    EXPECT_EQ(info.GetFunctionCount(), 3);
    EXPECT_EQ(info.GetScansInFunction(0), 2);
    EXPECT_EQ(info.GetScansInFunction(1), 0);
    EXPECT_EQ(info.GetScansInFunction(2), 0);
}

TEST(Cluster, DirectoryPathLimits) {
    TempDir base;
    // The separator and "_functns.inf" take 1 + 12 characters: 246 + 13 = 259 still fits, 247 + 13
    // = 260 does not. At 259 the directory path fits by itself, but no component name can follow
    // it.
    for (const std::size_t length : {246u, 247u, 259u}) {
        const std::string path = pathOfLength(base, length);
        // The run really is on disk at each length, so a refusal comes from the length of the path
        // and not from a missing file.
        writeFunctions(path, {smallFunction()});
        if (length == 246) {
            PellarinRawReader reader(path);
            EXPECT_EQ(PellarinRawInfo(reader).GetScansInFunction(0), 2);
        } else {
            // "<dir>/_functns.inf" no longer fits 259 characters.
            EXPECT_EQ(openFailure(path), "File Name Error") << length;
        }
    }
    // The implementation keeps the path of a refused load only when it fits its store.
    {
        const std::string path = pathOfLength(base, 259);
        // Built directly, the implementation reports the refusal in loadResult instead of
        // throwing, which leaves the object available for a look at its stored path.
        PLRawDataClusterImp imp(path.c_str());
        EXPECT_EQ(imp.loadResult, kFileNameError);
        EXPECT_EQ(std::string(imp.directoryPath), path);
    }
    // 260 is the first length that leaves no room for the terminating zero. None of these
    // directories exists, yet the error concerns the name and not the opening, so the length is
    // judged first.
    for (const std::size_t length : {260u, 400u, 5000u}) {
        const std::string path(length, 'x');
        PLRawDataClusterImp imp(path.c_str());
        EXPECT_EQ(imp.loadResult, kFileNameError) << length;
        // An overlong path leaves an empty string, not a truncated path that could name some other
        // directory.
        EXPECT_EQ(imp.directoryPath[0], '\0') << length;
        EXPECT_EQ(openFailure(path), "File Name Error") << length;
    }
}

// With a 246-character directory the hundredth function's names need 260 characters: its files
// are out of reach (no scans), never written past the name store.
TEST(Cluster, HundredthFunctionNamesDoNotFitALongDirectory) {
    TempDir base;
    const std::string path = pathOfLength(base, 246);
    writeFunctions(path, std::vector<plraw_synth::Function>(100, smallFunction()));
    // Proves that the file exists, so that the zero scans expected for function 99 below can only
    // come from the path limit.
    ASSERT_TRUE(std::filesystem::exists(path + "/_func0100.idx"));
    PellarinRawReader reader(path);
    const PellarinRawInfo info(reader);
    // The count comes from the descriptor file, whose own path has exactly 259 characters and
    // still opens. Function 99 is thus counted although its files cannot be reached.
    EXPECT_EQ(info.GetFunctionCount(), 100);
    EXPECT_EQ(info.GetScansInFunction(98), 2);  // "_func099.idx": 259 characters
    EXPECT_EQ(info.GetScansInFunction(99), 0);
}

TEST(Cluster, FunctionFileNames) {
    // The number in the name is the zero-based function index plus one, written with at least two
    // digits after "_func0". Index 8 gives 09 and "_func009.idx"; index 99 gives 100 and
    // "_func0100.idx", one character longer than the names before it.
    const struct {
        unsigned function;
        const char* name;
    } cases[] = {{0, "_func001.idx"},  {8, "_func009.idx"},   {9, "_func010.idx"},
                 {98, "_func099.idx"}, {99, "_func0100.idx"}, {999, "_func01000.idx"}};
    for (const auto& c : cases) {
        char out[kPathBytes];
        ASSERT_TRUE(buildFunctionFilePath(out, "D", c.function, "idx"));
        // The host's separator ("\\" on Windows) joins the directory and the name.
        EXPECT_EQ(std::string(out), std::string("D") + kPathSeparatorText + c.name);
    }
    char out[kPathBytes];
    // With 247 characters both joins are too long: 247 + 1 + 13 = 261 for the function file and
    // 247 + 1 + 12 = 260 for the descriptor file.
    const std::string longDirectory(247, 'x');
    EXPECT_FALSE(buildFunctionFilePath(out, longDirectory.c_str(), 99, "idx"));
    // A refused build still terminates the buffer, so a caller that goes on to use it sees an
    // empty string and not leftover bytes or half a path.
    EXPECT_EQ(out[0], '\0');
    EXPECT_FALSE(buildComponentPath(out, longDirectory.c_str(), "_functns.inf"));
    EXPECT_EQ(out[0], '\0');
}

std::string upperCased(std::string s) {
    // The cast to unsigned char is required: std::toupper is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(Cluster, UpperCaseFileNamesOpen) {
    TempDir dir;
    // Different scan counts, 3 and 2, make a mix-up of the two functions' files visible in the
    // checks below.
    writeFunctions(dir.path(), {smallFunction(1, 3), smallFunction(0, 2)});
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        // Should the iterator meet a file again under its new name, upper-casing changes nothing
        // and the rename onto itself has no effect.
        std::filesystem::rename(entry.path(), dir.sub(upperCased(name)));
    }
    ASSERT_TRUE(std::filesystem::exists(dir.sub("_FUNCTNS.INF")));
    PellarinRawReader reader(dir.path());
    const PellarinRawInfo info(reader);
    EXPECT_EQ(info.GetScansInFunction(0), 3);
    EXPECT_EQ(info.GetScansInFunction(1), 2);
}

TEST(Cluster, CaseTolerantOpener) {
    TempDir base;
    // The directory part is used as written in every try; only the last component changes.
    const std::string dir = base.sub("Run.RAW");
    std::filesystem::create_directory(dir);
    plraw_synth::writeFile(dir + "/_func001.dat", Bytes(3, 1));
    plraw_synth::writeFile(dir + "/_FUNC002.DAT", Bytes(3, 2));
    plraw_synth::writeFile(dir + "/_Func003.dat", Bytes(3, 3));
    const struct {
        // The tries run in the order as written, upper-cased, lower-cased. "_Func001.Dat" misses
        // as written and as "_FUNC001.DAT", then opens as "_func001.dat". "_func003.dat" misses
        // all three ways because the disk holds "_Func003.dat".
        std::string path;
        bool opens;
    } cases[] = {
        {dir + "/_func001.dat", true},
        {dir + "/_FUNC001.DAT", true},  // third try, lower-cased
        {dir + "/_Func001.Dat", true},
        {dir + "/_func002.dat", true},   // second try, upper-cased
        {dir + "/_func003.dat", false},  // mixed case on disk is not found
        {dir + "/_Func003.dat", true},   // ...unless asked for exactly
        {base.sub("run.raw") + "/_func001.dat", false},
        {base.sub("RUN.RAW") + "/_func001.dat", false},
        {dir, false},  // a directory is not a component file
        {std::string(300, 'a'), false},
    };
    // Where the file system folds case, every spelling of an existing file opens at the first
    // try; only the directory and the overlong path stay refused.
    const bool folds = plraw_test::foldsCase(dir);
    for (const auto& c : cases) {
        FILE* f = rawFileComponentfopen(c.path.c_str());
        // These two refusals do not depend on how the file system treats case. The "run.raw" and
        // "RUN.RAW" rows do: where case is folded they name the existing directory, so they are
        // expected to open there.
        const bool refusedEverywhere = c.path == dir || c.path.size() >= kPathBytes;
        EXPECT_EQ(f != nullptr, c.opens || (folds && !refusedEverywhere)) << c.path;
        if (f != nullptr) std::fclose(f);
    }
    // A null path gives a null result, the same answer as a file that cannot be opened.
    EXPECT_EQ(rawFileComponentfopen(nullptr), nullptr);
}

TEST(Cluster, LoadedStateAndView) {
    TempDir dir;
    writeFunctions(dir.path(), {smallFunction(), smallFunction(2, 1)});
    PellarinRawReader reader(dir.path());
    PLRawDataCluster* cluster = reader.getDataCluster();
    PLRawDataClusterImp* imp = cluster->implementation;
    EXPECT_EQ(imp->state, kStateFunctionDataReady);
    EXPECT_EQ(imp->functionCount, 2u);
    EXPECT_EQ(imp->dataTypes[1], 2u);
    // Both counts are read while one reader is open and before the view below is built.
    EXPECT_EQ(imp->shared->count, 1);
    EXPECT_EQ(imp->count, 1);
    EXPECT_STREQ(imp->directoryPath, dir.path().c_str());
    for (uint32_t f = 0; f < 2; ++f) {
        // The window starts out as 0 to -1, with its high end below its low end, so it describes
        // no real mass interval.
        EXPECT_EQ(imp->lowMassWindow[f], 0.0f);
        EXPECT_EQ(imp->highMassWindow[f], -1.0f);
    }
    const PLRawAccessInterfaceImp view(*cluster);
    EXPECT_EQ(view.implementation, imp);
    // The view's members are pointers, so the comparisons go through them to the values and set
    // those against the implementation's own.
    EXPECT_EQ(*view.functionData, imp->functionData);
    EXPECT_EQ(*view.descriptors, imp->shared->descriptors);
    EXPECT_EQ(*view.state, kStateFunctionDataReady);
    EXPECT_EQ(*view.functionCount, 2u);
}

TEST(Cluster, BufferingGuardsLeaveTheStateAlone) {
    TempDir dir;
    writeFunctions(dir.path(), {smallFunction(), smallFunction()});
    PellarinRawReader reader(dir.path());
    PLRawDataClusterImp* imp = reader.getDataCluster()->implementation;
    // With two functions, 2 is the first index past the end and -1 lies just below the start. The
    // scan range 0 to 0 is valid, so only the function number can cause the refusal.
    EXPECT_EQ(imp->bufferFunctionScans(2, 0, 0), kInvalidFunctionNumber);
    EXPECT_EQ(imp->bufferFunctionScans(-1, 0, 0), kInvalidFunctionNumber);
    EXPECT_EQ(imp->state, kStateFunctionDataReady);
    // The function is valid here but the range is reversed, first scan 1 and last scan 0. That has
    // its own error code, distinct from the one for a scan that does not exist.
    EXPECT_EQ(imp->bufferFunctionScans(0, 1, 0), kInvalidScanRange);
    EXPECT_EQ(imp->state, kStateFunctionDataReady);
    // The public entry never throws for the buffering.
    reader.BufferScans(5, 0, 0);
    // The same reversed range through the reader: no result is checked, and an exception would
    // fail the test.
    reader.BufferScans(0, 1, 0);
    EXPECT_EQ(imp->state, kStateFunctionDataReady);
}

// Buffering one function leaves every other function's scans where they are; re-buffering a
// function while scans are buffered first releases that function's scans, and a refused range
// puts the state back as it was found.
TEST(Cluster, BufferingReplacesOnlyTheBufferedFunction) {
    TempDir dir;
    writeFunctions(dir.path(), {smallFunction(1, 3), smallFunction(1, 3)});
    PellarinRawReader reader(dir.path());
    PLRawDataClusterImp* imp = reader.getDataCluster()->implementation;
    // The references are taken once and used after each later call, so the test relies on the
    // function objects staying in place while their scans are released and read again.
    PLRawFunctionData& f0 = *imp->functionData[0];
    PLRawFunctionData& f1 = *imp->functionData[1];
    // A scan counts as buffered when getScanPoints returns 0; the pointers and the point count it
    // hands out are not looked at.
    const auto buffered = [](const PLRawFunctionData& data, uint32_t scan) {
        const float* masses = nullptr;
        const float* intensities = nullptr;
        uint32_t points = 0;
        return data.getScanPoints(scan, masses, intensities, points) == 0;
    };

    ASSERT_EQ(imp->bufferFunctionScans(0, 0, 2), 0);
    ASSERT_EQ(imp->bufferFunctionScans(1, 1, 1), 0);
    EXPECT_EQ(imp->state, kStateScansBuffered);
    EXPECT_TRUE(buffered(f0, 0) && buffered(f0, 2));
    EXPECT_TRUE(buffered(f1, 1));
    // Only scan 1 of this function was asked for, so its neighbour must not have been read along
    // with it.
    EXPECT_FALSE(buffered(f1, 0));

    // The address is remembered because checking the scan alone is not enough: a scan that had
    // been released and read again would also count as buffered. An unchanged slot array shows
    // that function 1 was left alone.
    const PLRawScan* f1Slots = f1.slots.get();
    ASSERT_EQ(imp->bufferFunctionScans(0, 2, 2), 0);
    // The new range 2 to 2 replaces the old 0 to 2 and is not merged with it, so scan 0 is gone.
    EXPECT_FALSE(buffered(f0, 0));
    EXPECT_TRUE(buffered(f0, 2));
    EXPECT_EQ(f1.slots.get(), f1Slots);
    EXPECT_TRUE(buffered(f1, 1));

    // Scan 3 does not exist: 16, state 3 again; function 0 was released before the attempt.
    EXPECT_EQ(imp->bufferFunctionScans(0, 3, 3), kInvalidScanNumber);
    // The state speaks for the cluster as a whole: it stays at buffered although function 0 now
    // holds no scans, so it cannot tell whether a given function has any.
    EXPECT_EQ(imp->state, kStateScansBuffered);
    EXPECT_FALSE(buffered(f0, 2));
    EXPECT_TRUE(buffered(f1, 1));
}

// Random bytes in the descriptor, index and data files: the load either succeeds with whatever
// the bytes say or refuses with a message of the table; every query answers or throws
// PellarinRawException.
TEST(Cluster, RandomBytesNeverCrash) {
    // The fixed seed and the generator's standardised sequence give the same bytes in each run, so
    // a failing round can be repeated.
    std::mt19937 random(20261222);
    const auto bytes = [&](std::size_t maxSize) {
        // The size runs from 0 to maxSize inclusive, so empty files and files that end inside a
        // record both occur.
        Bytes out(random() % (maxSize + 1));
        for (unsigned char& b : out) b = static_cast<unsigned char>(random());
        return out;
    };
    int loaded = 0;
    for (int round = 0; round < 60; ++round) {
        TempDir dir;
        plraw_synth::writeTextFile(dir.sub("_header.txt"), "$$ Version: 1\n");
        // Room for up to four 416-byte descriptor records, matching the four pairs of function
        // files written below. A size under 416 leaves no whole record and is refused.
        plraw_synth::writeFile(dir.sub("_functns.inf"), bytes(416 * 4));
        for (unsigned f = 0; f < 4; ++f) {
            // At most eight index entries of 22 bytes, which is where the limit of 8 scans in the
            // loop below comes from.
            plraw_synth::writeFile(dir.sub(plraw_synth::functionFileName(f, "idx")), bytes(22 * 8));
            plraw_synth::writeFile(dir.sub(plraw_synth::functionFileName(f, "dat")), bytes(4096));
        }
        // Starts a capture that must be closed before the next round, as Google Test allows only
        // one at a time. Both the loaded and the refused path reach the closing call, which drops
        // the text.
        testing::internal::CaptureStderr();
        try {
            PellarinRawReader reader(dir.path());
            const PellarinRawInfo info(reader);
            ++loaded;
            for (int f = 0; f < info.GetFunctionCount(); ++f) {
                float a = 0, b = 0;
                // Swallows only the library's own exception; any other type leaves the lambda and
                // fails the test.
                const auto ignore = [](const std::function<void()>& call) {
                    try {
                        call();
                    } catch (const PellarinRawException&) {
                    }
                };
                ignore([&] { info.GetFunctionTypeString(f); });
                ignore([&] { info.GetIonMode(f); });
                ignore([&] { info.GetAcquisitionMassRange(f, a, b); });
                ignore([&] { info.GetAcquisitionTimeRange(f, a, b); });
                ignore([&] { info.GetIsContinuumFunction(f); });
                EXPECT_LE(info.GetScansInFunction(f), 8);
            }
        } catch (const PellarinRawException& e) {
            const std::string message = e.what();
            // The files exist and the path is short, so the open and name errors have no place
            // here; only these two refusals may result from the contents.
            EXPECT_TRUE(message == "Generic Error" || message == "Unsupported Data Type")
                << message;
        }
        testing::internal::GetCapturedStderr();
    }
    // Without at least one successful load the queries above would not have run, and the test
    // would pass without having tried them.
    EXPECT_GT(loaded, 0);
}

}  // namespace

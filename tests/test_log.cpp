// The located diagnostic writer: level filter, exact line format, source base names, bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <PellarinRawLog.h>

#include "plraw/plrawimp/plrawlog.h"
#include "tests/support.h"

using namespace vessandor_plraw_version_1;
namespace pr = Corlane::Lib::PellarinRaw;

namespace {

// A program may open a directory while its own statics are being initialised, before or after
// the library's; the writer's stream must already be there.
FILE* const g_streamAtStaticInit = logStream();

template <typename Write>
std::string captured(Write write) {
    testing::internal::CaptureStderr();
    write();
    return testing::internal::GetCapturedStderr();
}

TEST(Log, LevelThresholdIsTwenty) {
    const struct {
        int level;
        bool written;
    } cases[] = {{-5, true}, {0, true}, {10, true}, {20, true}, {21, false}, {30, false}};
    for (const auto& c : cases) {
        const std::string out = captured([&] { writeLogLine(7, "src", c.level, "x\n"); });
        EXPECT_EQ(out, c.written ? "[PLRAW:src(7)] x\n" : "") << c.level;
    }
}

TEST(Log, ExactLocatedLine) {
    EXPECT_EQ(captured([] {
                  writeLogLine(123, "plrawfunctiondata", 10, "readScan failed(code:%i)\n", 42);
              }),
              "[PLRAW:plrawfunctiondata(123)] readScan failed(code:42)\n");
    // The writer adds no newline of its own.
    EXPECT_EQ(captured([] { writeLogLine(1, "a", 20, "%s=%i", "n", -3); }), "[PLRAW:a(1)] n=-3");
    // The macro passes the line of the call.
    const int line = __LINE__ + 1;
    const std::string out = captured([] { PLRAW_LOG("plrawscan", 10, "m\n"); });
    EXPECT_EQ(out, "[PLRAW:plrawscan(" + std::to_string(line) + ")] m\n");
}

TEST(Log, SourceBaseName) {
    const struct {
        const char* path;
        const char* base;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"plrawscan", "plrawscan"},
        {"C:plrawscan.cpp", "plrawscan.cpp"},
        {"C:\\src\\plraw\\plrawscan.cpp", "plrawscan.cpp"},
        {"\\\\server\\share\\x.cpp", "x.cpp"},
        {"src/plraw/plrawfile.cpp", "plrawfile.cpp"},  // the host separator
        {"dir\\", ""},
        {"a:b:c\\d", "d"},  // only up to the first colon is a drive prefix
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(sourceBaseName(c.path), c.base) << (c.path ? c.path : "(null)");
    }
}

// A cut line fills the buffer and keeps the newline its message ends with; a message without one
// gets none.
TEST(Log, LongLinesAreCutToTheBuffer) {
    const std::string longText(1000, 'm'), longSource(400, 's');
    const std::string prefix = "[PLRAW:src(9)] ";
    const struct {
        const char* name;
        const char* source;
        const char* format;
        std::string shown;  // what the line holds before its end
        bool newline;
    } cases[] = {
        {"long message", "src", "%s\n", prefix + longText, true},
        {"long message without newline", "src", "%s", prefix + longText, false},
        // A prefix that alone fills the buffer is cut as well.
        {"long source", longSource.c_str(), "never shown\n", "[PLRAW:" + longSource, true},
    };
    for (const auto& c : cases) {
        const std::string out =
            captured([&] { writeLogLine(9, c.source, 10, c.format, longText.c_str()); });
        ASSERT_EQ(out.size(), static_cast<std::size_t>(kLogLineBytes - 1)) << c.name;
        const std::size_t body = out.size() - (c.newline ? 1 : 0);
        EXPECT_EQ(out.substr(0, body), c.shown.substr(0, body)) << c.name;
        EXPECT_EQ(out.back() == '\n', c.newline) << c.name;
    }
}

TEST(Log, StreamIsStandardError) {
    EXPECT_EQ(logStream(), stderr);
    EXPECT_EQ(g_streamAtStaticInit, stderr);
}

// Collects what a sink receives; the sink is unset again when the test ends.
struct Collected {
    Collected() {
        pr::SetLogSink([this](const char* line) {
            std::lock_guard<std::mutex> guard(lock);
            lines += line;
        });
    }
    ~Collected() { pr::SetLogSink(nullptr); }
    std::string text() {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
    std::mutex lock;
    std::string lines;
};

// A run whose functions have no statistics file: opening it logs one line per missing file.
std::vector<plraw_synth::Function> runWithoutStatistics() {
    return {plraw_test::functionOf(1, {{plraw_test::point(100, 10)}}),
            plraw_test::functionOf(1, {{plraw_test::point(200, 20)}})};
}

// The sink receives exactly what standard error receives without one, and nothing reaches
// standard error meanwhile; an empty sink gives the lines back to standard error.
TEST(Log, SinkReceivesTheLinesOfStandardError) {
    plraw_synth::Run run;
    run.functions = runWithoutStatistics();
    plraw_synth::TempDir dir;
    plraw_synth::writeRun(dir.path(), run);
    const auto open = [&] { pr::PellarinRawReader reader(dir.path()); };

    const std::string onStderr = captured(open);
    ASSERT_NE(onStderr.find("failed to open stats file("), std::string::npos) << onStderr;
    std::string sunk, leaked;
    {
        Collected sink;
        leaked = captured(open);
        sunk = sink.text();
    }
    EXPECT_EQ(sunk, onStderr);
    EXPECT_EQ(leaked, "");
    EXPECT_EQ(captured(open), onStderr);

    // The level filter applies before the sink; a sink that does nothing silences the lines.
    {
        Collected sink;
        writeLogLine(4, "src", 21, "dropped\n");
        writeLogLine(5, "src", 20, "kept %i\n", 7);
        EXPECT_EQ(sink.text(), "[PLRAW:src(5)] kept 7\n");
    }
    pr::SetLogSink([](const char*) {});
    EXPECT_EQ(captured(open), "");
    pr::SetLogSink(nullptr);
}

// Lines written from several threads while the sink is replaced: each line reaches exactly one
// of the sinks or standard error, whole.
TEST(Threads, LogSinkReplacedWhileLinesAreWritten) {
    constexpr int kWriters = 4, kLines = 2000;
    std::atomic<int> received{0};
    std::atomic<bool> malformed{false};
    const auto count = [&](const char* line) {
        if (std::string(line) != "[PLRAW:w(1)] line\n") malformed = true;
        ++received;
    };
    pr::SetLogSink(count);
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t)
        writers.emplace_back([] {
            for (int i = 0; i < kLines; ++i) writeLogLine(1, "w", 10, "line\n");
        });
    for (int i = 0; i < 200; ++i) pr::SetLogSink(count);
    for (auto& w : writers) w.join();
    pr::SetLogSink(nullptr);
    EXPECT_EQ(received.load(), kWriters * kLines);
    EXPECT_FALSE(malformed.load());
}

}  // namespace

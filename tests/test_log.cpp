// The located diagnostic writer: level filter, exact line format, source base names, bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "plraw/plrawimp/plrawlog.h"

using namespace vessandor_plraw_version_1;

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

}  // namespace

// The instrument parameter file: which file is read, sections and the whole-file fallback,
// "Resolution" at the line start, the Np Multiplier range rule, the TDC rule and line pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plraw/plrawimp/plrawexterninfo.h"
#include "synth/synth.h"

using namespace vessandor_plraw_version_1;
using plraw_synth::TempDir;

namespace {

// The cases fill these by position, so the order of the fields must not change without changing
// the table.
struct Values {
    float lteff;
    float veff;
    float resolution;
    float npMultiplier;
};

// The length of perFunction is also the function count passed to the reader. Functions are
// numbered from 0, their sections in the text from 1. tdcGHz is a single value for the whole file.
struct LookupCase {
    const char* what;
    std::string text;
    std::vector<Values> perFunction;  // one entry per function
    float tdcGHz;
};

// Values expected for a key that is found neither in the section nor elsewhere in the file.
constexpr float D_L = 2096.0f;
constexpr float D_V = 7893.0f;
constexpr float D_R = 10000.0f;
constexpr float D_N = 1.0f;
// What a number too large for the type, such as 1e999, turns into where the range rule does not
// step in.
const float kInf = std::numeric_limits<float>::infinity();

// Defined ahead of the table that uses it: objects in one source file are initialised in order,
// and the table would otherwise be built from a string that does not exist yet.
const std::string kLongFiller(1023, 'x');  // one whole line piece

// A key is looked up in the function's own section first and then from the top of the whole file,
// so a line inside another function's section can supply the value. With "Function 10:" before
// "Function 1:", function 0 gets its own 1 and function 9 its own 10, while functions 1 to 8 have
// no section and take the first line, 10.
const LookupCase kLookupCases[] = {
    {"no sections: every function takes the file's line",
     "Lteff,1450.5\n",
     {{1450.5f, D_V, D_R, D_N}, {1450.5f, D_V, D_R, D_N}, {1450.5f, D_V, D_R, D_N}},
     1.0f},
    {"a key missing from section 2 comes from the first line of the file",
     "Function 1:\nVeff,7000\nLteff,1\nFunction 2:\nLteff,2\n",
     {{1.0f, 7000.0f, D_R, D_N}, {2.0f, 7000.0f, D_R, D_N}},
     1.0f},
    {"space separator, and a key without value",
     "Lteff 1450.5\nVeff:\n",
     {{1450.5f, 0.0f, D_R, D_N}},
     1.0f},
    {"last token after trailing separators; tab; a numeric prefix; no number",
     "Function 1:\nLteff, 7000 ,\t\nVeff\t12.5\nNp Multiplier 3abc\nFunction 2:\n"
     "Lteff,none\nVeff\n",
     {{7000.0f, 12.5f, D_R, 3.0f}, {0.0f, 0.0f, D_R, 3.0f}},
     1.0f},
    {"'Resolution' counts only at the line start, in the section and then the whole file",
     "Function 1:\nLock Resolution,5000\nResolution,8000\nFunction 2:\nLock Resolution,1\n"
     "Function 3:\nResolution 4000\n",
     {{D_L, D_V, 8000.0f, D_N}, {D_L, D_V, 8000.0f, D_N}, {D_L, D_V, 4000.0f, D_N}},
     1.0f},
    {"only a line with the key inside gives the default Resolution",
     "Lock Resolution,5000\n",
     {{D_L, D_V, D_R, D_N}},
     1.0f},
    {"the next function's header ends the section",
     "Function 1:\nVeff,1\nFunction 2:\nFunction 3:\nVeff,3\n",
     {{D_L, 1.0f, D_R, D_N}, {D_L, 1.0f, D_R, D_N}},
     1.0f},
    {"the next header before the section's own: the whole-file line",
     "Function 2:\nLteff,5\nFunction 1:\nLteff,7\n",
     {{5.0f, D_V, D_R, D_N}, {5.0f, D_V, D_R, D_N}},
     1.0f},
    {"'Function 1:' is not found in 'Function 10:'",
     "Function 10:\nLteff,10\nFunction 1:\nLteff,1\n",
     {{1.0f, D_V, D_R, D_N},
      {10.0f, D_V, D_R, D_N},
      {10.0f, D_V, D_R, D_N},
      {10.0f, D_V, D_R, D_N},
      {10.0f, D_V, D_R, D_N},
      {10.0f, D_V, D_R, D_N},
      {10.0f, D_V, D_R, D_N},
      {10.0f, D_V, D_R, D_N},
      {10.0f, D_V, D_R, D_N},
      {10.0f, D_V, D_R, D_N}},
     1.0f},
    {"an Np Multiplier out of range in a section gives way to the whole-file line",
     "Np Multiplier,2.5\nLteff,1e999\nFunction 1:\nNp Multiplier,1e999\nLteff,1e999\n"
     "Function 2:\nNp Multiplier,1e-999\nFunction 3:\nNp Multiplier,4\n",
     {{kInf, D_V, D_R, 2.5f}, {kInf, D_V, D_R, 2.5f}, {kInf, D_V, D_R, 4.0f}},
     1.0f},
    {"an out-of-range Np Multiplier that is the file's first line stays",
     "Function 1:\nNp Multiplier,1e999\n",
     {{D_L, D_V, D_R, kInf}},
     1.0f},
    {"GHz TDC and TTP both YES", "GHz TDC,YES\nTTP,YES\n", {{D_L, D_V, D_R, D_N}}, 4.0f},
    {"GHz TDC YES without TTP", "GHz TDC,YES\n", {{D_L, D_V, D_R, D_N}}, 3.6f},
    {"GHz TDC NO with TTP YES", "TTP,YES\nGHz TDC,NO\n", {{D_L, D_V, D_R, D_N}}, 1.0f},
    {"only the first GHz TDC and TTP lines count",
     "GHz TDC,NO\nGHz TDC,YES\n",
     {{D_L, D_V, D_R, D_N}},
     1.0f},
    {"only the first TTP line counts",
     "TTP,NO\nGHz TDC,YES\nTTP,YES\n",
     {{D_L, D_V, D_R, D_N}},
     3.6f},
    {"a long line is read in pieces of 1023 characters",
     "Lteff,5 " + kLongFiller + "\n" + kLongFiller + "Veff,42\n" + kLongFiller +
         "Resolution,9000\n",
     {{0.0f, 42.0f, 9000.0f, D_N}},
     1.0f},
};

TEST(ExternInfo, LookupRules) {
    for (const LookupCase& c : kLookupCases) {
        TempDir dir;
        plraw_synth::writeTextFile(dir.sub("_extern.inf"), c.text);
        // A new object per case, so no value can be left over from the previous text.
        PLRawExternInfo info;
        const uint32_t count = static_cast<uint32_t>(c.perFunction.size());
        ASSERT_EQ(info.readExternInfo(count, dir.path().c_str()), 0) << c.what;
        EXPECT_EQ(info.functionCount, count) << c.what;
        // Fatal, since the loop below indexes the arrays.
        ASSERT_NE(info.lteff, nullptr) << c.what;
        for (uint32_t f = 0; f < count; ++f) {
            const Values& v = c.perFunction[f];
            // Exact comparison also works for the expected infinities, which are equal to each
            // other; a difference between them would be NaN. In the long-line case the first piece
            // of 1023 characters ends in filler, so its last token is no number and the result is
            // 0.
            EXPECT_EQ(info.lteff[f], v.lteff) << c.what << " function " << f;
            EXPECT_EQ(info.veff[f], v.veff) << c.what << " function " << f;
            // The piece that starts with "Resolution,9000" counts as a line start, although 1023
            // characters come before it on the same line.
            EXPECT_EQ(info.resolution[f], v.resolution) << c.what << " function " << f;
            // Only this key has a range rule. In the section of function 0 the value 1e999 is
            // dropped in favour of the file's first line, 2.5, while Lteff with the same text
            // stays infinite.
            EXPECT_EQ(info.npMultiplier[f], v.npMultiplier) << c.what << " function " << f;
        }
        // GHz TDC and TTP together give 4.0, GHz TDC alone 3.6 and the rest 1.0. The tolerant
        // comparison is used because 3.6 has no exact binary form.
        EXPECT_FLOAT_EQ(info.tdcGHz, c.tdcGHz) << c.what;
    }
}

TEST(ExternInfo, ChoiceOfFile) {
    // A null text and an empty one are different cases: the first leaves the file out, the second
    // creates it without contents.
    struct FileCase {
        const char* what;
        const char* externName;  // null: not written
        const char* externText;
        const char* tofText;  // null: not written
        int result;
        float lteff;
    };
    // The presence of _extern.inf decides, not its contents: when it is empty the load fails with
    // 5, even though _tof.txt has a usable line.
    const FileCase cases[] = {
        {"only _tof.txt", nullptr, "", "Lteff,2", 0, 2.0f},
        {"both: _extern.inf", "_extern.inf", "Lteff,1", "Lteff,2", 0, 1.0f},
        {"upper-case name", "_EXTERN.INF", "Lteff,3", nullptr, 0, 3.0f},
        {"empty _extern.inf is not passed over", "_extern.inf", "", "Lteff,2", 5, 0.0f},
        {"empty _tof.txt", nullptr, "", "", 5, 0.0f},
        {"neither file", nullptr, "", nullptr, 5, 0.0f},
    };
    for (const FileCase& c : cases) {
        TempDir dir;
        if (c.externName != nullptr)
            plraw_synth::writeTextFile(dir.sub(c.externName), c.externText);
        if (c.tofText != nullptr) plraw_synth::writeTextFile(dir.sub("_tof.txt"), c.tofText);
        PLRawExternInfo info;
        EXPECT_EQ(info.readExternInfo(2, dir.path().c_str()), c.result) << c.what;
        if (c.result == 0) {
            ASSERT_NE(info.lteff, nullptr) << c.what;
            // Checks the second function, which has no section and gets its value through the
            // whole-file lookup.
            EXPECT_EQ(info.lteff[1], c.lteff) << c.what;
            EXPECT_EQ(info.tdcGHz, 1.0f) << c.what;
        } else {
            // After a failure the object has no arrays, a count of 0 and a rate of 0.0, not the
            // 1.0 that a file without TDC lines gives. Callers must check the result before
            // indexing.
            EXPECT_EQ(info.lteff, nullptr) << c.what;
            EXPECT_EQ(info.functionCount, 0u) << c.what;
            EXPECT_EQ(info.tdcGHz, 0.0f) << c.what;
        }
    }
}

TEST(ExternInfo, NoDirectoryPathIsAFileNameError) {
    PLRawExternInfo info;
    // Null and empty paths are refused with the same code, which differs from the 5 of a directory
    // without a usable file.
    EXPECT_EQ(info.readExternInfo(1, nullptr), 4);
    EXPECT_EQ(info.readExternInfo(1, ""), 4);
    EXPECT_EQ(info.lteff, nullptr);
}

TEST(ExternInfo, SynthWritesBothParameterFiles) {
    TempDir dir;
    plraw_synth::Run run;
    run.tofText = "Function 1:\nVeff,1\n";
    plraw_synth::writeRun(dir.path(), run);
    PLRawExternInfo fromTof;
    ASSERT_EQ(fromTof.readExternInfo(1, dir.path().c_str()), 0);
    EXPECT_EQ(fromTof.veff[0], 1.0f);

    // The second write goes to the same directory with both texts set. The values 1 and 2 tell
    // which file was read, and the change to 2 shows that _extern.inf takes precedence.
    run.externText = "Veff,2\n";
    plraw_synth::writeRun(dir.path(), run);
    PLRawExternInfo fromExtern;
    ASSERT_EQ(fromExtern.readExternInfo(1, dir.path().c_str()), 0);
    EXPECT_EQ(fromExtern.veff[0], 2.0f);
}

}  // namespace

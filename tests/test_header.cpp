// The header reader: key parsing rules, the two files, the numbered keys, the calibration
// write-back, bounded entries, hostile text, and ReadMetaData on top of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "PellarinRaw.h"
#include "plraw/plrawimp/plrawheader.h"
#include "synth/synth.h"
#include "tests/support.h"

using namespace Corlane::Lib::PellarinRaw;
using plraw_synth::Bytes;
using plraw_synth::TempDir;
using vessandor_plraw_version_1::PLRawHeader;

namespace {

using plraw_test::messageOf;

// The masked file's bytes, built here rather than with the library's constant.
Bytes masked(const std::string& text) {
    Bytes out(text.begin(), text.end());
    // The mask is applied to every byte, line ends included, so the file holds no plain LF for a
    // reader to split on before unmasking. XOR with the same constant undoes itself.
    for (unsigned char& b : out) b ^= 0xB5;
    return out;
}

std::string valueOf(const PLRawHeader& header, const char* key, int number = -1) {
    const char* v = header.headerValue(key, number);
    return v != nullptr ? std::string(v) : std::string("<none>");
}

// Starts with neither header file, so each test decides which exist by calling plain(), inf() or
// both before read(). A second call with the same name replaces the text instead of adding to it.
struct HeaderDir {
    TempDir dir;
    void plain(const std::string& text) {
        plraw_synth::writeTextFile(dir.sub("_header.txt"), text);
    }
    void inf(const std::string& text, const char* name = "_header.inf") {
        plraw_synth::writeFile(dir.sub(name), masked(text));
    }
    // Hands back readHeader's own code: 0 when a file was read, whatever its lines looked like, 6
    // when neither file is there.
    int read(PLRawHeader& header) const { return header.readHeader(dir.path().c_str()); }
};

// A line counts only if "$$" is its very first text. Blanks after it are skipped, the key runs to
// the first colon, and the value starts at the first non-blank behind that colon. So "$$ Sample
// Description: a: b" splits into "Sample Description" and "a: b", the second colon staying in the
// value. Trailing CRs are dropped, trailing blanks are not.
TEST(Header, KeyParsingRules) {
    struct Case {
        const char* line;  // written without its LF; once with and once without one
        const char* key;
        const char* value;  // "<none>" when the key has no value
    };
    const Case cases[] = {
        {"$$ Version: 4.1", "Version", "4.1"},
        {"$$Version:4.1", "Version", "4.1"},
        {"$$ Version : 4.1", "Version", "<none>"},        // the key is "Version "
        {"$$ \t Version:\t  4.1  ", "Version", "4.1  "},  // trailing blanks are kept
        {"$$ Version: 4.1\r", "Version", "4.1"},
        {"$$ Version: 4.1\r\r", "Version", "4.1"},
        {"$$ Sample Description: a: b", "Sample Description", "a: b"},
        {"$$ Instrument: in \t ner", "Instrument", "in \t ner"},
        {"$$ SampleID:", "SampleID", ""},
        {"$$ SampleID:   ", "SampleID", ""},
        {"$$ Cal Temperature: 35", "Cal Temperature", "35"},
        {"$$ Analog Channel 4 Offset: -0.5", "Analog Channel 4 Offset", "-0.5"},
        {"$$ version: 4.1", "Version", "<none>"},  // keys are case-sensitive
        {"$$ Version 4.1", "Version", "<none>"},   // no colon
        {"$ Version: 4.1", "Version", "<none>"},
        {" $$ Version: 4.1", "Version", "<none>"},
        {"$$:Version: 4.1", "Version", "<none>"},  // the key is ":Version"
        {"$$ Versions: 4.1", "Version", "<none>"},
        {"$$", "Version", "<none>"},
        {"$$   ", "Version", "<none>"},
    };
    for (const Case& c : cases) {
        // The run without an LF covers a last line that ends with the file; it has to parse
        // exactly like a terminated one.
        for (const char* terminator : {"", "\n"}) {
            HeaderDir d;
            d.plain(std::string(c.line) + terminator);
            PLRawHeader header(1);
            // Lines that yield no key are still no error: the read returns 0 for every case in the
            // table.
            ASSERT_EQ(d.read(header), 0) << c.line;
            EXPECT_EQ(valueOf(header, c.key), c.value) << '"' << c.line << '"' << terminator;
        }
    }
}

TEST(Header, MaskedFileTakesPrecedence) {
    {
        HeaderDir d;
        d.inf("$$ Version: 4.1\n");
        d.plain("$$ Version: plain\n$$ Submitter: plain\n");
        PLRawHeader header(1);
        ASSERT_EQ(d.read(header), 0);
        EXPECT_EQ(valueOf(header, "Version"), "4.1");
        // Submitter stands only in the plain file, so a reader that merged the two files would
        // show "plain" here.
        EXPECT_EQ(valueOf(header, "Submitter"), "<none>");  // the plain file is not read at all
    }
    {
        HeaderDir d;  // the masked name is also found in upper case
        d.inf("$$ Version: upper\r\n", "_HEADER.INF");
        PLRawHeader header(1);
        ASSERT_EQ(d.read(header), 0);
        EXPECT_EQ(valueOf(header, "Version"), "upper");
    }
    {
        HeaderDir d;  // a directory in the masked file's place is no file: the plain one is read
        plraw_synth::writeTextFile(d.dir.sub("_header.txt"), "$$ Version: plain\n");
        // The name exists but cannot be read as a file, so testing for mere existence would pick
        // it and lose the plain header.
        std::filesystem::create_directory(d.dir.sub("_header.inf"));
        PLRawHeader header(1);
        ASSERT_EQ(d.read(header), 0);
        EXPECT_EQ(valueOf(header, "Version"), "plain");
    }
}

TEST(Header, LastLineWinsAndOtherLinesAreSkipped) {
    HeaderDir d;
    d.plain(
        "free text line\n"
        "$$ Submitter: first\r\n"
        "\n"
        "$$ Job Code: J1\n"
        "$$ no colon here\n"
        "$$ Submitter: second\r\n"
        "$$ Unknown Key: x\n"
        "$$ Cal Function 1 nonsense\n");
    // The constructor argument is the number of functions, which decides how many numbered
    // calibration entries the header keeps.
    PLRawHeader header(2);
    ASSERT_EQ(d.read(header), 0);
    EXPECT_EQ(valueOf(header, "Submitter"), "second");
    EXPECT_EQ(valueOf(header, "Job Code"), "J1");
    EXPECT_EQ(valueOf(header, "Unknown Key"), "<none>");
}

TEST(Header, ErrorsOfTheFilesThemselves) {
    {
        HeaderDir d;  // neither file
        PLRawHeader header(1);
        EXPECT_EQ(d.read(header), 6);
    }
    {
        // A directory of 248 characters would need 260 for "<dir>/_header.inf".
        PLRawHeader header(1);
        // "/_header.inf" has 12 characters, so 247 + 12 = 259 still leaves room for the
        // terminating zero in 260, while 248 + 12 does not. Neither directory exists; the length
        // check shows as code 4 because it comes before the attempt to open, which would give 6.
        EXPECT_EQ(header.readHeader(std::string(248, 'd').c_str()), 4);
        EXPECT_EQ(header.readHeader(std::string(247, 'd').c_str()), 6);  // fits, not there
        EXPECT_EQ(header.readHeader(nullptr), 4);
    }
    {
        HeaderDir d;  // an empty header reads and has no lines
        d.plain("");
        PLRawHeader header(1);
        EXPECT_EQ(d.read(header), 0);
        EXPECT_EQ(valueOf(header, "Version"), "<none>");
    }
    {
        // No "$$" line: no fixed key has a value, yet every function's "Cal Function" entry
        // is written back (the default calibration's empty text).
        HeaderDir d;
        // The first line lacks the "$$" and the second has a blank before it, so both are passed
        // over although their keys are known ones.
        d.plain("Version: 4.1\n $$ Submitter: x\n");
        PLRawHeader header(2);
        ASSERT_EQ(d.read(header), 0);
        EXPECT_EQ(valueOf(header, "Version"), "<none>");
        EXPECT_EQ(valueOf(header, "Submitter"), "<none>");
        EXPECT_EQ(valueOf(header, "Cal Function", 1), "");
        EXPECT_EQ(valueOf(header, "Cal Function", 2), "");
        EXPECT_EQ(valueOf(header, "Cal Function", 3), "<none>");
    }
}

TEST(Header, StreamThatCannotBeReadIsAReadFailure) {
    TempDir dir;
    const std::string path = dir.sub("x");
    plraw_synth::writeTextFile(path, "$$ Version: 4.1\n");
    // Append mode gives a stream that can be written but not read. The file has content, so the
    // failure can come only from the read itself and not from an empty file.
    FILE* writeOnly = std::fopen(path.c_str(), "ab");
    ASSERT_NE(writeOnly, nullptr);
    // Filled beforehand so that the check below proves a failed read clears the buffer rather than
    // leaving old text in it.
    std::vector<char> text(3, 'x');
    EXPECT_FALSE(vessandor_plraw_version_1::readWholeFile(writeOnly, text));
    EXPECT_TRUE(text.empty());
    std::fclose(writeOnly);

    FILE* readable = std::fopen(path.c_str(), "rb");
    ASSERT_NE(readable, nullptr);
    EXPECT_TRUE(vessandor_plraw_version_1::readWholeFile(readable, text));
    EXPECT_EQ(std::string(text.begin(), text.end()), "$$ Version: 4.1\n");
    std::fclose(readable);
}

// Header keys count functions from 1 while calibration() counts from 0, so "Cal Function 2" is
// calibration(1). After the read, the "Cal Function" entries hold the text formatted from the
// parsed calibration, not the line from the file: seven coefficients 0,1,0,0,0,0,0 come back as
// just 0 and 1 because the trailing zeros are dropped.
TEST(Header, NumberedKeysAndTheWriteBack) {
    HeaderDir d;
    d.plain(
        "$$ Version: 4.1\n"
        "$$ Cal Function 1: 0.0,1.0,0.0,0.0,0.0,0.0,0.0,T0\n"
        "$$ Cal Function 3: 0,2,T0\n"  // only two functions: ignored
        "$$ Cal Function 0: 0,2,T0\n"
        "$$ Cal StdDev Function 2: 0.25\n"
        "$$ Cal Modification 2: 0,3,T0\n"
        "$$ Cal Function 2: 1,1,T1\n"
        "$$ Cal Segment 1: whatever\n");
    PLRawHeader header(2);
    ASSERT_EQ(d.read(header), 0);

    struct Case {
        const char* key;
        int number;
        const char* value;
    };
    const Case cases[] = {
        {"Cal Function", 1, "0.000000000000000E+000,1.000000000000000E+000,T0"},
        {"Cal Function", 2, "1.000000000000000E+000,1.000000000000000E+000,T1"},
        {"Cal Function", 0, "<none>"},
        {"Cal Function", -1, "<none>"},
        {"Cal Function", 3, "<none>"},  // inside the table, but there is no function 3
        {"Cal Function", 33, "<none>"},
        {"Cal StdDev Function", 2, "<none>"},  // recognised, never filled
        {"Cal Modification", 2, "<none>"},
        {"Cal Segment", 1, "<none>"},
        {"Cal Segment", 5, "<none>"},  // beyond the store
        {"Version", -1, "4.1"},
        {"Version", 7, "4.1"},  // the number is ignored for fixed keys
        {"Cal CoVar", 1, "<none>"},
        {"Nope", -1, "<none>"},
        {"", -1, "<none>"},
    };
    // The numbers reach below, inside and beyond the table, so a lookup that indexed before
    // checking its range would read outside the store.
    for (const Case& c : cases) {
        EXPECT_EQ(valueOf(header, c.key, c.number), c.value) << c.key << " " << c.number;
    }
    EXPECT_EQ(header.headerValue(nullptr, -1), nullptr);

    // The deviation and the modification were given before function 2's own "Cal Function" line,
    // and that later line must not wipe them. The deviation is found here even though headerValue
    // has no entry for it.
    const auto& f1 = header.calibration(1)->data();
    EXPECT_EQ(f1.standardDeviation, 0.25);
    EXPECT_EQ(f1.modificationOrder, 1);
    // T1 works on the square root: sqrt(4) = 2, the polynomial 1 + 1 * 2 gives 3, squared 9. The
    // modification 0,3,T0 then multiplies by 3.
    EXPECT_FLOAT_EQ(header.calibration(1)->calibrate(4.0f), 27.0f);  // (1 + 2)^2, then x 3
    // With two functions the valid indexes are 0 and 1; one past the end gives null, so callers
    // must check before using the pointer.
    EXPECT_EQ(header.calibration(2), nullptr);
}

TEST(Header, CalibrationLinesInFileOrder) {
    HeaderDir d;
    d.plain(
        "$$ Cal Function 1: 0,5,T0\n"
        "$$ Cal Function 1: no comma at all\n"  // code 12: the earlier line stands
        "$$ Cal Temperature: 40\n"
        "$$ Cal Function 2: 0,1,T0\n"
        "$$ Cal CoVar 2: 1.5,2.5\n"
        "$$ Cal Function 3: 0,1,T0\n"
        "$$ Cal Function 3: 0,2,T0\n"  // a later line replaces the earlier one
        "$$ Cal Temperature: 50\n");
    // A function takes the temperature in force when its "Cal Function" line is read. Reordering
    // the lines above therefore changes the expected temperatures below.
    PLRawHeader header(3);
    ASSERT_EQ(d.read(header), 0);
    // 5 * 2 = 10 comes from the first line, which shows that the malformed second one neither
    // replaced it nor made the read fail.
    EXPECT_FLOAT_EQ(header.calibration(0)->calibrate(2.0f), 10.0f);
    EXPECT_EQ(header.calibration(0)->data().temperature, 0.0);  // temperature came later
    EXPECT_EQ(header.calibration(1)->data().temperature, 40.0);
    EXPECT_EQ(header.calibration(1)->data().covariance[1], 2.5);
    EXPECT_FLOAT_EQ(header.calibration(2)->calibrate(2.0f), 4.0f);
    // The line with 50 follows function 3's last calibration line, so the function keeps 40 while
    // the header entry checked next holds the latest text.
    EXPECT_EQ(header.calibration(2)->data().temperature, 40.0);
    EXPECT_EQ(valueOf(header, "Cal Temperature"), "50");
}

TEST(Header, OnlyTheFirst32FunctionsHaveAnEntry) {
    std::string text;
    for (int n = 1; n <= 40; ++n) text += "$$ Cal Function " + std::to_string(n) + ": 0,2,T0\n";
    HeaderDir d;
    d.plain(text);
    PLRawHeader header(40);
    ASSERT_EQ(d.read(header), 0);
    EXPECT_EQ(valueOf(header, "Cal Function", 32),
              "0.000000000000000E+000,2.000000000000000E+000,T0");
    EXPECT_EQ(valueOf(header, "Cal Function", 33), "<none>");
    EXPECT_FLOAT_EQ(header.calibration(39)->calibrate(3.0f), 6.0f);  // still calibrated
    // The neighbouring families are untouched by the write-back.
    EXPECT_EQ(valueOf(header, "Cal StdDev Function", 1), "<none>");
}

TEST(Header, EntriesAndLinesAreBounded) {
    const std::string prefix = "$$ Version: ";
    const auto lineOfLength = [&](std::size_t n, char fill) {
        // The length n includes the 12 characters of the prefix, so 1022 leaves 1010 fill
        // characters. It must be at least 12, or the unsigned subtraction wraps.
        return prefix + std::string(n - prefix.size(), fill);
    };
    {
        HeaderDir d;  // 1022 characters: kept, the entry cut to 511 (": " and 509 of the value)
        d.plain(lineOfLength(1022, 'a') + "\n");
        PLRawHeader header(1);
        ASSERT_EQ(d.read(header), 0);
        EXPECT_EQ(valueOf(header, "Version"), std::string(509, 'a'));
    }
    {
        HeaderDir d;  // 1023 characters: ignored whole; the next line is read normally
        // The rest of an overlong line must be skipped up to its LF. If it were taken up as a new
        // line, or the skipping went too far, the Job Code line would be lost or misread.
        d.plain(lineOfLength(1023, 'b') + "\r\n" + lineOfLength(5000, 'c') + "\n$$ Job Code: J\n");
        PLRawHeader header(1);
        ASSERT_EQ(d.read(header), 0);
        EXPECT_EQ(valueOf(header, "Version"), "<none>");
        EXPECT_EQ(valueOf(header, "Job Code"), "J");
    }
    {
        HeaderDir d;  // a 1022-character CR-terminated line counts the CR
        // The CR is counted before it is stripped: 1022 + 1 = 1023 reaches the length that is
        // ignored, although the same text ending in a bare LF is kept.
        d.plain(lineOfLength(1022, 'x') + "\r\n");
        PLRawHeader header(1);
        ASSERT_EQ(d.read(header), 0);
        EXPECT_EQ(valueOf(header, "Version"), "<none>");
    }
}

TEST(Header, HostileTextLoads) {
    const char* const keys[] = {"Version", "Cal Temperature", "Cal Function", "Submitter"};
    // The fixed seed makes every run build the same texts, so a failing round can be repeated from
    // its number.
    std::mt19937 random(20260101);
    for (int round = 0; round < 60; ++round) {
        std::string text;
        const int lines = 1 + static_cast<int>(random() % 40);
        for (int l = 0; l < lines; ++l) {
            switch (random() % 5) {
                case 0:
                    text += "$$ ";
                    break;
                case 1:
                    text += "$$ Cal Function 1: ";
                    break;
                case 2:
                    text += "$$ Cal CoVar 2:";
                    break;
                case 3:
                    text += "$$ Cal Modification 1: ";
                    break;
                default:
                    break;
            }
            // Every third round allows up to 2999 characters, well past the line limit; the others
            // stay below 300, so that their lines are parsed and not just skipped.
            const std::size_t length = random() % (round % 3 == 0 ? 3000 : 300);
            for (std::size_t i = 0; i < length; ++i) {
                // Bias towards the characters the parsers look for.
                const unsigned r = random() % 16;
                // The remaining values can be any byte, zero and LF among them, so one generated
                // line may break into several or carry a zero in its middle.
                text += r == 0 ? ',' : r == 1 ? ':' : r == 2 ? '\r' : static_cast<char>(random());
            }
            // About one line in four gets no LF and runs into the next, which puts "$$" in the
            // middle of a line; the text can also end unterminated.
            if (random() % 4 != 0) text += '\n';
        }
        HeaderDir d;
        if (round % 2 == 0)
            d.plain(text);
        else
            d.inf(text);
        PLRawHeader header(2);
        ASSERT_EQ(d.read(header), 0) << round;
        for (const char* key : keys) {
            for (int n : {-1, 0, 1, 2, 32, 33}) {
                // Building a string from the pointer also checks its termination, since an
                // unterminated entry would be read past its end.
                if (const char* v = header.headerValue(key, n)) {
                    EXPECT_LT(std::string(v).size(), 511u);
                }
            }
        }
        for (uint32_t f = 0; f < 2; ++f) {
            // Used without a null check because both functions must have a calibration after the
            // read, however broken their lines were. The computed mass is discarded: random
            // coefficients allow no expected value, only that the call returns.
            const auto* cal = header.calibration(f);
            (void)cal->calibrate(500.0f);
            EXPECT_LE(cal->formatText().size(), 255u);
        }
    }
}

// ---- ReadMetaData --------------------------------------------------------------------------

plraw_synth::Run twoFunctionRun() {
    plraw_synth::Run run;
    run.functions.resize(2);
    run.headerLines = {"Version: 4.1", "Acquired Name: Sample 7", "Cal Temperature: 31.5"};
    // The first text is the long form of a calibration that ReadMetaData returns shortened; the
    // empty second one leaves function 2 without a calibration.
    run.calibrations = {"0.0,1.0,0.0,0.0,0.0,0.0,0.0,T0", ""};
    return run;
}

TEST(ReadMetaData, FixedAndPerFunctionKeys) {
    for (const bool maskedHeader : {false, true}) {
        TempDir dir;
        plraw_synth::Run run = twoFunctionRun();
        run.maskedHeader = maskedHeader;
        plraw_synth::writeRun(dir.path(), run);
        const PellarinRawReader reader(dir.path());

        // Filled before the calls so that a missing key is seen to empty the string instead of
        // leaving the earlier text.
        std::string value = "previous content";
        reader.ReadMetaData("Version", value);
        EXPECT_EQ(value, "4.1");
        reader.ReadMetaData("Acquired Name", value);
        EXPECT_EQ(value, "Sample 7");
        reader.ReadMetaData("Nope", value);
        EXPECT_EQ(value, "");
        value = "previous content";
        reader.ReadMetaData("Submitter", value);  // never written
        EXPECT_EQ(value, "");

        // Functions count from 0 here, unlike in the header's keys: function 0 reads the entry of
        // "Cal Function 1".
        reader.ReadMetaData("Cal Function", 0, value);
        EXPECT_EQ(value, "0.000000000000000E+000,1.000000000000000E+000,T0");
        reader.ReadMetaData("Cal Function", 1, value);
        EXPECT_EQ(value, "");  // no calibration: the empty canonical text
        value = "x";
        reader.ReadMetaData("Cal Function", -1, value);
        EXPECT_EQ(value, "");
        value = "x";
        // The largest int is the edge case of that shift by one, since adding 1 to it would
        // overflow. It has to end as an ordinary missing value.
        reader.ReadMetaData("Cal Function", 2147483647, value);
        EXPECT_EQ(value, "");
        reader.ReadMetaData("Cal StdDev Function", 0, value);
        EXPECT_EQ(value, "");
        reader.ReadMetaData("Version", 5, value);
        EXPECT_EQ(value, "4.1");
    }
}

TEST(ReadMetaData, DirectoryWithoutHeaderDoesNotOpen) {
    TempDir dir;
    plraw_synth::Run run = twoFunctionRun();
    run.writeHeader = false;
    plraw_synth::writeRun(dir.path(), run);
    // The header is loaded as part of opening, so the constructor throws and no reader exists on
    // which ReadMetaData could fail later.
    EXPECT_EQ(messageOf([&] { PellarinRawReader reader(dir.path()); }), "Header File Open Error");
}

TEST(ReadMetaData, HandleWithoutDirectory) {
    const PellarinRawReader reader;
    std::string value = "kept";
    EXPECT_EQ(messageOf([&] { reader.ReadMetaData("Version", value); }), "Data Cluster Not loaded");
    EXPECT_EQ(messageOf([&] { reader.ReadMetaData("Cal Function", 0, value); }),
              "Data Cluster Not loaded");
    // Without a cluster the call throws before touching its output, whereas a missing key on an
    // open directory sets it to empty.
    EXPECT_EQ(value, "kept");
}

}  // namespace

// The directory's text files write numbers with a '.' decimal point whatever locale the host
// program runs in. A comma-decimal LC_NUMERIC must change none of the values read.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include <PellarinRaw.h>

#include "synth/synth.h"

using namespace Corlane::Lib::PellarinRaw;

namespace {

// Runs each test under a comma-decimal LC_NUMERIC and puts the old setting back afterwards. The
// locale belongs to the whole process, so leaving it changed would affect later tests.
class CommaDecimalLocale : public ::testing::Test {
  protected:
    void SetUp() override {
        // A null name only asks for the current setting. The result is copied because later
        // setlocale calls may overwrite the string it points to.
        const char* previous = std::setlocale(LC_NUMERIC, nullptr);
        m_previous = previous != nullptr ? previous : "C";
        // Systems spell locale names differently; the first accepted one is used, and a refused
        // name leaves the locale unchanged.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr) return;
        }
        GTEST_SKIP() << "no comma-decimal locale installed (scripts/test.sh generates de_DE.UTF-8)";
    }
    void TearDown() override { std::setlocale(LC_NUMERIC, m_previous.c_str()); }

  private:
    std::string m_previous;
};

TEST_F(CommaDecimalLocale, HeaderCalibrationParametersAndScalesKeepTheirDecimals) {
    plraw_synth::TempDir tmp;
    plraw_synth::Run run;
    plraw_synth::Function f;
    f.dataType = 1;
    plraw_synth::Scan scan;
    scan.retentionTime = 1.0f;
    scan.points = {{100.0, 10.0}, {200.0, 20.0}};
    f.scans = {scan};
    run.functions = {f};
    run.headerLines = {"Cal Temperature: 25.5"};
    // These act as offset and slope: 0.5 + 1.5 * 100 = 150.5 and 0.5 + 1.5 * 200 = 300.5. Parsing
    // that stopped at the point would give 0 and 1, leaving the masses at 100 and 200.
    run.calibrations = {"0.5,1.5,T0"};
    run.externText = "Lteff,1450.5\n";
    plraw_synth::AnalogChannel uv;
    uv.name = "UV";
    uv.scaleBlock = "$CC$,2.5,a,b,c,mAU";
    run.analogChannels = {uv};
    run.analogRows = {{0.5f, {10}}};
    plraw_synth::writeRun(tmp.path(), run);

    PellarinRawReader reader(tmp.path());
    PellarinRawScanReader scans(reader);
    std::vector<float> masses, intensities;
    scans.readSpectrum(0, 0, masses, intensities);
    EXPECT_EQ(masses, (std::vector<float>{150.5f, 300.5f}));

    std::string text;
    reader.ReadMetaData("Cal Function", 0, text);
    // The parameters come back reformatted, so this also checks that numbers are written with a
    // point.
    EXPECT_EQ(text, "5.000000000000000E-001,1.500000000000000E+000,T0");

    PellarinRawTraceReader traces(reader);
    EXPECT_FLOAT_EQ(traces.GetLteff(0), 1450.5f);
    EXPECT_FLOAT_EQ(traces.GetTraceScale(0), 2.5f);
}

}  // namespace

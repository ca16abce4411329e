// FunctionCalibration: the value-text forms, evaluation, modification, temperature pick-up,
// the per-scan lock-mass copy and the canonical text.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "calibrate/functioncalibration.h"

using vessandor_calibrate_version_1::FunctionCalibration;
using vessandor_calibrate_version_1::HeaderValueSource;

namespace {

// A header that holds only the values a test gives it.
class FakeHeader : public HeaderValueSource {
  public:
    std::map<std::string, std::string> values;
    const char* headerValue(const char* key, int) const override {
        const auto it = values.find(key);
        return it != values.end() ? it->second.c_str() : nullptr;
    }
};

FunctionCalibration parsed(const std::string& text) {
    FunctionCalibration c;
    EXPECT_EQ(c.parseFunction(text.c_str(), nullptr), 0) << text;
    return c;
}

TEST(Calibration, ValueTextForms) {
    struct Case {
        const char* text;
        int order;
        int form;
        float mass;
        float expected;
    };
    const Case cases[] = {
        {"0.0,1.0,0.0,0.0,0.0,0.0,0.0,T0", 1, 0, 250.5f, 250.5f},  // identity
        {"5.0,T0", 1, 0, 123.0f, 5.0f},                     // a constant alone counts as order 1
        {"0,1,0.0001,T0", 2, 0, 100.0f, 101.0f},            // 100 + 0.0001 * 100^2
        {"0,1,T1", 1, 1, 400.0f, 400.0f},                   // (sqrt 400)^2
        {"1.2E-3,9.99E-1,T1", 1, 1, 100.0f, 99.82407744f},  // (0.0012 + 0.999 * 10)^2
        {"0,0,0,0,0,0,1e-12,T0", 6, 0, 100.0f, 1.0f},       // highest order: 1e-12 * 100^6
        {"0,0,0,2,T0", 3, 0, 3.0f, 54.0f},                  // zeros below do not lower the order
        {" 2 , 3 ,T0", 1, 0, 10.0f, 32.0f},                 // leading blanks of a number skipped
        {"0,1,T1 trailing", 1, 1, 81.0f, 81.0f},            // only two token characters count
        {"0,1, T1", 1, 0, 81.0f, 81.0f},                    // " T" is not "T1": plain form
        {"0,1,x", 1, 0, 7.0f, 7.0f},                        // garbage token: plain form
        {"abc,2,T0", 1, 0, 4.0f, 8.0f},                     // unparseable number becomes 0
        {"0,0,T0", -1, 0, 42.0f, 42.0f},                    // all zero: no calibration
        {"0,1,", 1, 0, 3.5f, 3.5f},                         // nothing after the last comma
        // Eight fields: the eighth is not a coefficient; the token follows the eighth comma.
        {"0,1,0,0,0,0,0,9,5,T1", 1, 0, 6.0f, 6.0f},
    };
    for (const Case& c : cases) {
        const FunctionCalibration cal = parsed(c.text);
        EXPECT_EQ(cal.data().order, c.order) << c.text;
        EXPECT_EQ(cal.data().form, c.form) << c.text;
        EXPECT_FLOAT_EQ(cal.calibrate(c.mass), c.expected) << c.text;
    }
}

TEST(Calibration, CoefficientsOfTheWorkedValue) {
    const FunctionCalibration cal = parsed("1.2E-3,9.99E-1,T1");
    EXPECT_DOUBLE_EQ(cal.data().coefficients[0], 0.0012);
    EXPECT_DOUBLE_EQ(cal.data().coefficients[1], 0.999);
    for (int k = 2; k < 7; ++k) EXPECT_EQ(cal.data().coefficients[k], 0.0) << k;
}

TEST(Calibration, NoCommaInTheFirst256CharactersIsCode12AndChangesNothing) {
    FakeHeader header;
    header.values["Cal Temperature"] = "30";
    FunctionCalibration cal;
    ASSERT_EQ(cal.parseFunction("0,2,T0", &header), 0);
    ASSERT_EQ(cal.parseModification("1,1,T0"), 0);
    header.values["Cal Temperature"] = "99";

    const std::string lateComma = std::string(256, '1') + ",1,T0";
    for (const std::string& text : {std::string("garbage"), std::string(""), lateComma}) {
        EXPECT_EQ(cal.parseFunction(text.c_str(), &header), 12) << text;
        EXPECT_EQ(cal.parseModification(text.c_str()), 12) << text;
    }
    EXPECT_EQ(cal.parseFunction(nullptr, &header), 12);
    EXPECT_EQ(cal.data().order, 1);
    EXPECT_EQ(cal.data().temperature, 30.0);
    EXPECT_FLOAT_EQ(cal.calibrate(100.0f), 201.0f);

    // A comma at character 255 is still found; a second comma beyond 256 is not.
    const std::string edge = std::string(255, ' ') + ",4," + std::string(10, ' ') + "T1";
    FunctionCalibration late;
    EXPECT_EQ(late.parseFunction(edge.c_str(), nullptr), 0);
    EXPECT_EQ(late.data().coefficients[1], 0.0);
    EXPECT_EQ(late.data().order, -1);
    const std::string far = "3," + std::string(300, ' ') + ",T1";
    FunctionCalibration first;
    EXPECT_EQ(first.parseFunction(far.c_str(), nullptr), 0);
    EXPECT_EQ(first.data().coefficients[0], 3.0);
    EXPECT_EQ(first.data().form, 0);  // the token follows the only comma found
}

TEST(Calibration, ModificationAppliesAfterTheMainPolynomial) {
    FunctionCalibration cal = parsed("0,1,T0");
    ASSERT_EQ(cal.parseModification("0,2,T0"), 0);
    EXPECT_FLOAT_EQ(cal.calibrate(100.0f), 200.0f);

    FunctionCalibration squareRoot = parsed("0,1,0.0001,T0");  // 100 -> 101
    ASSERT_EQ(squareRoot.parseModification("0,2,T1"), 0);      // (2 sqrt 101)^2 = 404
    EXPECT_FLOAT_EQ(squareRoot.calibrate(100.0f), 404.0f);

    // Without a main calibration the mass passes unchanged, modification or not.
    FunctionCalibration modificationOnly;
    ASSERT_EQ(modificationOnly.parseModification("0,2,T0"), 0);
    EXPECT_FLOAT_EQ(modificationOnly.calibrate(100.0f), 100.0f);

    // An all-zero modification has order -1 and is not applied.
    FunctionCalibration zero = parsed("0,3,T0");
    ASSERT_EQ(zero.parseModification("0,0,T0"), 0);
    EXPECT_FLOAT_EQ(zero.calibrate(10.0f), 30.0f);
}

TEST(Calibration, TemperatureIsTheHeaderValueWhenTheFunctionLineIsParsed) {
    FakeHeader header;
    FunctionCalibration cal;
    ASSERT_EQ(cal.parseFunction("0,1,T0", &header), 0);
    EXPECT_EQ(cal.data().temperature, 0.0);  // no "Cal Temperature" yet
    header.values["Cal Temperature"] = "35.5";
    EXPECT_EQ(cal.data().temperature, 0.0);  // a later value does not reach back
    ASSERT_EQ(cal.parseFunction("0,1,T0", &header), 0);
    EXPECT_EQ(cal.data().temperature, 35.5);
    header.values["Cal Temperature"] = "warm";
    ASSERT_EQ(cal.parseFunction("0,1,T0", &header), 0);
    EXPECT_EQ(cal.data().temperature, 0.0);

    // The modification never touches it.
    header.values["Cal Temperature"] = "20";
    ASSERT_EQ(cal.parseFunction("0,1,T0", &header), 0);
    ASSERT_EQ(cal.parseModification("0,1,T0"), 0);
    EXPECT_EQ(cal.data().temperature, 20.0);
}

TEST(Calibration, LockMassReplacesC1OfTheScansCopyOnly) {
    const FunctionCalibration function = parsed("0,1,T0");
    FunctionCalibration copy(function);
    copy.setLinearCoefficient(1.0002);
    EXPECT_NEAR(copy.calibrate(500.0f), 500.1f, 1e-3f);
    EXPECT_FLOAT_EQ(function.calibrate(500.0f), 500.0f);
    EXPECT_EQ(function.data().coefficients[1], 1.0);

    // Without a calibration (order -1) the lock mass has no effect.
    const FunctionCalibration none;
    FunctionCalibration noneCopy(none);
    noneCopy.setLinearCoefficient(1.0002);
    EXPECT_FLOAT_EQ(noneCopy.calibrate(500.0f), 500.0f);
    EXPECT_EQ(noneCopy.formatText(), "");

    // Assignment copies the whole record, too.
    FunctionCalibration assigned;
    assigned = copy;
    copy.setLinearCoefficient(2.0);
    EXPECT_NEAR(assigned.calibrate(500.0f), 500.1f, 1e-3f);
}

TEST(Calibration, OutOfRangeResults) {
    // A negative mass in the square-root form is NaN (the decoder drops it).
    EXPECT_TRUE(std::isnan(parsed("0,1,T1").calibrate(-4.0f)));
    // A result beyond the float range becomes an infinity.
    EXPECT_EQ(parsed("1e300,T0").calibrate(1.0f), INFINITY);
    EXPECT_EQ(parsed("0,-1e300,T0").calibrate(1.0f), -INFINITY);
}

TEST(Calibration, CanonicalTextHasAThreeDigitExponent) {
    struct Case {
        const char* text;
        const char* canonical;
    };
    const Case cases[] = {
        {"0.0,1.0,0.0,0.0,0.0,0.0,0.0,T0", "0.000000000000000E+000,1.000000000000000E+000,T0"},
        {"1.2E-3,9.99E-1,T1", "1.200000000000000E-003,9.990000000000000E-001,T1"},
        {"5.0,T0", "5.000000000000000E+000,0.000000000000000E+000,T0"},
        {"-2.5e+100,1,0,0,0,0,1e-300,T0",
         "-2.500000000000000E+100,1.000000000000000E+000,0.000000000000000E+000,"
         "0.000000000000000E+000,0.000000000000000E+000,0.000000000000000E+000,"
         "1.000000000000000E-300,T0"},
        {"0,1.5e-5,T1", "0.000000000000000E+000,1.500000000000000E-005,T1"},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.text).formatText(), c.canonical) << c.text;
    EXPECT_EQ(FunctionCalibration().formatText(), "");

    // The canonical text parses back to the same polynomial.
    const FunctionCalibration original = parsed("1.0000123456789,0.99987654321,3.3e-9,T1");
    const FunctionCalibration reparsed = parsed(original.formatText());
    for (int k = 0; k < 7; ++k) {
        EXPECT_DOUBLE_EQ(reparsed.data().coefficients[k], original.data().coefficients[k]) << k;
    }
    EXPECT_EQ(reparsed.data().order, original.data().order);
    EXPECT_EQ(reparsed.data().form, original.data().form);

    // Seven coefficients of the widest spelling still fit the 255-character text.
    const FunctionCalibration wide =
        parsed("-1.7e308,-1.7e308,-1.7e308,-1.7e308,-1.7e308,-1.7e308,-1.7e308,T1");
    EXPECT_EQ(wide.formatText().size(), 7u * 24u + 2u);
}

TEST(Calibration, Covariance) {
    FunctionCalibration cal;
    ASSERT_EQ(cal.parseCovariance("1.5,-2,3e2"), 0);
    EXPECT_EQ(cal.data().covariance[0], 1.5);
    EXPECT_EQ(cal.data().covariance[1], -2.0);
    EXPECT_EQ(cal.data().covariance[2], 300.0);
    EXPECT_EQ(cal.data().covariance[3], 0.0);

    // A field is cut after 64 characters; the character at the cut is skipped.
    const std::string cut = "1" + std::string(63, '0') + "95,7";
    ASSERT_EQ(cal.parseCovariance(cut.c_str()), 0);
    EXPECT_EQ(cal.data().covariance[0], 1e63);
    EXPECT_EQ(cal.data().covariance[1], 5.0);
    EXPECT_EQ(cal.data().covariance[2], 7.0);

    // Scanning stops after 1024 characters: 16 fields of 64 characters fill them exactly.
    std::string field = std::string(62, '0') + "1,";
    std::string fifteen;
    for (int i = 0; i < 15; ++i) fifteen += field;
    ASSERT_EQ(cal.parseCovariance((fifteen + "7").c_str()), 0);
    EXPECT_EQ(cal.data().covariance[14], 1.0);
    EXPECT_EQ(cal.data().covariance[15], 7.0);
    ASSERT_EQ(cal.parseCovariance((fifteen + field + "7").c_str()), 0);
    EXPECT_EQ(cal.data().covariance[15], 1.0);
    EXPECT_EQ(cal.data().covariance[16], 0.0);

    // Forty values: the first 28 are kept, the rest dropped.
    std::string many;
    for (int i = 1; i <= 40; ++i) many += std::to_string(i) + ",";
    ASSERT_EQ(cal.parseCovariance(many.c_str()), 0);
    EXPECT_EQ(cal.data().covariance[0], 1.0);
    EXPECT_EQ(cal.data().covariance[27], 28.0);
}

}  // namespace

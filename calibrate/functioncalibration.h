// Mass calibration of one function: a polynomial of up to sixth order in the mass or in its
// square root, optionally followed by a modification polynomial.
#ifndef PLRAW_FUNCTIONCALIBRATION_H
#define PLRAW_FUNCTIONCALIBRATION_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vessandor_calibrate_version_1 {

struct CalibrationData {
    double coefficients[7] = {};
    int16_t order = -1;  // -1: no calibration; else index of the highest non-zero coefficient
    int16_t form = 0;    // 1: square-root form ("T1"), 0: plain
    double standardDeviation = 0.0;
    double modificationCoefficients[7] = {};
    int16_t modificationOrder = -1;
    int16_t modificationForm = 0;
    double temperature = 0.0;  // "Cal Temperature" when the "Cal Function" line was read
    double covariance[28] = {};
};

// Supplies header values to the parser ("Cal Temperature"); returns null when there is none.
// The header implements it; tests may pass their own.
class HeaderValueSource {
  public:
    virtual ~HeaderValueSource();
    virtual const char* headerValue(const char* key, int number) const = 0;
};

class FunctionCalibration {
  public:
    FunctionCalibration();
    FunctionCalibration(const FunctionCalibration& other);
    FunctionCalibration& operator=(const FunctionCalibration& other);
    virtual ~FunctionCalibration();

    // "Cal Function" value text; reads the temperature from `header` ("Cal Temperature"), 0 when
    // absent. Returns 0, or kHeaderLineFormatError2 when the first 256 characters hold no comma
    // (nothing changed).
    // Value text "c0,c1,...,T0" (at most seven coefficients, "T1" = square-root form); missing
    // coefficients are 0, unparseable ones too.
    int parseFunction(const char* valueText, const HeaderValueSource* header);
    // "Cal Modification" value, same text form; applied after the main polynomial when its order
    // is above 0. Leaves the temperature alone. Returns 0 or kHeaderLineFormatError2 like
    // parseFunction.
    int parseModification(const char* valueText);
    // "Cal CoVar" value: up to 28 comma-separated values, stored but not used. Returns 0.
    int parseCovariance(const char* valueText);
    void setStandardDeviation(double value);

    // Calibrated mass; the identity for a default calibration. NaN for a negative mass in the
    // square-root form (callers drop it).
    float calibrate(float mass) const;
    // calibrate() of `count` masses in place: the same floats. The error bound is evaluated over
    // the whole array in loops the compiler vectorises (with AVX2 where the processor has it,
    // chosen when the program runs); extended precision only for the masses it does not decide.
    void calibrateMasses(float* masses, std::size_t count) const;
    // The same result from Horner's rule in extended precision alone (calibrate() decides most
    // masses in double with an error bound and gives exactly this float).
    float calibrateExtended(float mass) const;
    // Canonical text of the main polynomial ("%.15E," per coefficient with a three-digit
    // exponent, then "T0"/"T1"); empty when there is no calibration. At most 255 characters.
    std::string formatText() const;

    // The lock mass of a scan replaces c1 of that scan's copy. The order is not changed, so a
    // copy of a function without calibration (order -1) still leaves masses unchanged.
    void setLinearCoefficient(double c1);

    const CalibrationData& data() const { return *m_data; }
    CalibrationData& data() { return *m_data; }

  private:
    std::unique_ptr<CalibrationData> m_data;
};

}  // namespace vessandor_calibrate_version_1

#endif

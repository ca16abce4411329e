// Mass calibration of one function: parsing the header's value texts, evaluating the polynomials
// and printing the canonical text that the header keeps as the function's "Cal Function" entry.
#include "calibrate/functioncalibration.h"
#include "calibrate/clocalenumbers.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vessandor_calibrate_version_1 {

namespace {

constexpr int kHeaderLineFormatError2 = 12;  // "Header File Line Format Error"

constexpr int kMaxCoefficients = 7;  // c0 .. c6
constexpr int kMaxOrder = kMaxCoefficients - 1;
constexpr std::size_t kSplitWindow = 256;  // commas are only looked for in the first 256 chars
constexpr int kMaxSplitFields = 8;         // seven coefficients and one field that is dropped
constexpr std::size_t kFieldBytes = 257;   // a field holds at most 256 characters

constexpr std::size_t kCovarianceWindow = 1024;
constexpr std::size_t kCovarianceFieldChars = 64;
constexpr int kMaxCovarianceFields = 32;
constexpr int kCovarianceValues = 28;

constexpr std::size_t kTextBytes = 256;  // canonical text: at most 255 characters

// One polynomial as the value text describes it.
struct Polynomial {
    double coefficients[kMaxCoefficients] = {};
    int16_t order = -1;
    int16_t form = 0;
};

// Splits a "Cal Function" / "Cal Modification" value: comma-terminated coefficient fields, then
// a two-character type token ("T1" = square-root form, anything else plain). Example:
// "1.2E-3,9.99E-1,T1" gives c0 = 0.0012, c1 = 0.999, order 1, square-root form.
// Returns 12 when the first 256 characters hold no comma; `out` is then untouched.
int splitPolynomial(const char* text, Polynomial& out) {
    if (text == nullptr) return kHeaderLineFormatError2;
    const std::size_t length = std::strlen(text);
    const std::size_t window = length < kSplitWindow ? length : kSplitWindow;

    Polynomial result;
    int fields = 0;
    std::size_t position = 0;
    while (fields < kMaxSplitFields && position < window) {
        const void* found = std::memchr(text + position, ',', window - position);
        if (found == nullptr) break;
        const std::size_t comma = static_cast<std::size_t>(static_cast<const char*>(found) - text);
        if (fields < kMaxCoefficients) {
            char field[kFieldBytes] = {};
            std::size_t fieldLength = comma - position;
            if (fieldLength >= sizeof field) fieldLength = sizeof field - 1;
            std::memcpy(field, text + position, fieldLength);
            result.coefficients[fields] = strtodC(field, nullptr);
        }
        ++fields;
        position = comma + 1;
    }
    if (fields == 0) return kHeaderLineFormatError2;

    // The type token follows the last comma taken; `position` never passes the terminator.
    result.form = std::strncmp(text + position, "T1", 2) == 0 ? 1 : 0;

    for (int k = 0; k < kMaxCoefficients; ++k) {
        // A constant alone still evaluates as a first-order polynomial with c1 = 0.
        if (result.coefficients[k] != 0.0) result.order = static_cast<int16_t>(k == 0 ? 1 : k);
    }
    out = result;
    return 0;
}

// Rounds to a 32-bit float; values beyond the float range become infinities rather than
// relying on an out-of-range conversion.
float roundToFloat(long double value) {
    if (value > static_cast<long double>(FLT_MAX)) return INFINITY;
    if (value < -static_cast<long double>(FLT_MAX)) return -INFINITY;
    return static_cast<float>(value);
}

// Horner's rule in extended precision, in the mass or (form 1) in its square root, then squared
// back for the square-root form.
float evaluate(const double (&c)[kMaxCoefficients], int16_t order, int16_t form, float mass) {
    const int top = order > kMaxOrder ? kMaxOrder : order;
    const long double x =
        form == 1 ? std::sqrt(static_cast<long double>(mass)) : static_cast<long double>(mass);
    long double b = c[top];
    for (int k = top - 1; k >= 0; --k) b = static_cast<long double>(c[k]) + x * b;
    if (form == 1) b = b * b;
    return roundToFloat(b);
}

// The same evaluation in double, with a bound on the rounding error of both the double and the
// extended-precision evaluation (Higham's bound for Horner's rule, plus the square root's
// rounding in the square-root form). When every value within the bound rounds to one float, the
// extended-precision result lies within it too and rounds to that same float, so the double
// result is returned; otherwise (a result within the bound of a float rounding boundary, a
// negative or NaN mass in the square-root form, a result beyond 2^100) the caller evaluates in
// extended precision. About twice as fast per point, with bit-identical results.
constexpr double kUnitRoundoff = 0x1.0p-53;

constexpr double hornerGamma(int steps) {
    return (2.0 * steps + 2.0) * kUnitRoundoff / (1.0 - (2.0 * steps + 2.0) * kUnitRoundoff);
}
constexpr double kHornerGamma[kMaxOrder + 1] = {hornerGamma(0), hornerGamma(1), hornerGamma(2),
                                                hornerGamma(3), hornerGamma(4), hornerGamma(5),
                                                hornerGamma(6)};

bool evaluateFiltered(const double (&c)[kMaxCoefficients], int16_t order, int16_t form, float mass,
                      float& out) {
    const int top = order > kMaxOrder ? kMaxOrder : order;
    if (form == 1 && !(mass >= 0.0f)) return false;
    const double x = form == 1 ? std::sqrt(static_cast<double>(mass)) : static_cast<double>(mass);
    const double ax = std::fabs(x);
    double b = c[top];
    double magnitude = std::fabs(c[top]);  // sum of |c_k| |x|^k, by Horner's rule in |x|
    for (int k = top - 1; k >= 0; --k) {
        b = c[k] + x * b;
        magnitude = std::fabs(c[k]) + ax * magnitude;
    }
    // Horner over `top` steps errs by at most gamma * magnitude in either precision; the square
    // root's rounding (relative u) moves the result by at most top * u * magnitude. Twice their
    // sum covers the rounding of `magnitude` and of the interval ends; the absolute term covers
    // products that fall into the subnormal range.
    const double bound =
        2.0 * (2.0 * kHornerGamma[top] + (form == 1 ? top * kUnitRoundoff : 0.0)) * magnitude +
        std::fabs(b) * 4.0 * kUnitRoundoff + 0x1.0p-1060;
    double low = b - bound;
    double high = b + bound;
    if (form == 1) {
        if (!(low > 0.0)) return false;  // the square is not monotonic over the interval
        low = low * low * (1.0 - 4.0 * kUnitRoundoff);
        high = high * high * (1.0 + 4.0 * kUnitRoundoff);
    }
    if (!(std::fabs(low) < 0x1.0p100 && std::fabs(high) < 0x1.0p100)) return false;
    const float lowFloat = static_cast<float>(low);
    const float highFloat = static_cast<float>(high);
    // -0 and +0 compare equal: an interval around an exact zero does not decide its sign.
    if (lowFloat != highFloat || std::signbit(lowFloat) != std::signbit(highFloat)) return false;
    out = lowFloat;
    return true;
}

float evaluateFast(const double (&c)[kMaxCoefficients], int16_t order, int16_t form, float mass) {
    float result;
    return evaluateFiltered(c, order, form, mass, result) ? result : evaluate(c, order, form, mass);
}

// Appends `value` as "%.15E" with an exponent of at least three digits (1.0 gives
// "1.000000000000000E+000"), the same text on every C runtime. Infinities and NaN keep the
// runtime's spelling.
void appendScientific(char (&text)[kTextBytes], double value) {
    char plain[64] = {};
    snprintfC(plain, sizeof plain, "%.15E", value);
    char formatted[64] = {};
    const char* e = std::strchr(plain, 'E');
    if (e == nullptr) {
        std::snprintf(formatted, sizeof formatted, "%s", plain);
    } else {
        const char sign = e[1] == '-' ? '-' : '+';
        const char* digits = e + 1;
        if (*digits == '+' || *digits == '-') ++digits;
        const long exponent = std::strtol(digits, nullptr, 10);
        std::snprintf(formatted, sizeof formatted, "%.*sE%c%03ld", static_cast<int>(e - plain),
                      plain, sign, exponent);
    }
    const std::size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof text - used, "%s,", formatted);
}

}  // namespace

HeaderValueSource::~HeaderValueSource() {}

FunctionCalibration::FunctionCalibration() : m_data(new CalibrationData()) {}
FunctionCalibration::FunctionCalibration(const FunctionCalibration& other)
    : m_data(new CalibrationData(*other.m_data)) {}
FunctionCalibration& FunctionCalibration::operator=(const FunctionCalibration& other) {
    *m_data = *other.m_data;
    return *this;
}
FunctionCalibration::~FunctionCalibration() {}

int FunctionCalibration::parseFunction(const char* valueText, const HeaderValueSource* header) {
    Polynomial p;
    if (int rc = splitPolynomial(valueText, p)) return rc;
    std::memcpy(m_data->coefficients, p.coefficients, sizeof p.coefficients);
    m_data->order = p.order;
    m_data->form = p.form;
    // The temperature in force when this line was read: only an earlier "Cal Temperature" line.
    const char* temperature =
        header != nullptr ? header->headerValue("Cal Temperature", -1) : nullptr;
    m_data->temperature = temperature != nullptr ? strtodC(temperature, nullptr) : 0.0;
    return 0;
}

int FunctionCalibration::parseModification(const char* valueText) {
    Polynomial p;
    if (int rc = splitPolynomial(valueText, p)) return rc;
    std::memcpy(m_data->modificationCoefficients, p.coefficients, sizeof p.coefficients);
    m_data->modificationOrder = p.order;
    m_data->modificationForm = p.form;
    return 0;
}

// "Cal CoVar": up to 32 comma-separated fields, each cut after 64 characters (the character at
// the cut is skipped like a comma); the first 28 are kept. Fields missing from the text are 0.
int FunctionCalibration::parseCovariance(const char* valueText) {
    double values[kCovarianceValues] = {};
    if (valueText != nullptr) {
        char field[kCovarianceFieldChars + 1] = {};
        std::size_t fieldLength = 0;
        int fields = 0;
        std::size_t i = 0;
        for (;;) {
            const bool atEnd = i >= kCovarianceWindow || valueText[i] == '\0';
            const bool cut =
                !atEnd && (valueText[i] == ',' || fieldLength == kCovarianceFieldChars);
            if (atEnd || cut) {
                field[fieldLength] = '\0';
                if (fields < kCovarianceValues) values[fields] = strtodC(field, nullptr);
                ++fields;
                fieldLength = 0;
                if (atEnd || fields >= kMaxCovarianceFields) break;
            } else {
                field[fieldLength++] = valueText[i];
            }
            ++i;
        }
    }
    std::memcpy(m_data->covariance, values, sizeof values);
    return 0;
}

void FunctionCalibration::setStandardDeviation(double value) {
    m_data->standardDeviation = value;
}

float FunctionCalibration::calibrate(float mass) const {
    const CalibrationData& d = *m_data;
    if (d.order < 0) return mass;
    const float main = evaluateFast(d.coefficients, d.order, d.form, mass);
    if (d.modificationOrder > 0) {
        return evaluateFast(d.modificationCoefficients, d.modificationOrder, d.modificationForm,
                            main);
    }
    return main;
}

float FunctionCalibration::calibrateExtended(float mass) const {
    const CalibrationData& d = *m_data;
    if (d.order < 0) return mass;
    const float main = evaluate(d.coefficients, d.order, d.form, mass);
    if (d.modificationOrder > 0) {
        return evaluate(d.modificationCoefficients, d.modificationOrder, d.modificationForm, main);
    }
    return main;
}

std::string FunctionCalibration::formatText() const {
    char text[kTextBytes] = {};
    const CalibrationData& d = *m_data;
    if (d.order < 0) return std::string();
    const int top = d.order > kMaxOrder ? kMaxOrder : d.order;
    for (int k = 0; k <= top; ++k) appendScientific(text, d.coefficients[k]);
    const std::size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof text - used, "T%i", static_cast<int>(d.form));
    return std::string(text);
}

void FunctionCalibration::setLinearCoefficient(double c1) {
    m_data->coefficients[1] = c1;
}

}  // namespace vessandor_calibrate_version_1

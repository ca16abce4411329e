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
// Returns kHeaderLineFormatError2 when the first 256 characters hold no comma; `out` is then
// untouched.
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

// Horner's rule in extended precision, in the mass or (form 1) in its square root, then squared
// back for the square-root form.
float evaluate(const double (&c)[kMaxCoefficients], int16_t order, int16_t form, float mass) {
    const int top = order > kMaxOrder ? kMaxOrder : order;
    const long double x =
        form == 1 ? std::sqrt(static_cast<long double>(mass)) : static_cast<long double>(mass);
    long double b = c[top];
    for (int k = top - 1; k >= 0; --k) b = static_cast<long double>(c[k]) + x * b;
    if (form == 1) b = b * b;
    return narrowToFloat(b);  // beyond the float range: an infinity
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

// value when `keep`, else +0, without a branch.
inline double keepIf(bool keep, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits &= 0 - static_cast<uint64_t>(keep);
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Sum of |c_k| |x|^k by Horner's rule in |x| (all terms non-negative, so the computed sum grows
// with |x|: the sum at the largest |x| of a span bounds the sum at each of its masses).
template <int Top>
inline double hornerMagnitude(const double* c, double ax) {
    double magnitude = std::fabs(c[Top]);
#pragma GCC unroll 8
    for (int k = Top - 1; k >= 0; --k) magnitude = std::fabs(c[k]) + ax * magnitude;
    return magnitude;
}

// The polynomial's value in double at the mass (form 1: at its square root).
template <int Top, int Form>
inline double hornerValue(const double* c, float mass) {
    const double m = static_cast<double>(mass);
    const double x = Form == 1 ? std::sqrt(std::fabs(m)) : m;  // negative: not decided below
    double b = c[Top];
#pragma GCC unroll 8
    for (int k = Top - 1; k >= 0; --k) b = c[k] + x * b;
    return b;
}

// The interval [low, high] of the polynomial's value turned into that of the mass (form 1: the
// value squared, widened by the squaring's rounding). Whether it still bounds the mass: the square
// is monotonic over the interval only when it lies above 0.
template <int Form>
inline bool valueInterval(float mass, double& low, double& high) {
    if (Form != 1) return true;
    const bool monotonic = (mass >= 0.0f) & (low > 0.0);
    low = low * low * (1.0 - 4.0 * kUnitRoundoff);
    high = high * high * (1.0 + 4.0 * kUnitRoundoff);
    return monotonic;
}

// Whether the interval's ends round to the same float, which is then left in `out`. -0 and +0
// compare equal: an interval around an exact zero does not decide its sign.
inline bool sameFloat(bool decided, float lowFloat, float highFloat, float& out) {
    out = lowFloat;
    return decided & (lowFloat == highFloat) & (std::signbit(lowFloat) == std::signbit(highFloat));
}

// Whether the double value b of the polynomial at `mass` decides the float, given `magnitude`,
// at least the sum of |c_k| |x|^k at this mass; the float is then left in `out`. Written without
// branches, so that a loop over it vectorises; a mass it cannot decide (a negative or NaN mass in
// the square-root form included) is evaluated again in extended precision by the caller.
template <int Top, int Form>
inline bool decideFromBound(double b, double magnitude, float mass, float& out) {
    // Twice the Horner and square-root terms; a constant of the polynomial's degree.
    constexpr double kScale =
        2.0 * (2.0 * kHornerGamma[Top] + (Form == 1 ? Top * kUnitRoundoff : 0.0));
    // Horner over `Top` steps errs by at most gamma * magnitude in either precision; the square
    // root's rounding (relative u) moves the result by at most Top * u * magnitude. Twice their
    // sum covers the rounding of `magnitude` and of the interval ends; the absolute term covers
    // products that fall into the subnormal range.
    const double bound = kScale * magnitude + std::fabs(b) * 4.0 * kUnitRoundoff + 0x1.0p-1060;
    double low = b - bound;
    double high = b + bound;
    bool decided = valueInterval<Form>(mass, low, high);
    decided = decided & (std::fabs(low) < 0x1.0p100) & (std::fabs(high) < 0x1.0p100);
    // Only values of the float range are converted: the others become +0 by a mask (a select
    // would be a branch around the conversion, which stops the loop from vectorising).
    return sameFloat(decided, static_cast<float>(keepIf(decided, low)),
                     static_cast<float>(keepIf(decided, high)), out);
}

// The bound test of one mass for a polynomial of degree Top (form 1: in the square root of the
// mass). Returns whether the double evaluation decides the float, which it then leaves in `out`.
template <int Top, int Form>
inline bool filterPoint(const double* c, float mass, float& out) {
    const double m = static_cast<double>(mass);
    const double ax = Form == 1 ? std::sqrt(std::fabs(m)) : std::fabs(m);
    return decideFromBound<Top, Form>(hornerValue<Top, Form>(c, mass), hornerMagnitude<Top>(c, ax),
                                      mass, out);
}

// The bound test over a span of kSpan masses (a fixed count, so that the loop vectorises without
// a scalar remainder); decided[i] tells whether out[i] holds the float of in[i].
constexpr std::size_t kSpan = 256;

// The decision of decideFromBound for a point of a span whose values all lie well inside the
// range it checks (see filterSpan), with the span's own bound: no range test, and no masks
// before the conversions (every value converted is finite and far below the float range's end).
template <int Form>
inline bool decideInRange(double b, double bound, float mass, float& out) {
    double low = b - bound;
    double high = b + bound;
    const bool decided = valueInterval<Form>(mass, low, high);
    return sameFloat(decided, static_cast<float>(low), static_cast<float>(high), out);
}

// The bound test of kSpan masses; decided[i] tells whether out[i] holds the float of in[i].
// Returns whether every mass was decided.
template <int Top, int Form>
inline __attribute__((always_inline)) bool filterSpan(const double* c, const float* __restrict in,
                                                      float* __restrict out,
                                                      unsigned char* __restrict decided) {
    // The coefficients in locals: the byte stores could otherwise alias them.
    double k[Top + 1];
    for (int j = 0; j <= Top; ++j) k[j] = c[j];
    // One magnitude for the span, at its largest |mass|: a bound at least each mass's own, so
    // every float it decides is the one extended precision gives (it decides a little less
    // often, never differently). The largest |mass| is found on the bits of |mass|, which order
    // like the magnitudes; a NaN's bits are above every number's, and a NaN or infinite
    // magnitude decides nothing in the span.
    uint32_t largest = 0;
    for (std::size_t i = 0; i < kSpan; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &in[i], sizeof bits);
        bits &= 0x7FFFFFFFu;
        largest = bits > largest ? bits : largest;
    }
    float largestMass;
    std::memcpy(&largestMass, &largest, sizeof largestMass);
    const double ax =
        Form == 1 ? std::sqrt(static_cast<double>(largestMass)) : static_cast<double>(largestMass);
    const double magnitude = hornerMagnitude<Top>(k, ax);
    unsigned all = 1;
    // |b| of every mass is at most the magnitude (times 1 + 2 gamma, far less than 1 + 2^-40),
    // so the term 4u |b| of each mass's bound is at most 4u times the magnitude so widened:
    // one bound for the span. When the magnitude keeps every interval end below 2^99 (2^49
    // before the square of the square-root form), the range test cannot fail.
    constexpr double kScale =
        2.0 * (2.0 * kHornerGamma[Top] + (Form == 1 ? Top * kUnitRoundoff : 0.0));
    const double bound =
        kScale * magnitude + magnitude * (1.0 + 0x1.0p-40) * 4.0 * kUnitRoundoff + 0x1.0p-1060;
    const double limit = Form == 1 ? 0x1.0p49 : 0x1.0p99;
    if (2.0 * magnitude + bound < limit) {
        for (std::size_t i = 0; i < kSpan; ++i) {
            float result;
            const bool d =
                decideInRange<Form>(hornerValue<Top, Form>(k, in[i]), bound, in[i], result);
            decided[i] = d;
            all &= d ? 1u : 0u;
            out[i] = result;
        }
        return all != 0;
    }
    for (std::size_t i = 0; i < kSpan; ++i) {
        float result;
        const bool d =
            decideFromBound<Top, Form>(hornerValue<Top, Form>(k, in[i]), magnitude, in[i], result);
        decided[i] = d;
        all &= d ? 1u : 0u;
        out[i] = result;
    }
    return all != 0;
}

using SpanFilter = bool (*)(const double*, const float*, float*, unsigned char*);

template <int Top, int Form>
bool filterSpanPortable(const double* c, const float* in, float* out, unsigned char* decided) {
    return filterSpan<Top, Form>(c, in, out, decided);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(PLRAW_NO_AVX2)
#define PLRAW_CALIBRATE_AVX2 1
// The same loop compiled for AVX2 (four doubles per operation). No FMA: every product and sum
// is rounded as in the portable build.
template <int Top, int Form>
__attribute__((target("avx2"))) bool filterSpanAvx2(const double* c, const float* in, float* out,
                                                    unsigned char* decided) {
    return filterSpan<Top, Form>(c, in, out, decided);
}
#endif

constexpr SpanFilter kPortableFilters[kMaxOrder + 1][2] = {
    {filterSpanPortable<0, 0>, filterSpanPortable<0, 1>},
    {filterSpanPortable<1, 0>, filterSpanPortable<1, 1>},
    {filterSpanPortable<2, 0>, filterSpanPortable<2, 1>},
    {filterSpanPortable<3, 0>, filterSpanPortable<3, 1>},
    {filterSpanPortable<4, 0>, filterSpanPortable<4, 1>},
    {filterSpanPortable<5, 0>, filterSpanPortable<5, 1>},
    {filterSpanPortable<6, 0>, filterSpanPortable<6, 1>},
};
#ifdef PLRAW_CALIBRATE_AVX2
constexpr SpanFilter kAvx2Filters[kMaxOrder + 1][2] = {
    {filterSpanAvx2<0, 0>, filterSpanAvx2<0, 1>}, {filterSpanAvx2<1, 0>, filterSpanAvx2<1, 1>},
    {filterSpanAvx2<2, 0>, filterSpanAvx2<2, 1>}, {filterSpanAvx2<3, 0>, filterSpanAvx2<3, 1>},
    {filterSpanAvx2<4, 0>, filterSpanAvx2<4, 1>}, {filterSpanAvx2<5, 0>, filterSpanAvx2<5, 1>},
    {filterSpanAvx2<6, 0>, filterSpanAvx2<6, 1>},
};
#endif

// The span filter of a polynomial for this processor, chosen once.
SpanFilter spanFilter(int top, int form) {
#ifdef PLRAW_CALIBRATE_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return kAvx2Filters[top][form];
#endif
    return kPortableFilters[top][form];
}

bool evaluateFiltered(const double (&c)[kMaxCoefficients], int16_t order, int16_t form, float mass,
                      float& out) {
    const int top = order > kMaxOrder ? kMaxOrder : order;
    const bool root = form == 1;
    switch (top) {
        case 0:
            return root ? filterPoint<0, 1>(c, mass, out) : filterPoint<0, 0>(c, mass, out);
        case 1:
            return root ? filterPoint<1, 1>(c, mass, out) : filterPoint<1, 0>(c, mass, out);
        case 2:
            return root ? filterPoint<2, 1>(c, mass, out) : filterPoint<2, 0>(c, mass, out);
        case 3:
            return root ? filterPoint<3, 1>(c, mass, out) : filterPoint<3, 0>(c, mass, out);
        case 4:
            return root ? filterPoint<4, 1>(c, mass, out) : filterPoint<4, 0>(c, mass, out);
        case 5:
            return root ? filterPoint<5, 1>(c, mass, out) : filterPoint<5, 0>(c, mass, out);
        default:
            return root ? filterPoint<6, 1>(c, mass, out) : filterPoint<6, 0>(c, mass, out);
    }
}

float evaluateFast(const double (&c)[kMaxCoefficients], int16_t order, int16_t form, float mass) {
    float result;
    return evaluateFiltered(c, order, form, mass, result) ? result : evaluate(c, order, form, mass);
}

// evaluateFast over an array, in place: the bound test span by span, extended precision for
// the masses it leaves undecided.
void evaluateMasses(const double (&c)[kMaxCoefficients], int16_t order, int16_t form, float* masses,
                    std::size_t count) {
    const int top = order > kMaxOrder ? kMaxOrder : order;
    const SpanFilter filter = spanFilter(top, form == 1 ? 1 : 0);
    alignas(32) float in[kSpan];
    alignas(32) float out[kSpan];
    alignas(32) unsigned char decided[kSpan];
    for (std::size_t start = 0; start < count; start += kSpan) {
        const std::size_t n = count - start < kSpan ? count - start : kSpan;
        float* const span = masses + start;
        const float* source = span;
        if (n < kSpan) {  // the last span, padded with a mass every form decides
            std::memcpy(in, span, n * sizeof(float));
            for (std::size_t i = n; i < kSpan; ++i) in[i] = 1.0f;
            source = in;
        }
        if (filter(c, source, out, decided)) {
            std::memcpy(span, out, n * sizeof(float));
            continue;
        }
        for (std::size_t i = 0; i < n; ++i)
            span[i] = decided[i] != 0 ? out[i] : evaluate(c, order, form, span[i]);
    }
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

void FunctionCalibration::calibrateMasses(float* masses, std::size_t count) const {
    const CalibrationData& d = *m_data;
    if (d.order < 0 || masses == nullptr) return;
    evaluateMasses(d.coefficients, d.order, d.form, masses, count);
    if (d.modificationOrder > 0) {
        evaluateMasses(d.modificationCoefficients, d.modificationOrder, d.modificationForm, masses,
                       count);
    }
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

// Number conversion and formatting in the "C" locale, whatever the host program's LC_NUMERIC.
// The directory's text files always write numbers with a '.' decimal point; a host that sets a
// comma-decimal locale (GUI toolkits do) must not turn "0.9998" into 0.
#ifndef PLRAW_CLOCALENUMBERS_H
#define PLRAW_CLOCALENUMBERS_H

#include <cstddef>
#include <limits>

namespace vessandor_calibrate_version_1 {

// std::strtod with the "C" locale's rules (leading white space, sign, digits, '.', exponent,
// "inf"/"nan", hexadecimal); errno is set to ERANGE as strtod sets it.
double strtodC(const char* text, char** end);

// std::snprintf with the "C" locale's decimal point.
int snprintfC(char* buffer, std::size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// A double or long double narrowed to a float without the undefined conversion of values beyond
// the float range: those become infinities. NaN stays NaN.
template <class Wide>
float narrowToFloat(Wide value) {
    if (value > static_cast<Wide>(std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::infinity();
    if (value < -static_cast<Wide>(std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

}  // namespace vessandor_calibrate_version_1

#endif

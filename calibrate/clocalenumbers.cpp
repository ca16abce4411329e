#include "calibrate/clocalenumbers.h"

#include <locale.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace vessandor_calibrate_version_1 {

namespace {

// One "C" locale object for the process, made on first use and never freed (a process-lifetime
// object; freeing it at exit could race with readers in other threads' static destructors).
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

double strtodC(const char* text, char** end) {
    const locale_t c = cLocale();
    if (c == static_cast<locale_t>(0)) return std::strtod(text, end);
    return strtod_l(text, end, c);
}

int snprintfC(char* buffer, std::size_t size, const char* format, ...) {
    const locale_t c = cLocale();
    // uselocale changes only the calling thread's locale, and it is put back at once.
    const locale_t previous =
        c != static_cast<locale_t>(0) ? uselocale(c) : static_cast<locale_t>(0);
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (previous != static_cast<locale_t>(0)) uselocale(previous);
    return n;
}

}  // namespace vessandor_calibrate_version_1

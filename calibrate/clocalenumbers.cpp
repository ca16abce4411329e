#include "calibrate/clocalenumbers.h"

#include <locale.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vessandor_calibrate_version_1 {

#if defined(_WIN32)

// Windows has no uselocale: its locale objects go to the _l functions, and the formatting keeps
// the C run-time's own (conforming) printf by making the calling thread's locale its own for the
// call and "C" in it.
namespace {

_locale_t cLocale() {
    static const _locale_t locale = _create_locale(LC_ALL, "C");
    return locale;
}

}  // namespace

double strtodC(const char* text, char** end) {
    const _locale_t c = cLocale();
    if (c == nullptr) return std::strtod(text, end);
    return _strtod_l(text, end, c);
}

int snprintfC(char* buffer, std::size_t size, const char* format, ...) {
    const int previousMode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    const char* const current = std::setlocale(LC_NUMERIC, nullptr);
    char saved[128] = {};
    if (current != nullptr) std::snprintf(saved, sizeof saved, "%s", current);
    const bool changed = current != nullptr && std::strcmp(saved, "C") != 0 &&
                         std::setlocale(LC_NUMERIC, "C") != nullptr;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (changed) std::setlocale(LC_NUMERIC, saved);
    if (previousMode != -1) _configthreadlocale(previousMode);
    return n;
}

#else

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

#endif

}  // namespace vessandor_calibrate_version_1

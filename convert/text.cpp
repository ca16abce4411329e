/*
 * Turns numbers into text and back with std::to_chars and std::from_chars, which ignore the
 * locale, and prepares free text for XML output. The format functions wrap their append
 * counterparts, which add to the end of the caller's string. Free text goes through two steps in a
 * fixed order: cleanText first settles the encoding and replaces control characters, then
 * appendXmlEscaped puts entities in place of markup characters. The functions share no mutable
 * state, so each call depends on its arguments alone.
 */
#include "text.h"

#include <charconv>
#include <cmath>

namespace plraw_convert {

namespace {

template <typename T>
void appendNumber(std::string& out, T value) {
    // Handled before to_chars so that the text is fixed and a NaN's sign or payload never shows.
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of
    // room and its error code needs no check.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when there is none.
size_t utf8SequenceLength(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint32_t codePoint = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the continuation bytes without a bounds check of its
    // own.
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82, then 0x20AC.
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by sequence length, the smallest code point that needs that many bytes. C0 80
    // decodes to 0, below 0x80, and is refused.
    static const uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kMinimum[length] || codePoint > 0x10FFFF) return 0;  // overlong, too large
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;            // surrogates
    if (codePoint == 0xFFFE || codePoint == 0xFFFF) return 0;            // not XML characters
    return length;
}

bool isValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t length = utf8SequenceLength(s, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace

void appendFloat(std::string& out, float value) {
    appendNumber(out, value);
}
void appendDouble(std::string& out, double value) {
    appendNumber(out, value);
}
void appendInt(std::string& out, long long value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}
double shortestDouble(float value) {
    // Infinities and NaN have no decimal digits to read back, so they pass through unchanged.
    if (!std::isfinite(value)) return value;
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double d = value;
    std::from_chars(buffer, written.ptr, d);
    return d;
}
float secondsOfMinutes(float minutes) {
    // The product is taken in double and rounded to float once: a third of a minute reads as
    // 0.33333334, gives 20.0000004 and rounds to 20.
    return static_cast<float>(shortestDouble(minutes) * 60.0);
}
std::string formatFloat(float value) {
    std::string s;
    appendFloat(s, value);
    return s;
}
std::string formatDouble(double value) {
    std::string s;
    appendDouble(s, value);
    return s;
}
std::string formatInt(long long value) {
    std::string s;
    appendInt(s, value);
    return s;
}

bool parseDouble(std::string_view text, double& value) {
    // from_chars accepts a minus sign but no leading plus, so one plus is dropped here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requiring the end pointer refuses trailing characters. For "12x" the result is false
    // although value has already become 12, so callers must not rely on value after a failure.
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool parseInt(std::string_view text, long long& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::string cleanText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Decided once for the whole text: a single invalid byte makes every byte Latin-1, so C3 A9 FF
    // becomes three characters, not two.
    const bool utf8 = isValidUtf8(text);
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t') {
            out += ' ';
        } else if (c == 0x7F) {
            out += ' ';
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (utf8) {
            const size_t length = utf8SequenceLength(text, i);
            // U+0080 to U+009F, the C1 controls (CSI among them), are no text either.
            const bool control = c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
            if (control)
                out += ' ';
            else
                out.append(text.substr(i, length));
            // The loop's own increment supplies the last step past the sequence.
            i += length - 1;
        } else if (c < 0xA0) {
            out += ' ';  // Latin-1 C1 controls are not characters of XML 1.0 documents either
        } else {
            // Latin-1 bytes equal their code points, so two UTF-8 bytes suffice: E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void appendXmlEscaped(std::string& out, std::string_view text) {
    // Runs of characters that need no entity are appended whole.
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '"':
                entity = "&quot;";
                break;
            case '\t':
                // An XML parser turns a literal tab in an attribute value into a space; the
                // character reference keeps it.
                entity = "&#9;";
                break;
            default:
                // Continues the for loop, leaving start where it is so that the pending run grows.
                continue;
        }
        out.append(text.data() + start, i - start);
        out += entity;
        start = i + 1;
    }
    // Appends what follows the last entity: for "a<b" the loop wrote "a&lt;" and set start to 2,
    // leaving "b".
    out.append(text.data() + start, text.size() - start);
}

std::string toHex(const unsigned char* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace plraw_convert

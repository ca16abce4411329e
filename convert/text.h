// Text helpers of the engine and the commands: numbers printed the same in every locale, and
// text from a raw directory made safe for XML and JSON output.
#ifndef PLRAW_CONVERT_TEXT_H
#define PLRAW_CONVERT_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace plraw_convert {

// Shortest text that reads back to the same value (std::to_chars), independent of the C and C++
// locales. Not-a-number and infinities print as "nan", "inf", "-inf".
void appendFloat(std::string& out, float value);
void appendDouble(std::string& out, double value);
void appendInt(std::string& out, long long value);
std::string formatFloat(float value);
std::string formatDouble(double value);
std::string formatInt(long long value);

// A value in float32 as its shortest text reads, in double: 200.1f (200.100006103515625) gives
// 200.1. For a float32 that is shown to people through a double (a table column, a product).
double shortestDouble(float value);

// The seconds of a time in minutes as the minutes print: 0.065 min (shortest text "0.065") is
// 3.9 s, where the float32 product 0.065f * 60 prints "3.9000003".
float secondsOfMinutes(float minutes);

// Locale-independent parsing of a whole string; false when `text` is not entirely a number.
bool parseDouble(std::string_view text, double& value);
bool parseInt(std::string_view text, long long& value);

// Header values are free text of unknown encoding. Valid UTF-8 is kept; otherwise every byte is
// taken as Latin-1. Control characters other than tab (C0, DEL and C1, in either encoding) are
// replaced by a space, so the result is valid in XML 1.0 and in JSON and holds no terminal
// escape sequence.
std::string cleanText(std::string_view text);

// `text` (already clean) escaped for an XML attribute value or element content.
void appendXmlEscaped(std::string& out, std::string_view text);

// Lower-case hexadecimal of `size` bytes.
std::string toHex(const unsigned char* bytes, size_t size);

}  // namespace plraw_convert

#endif

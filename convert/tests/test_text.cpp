// The number text people read (tables, MGF, titles): the shortest text that reads back to the
// same float32, and the values shown through a double or a product keep that text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "convert/text.h"

using namespace plraw_convert;

namespace {

float parsed(const std::string& text) {
    return std::strtof(text.c_str(), nullptr);
}

// No shorter text reads back to `value`: dropping the last digit (rounded either way) does not.
bool noShorterText(float value, const std::string& text) {
    char buffer[64];
    for (int digits = 1; digits < 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, double(value));
        if (parsed(buffer) == value)
            return std::strlen(buffer) >= text.size() ||
                   std::string(buffer).find('e') != std::string::npos;
    }
    return true;
}

}  // namespace

TEST(NumberText, ShortestTextReadsBackToTheSameFloat) {
    // (value, its text): values whose float32 products or conversions once printed long.
    const struct {
        float value;
        const char* text;
    } cases[] = {{200.1f, "200.1"},   {0.5f, "0.5"},    {0.065f, "0.065"}, {36.0f, "36"},
                 {1.5e9f, "1.5e+09"}, {1e-7f, "1e-07"}, {-0.0f, "-0"},     {3.9f, "3.9"}};
    for (const auto& c : cases) {
        EXPECT_EQ(formatFloat(c.value), c.text) << c.text;
        EXPECT_EQ(parsed(formatFloat(c.value)), c.value) << c.text;
    }
    std::mt19937 random(26);
    std::uniform_int_distribution<uint32_t> bits;
    for (int i = 0; i < 20000; ++i) {
        uint32_t b = bits(random);
        float v;
        std::memcpy(&v, &b, sizeof v);
        if (!std::isfinite(v)) continue;
        const std::string text = formatFloat(v);
        ASSERT_EQ(parsed(text), v) << text;
        ASSERT_TRUE(noShorterText(v, text)) << text;
        // Through a double it still reads as the same float and prints the same text.
        ASSERT_EQ(static_cast<float>(shortestDouble(v)), v) << text;
        ASSERT_EQ(formatDouble(shortestDouble(v)), text) << text;
    }
}

TEST(NumberText, SecondsAreTheMinutesAsTheyPrintTimesSixty) {
    // (minutes, seconds text): the float32 product 0.065f * 60 prints 3.9000003.
    const struct {
        float minutes;
        const char* seconds;
    } cases[] = {{0.065f, "3.9"},  {0.6f, "36"},          {0.49999997f, "29.999998"},
                 {1.0f / 3, "20"}, {123.456f, "7407.36"}, {0.0f, "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatFloat(secondsOfMinutes(c.minutes)), c.seconds) << c.minutes;
    EXPECT_TRUE(std::isnan(secondsOfMinutes(NAN)));
    EXPECT_TRUE(std::isinf(secondsOfMinutes(INFINITY)));
}

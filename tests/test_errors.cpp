/*
 * Checks how numeric error codes become exceptions: zero passes silently, and other codes throw
 * with the table's text, or an empty one when the table has no entry. The exception must also keep
 * its text when copied or assigned.
 */
#include <gtest/gtest.h>

#include <string>

#include "PellarinRawErrors.h"
#include "PellarinRawException.h"

using namespace Corlane::Lib::PellarinRaw;

namespace {

std::string messageOf(int code) {
    try {
        throwOnError(code);
    } catch (const PellarinRawException& e) {
        return e.what();
    }
    // Differs from the empty string, so a code that throws without a message is not mistaken for
    // one that does not throw.
    return "<no throw>";
}

TEST(ErrorTable, KnownCodesThrowTheirMessage) {
    struct Case {
        int code;
        const char* message;
    };
    const Case cases[] = {
        {1, "Generic Error"},
        {11, "Header File Line Format Error"},
        {12, "Header File Line Format Error"},
        {14, "Inavlid Function Number"},
        {45, "Memry Allocation Error"},
        {53, "File name empty"},
        {101, "SMP Create DP Error"},
        {105, "SMP Create Default Thread Error"},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.code), c.message) << c.code;
}

TEST(ErrorTable, EveryCodeOfTheTableHasAMessageAndNoOtherDoes) {
    // Runs past both ends of the table and across the gap from 54 to 100.
    for (int code = -5; code <= 200; ++code) {
        const bool inTable = (code >= 1 && code <= 53) || (code >= 101 && code <= 105);
        EXPECT_EQ(std::string(errorMessage(code)).empty(), !inTable) << code;
    }
}

TEST(ErrorTable, ZeroDoesNotThrowAndUnknownCodesThrowEmpty) {
    EXPECT_NO_THROW(throwOnError(0));
    EXPECT_EQ(messageOf(54), "");
    EXPECT_EQ(messageOf(100), "");
    EXPECT_EQ(messageOf(-1), "");
}

TEST(Exception, CopiesKeepTheMessage) {
    const PellarinRawException original("File Open Error");
    const PellarinRawException copy(original);
    // Starts with another text, so the check below proves that assignment replaced it.
    PellarinRawException assigned("x");
    assigned = original;
    EXPECT_STREQ(copy.what(), "File Open Error");
    EXPECT_STREQ(assigned.what(), "File Open Error");
}

}  // namespace

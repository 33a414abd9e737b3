/*
 * Checks that a UTF-8 byte order mark is skipped only when all three bytes are present. After a
 * partial mark the bytes already examined must still be readable, so the remaining input is
 * compared as well as the result.
 */
#include "toolkit/byte_order_mark.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

TEST(ByteOrderMark, SkipsAWholeMarkAndLeavesAnythingElse)
{
    struct Case {
        std::string input;
        bool skipped;
        std::string rest;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBFv 1 2 3\n", true, "v 1 2 3\n"},
        {"v 1 2 3\n", false, "v 1 2 3\n"},
        {"\xEF\xBBv", false, "\xEF\xBBv"},
        {"\xEF", false, "\xEF"},
        {"\xEF\xBB\xBF", true, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        EXPECT_EQ(KtSkipByteOrderMark(in), c.skipped) << c.input;
        std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(rest, c.rest) << c.input;
    }
}

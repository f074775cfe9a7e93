#include "mcp/tools/result_text.h"

#include <gtest/gtest.h>

TEST(ResultText, LineValuesEscapeEverythingThatCouldBreakALine)
{
    struct Case { std::string_view in, line, quoted; };
    const Case cases[] = {
        {"plain é 文", "plain é 文", "\"plain é 文\""},
        {"a\nb\r\tc", "a\\nb\\r\\tc", "\"a\\nb\\r\\tc\""},
        {std::string_view("n\0x", 3), "n\\0x", "\"n\\0x\""},
        {"bell\x07" "del\x7f", "bell\\u{7}del\\u{7f}", "\"bell\\u{7}del\\u{7f}\""},
        {"nel\xc2\x85" "ls\xe2\x80\xa8" "ps\xe2\x80\xa9", "nel\\u{85}ls\\u{2028}ps\\u{2029}", "\"nel\\u{85}ls\\u{2028}ps\\u{2029}\""},
        {"say \"hi\" C:\\x", "say \"hi\" C:\\x", "\"say \\\"hi\\\" C:\\\\x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(mcp::tools::line_value(c.in), c.line);
        EXPECT_EQ(mcp::tools::quoted_text(c.in), c.quoted);
    }
    EXPECT_EQ(mcp::tools::key_line("title", "a\nb"), "title: a\\nb");
}

TEST(ResultText, NumbersInTheirShortestFormWithoutExponents)
{
    EXPECT_EQ(mcp::tools::shortest_decimal(1280), "1280");
    EXPECT_EQ(mcp::tools::shortest_decimal(858.5), "858.5");
    EXPECT_EQ(mcp::tools::shortest_decimal(0.1), "0.1");
    EXPECT_EQ(mcp::tools::shortest_decimal(1e21), "1000000000000000000000");
    EXPECT_EQ(mcp::tools::shortest_decimal(1e-7), "0.0000001");
    EXPECT_EQ(mcp::tools::shortest_decimal(12345678901234567890.0), "12345678901234567000");
    EXPECT_EQ(mcp::tools::shortest_decimal(1e300), "1" + std::string(300, '0'));
    EXPECT_EQ(mcp::tools::three_decimals(12.5), "12.500");
    EXPECT_EQ(mcp::tools::three_decimals(30), "30.000");
    EXPECT_EQ(mcp::tools::three_decimals(0.0005), "0.001");
}

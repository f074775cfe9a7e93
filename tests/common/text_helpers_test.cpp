// The shared text helpers: the UTF-8 decoder, number text, ASCII case and
// port numbers. Each has one table of cases that pins the rules every caller
// now shares.

#include "common/ascii.h"
#include "common/number_text.h"
#include "common/port_number.h"
#include "common/utf8.h"
#include "test_support/comma_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8, DecodesValidSequencesAndReplacesEachMaximalSubpartOfABrokenOne)
{
    struct Case { const char* name; std::string input; std::string repaired; std::u32string code_points; };
    const Case cases[] = {
        {"ascii", "abc", "abc", U"abc"},
        {"two to four bytes", "\xC3\xA9\xE2\x86\x92\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x86\x92\xF0\x9F\x98\x80", U"\u00E9\u2192\U0001F600"},
        {"lone continuation", "a\x80" "b", "a" + fffd + "b", U"a\uFFFDb"},
        {"invalid lead bytes", "\xC0\xC1\xF5\xFF", fffd + fffd + fffd + fffd, U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"overlong slash", "\xC0\xAF", fffd + fffd, U"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", fffd + fffd + fffd, U"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd, U"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"truncated at the end", "x\xE2\x86", "x" + fffd, U"x\uFFFD"},
        {"truncated before ascii", "\xF0\x9F\x98" "a", fffd + "a", U"\uFFFDa"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(common::replace_invalid_utf8(c.input), c.repaired);
        EXPECT_EQ(common::decode_utf8(c.input), c.code_points);
        EXPECT_EQ(common::is_valid_utf8(c.input), c.repaired == c.input);
        std::string encoded;
        for (char32_t code_point : c.code_points)
            common::append_utf8(encoded, code_point);
        EXPECT_EQ(encoded, c.repaired);
    }
}

TEST(NumberText, WritesTheShortestFormThatReadsBack)
{
    struct Case { double value; const char* want; };
    const Case cases[] = {
        {5, "5"},
        {0.5, "0.5"},
        {-0.5, "-0.5"},
        {1000000, "1000000"},
        {0, "0"},
        {1180.5, "1180.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {12345678901234567890.0, "12345678901234567000"},
        {1e21, "1e+21"},
        {1e300, "1e+300"},
        {0.000001, "0.000001"},
        {1.5e-7, "1.5e-07"},
        {-2.5e-300, "-2.5e-300"},
        {9007199254740993.0, "9007199254740992"},
    };
    test_support::ScopedCommaDecimalLocale locale;
    ASSERT_TRUE(locale.active()) << "could not build the de_DE.UTF-8 locale (localedef from the locales package)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(common::shortest_number_text(c.value), c.want);
        EXPECT_EQ(common::read_double(c.want), c.value);
    }
}

TEST(NumberText, PlainFormNeverUsesAnExponent)
{
    struct Case { double value; std::string want; };
    const Case cases[] = {
        {1280, "1280"},
        {1280.5, "1280.5"},
        {1e21, "1000000000000000000000"},
        {12345678901234567890.0, "12345678901234567000"},
        {1e300, "1" + std::string(300, '0')},
        {1e-7, "0.0000001"},
        {-2.5e-10, "-0.00000000025"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(common::plain_number_text(c.value), c.want);
        EXPECT_EQ(common::read_double(c.want), c.value);
    }
}

TEST(NumberText, FloatFormShowsThatAValueIsAFloat)
{
    struct Case { double value; const char* want; };
    const Case cases[] = {{2.0, "2.0"}, {800, "800.0"}, {1.5, "1.5"}, {-0.0, "-0.0"}, {1e16, "1e+16"}, {1e300, "1e+300"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(common::float_number_text(c.value), c.want);
    }
}

TEST(NumberText, ReadsWholeNumberTextsOnly)
{
    struct Case { const char* text; std::optional<double> want; };
    const Case cases[] = {
        {"1.5", 1.5},
        {"-0.5e1", -5.0},
        {"1E2", 100.0},
        {"1e-400", 0.0},
        {"0.0000000000000000000000000000001e-380", 0.0},
        {"1e400", std::nullopt},
        {"123456789e305", std::nullopt},
        {"1.5x", std::nullopt},
        {"1,5", std::nullopt},
        {"", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(common::read_double(c.text), c.want);
    }
    auto negative_underflow = common::read_double("-1e-400");
    ASSERT_TRUE(negative_underflow);
    EXPECT_TRUE(*negative_underflow == 0.0 && std::signbit(*negative_underflow));
}

TEST(Ascii, ChangesAsciiLettersOnly)
{
    EXPECT_EQ(common::ascii_lowercase("Content-TYPE: Ä É ı İ z@[`{"), "content-type: Ä É ı İ z@[`{");
    struct Case { const char* a; const char* b; bool equal; };
    const Case cases[] = {
        {"Application", "application", true},
        {"JSON", "json", true},
        {"json", "jsonx", false},
        {"\xC3\x84", "\xC3\xA4", false}, // Ä and ä: not ASCII, never folded
        {"@", "`", false},               // one bit apart, but not letters
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(common::ascii_equals_ignoring_case(c.a, c.b), c.equal);
    }
    EXPECT_EQ(common::ascii_upper('q'), 'Q');
    EXPECT_EQ(common::ascii_upper('{'), '{');
}

TEST(PortNumber, ReadsAnOptionalPlusAndDigitsUpTo65535)
{
    struct Case { const char* text; std::optional<uint16_t> want; };
    const Case cases[] = {
        {"5848", 5848},
        {"+5848", 5848},
        {"0", 0},
        {"00080", 80},
        {"65535", 65535},
        {"65536", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"++1", std::nullopt},
        {" 80", std::nullopt},
        {"80\n", std::nullopt},
        {"8o", std::nullopt},
        {"\xD9\xA1", std::nullopt}, // ARABIC-INDIC DIGIT ONE is not a digit here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(common::parse_port_number(c.text), c.want);
    }
}

} // namespace

#include "connections/json5_reader.h"

#include <cmath>
#include <gtest/gtest.h>

using connections::parse_json5;

TEST(Json5Reader, ReadsTheSyntaxHandEditedFilesUse)
{
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view want; // compact JSON of the value
    };
    const Case cases[] = {
        {"plain JSON", R"({"a": [1, -2, 3.5, true, null, "x"]})", R"({"a":[1,-2,3.5,true,null,"x"]})"},
        {"comments", "// head\n{/* in */ \"a\": 1 // tail\n}\n/* end */", R"({"a":1})"},
        {"trailing commas", "{\"a\": [1, 2,], \"b\": {\"c\": 1,},}", R"({"a":[1,2],"b":{"c":1}})"},
        {"unquoted and single-quoted keys", "{$id: 1, _x9: 2, 'q k': 3, ünï: 4}", R"({"$id":1,"_x9":2,"q k":3,"ünï":4})"},
        {"single-quoted strings", R"(['it\'s', 'say "hi"'])", R"(["it's","say \"hi\""])"},
        {"escapes", R"(["\x41\u00e9\ud83d\ude00\v\0", "a\
b", "\q"])", "[\"A\u00e9\U0001F600\\u000b\\u0000\",\"ab\",\"q\"]"},
        {"numbers", "[0x1F, -0XfF, +7, .5, 5., 1e3, -0.25E-1]", "[31,-255,7,0.5,5.0,1000.0,-0.025]"},
        {"beyond a double", "[1e400, -1e-400, 0.000001e-400, 1000e-310]", "[null,-0.0,0.0,1e-307]"},
        {"large integers", "[9223372036854775807, 18446744073709551615, -9223372036854775808]",
            "[9223372036854775807,18446744073709551615,-9223372036854775808]"},
        {"later duplicate key wins", R"({"a": 1, "a": 2})", R"({"a":2})"},
        {"byte order mark and odd spaces", "\xEF\xBB\xBF{\xC2\xA0\"a\":\xE2\x80\xA8 1}", R"({"a":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = parse_json5(c.text);
        ASSERT_TRUE(value) << value.error().message;
        EXPECT_EQ(value->dump(), c.want);
    }
    auto special = parse_json5("[Infinity, -Infinity, NaN]");
    ASSERT_TRUE(special);
    EXPECT_TRUE(std::isinf((*special)[0].get<double>()) && (*special)[0].get<double>() > 0);
    EXPECT_TRUE(std::isinf((*special)[1].get<double>()) && (*special)[1].get<double>() < 0);
    EXPECT_TRUE(std::isnan((*special)[2].get<double>()));
}

TEST(Json5Reader, RefusesWhatJson5DoesNotAllowAndSaysWhere)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    const Case cases[] = {
        {"", "unexpected end of input at line 1 column 1"},
        {"{\"a\": 1", "unterminated object at line 1 column 8"},
        {"{\n  \"a\" 1}", "expected ':' after an object key at line 2 column 7"},
        {"[1 2]", "expected ',' or ']' in an array at line 1 column 4"},
        {"[1,,2]", "unexpected character ',' at line 1 column 4"},
        {"{\"a\": 01}", "leading zero in a number at line 1 column 7"},
        {"[0x]", "invalid hexadecimal number at line 1 column 2"},
        {"['a\nb']", "line break in a string at line 1 column 4"},
        {"[\"\\1\"]", "invalid escape at line 1 column 3"},
        {"[\"\\ud800\"]", "unpaired surrogate in a \\u escape at line 1 column 3"},
        {"/* open", "unterminated comment at line 1 column 1"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"[truex]", "unexpected character 'x' at line 1 column 6"},
        {"{1: 2}", "expected an object key at line 1 column 2"},
        {"[undefined]", "unexpected character 'u' at line 1 column 2"},
        {"[\"\xff\"]", "invalid UTF-8 at line 1 column 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto value = parse_json5(c.text);
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().message, c.error);
    }
    std::string deep(100000, '[');
    auto refused = parse_json5(deep);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("nesting too deep")) << refused.error().message;
}

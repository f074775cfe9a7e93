#include "mcp/tools/chart_ref.h"
#include "mcp/tools/describe_chart_types.h"
#include "mcp/tools/tool_result.h"

#include <gtest/gtest.h>

using mcp::ChartHead;
using nlohmann::json;

namespace {

size_t count_code_points(std::string_view text)
{
    size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

} // namespace

TEST(ChartRef, SplitsByCaseSensitivePrefixAfterTrimming)
{
    struct Case { std::string_view text; ChartHead head; std::string_view id; };
    const Case cases[] = {
        {"  ce:abc  ", ChartHead::ce, "abc"},
        {"ce:", ChartHead::ce, ""},
        {"ce: x", ChartHead::ce, " x"},
        {"pptx:", ChartHead::pptx, ""},
        {"pptx:s-1", ChartHead::pptx, "s-1"},
        {"pptx", ChartHead::hub, "pptx"},
        {"ce", ChartHead::hub, "ce"},
        {"", ChartHead::hub, ""},
        {" \u00A0 ", ChartHead::hub, ""},
        {"CE:abc", ChartHead::hub, "CE:abc"},
        {"chart-1", ChartHead::hub, "chart-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto ref = mcp::tools::parse_chart_ref(c.text);
        EXPECT_EQ(ref.head, c.head);
        EXPECT_EQ(ref.id, c.id);
    }
}

TEST(ChartRef, RequireChartRefKeepsTheTextAsSent)
{
    EXPECT_EQ(*mcp::tools::require_chart_ref(json {{"chart_ref", ""}}), "");
    EXPECT_EQ(*mcp::tools::require_chart_ref(json {{"chart_ref", " chart-1 "}}), " chart-1 ");
    for (const json& arguments : {json {{"chart_ref", 5}}, json::object(), json::array()}) {
        auto missing = mcp::tools::require_chart_ref(arguments);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().message, "chart_ref is required.");
    }
}

TEST(ChartRef, NormalisesChartTypeNamesOnly)
{
    struct Case { json arguments; json expected; };
    const Case cases[] = {
        {{{"type", "Pie"}}, {{"type", "pie"}}},
        {{{"type", "LINE"}}, {{"type", "line"}}},
        {{{"type", "  STACKEDBAR100 "}}, {{"type", "stackedBar100"}}},
        {{{"type", "bar"}}, {{"type", "bar"}}},
        {{{"type", 3}}, {{"type", 3}}},
        {{{"title", "x"}}, {{"title", "x"}}},
        {json::array({"Pie"}), json::array({"Pie"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        json arguments = c.arguments;
        mcp::tools::normalize_chart_type_arg(arguments);
        EXPECT_EQ(arguments, c.expected);
    }
}

TEST(ChartRef, PercentEncodesEveryReservedByte)
{
    EXPECT_EQ(mcp::tools::percent_encode("a b/c"), "a%20b%2Fc");
    EXPECT_EQ(mcp::tools::percent_encode("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(mcp::tools::percent_encode("-._~Az09"), "-._~Az09");
    EXPECT_EQ(mcp::tools::percent_encode("ce:1+2"), "ce%3A1%2B2");
}

TEST(ChartRef, JsonValueTextUnquotesOnlyStrings)
{
    EXPECT_EQ(mcp::tools::json_value_text("abc"), "abc");
    EXPECT_EQ(mcp::tools::json_value_text(12), "12");
    EXPECT_EQ(mcp::tools::json_value_text(nullptr), "null");
    EXPECT_EQ(mcp::tools::json_value_text(json {{"b", 1}, {"a", "x"}}), R"({"a":"x","b":1})");
}

TEST(ToolResult, AppendDurationByShapeOfText)
{
    struct Case { std::string_view name, text, expected; };
    const Case cases[] = {
        {"key value lines", "status: ok", "status: ok\nduration_ms: 42"},
        {"json object", R"({"b":1,"a":2})", "{\n  \"a\": 2,\n  \"b\": 1,\n  \"duration_ms\": 42\n}"},
        {"object replaces duration", R"(  {"duration_ms":1,"e":[],"o":{}})",
            "{\n  \"duration_ms\": 42,\n  \"e\": [],\n  \"o\": {}\n}"},
        {"brace but not json", "{ not json", "{ not json"},
        {"object then text", R"({"a":1} trailing)", R"({"a":1} trailing)"},
        {"array", "[1,2]", "[1,2]\nduration_ms: 42"},
        {"empty", "", "\nduration_ms: 42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mcp::tools::append_duration(std::string(c.text), 42), c.expected);
    }
}

TEST(ToolResult, ObjectsCarryTheirMembersInByteOrder)
{
    EXPECT_EQ(mcp::tools::text_tool_result("x", true).dump(),
        R"({"content":[{"text":"x","type":"text"}],"isError":true})");
    EXPECT_EQ(mcp::tools::image_tool_result("QUJD", "cap").dump(),
        R"({"content":[{"data":"QUJD","mimeType":"image/png","type":"image"},{"text":"cap","type":"text"}],"isError":false})");
}

TEST(DescribeChartTypes, FixedTextHasItsNineteenLines)
{
    const std::string& text = mcp::tools::describe_chart_types_text();
    EXPECT_EQ(count_code_points(text), 2718u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 18);
    EXPECT_TRUE(text.starts_with("Supported chart types (pass as `type` to create_chart / edit_chart):\n\n- clusteredBar"));
    EXPECT_TRUE(text.ends_with("keep one series and set colors via style_series."));
    EXPECT_NE(text.find("\n\nChoosing between look-alikes:\n"), std::string::npos);
}

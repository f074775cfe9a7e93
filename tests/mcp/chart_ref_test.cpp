#include "tool_table/chart_ref.h"
#include "mcp/tools/describe_chart_types.h"
#include "mcp/tools/tool_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    const std::vector<std::string_view> lines {
        R"text(Supported chart types (pass as `type` to create_chart / edit_chart):)text",
        "",
        R"text(- clusteredBar: Side-by-side bars comparing series within each category. Data: header row + >=1 series row. (No 'bar' alias — pass clusteredBar.))text",
        R"text(- stackedBar: Bars stacked to show composition and category totals.)text",
        R"text(- stackedBar100: Stacked bars normalized to 100% — compares mix, not size.)text",
        R"text(- line: Trends over an ordered domain, one line per series.)text",
        R"text(- stackedArea / stackedArea100: Filled lines; stackedArea100 normalizes to 100% to show changing mix.)text",
        R"text(- pie (alias: donut): Share of a single total across categories. Data: [Category, Value] rows.)text",
        R"text(- scatter (alias: bubble): Points positioned by two metrics, optionally sized. MAPS DIFFERENTLY from every other type: `categories` names one POINT each, and the series are metric columns in order — series[0] on x, series[1] on y, optional series[2] sizing the bubbles. Example: categories ["Germany","Spain","UK"] with series [{name:"Growth %",values:[14,9,6]},{name:"Margin %",values:[3.1,1.4,5.2]},{name:"GMV",values:[8.2,2.1,6.4]}] gives three labeled bubbles. All points land in one group, so the legend starts hidden; get_chart_state.structure.scatter lists the resolved points.)text",
        R"text(- waterfall: Running total showing how contributions bridge two values. Pass ONE series for a classic bridge. Passing MORE than one series is supported and gives a stacked waterfall: each column stacks its series, colored by the series palette (style_series). Bars are colored by SERIES, never by the sign of their value — to make one bar a different color use style_series.categoryColors. Total columns draw as one solid bar unless you set showSegments on them.)text",
        R"text(- mekko (Marimekko): Variable-width stacked bars where BOTH axes are percentages.)text",
        R"text(- barMekko (Bar Mekko): Bars whose WIDTH encodes one metric and HEIGHT another. series[0] = bar widths (e.g. revenue) and is NOT drawn; series[1..] = stacked height segments. Requires >=2 series.)text",
        R"text(- combo: Mixed bar and line series on shared or dual axes (configure with setup_chart_type.combo). seriesTypes marks each series as bar or line. barLayout is shared by every bar series: stacked (default) or clustered. Use barLayout=clustered for clustered bars plus a line; stacked and clustered cannot be mixed in one combo.)text",
        "",
        R"text(Choosing between look-alikes:)text",
        R"text(- Uniform-width bars, absolute values -> clusteredBar or stackedBar.)text",
        R"text(- Uniform-width bars, only the mix matters -> stackedBar100.)text",
        R"text(- Bars with NON-UNIFORM widths, or an x-axis caption naming a second metric (e.g. 'Revenues, 2025') -> mekko (both axes %) or barMekko (one value per bar, width from a second series).)text",
        R"text(- Wanting a different color per bar is NOT a chart type: keep one series and set colors via style_series.)text",
    };
    std::string want;
    for (size_t index = 0; index < lines.size(); ++index)
        want += (index == 0 ? std::string() : std::string("\n")) + std::string(lines[index]);
    const std::string& text = mcp::tools::describe_chart_types_text();
    EXPECT_EQ(text, want);
    EXPECT_EQ(count_code_points(text), 2718u);
}

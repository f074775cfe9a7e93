/*
 * Checks the release gate's pure functions: how a build-environment word is classified, which tool
 * names pass the maturity gate under the two environment switches, how the capability-unavailable
 * payload is written, and how a chart reference picks the head a tool must support. Every test is
 * a table of cases in a loop, with SCOPED_TRACE naming the failing row. The gate test sets both
 * switches again on each row through ScopedEnv, because the gate's answer changes between rows
 * within one process and so must come from the environment at call time.
 */
#include "tool_table/release_gate.h"

#include "test_support/scoped_env.h"

#include <gtest/gtest.h>

using mcp::BuildEnvironment;
using nlohmann::json;
using test_support::ScopedEnv;

// Classification trims surrounding whitespace and ignores letter case, so "  Acceptance \n" counts
// as acceptance. Only the words acceptance and production are recognised; an absent value, an
// empty one or any other word such as "staging" gives unknown.
TEST(ReleaseGate, ClassifiesBuildEnvironmentWords)
{
    struct Case { std::optional<std::string_view> value; BuildEnvironment expected; };
    const Case cases[] = {
        {std::nullopt, BuildEnvironment::unknown},
        {"", BuildEnvironment::unknown},
        {"  Acceptance \n", BuildEnvironment::acceptance},
        {"PRODUCTION", BuildEnvironment::production},
        {"staging", BuildEnvironment::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("<none>"));
        EXPECT_EQ(mcp::classify_build_env(c.value), c.expected);
    }
}

// Non-public tools pass only in an acceptance build. The hub switch is read only when the first
// switch is unset: an empty or "staging" first switch still counts as set and hides a hub value of
// "acceptance". Both switches are trimmed and matched in any case.
TEST(ReleaseGate, HidesNonPublicToolsOutsideAcceptanceBuilds)
{
    struct Case { const char* env; const char* hub_env; bool acceptance; };
    const Case cases[] = {
        {nullptr, nullptr, false},
        {" Acceptance ", nullptr, true},
        {"staging", "acceptance", false}, // a set QUILLFRAME_ENV hides the other
        {"", "acceptance", false},
        {nullptr, "ACCEPTANCE", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.env ? c.env : "<unset>") + " / " + (c.hub_env ? c.hub_env : "<unset>"));
        // A nullptr value leaves the variable unset for this row; both variables are set on every
        // pass so that no row inherits the previous one.
        ScopedEnv env("QUILLFRAME_ENV", c.env);
        ScopedEnv hub_env("QUILLFRAME_HUB_ENV", c.hub_env);
        EXPECT_EQ(mcp::passes_maturity_gate("place_chart"), c.acceptance);
        EXPECT_EQ(mcp::passes_maturity_gate("explain_label_placement"), c.acceptance);
        EXPECT_TRUE(mcp::passes_maturity_gate("list_charts"));
        // The registry lookup is case-sensitive, so a name with no row is let through here and
        // turned away later by the dispatcher as an unknown tool.
        EXPECT_TRUE(mcp::passes_maturity_gate("Place_Chart")); // no row: rejected later as unknown
    }
}

// The payload is compact JSON with its keys in byte order (capability, code, head, tool), and the
// tool name is escaped as a JSON string, as the a\"b row shows.
TEST(ReleaseGate, CapabilityPayloadIsCompactWithSortedMembers)
{
    EXPECT_EQ(mcp::capability_error_payload("save_chart_as", mcp::ChartHead::pptx, mcp::ToolCapability::native_dialog),
        R"({"error":{"capability":"native_dialog","code":"quillframe.capability_unavailable","head":"pptx","tool":"save_chart_as"}})");
    EXPECT_EQ(mcp::capability_error_payload("a\"b", mcp::ChartHead::hub, mcp::ToolCapability::write_chart),
        R"({"error":{"capability":"write_chart","code":"quillframe.capability_unavailable","head":"hub","tool":"a\"b"}})");
}

// The head comes from the chart_ref prefix: "pptx:" gives pptx and "ce:" gives ce, even after a
// leading blank. A reference with no known prefix, including the upper-case "CE:", falls to the
// hub head.
TEST(ReleaseGate, HeadCheckRefusesChartsOutsideTheToolsHeads)
{
    // Builds the expected refusal payload; every refusing row here names the write_chart
    // capability, so only the tool and head vary.
    auto payload = [](const char* tool, const char* head) {
        return std::string(R"({"error":{"capability":"write_chart","code":"quillframe.capability_unavailable","head":")")
            + head + R"(","tool":")" + tool + R"("}})";
    };
    // An expected nullopt means the check lets the call go on. That happens when the tool supports
    // the head, when chart_ref is missing, null or not a string, and when the tool name (matched
    // case-sensitively) is unknown.
    struct Case { const char* tool; json arguments; std::optional<std::string> expected; };
    const Case cases[] = {
        {"export_chart_svg", {{"chart_ref", "pptx:s1"}},
            "export_chart_svg is unsupported on pptx charts.\n" + payload("export_chart_svg", "pptx")},
        {"save_chart_as", {{"chart_ref", " ce:abc"}},
            "save_chart_as is unsupported on ce charts.\n" + payload("save_chart_as", "ce")},
        {"place_chart", {{"chart_ref", "chart-1"}}, "place_chart is unsupported on hub charts.\n" + payload("place_chart", "hub")},
        {"place_chart", {{"chart_ref", "CE:abc"}}, "place_chart is unsupported on hub charts.\n" + payload("place_chart", "hub")},
        {"place_chart", {{"chart_ref", "ce:abc"}}, std::nullopt},
        {"export_chart_svg", {{"chart_ref", "chart-1"}}, std::nullopt},
        {"export_chart_svg", {{"chart_ref", nullptr}}, std::nullopt},
        {"export_chart_svg", {{"chart_ref", 7}}, std::nullopt},
        {"export_chart_svg", json::object(), std::nullopt},
        {"Export_Chart_Svg", {{"chart_ref", "ce:x"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
        // A refusal is one sentence, a newline, then the compact payload from
        // capability_error_payload.
        EXPECT_EQ(mcp::check_head_capability(c.tool, c.arguments), c.expected);
    }
}

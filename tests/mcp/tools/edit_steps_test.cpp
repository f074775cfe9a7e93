#include "mcp/tools/edit_steps.h"

#include "tool_fixture.h"

#include <gtest/gtest.h>

using nlohmann::json;
using test_support::FakeAnswer;
using test_support::ScopedEnv;

namespace {

class BatchedEdits : public test_support::ToolHandlerTest {};

const std::string batchable = "edit_chart, format_numbers, set_chart_furniture, configure_axes, apply_house_style, "
                              "style_series, setup_chart_type, manage_annotations, manage_axis_breaks, "
                              "manage_text_boxes, set_layout";

FakeAnswer ok(const char* body) { return FakeAnswer {200, body}; }
FakeAnswer refused(const char* body) { return FakeAnswer {500, body, "text/plain"}; }

} // namespace

TEST_F(BatchedEdits, BatchOpNamesAreTheMutationTools)
{
    EXPECT_EQ(mcp::tools::batch_op_name("edit_chart"), "edit");
    EXPECT_EQ(mcp::tools::batch_op_name("set_layout"), "set_layout");
    EXPECT_EQ(mcp::tools::batch_op_name("set_chart_data"), std::nullopt);
    EXPECT_EQ(mcp::tools::batch_op_name("get_chart_state"), std::nullopt);
    EXPECT_EQ(mcp::tools::batch_op_name("Edit_chart"), std::nullopt);
}

TEST_F(BatchedEdits, AFailingStepStopsTheBatchAndTheRestIsNeverSent)
{
    answer_in_turn("/mcp/op", {ok(R"({"details":{"ready":true,"id":"ann-3"}})"), refused("series index out of range"),
                                  ok("{}")});
    auto outcome = call("apply_chart_ops",
        {{"chart_ref", "chart-1"},
            {"ops", {{{"tool", "manage_annotations"}, {"args", {{"action", "add"}}}},
                        {{"tool", "style_series"}, {"args", {{"series", json::array({1})}}}},
                        {{"tool", "set_layout"}, {"args", {{"aspectPreset", "16:9"}}}}}}});
    EXPECT_TRUE(outcome.is_error());
    EXPECT_EQ(outcome.text,
        "chart_ref: chart-1\nsteps: 1/3 applied\n"
        "  0:manage_annotations: applied (id: ann-3)\n"
        "  1:style_series: FAILED (HTTP 500 Internal Server Error from /mcp/op: series index out of range)\n"
        "note: not saved to disk (use save_chart to persist)\n"
        "step '1:style_series' (style_series) failed: HTTP 500 Internal Server Error from /mcp/op: series index out of "
        "range. Earlier steps were applied; fix this step and re-send only the remaining ones.");
    EXPECT_EQ(sent_bodies(),
        (std::vector<json> {{{"window_label", "chart-1"}, {"op", "manage_annotations"}, {"args", {{"action", "add"}}}},
            {{"window_label", "chart-1"}, {"op", "style_series"}, {"args", {{"series", {1}}}}}}));
}

TEST_F(BatchedEdits, NoOpsAreSkippedAndEveryOutcomeHasItsLine)
{
    answer_in_turn("/mcp/op", {refused("edit produced no changes"), ok(R"({"details":{"removed_id":"a1"}})"),
                                  refused("x: requires at least one field"), ok(R"({"details":{"ready":false}})")});
    auto outcome = call("apply_chart_ops",
        {{"chart_ref", "ce:s"},
            {"ops", {{{"tool", "format_numbers"}}, {{"tool", "edit_chart"}, {"args", {{"title", "T"}, {"type", "LINE"}}}},
                        {{"tool", "format_numbers"}, {"args", json::object()}},
                        {{"tool", "manage_annotations"}, {"args", {{"action", "remove"}}}},
                        {{"tool", "set_chart_furniture"}, {"args", {{"title", "x"}}}},
                        {{"tool", "setup_chart_type"}, {"args", {{"type", "pie"}}}}}}});
    ASSERT_FALSE(outcome.is_error()) << outcome.text;
    EXPECT_EQ(outcome.text,
        "chart_ref: ce:s\nsteps: 2/6 applied\n"
        "  0:format_numbers: skipped (no fields provided)\n"
        "  1:edit_chart: skipped (HTTP 500 Internal Server Error from /mcp/op: edit produced no changes)\n"
        "  2:format_numbers: skipped (no fields provided)\n"
        "  3:manage_annotations: applied [render pending]\n"
        "  4:set_chart_furniture: skipped (HTTP 500 Internal Server Error from /mcp/op: x: requires at least one field)\n"
        "  5:setup_chart_type: applied [render pending]\n"
        "note: not saved to disk (use save_chart to persist)");
    auto bodies = sent_bodies();
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_EQ(bodies[0]["op"], "edit");
    EXPECT_EQ(bodies[0]["args"], json({{"title", "T"}, {"type", "line"}}));
}

TEST_F(BatchedEdits, EntriesAreCheckedBeforeAnythingIsSentOrTheHubIsLookedFor)
{
    std::filesystem::remove(state_dir() / "mcp-port");
    ScopedEnv no_launch("QUILLFRAME_MCP_NO_AUTOLAUNCH", "1");
    const json good = {{"tool", "edit_chart"}, {"args", {{"title", "x"}}}};
    struct Case { const char* name; json entry; std::string expected; };
    const Case cases[] = {
        {"no tool", {{"args", json::object()}}, "ops[1] is missing `tool`. Expected one of: " + batchable + "."},
        {"tool not a string", {{"tool", 3}}, "ops[1] is missing `tool`. Expected one of: " + batchable + "."},
        {"read tool", {{"tool", "get_chart_state"}},
            "ops[1].tool 'get_chart_state' cannot be batched. Batchable tools: " + batchable
                + ". Read-only tools (get_chart_state, get_chart_layout, check_chart) and create/export tools are called "
                  "directly."},
        {"args null", {{"tool", "set_layout"}, {"args", nullptr}}, "ops[1].args must be an object."},
        {"args array", {{"tool", "set_layout"}, {"args", json::array()}}, "ops[1].args must be an object."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = call("apply_chart_ops", {{"chart_ref", "chart-1"}, {"ops", {good, c.entry, good}}});
        EXPECT_TRUE(outcome.is_error());
        EXPECT_EQ(outcome.text, c.expected);
    }
    auto no_hub = call("apply_chart_ops", {{"chart_ref", "chart-1"}, {"ops", {good}}});
    EXPECT_TRUE(no_hub.text.starts_with("Hub is not running and auto-launch is disabled")) << no_hub.text;
    EXPECT_TRUE(sent().empty());
}

TEST_F(BatchedEdits, AFailingFirstStepStillSaysEarlierStepsWereApplied)
{
    answer("/mcp/op", 500, "boom");
    auto outcome = call("apply_chart_ops", {{"chart_ref", "chart-1"}, {"ops", {{{"tool", "edit_chart"}, {"args", {{"a", 1}}}}}}});
    EXPECT_TRUE(outcome.is_error());
    EXPECT_TRUE(outcome.text.ends_with("step '0:edit_chart' (edit) failed: HTTP 500 Internal Server Error from /mcp/op: "
                                       "boom. Earlier steps were applied; fix this step and re-send only the remaining "
                                       "ones."))
        << outcome.text;
    EXPECT_NE(outcome.text.find("\nsteps: 0/1 applied\n"), std::string::npos);
}

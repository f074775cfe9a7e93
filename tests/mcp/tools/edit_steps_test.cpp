/*
 * Tests apply_chart_ops against a scripted fake Hub. The tool takes a list of batchable edit steps
 * for one chart and checks every entry first. It then sends the steps to /mcp/ops in groups, or
 * singly to /mcp/op, and reports one line per step. answer and answer_in_turn script the replies
 * for each route. Each test checks the report text and the request bodies recorded by sent_bodies.
 * Together the tests cover stopping at a failed step, re-sending steps the page did not run,
 * splitting long batches, skipping no-ops locally, and rejecting bad entries before any request
 * goes out.
 */
#include "mcp/tools/edit_steps.h"

#include "mcp/tools/catalogue.h"
#include "tool_fixture.h"
#include "tool_table/batch_operations.h"

#include <gtest/gtest.h>

using nlohmann::json;
using test_support::FakeAnswer;
using test_support::ScopedEnv;

namespace {

// Adds nothing to ToolHandlerTest, so these tests inherit its fake Hub, call() and request
// capture.
class BatchedEdits : public test_support::ToolHandlerTest {};

// Pasted into the expected validation messages below, which are compared with EXPECT_EQ, so its
// order and separators must match the tool's own list exactly.
const std::string batchable = "edit_chart, format_numbers, set_chart_furniture, configure_axes, apply_house_style, "
                              "style_series, setup_chart_type, manage_annotations, manage_axis_breaks, "
                              "manage_text_boxes, set_layout";

// A plain 200 reply with the given JSON body.
FakeAnswer ok(const char* body) { return FakeAnswer {200, body}; }
// A 500 plain-text reply; the tool words it as "HTTP 500 Internal Server Error from /mcp/op: "
// followed by the body.
FakeAnswer refused(const char* body) { return FakeAnswer {500, body, "text/plain"}; }

} // namespace

// edit_chart is renamed to the "edit" operation, while set_layout keeps its name; tools that
// cannot be batched and a name with different case both give nullopt.
TEST_F(BatchedEdits, BatchOpNamesAreTheMutationTools)
{
    EXPECT_EQ(mcp::tools::batch_op_name("edit_chart"), "edit");
    EXPECT_EQ(mcp::tools::batch_op_name("set_layout"), "set_layout");
    EXPECT_EQ(mcp::tools::batch_op_name("set_chart_data"), std::nullopt);
    EXPECT_EQ(mcp::tools::batch_op_name("get_chart_state"), std::nullopt);
    EXPECT_EQ(mcp::tools::batch_op_name("Edit_chart"), std::nullopt);
}

// The page's answer to several operations in one request: one entry per step run.
std::string steps_answer(const std::vector<json>& steps, json resized = nullptr)
{
    // resized stays null unless a test needs the reply of a page that changed the canvas size.
    return json({{"ok", true}, {"status", "unsaved"}, {"surface", "desktop"}, {"resized", std::move(resized)},
                    {"details", {{"steps", steps}}}})
        .dump();
}

// One step entry. A test passes null details to stand for a step whose details were lost.
json applied(json details) { return {{"ok", true}, {"error", nullptr}, {"details", std::move(details)}}; }
// A failed step has ok false, the error text, and no details.
json failed(const char* error) { return {{"ok", false}, {"error", error}, {"details", nullptr}}; }

// The page answers two of the three steps and the second fails, so the third is never run. The
// tool reports an error and prints an instruction to re-send only from the failing step on.
TEST_F(BatchedEdits, AFailingStepStopsTheBatchAndTheRestIsNeverSent)
{
    answer("/mcp/ops", 200,
        steps_answer({applied({{"ready", true}, {"id", "ann-3"}}), failed("series index out of range")}));
    auto outcome = call("apply_chart_ops",
        {{"chart_ref", "chart-1"},
            {"ops", {{{"tool", "manage_annotations"}, {"args", {{"action", "add"}}}},
                        {{"tool", "style_series"}, {"args", {{"series", json::array({1})}}}},
                        {{"tool", "set_layout"}, {"args", {{"aspectPreset", "16:9"}}}}}}});
    EXPECT_TRUE(outcome.is_error());
    // The words of the same steps sent one request each.
    EXPECT_EQ(outcome.text,
        "chart_ref: chart-1\nsteps: 1/3 applied\n"
        "  0:manage_annotations: applied (id: ann-3)\n"
        "  1:style_series: FAILED (HTTP 500 Internal Server Error from /mcp/op: series index out of range)\n"
        "note: not saved to disk (use save_chart to persist)\n"
        "step '1:style_series' (style_series) failed: HTTP 500 Internal Server Error from /mcp/op: series index out of "
        "range. Earlier steps were applied; fix this step and re-send only the remaining ones.");
    // All three steps go out in one body: chart_ref becomes window_label, each "tool" key becomes
    // "op", and args pass through unchanged.
    EXPECT_EQ(sent_bodies(),
        (std::vector<json> {{{"window_label", "chart-1"},
            {"ops", {{{"op", "manage_annotations"}, {"args", {{"action", "add"}}}},
                        {{"op", "style_series"}, {"args", {{"series", {1}}}}},
                        {{"op", "set_layout"}, {"args", {{"aspectPreset", "16:9"}}}}}}}}));
}

// A step applied with drawn false is still counted as applied. Its notDrawn texts are added as a
// "[not_drawn: ...]" suffix, and the call is not an error.
TEST_F(BatchedEdits, AStepWhoseSettingsAreKeptButNotDrawnSaysSo)
{
    answer("/mcp/ops", 200,
        steps_answer({applied({{"ready", true}, {"drawn", false},
                          {"notDrawn", json::array({"series[0].line: drawn as bars; kept, not drawn"})}}),
            applied({{"ready", true}})}));
    auto outcome = call("apply_chart_ops",
        {{"chart_ref", "chart-1"},
            {"ops", {{{"tool", "style_series"}, {"args", {{"series", json::array({0})}}}},
                        {{"tool", "edit_chart"}, {"args", {{"title", "T"}}}}}}});
    ASSERT_FALSE(outcome.is_error()) << outcome.text;
    EXPECT_EQ(outcome.text,
        "chart_ref: chart-1\nsteps: 2/2 applied\n"
        "  0:style_series: applied [not_drawn: series[0].line: drawn as bars; kept, not drawn]\n"
        "  1:edit_chart: applied\n"
        "note: not saved to disk (use save_chart to persist)");
}

// Trace: format_numbers has empty args, so it is skipped locally and never sent, which leaves 4
// steps in the first request. The page runs only style_series. The next request carries the
// remaining 3; set_layout comes back ready false ("render pending"), and edit_chart's no-op
// failure becomes "skipped" instead of stopping the batch.
TEST_F(BatchedEdits, AHubWindowGetsTheStepsTogetherAndTheStepsNotRunAgain)
{
    // The page stops before a new canvas size and at a no-op: the steps it
    // did not run go in the next request.
    answer_in_turn("/mcp/ops",
        {ok(steps_answer({applied({{"ready", true}})}).c_str()),
            ok(steps_answer({applied({{"ready", false}}), failed("edit produced no changes")},
                {{"window_width", 1300}, {"window_height", 628}, {"note", "resized"}})
                    .c_str())});
    // One step left: it goes alone, as a single operation.
    answer("/mcp/op", 200, R"({"details":{"ready":true,"id":"tb-1"}})");
    auto outcome = call("apply_chart_ops",
        {{"chart_ref", "chart-1"},
            {"ops", {{{"tool", "style_series"}, {"args", {{"series", json::array({1})}}}},
                        {{"tool", "set_layout"}, {"args", {{"aspectPreset", "16:9"}}}},
                        {{"tool", "format_numbers"}, {"args", json::object()}},
                        {{"tool", "edit_chart"}, {"args", {{"title", "T"}}}},
                        {{"tool", "manage_text_boxes"}, {"args", {{"text", "x"}}}}}}});
    ASSERT_FALSE(outcome.is_error()) << outcome.text;
    EXPECT_EQ(outcome.text,
        "chart_ref: chart-1\nsteps: 3/5 applied\n"
        "  0:style_series: applied\n"
        "  1:set_layout: applied [render pending]\n"
        "  2:format_numbers: skipped (no fields provided)\n"
        "  3:edit_chart: skipped (HTTP 500 Internal Server Error from /mcp/op: edit produced no changes)\n"
        "  4:manage_text_boxes: applied (id: tb-1)\n"
        "note: not saved to disk (use save_chart to persist)");
    // Three requests: the two batches and the single leftover step.
    auto bodies = sent_bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0]["ops"].size(), 4u);
    EXPECT_EQ(bodies[1]["ops"].size(), 3u);
    // The second batch starts at the first step the page did not run.
    EXPECT_EQ(bodies[1]["ops"][0]["op"], "set_layout");
    // A lone step is sent in the single-operation shape, with op and args at the top level instead
    // of an ops array.
    EXPECT_EQ(bodies[2], json({{"window_label", "chart-1"}, {"op", "manage_text_boxes"}, {"args", {{"text", "x"}}}}));
}

// The list action goes to /mcp/op on its own. The two adds before it form one batch and the two
// steps after it form another, so five steps take three requests.
TEST_F(BatchedEdits, AListingGoesAloneAndTheStepsAroundItStillTravelTogether)
{
    answer_in_turn("/mcp/ops",
        {ok(steps_answer({applied({{"ready", true}, {"id", "tb-1"}}), applied({{"ready", true}, {"id", "tb-2"}})})
                    .c_str()),
            ok(steps_answer({applied({{"ready", true}}), applied({{"ready", true}})}).c_str())});
    answer("/mcp/op", 200, R"({"details":{"count":2,"text_boxes":[]}})");
    json add = {{"action", "add"}, {"text", "x"}};
    auto outcome = call("apply_chart_ops",
        {{"chart_ref", "chart-1"},
            {"ops", {{{"tool", "manage_text_boxes"}, {"args", add}}, {{"tool", "manage_text_boxes"}, {"args", add}},
                        {{"tool", "manage_text_boxes"}, {"args", {{"action", "list"}}}},
                        {{"tool", "set_layout"}, {"args", {{"aspectPreset", "16:9"}}}},
                        {{"tool", "edit_chart"}, {"args", {{"title", "T"}}}}}}});
    ASSERT_FALSE(outcome.is_error()) << outcome.text;
    EXPECT_NE(outcome.text.find("steps: 5/5 applied\n"), std::string::npos) << outcome.text;
    auto bodies = sent_bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0]["ops"].size(), 2u);
    EXPECT_EQ(bodies[1], json({{"window_label", "chart-1"}, {"op", "manage_text_boxes"}, {"args", {{"action", "list"}}}}));
    EXPECT_EQ(bodies[2]["ops"].size(), 2u);
    EXPECT_EQ(bodies[2]["ops"][0]["op"], "set_layout");
}

// 250 steps are planned, step 99 has empty args, and the scripted replies cover 100, 100 and 49
// steps.
TEST_F(BatchedEdits, ALongBatchGoesInRequestsTheHubTakesAndKeepsItsLines)
{
    // 250 steps, the 100th of them empty: requests of 100, 100 and 49 steps.
    std::vector<json> ops;
    for (int index = 0; index < 250; ++index) {
        // Index 99 gets empty args, so it is skipped before sending; every other step gets a title
        // naming its index.
        json args = index == 99 ? json::object() : json {{"title", "T" + std::to_string(index)}};
        ops.push_back({{"tool", "set_chart_furniture"}, {"args", std::move(args)}});
    }
    // Builds a reply reporting count steps, all applied and ready.
    auto answer_for = [](size_t count) {
        return ok(steps_answer(std::vector<json>(count, applied({{"ready", true}}))).c_str());
    };
    answer_in_turn("/mcp/ops", {answer_for(100), answer_for(100), answer_for(49)});
    auto outcome = call("apply_chart_ops", {{"chart_ref", "chart-1"}, {"ops", ops}});
    ASSERT_FALSE(outcome.is_error()) << outcome.text;
    auto bodies = sent_bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0]["ops"].size(), 100u);
    EXPECT_EQ(bodies[0]["ops"][98]["args"]["title"], "T98");
    // Step 99 was dropped, so the 100th slot of the first request holds step 100 ("T100"). The
    // first request therefore covers indices 0–98 and 100.
    EXPECT_EQ(bodies[0]["ops"][99]["args"]["title"], "T100");
    EXPECT_EQ(bodies[1]["ops"].size(), 100u);
    // The second request resumes at index 101, and the third ends at 249: 49 steps.
    EXPECT_EQ(bodies[1]["ops"][0]["args"]["title"], "T101");
    EXPECT_EQ(bodies[2]["ops"].size(), 49u);
    EXPECT_EQ(bodies[2]["ops"][48]["args"]["title"], "T249");
    // Each line keeps the index the step had in the caller's list, not its position in a request;
    // 249 of 250 applied, because only the empty step was skipped.
    EXPECT_NE(outcome.text.find("\nsteps: 249/250 applied\n  0:set_chart_furniture: applied\n"), std::string::npos);
    EXPECT_NE(outcome.text.find("\n  99:set_chart_furniture: skipped (no fields provided)\n  100:set_chart_furniture: "
                                "applied\n"),
        std::string::npos);
    EXPECT_NE(outcome.text.find("\n  249:set_chart_furniture: applied\nnote: "), std::string::npos);
}

// The Hub's answer for a batch whose page was lost after something above
// its changes kept them: one step done for each change the page reported,
// its details lost with the page. Those steps read as applied, not drawn
// yet, and only the steps after them are sent again.
TEST_F(BatchedEdits, ABatchKeptWhenItsPageWasLostIsAppliedForItsStepsAndTheRestAreSentAgain)
{
    // The first reply reports one step with null details for three steps sent. Step 0 counts as
    // applied but "render pending", and steps 1 and 2 make up the second request.
    answer_in_turn("/mcp/ops",
        {ok(steps_answer({applied(nullptr)}).c_str()),
            ok(steps_answer({applied({{"ready", true}, {"id", "tb-2"}}), applied({{"ready", true}})}).c_str())});
    auto outcome = call("apply_chart_ops",
        {{"chart_ref", "chart-1"},
            {"ops", {{{"tool", "manage_text_boxes"}, {"args", {{"action", "add"}, {"text", "a"}}}},
                        {{"tool", "manage_text_boxes"}, {"args", {{"action", "add"}, {"text", "b"}}}},
                        {{"tool", "edit_chart"}, {"args", {{"title", "T"}}}}}}});
    ASSERT_FALSE(outcome.is_error()) << outcome.text;
    EXPECT_EQ(outcome.text,
        "chart_ref: chart-1\nsteps: 3/3 applied\n"
        "  0:manage_text_boxes: applied [render pending]\n"
        "  1:manage_text_boxes: applied (id: tb-2)\n"
        "  2:edit_chart: applied\n"
        "note: not saved to disk (use save_chart to persist)");
    auto bodies = sent_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1]["ops"].size(), 2u);
    // The re-sent batch starts with the second add, so the first add is not sent twice.
    EXPECT_EQ(bodies[1]["ops"][0]["args"]["text"], "b");
}

// Every name in batchable_tool_names must map to an op name and pass is_batch_operation.
// get_chart_data and set_chart_data must not pass.
TEST_F(BatchedEdits, EveryBatchableToolSendsAnOperationTheHubTakesInABatch)
{
    for (std::string_view tool : mcp::tools::batchable_tool_names()) {
        SCOPED_TRACE(tool);
        auto op = mcp::tools::batch_op_name(tool);
        ASSERT_TRUE(op);
        EXPECT_TRUE(mcp::is_batch_operation(*op));
    }
    EXPECT_FALSE(mcp::is_batch_operation("get_chart_data"));
    EXPECT_FALSE(mcp::is_batch_operation("set_chart_data"));
}

// A whole-batch request fails with 408. The failure is worded as if the first step had been sent
// alone to /mcp/op and is charged to step 0; step 1 gets no line.
TEST_F(BatchedEdits, ARequestOfSeveralThatFailsFailsInTheWordsOfOne)
{
    answer("/mcp/ops", 408, "chart op timed out");
    auto outcome = call("apply_chart_ops",
        {{"chart_ref", "chart-1"},
            {"ops", {{{"tool", "style_series"}, {"args", {{"series", json::array({1})}}}},
                        {{"tool", "set_layout"}, {"args", {{"aspectPreset", "16:9"}}}}}}});
    EXPECT_TRUE(outcome.is_error());
    EXPECT_NE(outcome.text.find("\n  0:style_series: FAILED (HTTP 408 Request Timeout from /mcp/op: chart op timed out"),
        std::string::npos)
        << outcome.text;
    EXPECT_EQ(outcome.text.find("1:set_layout"), std::string::npos) << outcome.text;
}

// With chart_ref ce:s, each sent step goes to /mcp/op by itself, which is why four single-op
// bodies are recorded. Steps 0 and 2 have no fields and are skipped without a request. The two
// refusals count as skipped, not failed, and the two replies without ready true count as applied
// but render pending, giving 2/6 and no error.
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
    // The first body sent is the edit_chart step: op "edit", with type "LINE" lowered to "line".
    EXPECT_EQ(bodies[0]["args"], json({{"title", "T"}, {"type", "line"}}));
}

TEST_F(BatchedEdits, EntriesAreCheckedBeforeAnythingIsSentOrTheHubIsLookedFor)
{
    // With no port file and auto-launch off, any attempt to find the Hub would fail, so an entry
    // error only appears if entries are checked first.
    std::filesystem::remove(state_dir() / "mcp-port");
    ScopedEnv no_launch("QUILLFRAME_MCP_NO_AUTOLAUNCH", "1");
    const json good = {{"tool", "edit_chart"}, {"args", {{"title", "x"}}}};
    struct Case { const char* name; json entry; std::string expected; };
    // Every bad entry is placed at index 1 between two good ones. The error must name ops[1] and
    // must not send the good first entry. A missing tool and a non-string tool give the same
    // message.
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
    // A list of valid entries gets past the checks and only then fails on the missing Hub; sent()
    // stays empty throughout.
    auto no_hub = call("apply_chart_ops", {{"chart_ref", "chart-1"}, {"ops", {good}}});
    EXPECT_TRUE(no_hub.text.starts_with("Hub is not running and auto-launch is disabled")) << no_hub.text;
    EXPECT_TRUE(sent().empty());
}

TEST_F(BatchedEdits, AFailingFirstStepStillSaysEarlierStepsWereApplied)
{
    // A single step goes to /mcp/op, and its 500 reply fails the call.
    answer("/mcp/op", 500, "boom");
    auto outcome = call("apply_chart_ops", {{"chart_ref", "chart-1"}, {"ops", {{{"tool", "edit_chart"}, {"args", {{"a", 1}}}}}}});
    EXPECT_TRUE(outcome.is_error());
    // The closing sentence is the same even with no earlier step. The label uses the tool name;
    // the parentheses hold the op name "edit".
    EXPECT_TRUE(outcome.text.ends_with("step '0:edit_chart' (edit) failed: HTTP 500 Internal Server Error from /mcp/op: "
                                       "boom. Earlier steps were applied; fix this step and re-send only the remaining "
                                       "ones."))
        << outcome.text;
    EXPECT_NE(outcome.text.find("\nsteps: 0/1 applied\n"), std::string::npos);
}

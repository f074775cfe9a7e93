/*
 * Tests for the chart operation tools. Each tool posts its operation name and the caller's whole
 * argument object to /mcp/op, with chart_ref repeated as window_label, and the Hub's reply is
 * turned into text. Read tools print the reply's details as indented JSON. Mutation tools print a
 * fixed three-line head and then lines picked from details and resized, and a Hub refusal is
 * passed on with its status. The fixture's answer() sets the canned reply for a route, and sent()
 * returns the requests the fake Hub recorded.
 */
#include "mcp/tools/chart_op_tools.h"

#include "tool_fixture.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

class ChartOpTools : public test_support::ToolHandlerTest {};

// Every mutation result starts with these three lines; chart-1 matches the chart_ref the mutation
// test puts into each call.
const std::string applied_head = "chart_ref: chart-1\nstatus: applied\nnote: not saved to disk (use save_chart to persist)";

} // namespace

// Each tool maps to one Hub operation of the same name, except edit_chart, which sends "edit".
TEST_F(ChartOpTools, EveryToolSendsItsOperationWithTheWholeArguments)
{
    // One canned reply serves every loop pass, because answer() sets the route's reply until it is
    // set again.
    answer("/mcp/op", 200, R"({"details":{"ok":true}})");
    // Pairs of tool name and the op value the body must carry.
    const std::pair<const char*, const char*> tools[] = {
        {"get_chart_state", "get_chart_state"}, {"get_chart_data", "get_chart_data"}, {"set_chart_data", "set_chart_data"},
        {"get_chart_layout", "get_chart_layout"}, {"check_chart", "check_chart"}, {"edit_chart", "edit"},
        {"format_numbers", "format_numbers"}, {"set_chart_furniture", "set_chart_furniture"},
        {"configure_axes", "configure_axes"}, {"apply_house_style", "apply_house_style"}, {"style_series", "style_series"},
        {"setup_chart_type", "setup_chart_type"}, {"manage_annotations", "manage_annotations"},
        {"manage_axis_breaks", "manage_axis_breaks"}, {"manage_text_boxes", "manage_text_boxes"}, {"set_layout", "set_layout"},
    };
    for (const auto& [tool, op] : tools) {
        SCOPED_TRACE(tool);
        // Clearing the recorded requests lets each pass assert that exactly one request went out
        // for its tool.
        m_fake.clear_requests();
        // The padded chart_ref and type show that values travel untrimmed, and chart_ref is copied
        // verbatim into window_label.
        json arguments = {{"chart_ref", " pptx:s "}, {"type", " PIE "}, {"x", {1, 2}}};
        auto outcome = call(tool, arguments);
        ASSERT_FALSE(outcome.is_error()) << outcome.text;
        auto requests = sent();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /mcp/op");
        // Only edit_chart normalises the chart type itself; keys go out in byte order.
        std::string type = std::string(tool) == "edit_chart" ? "pie" : " PIE ";
        // The expected body puts args, op and window_label in sorted key order, and the args
        // object is sorted too: chart_ref, type, x.
        EXPECT_EQ(requests[0].body, R"({"args":{"chart_ref":" pptx:s ","type":")" + type
                + R"(","x":[1,2]},"op":")" + op + R"(","window_label":" pptx:s "})");
    }
}

// Only the details member is printed, indented by two with keys sorted; other members such as
// status are dropped.
TEST_F(ChartOpTools, ReadsAnswerWithTheFormattedDetailsOnly)
{
    // reply is the Hub body, error is whether the outcome must be an error, and expected is the
    // full text.
    struct Case { const char* reply; bool error; std::string expected; };
    // false and the empty string still count as data, while a null details or a reply that is not
    // an object is an error naming the tool.
    const Case cases[] = {
        {R"({"details":{"ok":true},"status":"x"})", false, "{\n  \"ok\": true\n}"},
        {R"({"details":false})", false, "false"},
        {R"({"details":""})", false, "\"\""},
        {R"({"details":{"b":[],"a":{}}})", false, "{\n  \"a\": {},\n  \"b\": []\n}"},
        {R"({"details":null})", true, "get_chart_state returned no data (is the chart rendered? call wait_for_chart_ready)."},
        {R"([1])", true, "get_chart_state returned no data (is the chart rendered? call wait_for_chart_ready)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        answer("/mcp/op", 200, c.reply);
        auto outcome = call("get_chart_state", {{"chart_ref", "chart-1"}});
        EXPECT_EQ(outcome.is_error(), c.error);
        EXPECT_EQ(outcome.text, c.expected);
    }
}

// Each case gives a tool, extra arguments, the Hub reply and the text expected after applied_head.
TEST_F(ChartOpTools, MutationLinesFollowTheReply)
{
    // extra is merged with chart_ref chart-1 before the call, and tail is compared with everything
    // after the head.
    struct Case { const char* name; const char* tool; json extra; const char* reply; std::string tail; };
    // Named lines come first and details_json, compact with sorted keys, comes last whenever
    // details is present. A negative count and a boolean cleared add no named line. Text box
    // positions print with three decimals, and a missing id or kind prints as ?. A null annotation
    // value drops the value field, a notDrawn array or string becomes one not_drawn line, and a
    // newline inside an id is escaped so it cannot pass as another line.
    const Case cases[] = {
        {"empty reply", "format_numbers", json::object(), "{}", ""},
        {"ready false, size from canvas", "set_layout", {{"canvas", {{"width", 800}, {"height", 450}}}, {"aspectPreset", "16:9"}},
            R"({"details":{"ready":false}})",
            "\nready: false (resize still settling — call wait_for_chart_ready before export/size checks)"
            "\nrequested_canvas_width: 800\nrequested_canvas_height: 450\naspect_preset: 16:9"
            "\ndetails_json: {\"ready\":false}"},
        {"a null canvas hides dimensions", "set_layout", {{"canvas", nullptr}, {"dimensions", {{"width", 800}, {"height", 450}}}},
            "{}", ""},
        {"fraction-typed width", "edit_chart", {{"canvas", {{"width", 800.0}, {"height", 450}}}}, "{}", ""},
        {"edit with dimensions", "edit_chart", {{"dimensions", {{"width", 800}, {"height", 450}}}}, R"({"details":{"ready":true}})",
            "\nready: true\nrequested_canvas_width: 800\nrequested_canvas_height: 450\ndetails_json: {\"ready\":true}"},
        {"other tools print no size", "style_series", {{"canvas", {{"width", 800}, {"height", 450}}}, {"aspectPreset", "4:3"}}, "{}", ""},
        {"resized window", "set_chart_data", json::object(),
            R"({"resized":{"window_width":1304,"window_height":858.5,"note":"x"}})",
            "\nwindow_width: 1304\nwindow_height: 858.5"
            "\nnote: window includes Hub chrome; call wait_for_chart_ready before export/size checks\nresize_note: x"},
        {"resize note alone", "set_chart_data", json::object(), R"({"resized":{"note":"ce_surface"}})", "\nresize_note: ce_surface"},
        {"ids, counts and cleared", "manage_annotations", json::object(),
            R"({"details":{"id":"ann-3","removed_id":"ann-1","count":2,"cleared":3}})",
            "\nid: ann-3\nremoved_id: ann-1\ncount: 2\ncleared: 3"
            "\ndetails_json: {\"cleared\":3,\"count\":2,\"id\":\"ann-3\",\"removed_id\":\"ann-1\"}"},
        {"cleared false, negative count", "manage_annotations", json::object(), R"({"details":{"cleared":false,"count":-1}})",
            "\ndetails_json: {\"cleared\":false,\"count\":-1}"},
        {"text boxes", "manage_text_boxes", json::object(),
            R"({"details":{"text_boxes":[{"id":"tb1","text":"say \"hi\"\n","leftXPercentage":12.5,"topYPercentage":30},{}]}})",
            "\ntext_boxes:\n  - id=tb1 @ (12.500,30.000) text=\"say \\\"hi\\\"\\n\"\n  - id=? text=\"\""
            "\ndetails_json: {\"text_boxes\":[{\"id\":\"tb1\",\"leftXPercentage\":12.5,\"text\":\"say \\\"hi\\\"\\n\","
            "\"topYPercentage\":30},{}]}"},
        {"empty text boxes", "manage_text_boxes", json::object(), R"({"details":{"text_boxes":[]}})",
            "\ntext_boxes:\ndetails_json: {\"text_boxes\":[]}"},
        {"annotations", "manage_annotations", json::object(),
            R"({"details":{"annotations":[{"id":"a1","kind":"cagr","value":0.12},{"id":"a2","kind":"cagr","value":null},{}]}})",
            "\nannotations:\n  - id=a1 kind=cagr value=0.12\n  - id=a2 kind=cagr\n  - id=? kind=?"
            "\ndetails_json: {\"annotations\":[{\"id\":\"a1\",\"kind\":\"cagr\",\"value\":0.12},{\"id\":\"a2\",\"kind\":\"cagr\","
            "\"value\":null},{}]}"},
        {"details in key order", "set_chart_furniture", json::object(), R"({"details":{"b":1,"a":[1,2]}})",
            "\ndetails_json: {\"a\":[1,2],\"b\":1}"},
        {"a style kept but not drawn", "style_series", json::object(),
            R"({"details":{"count":1,"drawn":false,"notDrawn":["series[0].line: drawn as bars; kept, not drawn"]}})",
            "\ncount: 1\nnot_drawn: series[0].line: drawn as bars; kept, not drawn"
            "\ndetails_json: {\"count\":1,\"drawn\":false,\"notDrawn\":[\"series[0].line: drawn as bars; kept, not drawn\"]}"},
        {"a line told as not drawn", "manage_annotations", json::object(),
            R"({"details":{"notDrawn":"annotation:a at 50 lies outside"}})",
            "\nnot_drawn: annotation:a at 50 lies outside\ndetails_json: {\"notDrawn\":\"annotation:a at 50 lies outside\"}"},
        {"an id cannot forge a line", "manage_annotations", json::object(), R"({"details":{"id":"a\nready: true"}})",
            "\nid: a\\nready: true\ndetails_json: {\"id\":\"a\\nready: true\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer("/mcp/op", 200, c.reply);
        // Copying the case's extra object keeps the const table unchanged when chart_ref is added.
        json arguments = c.extra;
        arguments["chart_ref"] = "chart-1";
        auto outcome = call(c.tool, arguments);
        ASSERT_FALSE(outcome.is_error()) << outcome.text;
        EXPECT_EQ(outcome.text, applied_head + c.tail);
    }
}

// A non-2xx reply becomes an error reading "HTTP <code> <reason> from <target>: <body>", with the
// body kept verbatim.
TEST_F(ChartOpTools, RefusalsPassTheHubsTextOnUnchanged)
{
    answer("/mcp/op", 500, "No supported edit provided");
    auto outcome = call("edit_chart", {{"chart_ref", "chart-1"}});
    EXPECT_TRUE(outcome.is_error());
    EXPECT_EQ(outcome.text, "HTTP 500 Internal Server Error from /mcp/op: No supported edit provided");
}

// The bound is checked on the read result as it would be escaped into a JSON string, not on the
// Hub's raw reply.
TEST_F(ChartOpTools, AReadTooLargeForOneMessageIsRefusedNamingItsSizeNeverCut)
{
    // A document whose formatted text, written in a JSON string, passes the
    // 8 MiB one message may carry: quotes and line breaks each write two bytes.
    const json values(std::vector<std::string>(700'000, "v"));
    const std::string body = json {{"details", {{"chart_data", {{"values", values}}}}}}.dump();
    const std::string text = json {{"chart_data", {{"values", values}}}}.dump(2);
    // Escape the pretty text as a JSON string, drop its two outer quotes and add 4096, which must
    // give the exact size the error message reports.
    const size_t written = json(text).dump().size() - 2 + 4096;
    ASSERT_GT(written, 8u * 1024 * 1024);
    // All three read tools get the same refusal; only get_chart_layout leaves out the save_chart
    // hint.
    for (const char* tool : {"get_chart_data", "get_chart_state", "get_chart_layout"}) {
        SCOPED_TRACE(tool);
        answer("/mcp/op", 200, body);
        auto outcome = call(tool, {{"chart_ref", "chart-1"}});
        EXPECT_TRUE(outcome.is_error());
        std::string want = std::string(tool) + ": the answer is " + std::to_string(written)
            + " bytes as written, more than the 8388608 bytes one MCP message may carry";
        if (std::string(tool) != "get_chart_layout")
            want += "; save_chart writes the chart to a PNG file that carries the whole document";
        EXPECT_EQ(outcome.text, want);
    }
    // Within the bound, the document comes whole.
    const json fewer(std::vector<std::string>(400'000, "v"));
    answer("/mcp/op", 200, json {{"details", {{"chart_data", {{"values", fewer}}}}}}.dump());
    auto outcome = call("get_chart_data", {{"chart_ref", "chart-1"}});
    ASSERT_FALSE(outcome.is_error()) << outcome.text.substr(0, 200);
    // Parsing the text back and counting the values shows the answer was not cut short.
    EXPECT_EQ(json::parse(outcome.text)["chart_data"]["values"].size(), 400'000u);
}

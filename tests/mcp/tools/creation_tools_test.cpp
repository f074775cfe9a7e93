/*
 * Tests for chart creation. group_edit_sections turns edit sections into labelled operation steps
 * in a fixed order. create_chart makes a Hub window through /mcp/create_async and waits for
 * /mcp/wait_ready. It then sends either a single create through /mcp/op or, when there are steps,
 * one /mcp/ops batch with create first. On the ce surface the create is handed to create_async as
 * semanticCreate. create_and_export_chart_png adds /mcp/export_png only after all styling
 * succeeds, and both export tools send scale_factor only as a whole number.
 */
#include "mcp/tools/creation_tools.h"

#include "tool_fixture.h"

#include <gtest/gtest.h>

using nlohmann::json;
using test_support::FakeAnswer;

namespace {

// Fixture whose constructor gives every route a successful reply, so each test overrides only the
// routes it needs; a later answer() for the same route replaces the earlier one.
class CreationTools : public test_support::ToolHandlerTest {
protected:
    CreationTools()
    {
        answer("/mcp/create_async", 200, R"({"window_label":"chart-9","chart_ref":"chart-9"})");
        answer("/mcp/wait_ready", 200, "{}");
        answer("/mcp/op", 200, R"({"details":{"ready":true}})");
        answer("/mcp/export_png", 200, R"({"png_path":"/tmp/c.png","width":1280,"height":720})");
    }
};

// Minimal chart content. The uppercase BAR type is not normalised when it is sent, and the
// dimensions are copied into the export request.
const json content = {{"type", "BAR"}, {"categories", {"a"}}, {"series", json::array()}, {"dimensions", {{"width", 800}, {"height", 450}}}};

// The Hub's answer to several operations in one request, each step answered
// by `steps` in order.
std::string steps_answer(const std::vector<json>& steps)
{
    // The steps sit under details.steps; in a batch with create the first step answers the create,
    // so N sections need N+1 entries.
    return json({{"ok", true}, {"status", "unsaved"}, {"surface", "desktop"}, {"resized", nullptr},
                    {"details", {{"steps", steps}}}})
        .dump();
}

// A step reply the tool reports as applied.
const json applied = {{"ok", true}, {"error", nullptr}, {"details", {{"ready", true}}}};
// A refused step; its error text reappears as "HTTP 500 Internal Server Error from /mcp/op:
// <error>", the same words as a refused single op.
json failed(const char* error) { return {{"ok", false}, {"error", error}, {"details", nullptr}}; }

// Shallow merge: each top-level key of extra overwrites or adds to a copy of base, so a nested
// object is replaced whole.
json with(json base, const json& extra)
{
    for (const auto& [key, value] : extra.items())
        base[key] = value;
    return base;
}

} // namespace

// Steps follow a fixed section order, whatever order the argument keys are in: setup, house_style,
// style_series, axes, furniture, each number_formats item, each annotations item, each text_boxes
// item, then layout. surface makes no step.
TEST_F(CreationTools, SectionsBecomeStepsInTheirFixedOrder)
{
    json arguments = {{"layout", json::object()}, {"text_boxes", {{{"text", "t"}}, {{"action", "remove"}, {"id", "tb"}}}},
        {"annotations", {{{"kind", "cagr"}}, 5}}, {"number_formats", {{{"axis", "y"}}, "x"}}, {"furniture", {{"title", "T"}}},
        {"axes", {{{"target", "y"}}}}, {"style_series", {{{"name", "s"}}}}, {"house_style", {{"font", "Inter"}}},
        {"setup", json::object()}, {"surface", "desktop"}};
    // style_series and axes arrays are wrapped under series and axes, while annotations and text
    // boxes objects get action add unless they name one; non-object items such as 5 or "x" pass
    // through unchanged.
    auto steps = mcp::tools::group_edit_sections(arguments);
    std::vector<std::string> described;
    for (const auto& step : steps)
        described.push_back(step.label + " " + step.op + " " + step.args.dump());
    EXPECT_EQ(described, (std::vector<std::string> {
        "setup setup_chart_type {}",
        R"(house_style apply_house_style {"font":"Inter"})",
        R"(style_series style_series {"series":[{"name":"s"}]})",
        R"(axes configure_axes {"axes":[{"target":"y"}]})",
        R"(furniture set_chart_furniture {"title":"T"})",
        R"(number_formats[0] format_numbers {"axis":"y"})",
        R"(number_formats[1] format_numbers "x")",
        R"(annotations[0] manage_annotations {"action":"add","kind":"cagr"})",
        "annotations[1] manage_annotations 5",
        R"(text_boxes[0] manage_text_boxes {"action":"add","text":"t"})",
        R"(text_boxes[1] manage_text_boxes {"action":"remove","id":"tb"})",
        "layout set_layout {}",
    }));
    // Sections of the wrong shape give no step.
    EXPECT_TRUE(mcp::tools::group_edit_sections({{"style_series", json::object()}, {"axes", json::object()},
        {"setup", json::array()}, {"annotations", json::object()}}).empty());
}

// An empty setup is reported as skipped and is not sent, so the batch has three ops and the canned
// reply has three step answers.
TEST_F(CreationTools, CreateChartOnAHubWindowCreatesAndStylesInOneRequest)
{
    answer("/mcp/ops", 200, steps_answer({applied, applied, applied}));
    json arguments = with(content, {{"surface", "desktop"}, {"file_path", "/x.png"}, {"setup", json::object()},
        {"furniture", {{"title", "T"}}}, {"annotations", {{{"kind", "cagr"}}}}});
    // surface and file_path do not go into the create args, so those args equal content with only
    // its own members.
    auto outcome = call("create_chart", arguments);
    ASSERT_FALSE(outcome.is_error()) << outcome.text;
    EXPECT_EQ(outcome.text,
        "chart_ref: chart-9\nwindow_label: chart-9\nsurface: desktop\nstatus: unsaved\nstyling:\n"
        "  setup: skipped (no fields provided)\n  furniture: applied\n  annotations[0]: applied");
    // create_async gets an empty body, and wait_ready uses the returned label with a default 20000
    // ms timeout before the batch is sent.
    EXPECT_EQ(sent_lines(), (std::vector<std::string> {"POST /mcp/create_async",
                                "GET /mcp/wait_ready?window_label=chart-9&timeout_ms=20000", "POST /mcp/ops"}));
    auto bodies = sent_bodies();
    EXPECT_EQ(bodies[0], json::object());
    json create_args = content;
    create_args["type"] = "BAR"; // not one of the chart types: sent as given
    EXPECT_EQ(bodies[2], json({{"window_label", "chart-9"},
                             {"ops", {{{"op", "create"}, {"args", create_args}},
                                         {{"op", "set_chart_furniture"}, {"args", {{"title", "T"}}}},
                                         {{"op", "manage_annotations"}, {"args", {{"action", "add"}, {"kind", "cagr"}}}}}}}));
}

// With no sections the create goes alone through /mcp/op, so three requests are sent and no
// styling block is printed.
TEST_F(CreationTools, CreateChartWithoutSectionsAnswersFourLines)
{
    auto outcome = call("create_chart", with(content, {{"type", "Pie"}}));
    EXPECT_EQ(outcome.text, "chart_ref: chart-9\nwindow_label: chart-9\nsurface: desktop\nstatus: unsaved");
    // The create request is the third one sent; the known type Pie is lowercased to pie, unlike
    // BAR above.
    EXPECT_EQ(sent_bodies()[2]["args"]["type"], "pie");
    EXPECT_EQ(sent().size(), 3u);
}

// The surface value CE is lowercased to ce, and the content travels inside create_async as
// semanticCreate.
TEST_F(CreationTools, CreateChartInSlidesGoesThroughTheExtension)
{
    // wait_ready is answered with a timeout, yet the create still succeeds.
    answer("/mcp/wait_ready", 408, "chart did not become ready in time");
    auto outcome = call("create_chart", with(content, {{"surface", "CE"}, {"layout", {{"aspectPreset", "16:9"}}}}));
    ASSERT_FALSE(outcome.is_error()) << outcome.text;
    EXPECT_EQ(outcome.text,
        "chart_ref: chart-9\nsurface: ce\nstatus: unsaved\nstyling:\n  layout: applied\n"
        "note: edit session on active Slides tab; Save from the extension to place on the slide");
    auto bodies = sent_bodies();
    EXPECT_EQ(bodies[0], json({{"surface", "ce"}, {"semanticCreate", content}}));

    // chart_ref comes from the reply's chart_ref, or from window_label when it is absent; a
    // non-string chart_ref is an error.
    struct Case { const char* reply; std::string result; };
    const Case cases[] = {
        {R"({"chart_ref":"ce:s1","window_label":"w"})", "chart_ref: ce:s1\nsurface: ce\nstatus: unsaved\nnote: edit session on active Slides tab; Save from the extension to place on the slide"},
        {R"({"window_label":"ce:s2"})", "chart_ref: ce:s2\nsurface: ce\nstatus: unsaved\nnote: edit session on active Slides tab; Save from the extension to place on the slide"},
        {R"({"chart_ref":7,"window_label":"ce:s3"})", "CE create_async did not return a chart_ref."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        m_fake.clear_requests();
        answer("/mcp/create_async", 200, c.reply);
        EXPECT_EQ(call("create_chart", with(content, {{"surface", "ce"}})).text, c.result);
    }
    // After the last case's clear, only the create_async request was sent for it.
    EXPECT_EQ(sent_lines(), std::vector<std::string> {"POST /mcp/create_async"});
}

TEST_F(CreationTools, CreationFailuresSayWhatFailed)
{
    // A reply without window_label fails the Hub-window path even when chart_ref is present.
    answer("/mcp/create_async", 200, R"({"chart_ref":"chart-9"})");
    auto no_label = call("create_chart", content);
    EXPECT_TRUE(no_label.is_error());
    EXPECT_EQ(no_label.text, "create_async did not return a window_label.");

    // A 401 gets a login hint after the usual HTTP error text; only the start of the text is
    // checked.
    answer("/mcp/create_async", 401, R"({"error":"not_authenticated"})");
    auto signed_out = call("create_chart", content);
    EXPECT_TRUE(signed_out.text.starts_with("HTTP 401 Unauthorized from /mcp/create_async: {\"error\":\"not_authenticated\"} "
                                            "Hub login gate rejected this"))
        << signed_out.text;

    // The window exists but the single create op is refused, so the Hub's text is all the caller
    // sees.
    answer("/mcp/create_async", 200, R"({"window_label":"chart-9"})");
    answer("/mcp/op", 500, "bad series");
    auto create_refused = call("create_chart", content);
    EXPECT_EQ(create_refused.text, "HTTP 500 Internal Server Error from /mcp/op: bad series");

    // The create travelling with the styling steps fails in the same words.
    answer("/mcp/ops", 200, steps_answer({failed("bad series")}));
    auto create_refused_with_steps = call("create_chart", with(content, {{"axes", {{{"target", "y"}}}}}));
    EXPECT_EQ(create_refused_with_steps.text, "HTTP 500 Internal Server Error from /mcp/op: bad series");

    // The first step answer is for the create and the second for axes; layout comes after the
    // failed step and is not listed. The outcome is an error that still carries the chart's lines.
    answer("/mcp/ops", 200, steps_answer({applied, failed("bad axis")}));
    auto styling_failed = call("create_chart", with(content, {{"axes", {{{"target", "y"}}}}, {"layout", {{"a", 1}}}}));
    EXPECT_TRUE(styling_failed.is_error());
    EXPECT_EQ(styling_failed.text,
        "chart_ref: chart-9\nwindow_label: chart-9\nsurface: desktop\nstatus: unsaved\nstyling:\n"
        "  axes: FAILED (HTTP 500 Internal Server Error from /mcp/op: bad axis)\n"
        "step 'axes' (configure_axes) failed: HTTP 500 Internal Server Error from /mcp/op: bad axis. Earlier steps were "
        "applied; fix this step and re-send only the remaining ones.");
}

// The export arguments file_path, scale_factor and background_color are kept out of the create
// args and sent to /mcp/export_png with the content's dimensions.
TEST_F(CreationTools, CreateAndExportCreatesWithItsStylingThenExports)
{
    answer("/mcp/ops", 200, steps_answer({applied, applied}));
    auto outcome = call("create_and_export_chart_png",
        with(content, {{"file_path", "/out.png"}, {"scale_factor", 2}, {"background_color", "#000000"},
                          {"furniture", {{"title", "T"}}}}));
    ASSERT_FALSE(outcome.is_error()) << outcome.text;
    // The report shows status exported and png_path, width and height taken from the export reply,
    // not the requested values.
    EXPECT_EQ(outcome.text,
        "chart_ref: chart-9\nstatus: exported\npng_path: /tmp/c.png\nwidth: 1280\nheight: 720\nstyling:\n  furniture: applied");
    EXPECT_EQ(sent_lines(), (std::vector<std::string> {"POST /mcp/create_async",
                                "GET /mcp/wait_ready?window_label=chart-9&timeout_ms=20000", "POST /mcp/ops",
                                "POST /mcp/export_png"}));
    auto bodies = sent_bodies();
    EXPECT_EQ(bodies[2]["ops"][0]["args"], content); // no export members in the chart content
    EXPECT_EQ(bodies[3], json({{"window_label", "chart-9"}, {"file_path", "/out.png"}, {"scale_factor", 2},
                             {"background_color", "#000000"}, {"dimensions", {{"width", 800}, {"height", 450}}}}));
}

// The Hub refuses a scale factor written with a decimal point, so a whole
// number written as 3.0 must travel as the integer 3, through both tools.
TEST_F(CreationTools, ScaleFactorTravelsAsAWholeNumber)
{
    // sent is the expected JSON text of scale_factor in the last request, or empty when it is left
    // out.
    struct Case { const char* name; json scale; std::string sent; };
    // 3 and 3.0 both send 3, while a fraction, a negative number or a string is dropped without
    // failing the call.
    const Case cases[] = {
        {"integer", 3, "3"},
        {"written with a point", 3.0, "3"},
        {"with a fraction", 2.5, ""},
        {"negative", -3.0, ""},
        {"text", "3", ""},
    };
    for (const char* tool : {"create_and_export_chart_png", "export_chart_png"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(tool) + ": " + c.name);
            m_fake.clear_requests();
            // chart_ref is needed by export_chart_png; both tools get the same merged arguments.
            json arguments = with(content, {{"scale_factor", c.scale}, {"chart_ref", "chart-9"}});
            auto outcome = call(tool, arguments);
            ASSERT_FALSE(outcome.is_error()) << outcome.text;
            auto requests = sent();
            ASSERT_FALSE(requests.empty());
            auto body = json::parse(requests.back().body);
            // The last request is the export, so its body holds any scale_factor that was sent.
            EXPECT_EQ(body.contains("scale_factor") ? body["scale_factor"].dump() : "", c.sent);
        }
    }
}

// The setup step fails after the create is applied, so no export request follows and the report
// adds that the chart exists.
TEST_F(CreationTools, CreateAndExportStopsBeforeTheExportWhenStylingFails)
{
    answer("/mcp/ops", 200, steps_answer({applied, failed("bad")}));
    auto outcome = call("create_and_export_chart_png", with(content, {{"setup", {{"pie", json::object()}}}}));
    EXPECT_TRUE(outcome.is_error());
    EXPECT_EQ(outcome.text,
        "chart_ref: chart-9\nstyling:\n  setup: FAILED (HTTP 500 Internal Server Error from /mcp/op: bad)\n"
        "step 'setup' (setup_chart_type) failed: HTTP 500 Internal Server Error from /mcp/op: bad. Earlier steps were "
        "applied; fix this step and re-send only the remaining ones.\nnote: the chart exists but was not exported.");
    EXPECT_EQ(sent_lines().back(), "POST /mcp/ops");

    // Without sections the create goes through /mcp/op, which now succeeds, so a refused export is
    // reported in the export route's own words.
    answer("/mcp/op", 200, "{}");
    answer("/mcp/export_png", 408, "png export timed out");
    auto export_failed = call("create_and_export_chart_png", content);
    EXPECT_EQ(export_failed.text, "HTTP 408 Request Timeout from /mcp/export_png: png export timed out");
}

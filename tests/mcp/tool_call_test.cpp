/*
 * Runs whole tool calls through run_tool_call and call_tool against an in-process fake hub whose
 * answers each test can change before the call. The fixture stops any hub executable from being
 * found and publishes the fake's port, so every hub request reaches the fake's handler, which
 * reads the fixture's answer members at request time. Results are compared as text, with the
 * trailing duration_ms line masked, and the requests the fake recorded show which calls were made,
 * in what order and with what bodies. The tests cover unknown and gated names, the head check, and
 * render_chart_preview's sizing, inlining, failures and timeout.
 */
#include "mcp/tool_call.h"

#include "mcp/tools/call_tool.h"
#include "mcp/tools/describe_chart_types.h"

#include "fake_hub.h"
#include "hub_test_fixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using nlohmann::json;
using test_support::FakeAnswer;
using test_support::FakeHub;
using test_support::FakeRequest;
using test_support::ScopedEnv;

namespace {

// The text of a one-item result with its duration line replaced by "<ms>".
std::string text_of(const json& result)
{
    // Each result checked here carries exactly one content item; the image result of the inline
    // test is read directly instead.
    EXPECT_EQ(result["content"].size(), 1u);
    std::string text = result["content"][0]["text"].get<std::string>();
    // Without a multiline flag, $ matches only at the end of the text, so only a trailing duration
    // line is masked.
    return std::regex_replace(text, std::regex("duration_ms: [0-9]+$"), "duration_ms: <ms>");
}

class ToolCall : public test_support::HubClientTest {
protected:
    ToolCall()
    {
        // With no candidate executables, no hub process can be launched, so the fake is the only
        // hub the client can reach.
        m_hub.executable_candidates = [] { return std::vector<std::filesystem::path> {}; };
        publish_port(m_fake.port());
    }

    // Scans the recorded requests from newest to oldest and parses the body of the most recent
    // export; it returns JSON null when no export was sent, which the timeout test relies on.
    json last_export_body()
    {
        auto requests = m_fake.requests();
        for (auto request = requests.rbegin(); request != requests.rend(); ++request) {
            if (request->target == "/mcp/export_png")
                return json::parse(request->body);
        }
        return nullptr;
    }

    // When set, the canvas read is accepted but never answered, which drives the request-limit
    // path.
    bool m_get_stuck = false;
    // A 1920x1080 canvas, which the default preview scales down to 640x360.
    FakeAnswer m_get_answer {200, R"({"chart_data":{"canvas":{"width":1920,"height":1080}}})"};
    FakeAnswer m_export_answer {200, R"({"png_path":"/tmp/p.png"})"};
    // /mcp/port answers the health probes with an empty object; the canvas read and the export
    // return the current answers, and any other target gets a 404. The lambda reads the members
    // when a request arrives, so a test may replace them between calls.
    FakeHub m_fake {[this](const FakeRequest& request) {
        if (request.target == "/mcp/port")
            return FakeAnswer {200, "{}"};
        if (request.target.starts_with("/mcp/get?")) {
            FakeAnswer answer = m_get_answer;
            answer.never_answer = m_get_stuck;
            return answer;
        }
        if (request.target == "/mcp/export_png")
            return m_export_answer;
        return FakeAnswer {404, "", "text/plain"};
    }};
};

} // namespace

// Unknown names are matched exactly, with no trimming or case folding, and the message repeats the
// name as given, even when it is empty. With both switches unset, gated tools are refused as
// unknown before their arguments are looked at.
TEST_F(ToolCall, NamesWithoutAHandlerAreUnknownTools)
{
    ScopedEnv production("QUILLFRAME_ENV", nullptr);
    ScopedEnv hub_env("QUILLFRAME_HUB_ENV", nullptr);
    struct Case { std::string name; json arguments; std::string expected; };
    const Case cases[] = {
        {"", json::object(), "Unknown tool: \nduration_ms: <ms>"},
        {"List_Charts", json::object(), "Unknown tool: List_Charts\nduration_ms: <ms>"},
        {" list_charts", json::object(), "Unknown tool:  list_charts\nduration_ms: <ms>"},
        // Gated before the schema check, so a broken call reads like any unknown tool.
        {"place_chart", {{"bogus", 1}}, "Unknown tool: place_chart\nduration_ms: <ms>"},
        {"explain_label_placement", json::array(), "Unknown tool: explain_label_placement\nduration_ms: <ms>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json result = mcp::run_tool_call(m_hub, c.name, c.arguments);
        EXPECT_TRUE(result["isError"].get<bool>());
        EXPECT_EQ(text_of(result), c.expected);
    }
    // Gated preview tools keep the plain words, without a duration.
    ScopedEnv acceptance("QUILLFRAME_ENV", "acceptance");
    json checked = mcp::run_tool_call(m_hub, "place_chart", {{"bogus", 1}});
    // In an acceptance build the gated tool passes, and its bad arguments are reported under the
    // tool's own bracketed name.
    EXPECT_TRUE(text_of(checked).starts_with("[place_chart] ")) << text_of(checked);
}

// Removing the port file means no hub can be found; the tool still succeeds and the fake records
// no request, so this tool never contacts the hub.
TEST_F(ToolCall, DescribeChartTypesNeedsNoHub)
{
    std::filesystem::remove(state_dir() / "mcp-port");
    json result = mcp::run_tool_call(m_hub, "describe_chart_types", json::object());
    EXPECT_FALSE(result["isError"].get<bool>());
    EXPECT_EQ(text_of(result), mcp::tools::describe_chart_types_text() + "\nduration_ms: <ms>");
    // The handler itself ignores whatever arguments reach it.
    auto outcome = mcp::tools::call_tool(m_hub, "describe_chart_types", json::array({1}));
    EXPECT_FALSE(outcome.is_error());
    EXPECT_EQ(outcome.text, mcp::tools::describe_chart_types_text());
    EXPECT_TRUE(m_fake.requests().empty());
}

// save_chart on a "ce:" reference is refused by the head check with the write_chart payload, and
// the message ends with the duration line.
TEST_F(ToolCall, HeadCheckRunsBeforeTheHandler)
{
    json result = mcp::run_tool_call(m_hub, "save_chart", {{"chart_ref", "ce:abc"}});
    EXPECT_TRUE(result["isError"].get<bool>());
    EXPECT_EQ(text_of(result),
        "save_chart is unsupported on ce charts.\n"
        R"({"error":{"capability":"write_chart","code":"quillframe.capability_unavailable","head":"ce","tool":"save_chart"}})"
        "\nduration_ms: <ms>");
}

// The default max edge is 640: the 1920x1080 canvas is scaled by a third to 640x360. The export
// uses scale factor 1, targets the chart as window_label, and passes the background colour
// through.
TEST_F(ToolCall, PreviewWithoutInlineImageReportsThePath)
{
    json result = mcp::run_tool_call(m_hub, "render_chart_preview",
        {{"chart_ref", "chart-1"}, {"inline", false}, {"background_color", "#FFFFFF"}});
    EXPECT_EQ(result,
        json::parse(R"({"content":[{"type":"text","text":"chart_ref: chart-1\npreview: 640x360px (max_edge=640; inline=false)\npng_path: /tmp/p.png"}],"isError":false})"));
    EXPECT_EQ(last_export_body(),
        json::parse(R"({"window_label":"chart-1","scale_factor":1,"dimensions":{"width":640,"height":360},"background_color":"#FFFFFF"})"));
    // However many health probes a loaded machine needed, the canvas is read
    // before the export.
    std::vector<std::string> calls;
    for (const auto& request : m_fake.requests())
        if (request.target != "/mcp/port")
            calls.push_back(request.target);
    EXPECT_EQ(calls, (std::vector<std::string> {"/mcp/get?window_label=chart-1", "/mcp/export_png"}));
}

// The fallback of 640x360 applies when the canvas is missing, has a zero edge, or cannot be read.
// Smaller canvases are never scaled up. The longer edge is scaled to max_edge and the other keeps
// the ratio: 4000x3000 at 2048 gives 2048x1536. In the 1000x1 case the height stays at 1.
TEST_F(ToolCall, PreviewSizesFromTheCanvasWithinMaxEdge)
{
    struct Case { std::string_view name; std::string get_body; unsigned get_status; json max_edge; unsigned width, height; };
    const Case cases[] = {
        {"no chart data", "{}", 200, nullptr, 640, 360},
        {"zero width", R"({"chart_data":{"canvas":{"width":0,"height":500}}})", 200, nullptr, 640, 360},
        {"canvas request failed", "nope", 500, nullptr, 640, 360},
        {"never enlarges", R"({"chart_data":{"canvas":{"width":400,"height":300}}})", 200, nullptr, 400, 300},
        {"thin canvas", R"({"chart_data":{"canvas":{"width":1000,"height":1}}})", 200, 128, 128, 1},
        {"largest edge", R"({"chart_data":{"canvas":{"width":4000,"height":3000}}})", 200, 2048, 2048, 1536},
        {"whole float max_edge", R"({"chart_data":{"canvas":{"width":1280,"height":720}}})", 200, 256.0, 256, 144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The canvas answer is replaced for each row, so a row sees only its own body and status.
        m_get_answer = {c.get_status, c.get_body, "application/json"};
        json arguments = {{"chart_ref", "chart-1"}, {"inline", false}};
        if (!c.max_edge.is_null())
            arguments["max_edge"] = c.max_edge;
        json result = mcp::run_tool_call(m_hub, "render_chart_preview", arguments);
        ASSERT_FALSE(result["isError"].get<bool>()) << result.dump();
        json body = last_export_body();
        EXPECT_EQ(body["dimensions"], json({{"width", c.width}, {"height", c.height}}));
    }
}

// The fake export reports a width of 641 against the 640 requested, and the text shows 641x360, so
// the reported size takes the hub's width over the requested one while the height stays as
// requested.
TEST_F(ToolCall, PreviewInlinesThePngAndReportsTheHubsSize)
{
    auto png = home() / "chart.png";
    // The file holds six bytes; the image item's data is their base64 text.
    std::ofstream(png, std::ios::binary) << std::string("\x89PNG\r\n", 6);
    m_export_answer = {200, json({{"png_path", png.string()}, {"width", 641}}).dump()};
    json result = mcp::run_tool_call(m_hub, "render_chart_preview", {{"chart_ref", "chart-1"}, {"inline", true}});
    ASSERT_FALSE(result["isError"].get<bool>()) << result.dump();
    ASSERT_EQ(result["content"].size(), 2u);
    // With inline on, the image item comes first and the text item second, and the text ends with
    // a note about check_chart.
    EXPECT_EQ(result["content"][0], json({{"type", "image"}, {"mimeType", "image/png"}, {"data", "iVBORw0K"}}));
    EXPECT_EQ(result["content"][1]["text"],
        "chart_ref: chart-1\npreview: 641x360px (max_edge=640; inline image above)\npng_path: " + png.string()
            + "\nnote: check_chart reports clipping/collisions for a fraction of these tokens.");
}

// Every failure ends with the duration line. A missing png_path, a file that cannot be read
// (reported with the system's error text) and an HTTP error (with status, reason, target and body)
// each give their own message.
TEST_F(ToolCall, PreviewFailuresCarryTheDuration)
{
    m_export_answer = {200, R"({"width":640})"};
    json missing_path = mcp::run_tool_call(m_hub, "render_chart_preview", {{"chart_ref", "chart-1"}});
    EXPECT_TRUE(missing_path["isError"].get<bool>());
    EXPECT_EQ(text_of(missing_path), "preview export did not return a png_path.\nduration_ms: <ms>");

    m_export_answer = {200, json({{"png_path", (home() / "absent.png").string()}}).dump()};
    json unreadable = mcp::run_tool_call(m_hub, "render_chart_preview", {{"chart_ref", "chart-1"}});
    EXPECT_TRUE(unreadable["isError"].get<bool>());
    EXPECT_EQ(text_of(unreadable), "failed to read preview png: No such file or directory\nduration_ms: <ms>");

    m_export_answer = {500, "export failed", "text/plain"};
    json refused = mcp::run_tool_call(m_hub, "render_chart_preview", {{"chart_ref", "chart-1"}});
    EXPECT_EQ(text_of(refused), "HTTP 500 Internal Server Error from /mcp/export_png: export failed\nduration_ms: <ms>");
}

// The 200 ms request limit cuts off the canvas read that the fake never answers. The error names
// the target, the fake's port and the limit, and no export is sent afterwards.
TEST_F(ToolCall, PreviewStopsWhenTheHubLetsTheCanvasReadRunOut)
{
    m_get_stuck = true;
    m_hub.request_limit = std::chrono::milliseconds(200);
    json result = mcp::run_tool_call(m_hub, "render_chart_preview", {{"chart_ref", "chart-1"}});
    EXPECT_TRUE(result["isError"].get<bool>());
    EXPECT_EQ(text_of(result),
        "request to /mcp/get?window_label=chart-1 failed: the Hub on port " + std::to_string(m_fake.port())
            + " accepted the connection but did not answer within 200ms\nduration_ms: <ms>");
    EXPECT_EQ(last_export_body(), nullptr);
}

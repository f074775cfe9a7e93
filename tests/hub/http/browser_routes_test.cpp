// The browser extension's window routes on the fake desktop: what they make
// of the page's reports, which labels they refuse before touching a window,
// and the PNG they hand back with its size headers.

#include "hub/bridge/endpoints/bridge_routes.h"
#include "hub/http/chart_route_fixture.h"

#include <gmock/gmock.h>

namespace hub::http::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test_support::FakeDesktop;
using test_support::FakeWindows;

// With no scale requested the export scale is 4; any request is clamped into 1..8. So 0 becomes 1,
// 9 and 20 become 8, and UINT32_MAX also lands on 8 rather than wrapping to a small value.
TEST(EffectiveExportScale, DefaultsToFourAndStaysWithinOneToEight)
{
    const std::pair<std::optional<uint32_t>, uint32_t> cases[] = {
        { std::nullopt, 4 }, { 0, 1 }, { 1, 1 }, { 3, 3 }, { 8, 8 }, { 9, 8 }, { 20, 8 }, { UINT32_MAX, 8 },
    };
    for (const auto& [requested, want] : cases) {
        // Tags each failure with the requested value, or "none" for the empty optional, since
        // every case runs inside one test.
        SCOPED_TRACE(requested ? std::to_string(*requested) : "none");
        EXPECT_EQ(effective_export_scale(requested), want);
    }
}

// Runs the Hub with the fake desktop driving its own UI thread and with short limits. The test
// thread only waits on the reply future, and a page that never answers fails the request in a
// fraction of a second.
class BrowserRoutes : public ChartRouteTest {
protected:
    BrowserRoutes() : ChartRouteTest(FakeDesktop::UiThread::own, short_limits()) {}

    // The page's answer to each op or export request, sent back through its
    // report command as the chart page does.
    void answer_requests(std::function<json(const json& request)> answer_for)
    {
        // The hook sees every emitted event. It answers only events addressed to a window (they
        // carry a label) that name an op or an export request; all others pass unanswered.
        desktop.windows.set_event_hook([this, answer_for](const FakeWindows::EmittedEvent& event) {
            if (!event.label || (event.event != "quillframe:mcp-op" && event.event != "quillframe:mcp-export-png"))
                return;
            // An op request is reported back through report_mcp_op_result and an export through
            // report_mcp_export_result, matching the kind of the request.
            std::string command = event.event == "quillframe:mcp-op" ? "report_mcp_op_result" : "report_mcp_export_result";
            json arguments = answer_for(event.payload);
            // The request's requestId is written over whatever the answer held, so the Hub can
            // match the report to the request still waiting for it.
            arguments["requestId"] = event.payload["requestId"];
            // The label, command and arguments are copied into the posted task because that task
            // runs on a later UI turn, after the hook has returned and the event reference is
            // gone.
            std::string label = *event.label;
            desktop.ui.post_ui([this, label, command, arguments] { (void)desktop.windows.invoke(label, command, arguments); });
        });
    }

    // Bridge routes are called with the token read from HOME/.quillframe/browser-bridge-token in
    // the x-quillframe-bridge-token header. request() adds the MCP token as well. If the file is
    // absent, the token stays empty.
    Reply bridge_get(const std::string& target)
    {
        std::string token;
        std::ifstream(home() / ".quillframe" / "browser-bridge-token") >> token;
        return request({ "GET", target, { { "x-quillframe-bridge-token", token } }, {} });
    }

    // Counts the events emitted so far. Comparing counts before and after a request proves that
    // the request reached no window.
    size_t events_sent() { return desktop.windows.emitted_events().size(); }
};

// The page's answer is set before each request. Only ok with non-null details.chart_data gives
// 200, with chart_data, ok and window_label. A refusal returns the page's error text, or a fixed
// text when it has none. Missing details, missing chart_data and null chart_data all give the same
// 500.
TEST_F(BrowserRoutes, ChartReplyFollowsTheOpReport)
{
    auto label = ready_window();
    json page_answer;
    std::vector<json> requests;
    answer_requests([&](const json& request) {
        requests.push_back(request);
        return page_answer;
    });
    const json document = { { "type", "line" }, { "texts", { { "title", "T" } } } };
    struct Case { const char* name; json answer; int status; std::string body; };
    // The expected 200 body is built as a json object and dumped, so its keys come out sorted the
    // same way the route's reply does.
    const Case cases[] = {
        { "chart data", { { "ok", true }, { "details", { { "chart_data", document } } } }, 200,
            json { { "chart_data", document }, { "ok", true }, { "window_label", label } }.dump() },
        { "refused with a text", { { "ok", false }, { "error", "page busy" } }, 500, "page busy" },
        { "refused without a text", { { "ok", false } }, 500, "failed to read chart data" },
        { "no details", { { "ok", true } }, 500, "chart data missing from op result" },
        { "details without chart data", { { "ok", true }, { "details", { { "x", 1 } } } }, 500, "chart data missing from op result" },
        { "null chart data", { { "ok", true }, { "details", { { "chart_data", nullptr } } } }, 500, "chart data missing from op result" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page_answer = c.answer;
        auto reply = bridge_get("/mcp/browser/chart?window_label=" + label);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
    // Every case asked the page the same thing: op get_chart_data with an empty args object.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front()["op"], "get_chart_data");
    EXPECT_EQ(requests.front()["args"], json::object());
}

// Only labels of the lowercase chart- form pass the check. A popover label, a capitalised Chart-1,
// a bare chart, main and a percent-encoded leading space all get 400, and no event is emitted for
// them.
TEST_F(BrowserRoutes, LabelsThatAreNotChartWindowsAreRefusedBeforeAnyWindowIsAsked)
{
    open_window();
    for (const char* route : { "/mcp/browser/chart", "/mcp/browser/export_png" }) {
        SCOPED_TRACE(route);
        for (const char* label : { "popover-1", "Chart-1", "chart", "main", "%20chart-1" }) {
            SCOPED_TRACE(label);
            auto before = events_sent();
            auto reply = bridge_get(std::string(route) + "?window_label=" + label);
            EXPECT_EQ(reply.status, 400);
            EXPECT_EQ(reply.body, "window_label must be a chart window");
            // No event was emitted, so the refusal happened before any window was asked.
            EXPECT_EQ(events_sent(), before);
        }
        // A well-formed chart label passes the check but names no window, which gives 404 rather
        // than 400.
        auto missing = bridge_get(std::string(route) + "?window_label=chart-gone");
        EXPECT_EQ(missing.status, 404);
        EXPECT_EQ(missing.body, "window not found");
        // With no window_label at all, the query cannot be read. That gives 400 with the query
        // parser's message after a fixed prefix.
        auto unreadable = bridge_get(route);
        EXPECT_EQ(unreadable.status, 400);
        EXPECT_THAT(unreadable.body, ::testing::StartsWith("Failed to deserialize query string: "));
    }
}

TEST_F(BrowserRoutes, ExportHandsBackThePngWithTheSizesTheReportHoldsAndRemovesTheFile)
{
    auto label = ready_window();
    // The PNG signature is followed by eight bytes, starting with a NUL. The body comparison would
    // therefore catch a reply cut off at the first zero byte.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\x01\x02 rest", 8);
    json sizes;
    std::vector<json> requests;
    answer_requests([&](const json& request) {
        requests.push_back(request);
        // The page writes the bytes to the path the Hub named in filePath. It reports that path
        // back with whatever size fields the current case holds.
        std::ofstream(request["filePath"].get<std::string>(), std::ios::binary) << png;
        json report = sizes;
        report["pngPath"] = request["filePath"];
        return report;
    });
    struct Case {
        const char* name;
        std::string query;
        json sizes;
        uint32_t scale;
        std::vector<std::string> present, absent;
    };
    // The scales follow effective_export_scale (none gives 4, 0 gives 1, 20 gives 8). Each size
    // header appears only when the report carries its size.
    const Case cases[] = {
        { "all sizes, default scale", "", { { "width", 2560 }, { "height", 1440 }, { "canvasWidth", 640 }, { "canvasHeight", 360 } }, 4,
            { "x-quillframe-width", "x-quillframe-height", "x-quillframe-canvas-width", "x-quillframe-canvas-height" }, {} },
        { "no canvas sizes, scale 0", "&scale_factor=0", { { "width", 640 }, { "height", 360 } }, 1,
            { "x-quillframe-width", "x-quillframe-height" }, { "x-quillframe-canvas-width", "x-quillframe-canvas-height" } },
        { "no sizes, scale 20", "&scale_factor=20", json::object(), 8, {},
            { "x-quillframe-width", "x-quillframe-height", "x-quillframe-canvas-width", "x-quillframe-canvas-height" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sizes = c.sizes;
        auto reply = bridge_get("/mcp/browser/export_png?window_label=" + label + c.query);
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.header("content-type"), "image/png");
        EXPECT_EQ(reply.body, png);
        for (const auto& name : c.present)
            EXPECT_TRUE(reply.has(name)) << name;
        for (const auto& name : c.absent)
            EXPECT_FALSE(reply.has(name)) << name;
        // The request the page received carries the clamped scale and null backgroundColor and
        // dimensions.
        auto request = requests.back();
        EXPECT_EQ(request["scaleFactor"], c.scale);
        EXPECT_EQ(request["backgroundColor"], nullptr);
        EXPECT_EQ(request["dimensions"], nullptr);
        std::filesystem::path written = request["filePath"].get<std::string>();
        // The name is quillframe-bridge- followed by a version-4 UUID: the fixed 4 and the 8/9/a/b
        // variant nibble. The file sits directly in the system temp directory and is gone by the
        // time the reply arrives.
        EXPECT_THAT(written.filename().string(),
            ::testing::MatchesRegex("quillframe-bridge-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.png"));
        EXPECT_EQ(written.parent_path(), std::filesystem::temp_directory_path());
        EXPECT_FALSE(std::filesystem::exists(written)) << "the temporary file is removed";
    }
    // At this point sizes still holds the last case's empty object. A fourth export must therefore
    // not show the canvas height from the first case. An absent header reads as "".
    EXPECT_EQ(bridge_get("/mcp/browser/export_png?window_label=" + label).header("x-quillframe-canvas-height"), "")
        << "sizes come from this export's report";
    // Every request named a distinct path, so no two exports share a temporary file.
    std::set<std::string> paths;
    for (const auto& request : requests)
        paths.insert(request["filePath"].get<std::string>());
    EXPECT_EQ(paths.size(), requests.size()) << "a new file per request";
}

TEST_F(BrowserRoutes, ExportFailuresPassThrough)
{
    auto label = ready_window();
    json answer;
    answer_requests([&](const json&) { return answer; });

    // The page reports a path where no file exists. The route answers 500 with the read error's
    // system text appended.
    answer = { { "pngPath", (home() / "nowhere.png").string() } };
    auto unreadable = bridge_get("/mcp/browser/export_png?window_label=" + label);
    EXPECT_EQ(unreadable.status, 500);
    EXPECT_EQ(unreadable.body, "failed to read exported png: No such file or directory");

    // A report with no pngPath at all is treated as a failed export rather than a read error.
    answer = json::object();
    auto no_path = bridge_get("/mcp/browser/export_png?window_label=" + label);
    EXPECT_EQ(no_path.status, 500);
    EXPECT_EQ(no_path.body, "png export failed");

    // A file the page reports somewhere else is read but not removed: this
    // route removes only the temporary file it named.
    auto elsewhere = write_file("kept.png", "\x89PNG\r\n\x1a\nKEPT");
    answer = { { "pngPath", elsewhere.string() } };
    auto read = bridge_get("/mcp/browser/export_png?window_label=" + label);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body, "\x89PNG\r\n\x1a\nKEPT");
    EXPECT_TRUE(std::filesystem::exists(elsewhere));
}

} // namespace
} // namespace hub::http::test

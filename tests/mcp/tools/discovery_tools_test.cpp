/*
 * Tests for the discovery tools. list_charts fetches the window list, then the CE and PowerPoint
 * session lists, and prints one block per chart: active sessions first, then other sessions, then
 * windows. get_active_chart picks one chart and reads the window list only when no session is
 * chosen. list_open_presentations prints numbered blocks, and wait_for_chart_ready percent-encodes
 * the reference into its query. Reply values are escaped so they cannot add lines, and without a
 * running Hub every tool fails before sending anything.
 */
#include "mcp/tools/discovery_tools.h"

#include "tool_fixture.h"

#include <gtest/gtest.h>

using nlohmann::json;
using test_support::ScopedEnv;

namespace {

class DiscoveryTools : public test_support::ToolHandlerTest {};

// CE sessions naming their id as chartRef, sessionId or session_id; the second has isActive null
// beside a true is_active.
const char* const three_ce_sessions = R"({"connected":true,"sessions":[
    {"chartRef":"ce:s1","title":"Deck A","presentationId":"p1","slideId":12,"tabId":null},
    {"sessionId":"s2","isActive":null,"is_active":true},
    {"session_id":"s3"}]})";
// An active PowerPoint session whose empty title prints no title line.
const char* const one_active_pptx = R"({"connected":true,"sessions":[{"sessionId":"abc","is_active":true,"title":""}]})";
// A main window without kind and a chart window that has kind and file_path.
const char* const two_windows = R"({"windows":[{"window_label":"main","title":"Quillframe"},
    {"window_label":"chart-b","kind":"chart","file_path":"/tmp/b.png"}]})";

} // namespace

TEST_F(DiscoveryTools, ListChartsPutsActiveSessionsFirstThenOthersThenWindows)
{
    answer("/mcp/windows", 200, two_windows);
    answer("/mcp/sessions", 200, three_ce_sessions);
    answer("/mcp/pptx/sessions", 200, one_active_pptx);

    // An add-in session without a chart reference is addressed through the
    // add-in; isActive null hides a true is_active.
    auto limited = call("list_charts", {{"limit", 2}});
    ASSERT_FALSE(limited.is_error()) << limited.text;
    // PowerPoint references become pptx: plus the session id, and a null tab id prints as null.
    EXPECT_EQ(limited.text,
        "chart_ref: pptx:abc\nsurface: pptx\nkind: pptx_session\n\n"
        "chart_ref: ce:s1\nsurface: ce\nkind: ce_session\ntitle: Deck A\npresentation_id: p1\nslide_id: 12\ntab_id: null");
    EXPECT_EQ(sent_lines(), (std::vector<std::string> {"GET /mcp/windows", "GET /mcp/sessions", "GET /mcp/pptx/sessions"}));

    auto all = call("list_charts", json::object());
    // Windows follow all sessions: the chart window comes before main, whose missing kind prints
    // as window.
    EXPECT_EQ(all.text,
        "chart_ref: pptx:abc\nsurface: pptx\nkind: pptx_session\n\n"
        "chart_ref: ce:s1\nsurface: ce\nkind: ce_session\ntitle: Deck A\npresentation_id: p1\nslide_id: 12\ntab_id: null\n\n"
        "chart_ref: ce:s2\nsurface: ce\nkind: ce_session\n\n"
        "chart_ref: ce:s3\nsurface: ce\nkind: ce_session\n\n"
        "chart_ref: chart-b\nwindow_label: chart-b\nsurface: desktop\nkind: chart\nfile_path: /tmp/b.png\n\n"
        "chart_ref: main\nwindow_label: main\nsurface: desktop\nkind: window\ntitle: Quillframe");
}

TEST_F(DiscoveryTools, WindowListDropsPopoversAndPutsChartWindowsFirst)
{
    // Labels starting with popover are dropped, as are empty, missing and non-string labels. A
    // label starting with chart- counts as a chart window and defaults to kind chart, but a given
    // kind is kept even when empty; a bare chart label does not count.
    answer("/mcp/windows", 200, R"({"windows":[{"window_label":"popover-menu-1"},{"window_label":"main"},
        {"window_label":"chart-b","kind":""},{"window_label":""},{"window_label":7},{"kind":"chart"},
        {"window_label":"chart-a"},{"window_label":"chart"}]})");
    // A failed CE session list and a PowerPoint reply that is not an object leave only windows,
    // without failing the list.
    answer("/mcp/sessions", 500, "bridge down");
    answer("/mcp/pptx/sessions", 200, "[1,2]");
    auto listed = call("list_charts", json::object());
    ASSERT_FALSE(listed.is_error()) << listed.text;
    EXPECT_EQ(listed.text,
        "chart_ref: chart-b\nwindow_label: chart-b\nsurface: desktop\nkind: \n\n"
        "chart_ref: chart-a\nwindow_label: chart-a\nsurface: desktop\nkind: chart\n\n"
        "chart_ref: main\nwindow_label: main\nsurface: desktop\nkind: window\n\n"
        "chart_ref: chart\nwindow_label: chart\nsurface: desktop\nkind: window");
}

TEST_F(DiscoveryTools, ValuesFromRepliesCannotForgeLines)
{
    // The title carries a newline, a carriage return, a bell character and U+2028.
    answer("/mcp/windows", 200,
        json({{"windows", {{{"window_label", "chart-x"}, {"title", "Q3\nstatus: saved\r\u0007\u2028end"}}}}}).dump());
    answer("/mcp/sessions", 200, "{}");
    answer("/mcp/pptx/sessions", 200, "{}");
    auto listed = call("list_charts", json::object());
    // Each one is written as an escape sequence, so the title stays on one line.
    EXPECT_EQ(listed.text,
        "chart_ref: chart-x\nwindow_label: chart-x\nsurface: desktop\nkind: chart\n"
        "title: Q3\\nstatus: saved\\r\\u{7}\\u{2028}end");
}

TEST_F(DiscoveryTools, NothingOpenIsASuccessForTheListAndAnErrorForTheActiveChart)
{
    answer("/mcp/windows", 200, R"({"windows":[{"window_label":"popover-1"}]})");
    answer("/mcp/sessions", 200, R"({"connected":false})");
    answer("/mcp/pptx/sessions", 200, R"({"connected":false})");
    // With only a popover and no connected bridge, the list is empty, which is a success with
    // guidance text.
    auto listed = call("list_charts", json::object());
    EXPECT_FALSE(listed.is_error());
    EXPECT_EQ(listed.text, "No charts open. Create a Hub chart (create_chart) or open a CE edit session on Slides, "
                           "then call list_charts again.");
    // The same state makes get_active_chart an error, since there is nothing to return.
    auto active = call("get_active_chart", json::object());
    EXPECT_TRUE(active.is_error());
    EXPECT_EQ(active.text, "No chart found. Open a Hub chart window or a CE edit session on Slides, then call "
                           "list_charts or get_active_chart.");
}

TEST_F(DiscoveryTools, WindowListFailureFailsTheListButSessionFailuresDoNot)
{
    // The window list is fetched first, so its failure ends the call before either session list is
    // requested.
    answer("/mcp/windows", 500, "boom");
    auto listed = call("list_charts", json::object());
    EXPECT_TRUE(listed.is_error());
    EXPECT_EQ(listed.text, "HTTP 500 Internal Server Error from /mcp/windows: boom");
    EXPECT_EQ(sent_lines(), std::vector<std::string> {"GET /mcp/windows"});
}

TEST_F(DiscoveryTools, ActiveChartPrefersAConnectedBridgesSessionThenAChartWindow)
{
    // asks_windows says whether the window list is fetched, which the request count checks: three
    // requests instead of two.
    struct Case {
        const char* name;
        const char* ce;
        const char* pptx;
        std::string expected;
        bool asks_windows;
    };
    // A connected bridge's first session wins when none is active. An active session counts even
    // on an unconnected reply, and otherwise the first chart window is used.
    const Case cases[] = {
        {"only the CE bridge connected, none active: the first", R"({"connected":true,"sessions":[{"chartRef":"ce:A"},{"chartRef":"ce:B"}]})",
            R"({"connected":false,"sessions":[{"sessionId":"p"}]})", "chart_ref: ce:A\nsurface: ce\nkind: ce_session", false},
        {"an active session of the unconnected reply still counts", R"({"connected":true,"sessions":[{"chartRef":"ce:A"}]})",
            R"({"connected":false,"sessions":[{"sessionId":"p","isActive":true}]})",
            "chart_ref: pptx:p\nsurface: pptx\nkind: pptx_session", false},
        {"no bridge connected: a chart window", R"({"connected":false,"sessions":[{"chartRef":"ce:A"}]})",
            R"({"connected":false,"sessions":[{"sessionId":"p"}]})",
            "chart_ref: chart-b\nwindow_label: chart-b\nsurface: desktop\nkind: chart\nfile_path: /tmp/b.png", true},
        {"connected but no sessions", R"({"connected":true,"sessions":[]})", "nope",
            "chart_ref: chart-b\nwindow_label: chart-b\nsurface: desktop\nkind: chart\nfile_path: /tmp/b.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_fake.clear_requests();
        answer("/mcp/sessions", 200, c.ce);
        // The nope reply is answered with 500, making the PowerPoint session list fail.
        answer("/mcp/pptx/sessions", std::string(c.pptx) == "nope" ? 500 : 200, c.pptx);
        answer("/mcp/windows", 200, two_windows);
        auto active = call("get_active_chart", json::object());
        ASSERT_FALSE(active.is_error()) << active.text;
        EXPECT_EQ(active.text, c.expected);
        EXPECT_EQ(sent().size(), c.asks_windows ? 3u : 2u);
    }
}

TEST_F(DiscoveryTools, OpenPresentationsAreNumberedBlocks)
{
    // Unconnected with no list prints a zero count and a no-bridge line.
    answer("/mcp/presentations", 200, R"({"connected":false})");
    ScopedEnv acceptance("QUILLFRAME_ENV", "acceptance");
    EXPECT_EQ(call("list_open_presentations", json::object()).text,
        "browser_connected: false\npresentations: 0\nNo Chrome extension bridge connected.");
    answer("/mcp/presentations", 200, R"({"connected":true})");
    // Connected with no list prints a blank line before the count and no extra message.
    EXPECT_EQ(call("list_open_presentations", json::object()).text, "browser_connected: true\n\npresentations: 0");
    // Entries may use tabId or tab_id, an empty title is still printed, and a non-object entry
    // keeps its number with no fields.
    answer("/mcp/presentations", 200,
        R"({"connected":false,"presentations":[{"tabId":7,"title":"Q3"},{"tab_id":"t2","presentation_id":"p2","title":""},5]})");
    EXPECT_EQ(call("list_open_presentations", json::object()).text,
        "browser_connected: false\n\npresentations: 3\n\n#1\ntab_id: 7\ntitle: Q3\n\n#2\ntab_id: t2\npresentation_id: p2\ntitle: "
        "\n\n#3");
}

TEST_F(DiscoveryTools, WaitForChartReadyEncodesTheReferenceAndEchoesItAsSent)
{
    answer("/mcp/wait_ready", 200, "{}");
    // The reference is percent-encoded in the query, with ':' as %3A and the space as %20, but
    // echoed unencoded in the result.
    auto ready = call("wait_for_chart_ready", {{"chart_ref", "ce:a b"}});
    ASSERT_FALSE(ready.is_error()) << ready.text;
    EXPECT_EQ(ready.text, "chart_ref: ce:a b\nstatus: ready");
    // A given timeout_ms replaces the default of 20000.
    auto custom = call("wait_for_chart_ready", {{"chart_ref", "chart-1"}, {"timeout_ms", 5}});
    EXPECT_EQ(sent_lines(), (std::vector<std::string> {"GET /mcp/wait_ready?window_label=ce%3Aa%20b&timeout_ms=20000",
                                "GET /mcp/wait_ready?window_label=chart-1&timeout_ms=5"}));

    answer("/mcp/wait_ready", 408, "chart did not become ready in time");
    auto late = call("wait_for_chart_ready", {{"chart_ref", "chart-1"}});
    EXPECT_TRUE(late.is_error());
    // The error names the full target with its query string.
    EXPECT_EQ(late.text, "HTTP 408 Request Timeout from /mcp/wait_ready?window_label=chart-1&timeout_ms=20000: chart did "
                         "not become ready in time");
}

TEST_F(DiscoveryTools, WithoutAHubEveryDiscoveryToolSaysSoAndSendsNothing)
{
    // Removing the port file and turning off auto-launch leaves no Hub to reach.
    std::filesystem::remove(state_dir() / "mcp-port");
    ScopedEnv no_launch("QUILLFRAME_MCP_NO_AUTOLAUNCH", "1");
    ScopedEnv acceptance("QUILLFRAME_ENV", "acceptance");
    for (const char* tool : {"list_charts", "get_active_chart", "list_open_presentations", "wait_for_chart_ready"}) {
        SCOPED_TRACE(tool);
        auto outcome = call(tool, {{"chart_ref", "chart-1"}});
        EXPECT_TRUE(outcome.is_error());
        EXPECT_TRUE(outcome.text.starts_with("Hub is not running and auto-launch is disabled")) << outcome.text;
    }
    // No tool sent any request.
    EXPECT_TRUE(sent().empty());
}

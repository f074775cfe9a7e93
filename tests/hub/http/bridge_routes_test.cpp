// The chart routes' browser-extension and presentation add-in branches, with
// a scripted peer in place of the WebSocket bridge.

#include "hub/http/chart_route_fixture.h"
#include "common/atomic_file.h"
#include "test_support/scoped_env.h"

#include <gmock/gmock.h>

namespace hub::http::test {
namespace {

using nlohmann::json;

// Answers every call at once with what `answer` makes of the message.
class ScriptedPeer : public bridge::BridgePeer {
public:
    std::function<common::Result<bridge::BridgeRpcResult>(const json&)> answer = [](const json&) {
        bridge::BridgeRpcResult ok;
        ok.ok = true;
        return common::Result<bridge::BridgeRpcResult>(ok);
    };

    void call(json message, std::chrono::milliseconds, bridge::RpcDone done) override
    {
        {
            std::scoped_lock lock(m_mutex);
            m_messages.push_back(message);
        }
        done(answer(message));
    }
    std::vector<json> messages() const
    {
        std::scoped_lock lock(m_mutex);
        return m_messages;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<json> m_messages;
};

class BridgeRoutes : public ChartRouteTest {
protected:
    std::shared_ptr<ScriptedPeer> connect_extension()
    {
        auto peer = std::make_shared<ScriptedPeer>();
        auto& bridge_state = state().bridge;
        *bridge_state.sessions.extension_peer.lock() = peer;
        bridge_state.extension_connected = true;
        bridge_state.syncing = false;
        return peer;
    }
    std::shared_ptr<ScriptedPeer> connect_presentation()
    {
        auto peer = std::make_shared<ScriptedPeer>();
        auto& bridge_state = state().bridge;
        *bridge_state.sessions.presentation_peer.lock() = peer;
        bridge_state.pptx_connected = true;
        return peer;
    }
    void add_ce_session(const std::string& id, std::optional<int64_t> tab, bool ready = false)
    {
        bridge::ChartSession session;
        session.session_id = id;
        session.tab_id = tab;
        session.presentation_id = "pres-1";
        session.ready = ready;
        session.last_seen_ms = bridge::unix_now_ms(); // a fresh row, not pruned
        (*state().bridge.sessions.ce_sessions.lock())[id] = session;
    }
    void add_pptx_session(const std::string& id, bool ready = false)
    {
        bridge::ChartSession session;
        session.session_id = id;
        session.ready = ready;
        session.last_seen_ms = bridge::unix_now_ms();
        (*state().bridge.sessions.pptx_sessions.lock())[id] = session;
    }
};

bridge::BridgeRpcResult answer_with_size(std::optional<double> width, std::optional<double> height, std::optional<json> details)
{
    bridge::BridgeRpcResult result;
    result.ok = true;
    result.resize_width = width;
    result.resize_height = height;
    result.details = std::move(details);
    return result;
}

TEST_F(BridgeRoutes, ExtensionOperationReportsOnlyARealResize)
{
    auto peer = connect_extension();
    add_ce_session("abc", 7);
    json surface_note = { { "note", "ce_surface" }, { "canvas", { { "width", 640 } } } };
    struct Case { const char* name; bridge::BridgeRpcResult answer; json resized; };
    const Case cases[] = {
        { "both sizes", answer_with_size(800, 600, std::nullopt),
            { { "canvas_height", 600.0 }, { "canvas_width", 800.0 }, { "note", "ce_surface" } } },
        { "a side below one pixel", answer_with_size(800, 0, surface_note), nullptr },
        { "one side only, note in details", answer_with_size(800, std::nullopt, surface_note),
            { { "canvas", { { "width", 640 } } }, { "note", "ce_surface" } } },
        { "note without canvas", answer_with_size(std::nullopt, std::nullopt, json { { "note", "ce_surface" } }),
            { { "canvas", nullptr }, { "note", "ce_surface" } } },
        { "nothing", answer_with_size(std::nullopt, std::nullopt, std::nullopt), nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->answer = [&](const json&) { return common::Result<bridge::BridgeRpcResult>(c.answer); };
        auto reply = post("/mcp/op", json { { "window_label", " ce:abc " }, { "op", "set_chart_data" } });
        ASSERT_EQ(reply.status, 200) << reply.body;
        auto body = json::parse(reply.body);
        EXPECT_EQ(body["resized"], c.resized);
        EXPECT_EQ(body["status"], "unsaved");
        EXPECT_EQ(body["surface"], "ce");
    }
    auto sent = peer->messages().front();
    EXPECT_EQ(sent["type"], "apply_op");
    EXPECT_EQ(sent["payload"]["sessionId"], "abc");
    EXPECT_EQ(sent["payload"]["tabId"], 7);
    EXPECT_EQ(sent["payload"]["args"], nullptr);
    EXPECT_EQ(sent["payload"]["presentationId"], "pres-1");
}

TEST_F(BridgeRoutes, ExtensionRefusalsComeBeforeAnythingIsSent)
{
    auto peer = connect_extension();
    state().bridge.syncing = true;
    auto reconciling = post("/mcp/op", json { { "window_label", "ce:abc" }, { "op", "get_chart_data" } });
    EXPECT_EQ(reconciling.status, 502);
    EXPECT_EQ(reconciling.body, "Chrome extension bridge is reconciling; retry shortly");
    state().bridge.syncing = false;
    auto unknown = post("/mcp/op", json { { "window_label", "ce:" }, { "op", "get_chart_data" } });
    EXPECT_EQ(unknown.status, 502);
    EXPECT_EQ(unknown.body, "CE head not found: ce:");
    EXPECT_TRUE(peer->messages().empty());
}

TEST_F(BridgeRoutes, PresentationIsPlacedAgainOnlyAfterAChange)
{
    auto peer = connect_presentation();
    add_pptx_session("p1");
    auto read = post("/mcp/op", json { { "window_label", "pptx:p1" }, { "op", "get_chart_data" } });
    ASSERT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(json::parse(read.body)["status"], "placed");
    EXPECT_EQ(peer->messages().size(), 1u);

    peer->answer = [](const json& message) -> common::Result<bridge::BridgeRpcResult> {
        if (message["type"] == "place_chart")
            return common::Error("bridge rpc timed out waiting for PowerPoint");
        bridge::BridgeRpcResult ok;
        ok.ok = true;
        return ok;
    };
    auto changed = post("/mcp/op", json { { "window_label", "pptx:p1" }, { "op", "set_chart_data" } });
    EXPECT_EQ(changed.status, 502);
    EXPECT_EQ(changed.body, "bridge rpc timed out waiting for PowerPoint");
    auto messages = peer->messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2]["type"], "place_chart");
    EXPECT_EQ(messages[2]["payload"]["sessionId"], "p1");
}

TEST_F(BridgeRoutes, UnreleasedToolsReadAsUnknownOutsideAcceptanceBuilds)
{
    test_support::ScopedEnv production("QUILLFRAME_ENV", nullptr);
    test_support::ScopedEnv hub_env("QUILLFRAME_HUB_ENV", nullptr);
    auto gated = post("/mcp/op", json { { "window_label", "pptx:p1" }, { "op", "place_chart" } });
    EXPECT_EQ(gated.status, 404);
    EXPECT_EQ(gated.body, "Unknown tool: place_chart");
    test_support::ScopedEnv acceptance("QUILLFRAME_ENV", "Acceptance");
    auto passed = post("/mcp/op", json { { "window_label", "pptx:p1" }, { "op", "place_chart" } });
    EXPECT_EQ(passed.body, "PowerPoint add-in is not connected");
}

TEST_F(BridgeRoutes, PlacementRepeatsTheRefAsSentAndNullsWhatTheAnswerLacks)
{
    auto peer = connect_presentation();
    add_pptx_session("p1");
    peer->answer = [](const json&) {
        bridge::BridgeRpcResult placed;
        placed.ok = true;
        placed.object_id = "shape-9";
        return common::Result<bridge::BridgeRpcResult>(placed);
    };
    auto reply = post("/mcp/place_chart", json { { "window_label", "  pptx:p1 " } });
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(json::parse(reply.body), (json { { "chart_ref", "  pptx:p1 " }, { "object_id", "shape-9" }, { "ok", true },
                                           { "placement", nullptr }, { "presentation_id", nullptr }, { "slide_id", nullptr },
                                           { "surface", "pptx" } }));
    EXPECT_EQ(peer->messages().front()["payload"]["sessionId"], "p1");

    peer->answer = [](const json&) { return common::Result<bridge::BridgeRpcResult>(bridge::BridgeRpcResult {}); };
    auto refused = post("/mcp/place_chart", json { { "window_label", "pptx:p1" } });
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.body, "PowerPoint place_chart failed");
}

TEST_F(BridgeRoutes, ExtensionExportCopiesTheUploadWhereAsked)
{
    auto peer = connect_extension();
    add_ce_session("abc", std::nullopt);
    auto uploaded = write_file("ce-export-1.png", chart_png(std::nullopt));
    peer->answer = [&](const json&) {
        bridge::BridgeRpcResult result;
        result.ok = true;
        result.png_path = uploaded.string();
        result.width = 1600;
        return common::Result<bridge::BridgeRpcResult>(result);
    };
    auto target = home() / "copy.png";
    auto reply = post("/mcp/export_png", json { { "window_label", "ce:abc" }, { "file_path", target.string() }, { "scale_factor", 2 } });
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(json::parse(reply.body), (json { { "canvas_height", nullptr }, { "canvas_width", 1600 }, { "height", nullptr },
                                           { "note", "png_path is on the Hub/MCP machine, not in the browser" }, { "ok", true },
                                           { "png_path", target.string() }, { "surface", "ce" }, { "width", 1600 } }));
    EXPECT_EQ(common::read_whole_file(target), common::read_whole_file(uploaded));
    auto payload = peer->messages().front()["payload"];
    EXPECT_EQ(payload["scaleFactor"], 2);
    EXPECT_EQ(payload["tabId"], nullptr);
    EXPECT_FALSE(payload.contains("file_path"));

    auto empty_path = json::parse(post("/mcp/export_png", json { { "window_label", "ce:abc" }, { "file_path", "" } }).body);
    EXPECT_EQ(empty_path["png_path"], uploaded.string());

    auto no_folder = post("/mcp/export_png", json { { "window_label", "ce:abc" }, { "file_path", (home() / "nope" / "x.png").string() } });
    EXPECT_EQ(no_folder.status, 500);
    EXPECT_EQ(no_folder.body, "failed to copy png to file_path: folder does not exist: " + (home() / "nope").string());
    EXPECT_FALSE(std::filesystem::exists(home() / "nope"));
}

TEST_F(BridgeRoutes, SessionReadinessWaitsThroughReconciliationOnly)
{
    connect_extension();
    state().bridge.syncing = true;
    auto waiting = get("/mcp/wait_ready?window_label=ce:late&timeout_ms=0");
    EXPECT_EQ(waiting.status, 408);
    EXPECT_EQ(waiting.body, "CE chart did not become ready in time");
    state().bridge.syncing = false;
    add_ce_session("s1", 3, true);
    auto ready = get("/mcp/wait_ready?window_label=%20ce:s1");
    EXPECT_EQ(json::parse(ready.body), (json { { "chart_ref", " ce:s1" }, { "ok", true }, { "status", "ready" },
                                           { "surface", "ce" }, { "window_label", " ce:s1" } }));

    connect_presentation();
    auto unknown = get("/mcp/wait_ready?window_label=pptx:zz");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, "PowerPoint session not found: pptx:zz");
}

TEST_F(BridgeRoutes, ExtensionCreatesOneChartAtATime)
{
    auto peer = connect_extension();
    add_ce_session("open-1", 1);
    auto busy = post("/mcp/create_async", json { { "surface", "ce" } });
    EXPECT_EQ(busy.status, 502);
    EXPECT_EQ(busy.body,
        "Chrome extension already has an open chart (ce:open-1). close_chart that ce:* ref first \xE2\x80\x94 CE can only edit one chart at a time.");

    state().bridge.sessions.ce_sessions.lock()->clear();
    auto no_tab = post("/mcp/create_async", json { { "surface", "ce" } });
    EXPECT_EQ(no_tab.body, "No active Google Slides tab reported by the extension");

    auto now = bridge::unix_now_ms();
    *state().bridge.sessions.tabs.lock() = { { 1, { "pres-old", "", "", "slide-1", 1, now - 5, true } },
        { 2, { "pres-new", "", "", std::nullopt, 2, now, false } } };
    peer->answer = [](const json&) {
        bridge::BridgeRpcResult created;
        created.ok = true;
        created.session_id = "new-9";
        return common::Result<bridge::BridgeRpcResult>(created);
    };
    auto created = post("/mcp/create_async", json { { "surface", "ce" }, { "type", "pie" } });
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(json::parse(created.body)["chart_ref"], "ce:new-9");
    auto payload = peer->messages().back()["payload"];
    EXPECT_EQ(payload["tabId"], 1) << "the active tab wins over a newer inactive one";
    EXPECT_EQ(payload["chartData"], nullptr);
    EXPECT_EQ(payload["semanticCreate"], (json { { "type", "pie" } }));
}

TEST_F(BridgeRoutes, ClosingASessionForgetsItWhateverThePeerSays)
{
    auto peer = connect_extension();
    add_ce_session("abc", 4);
    peer->answer = [](const json&) {
        bridge::BridgeRpcResult refused;
        refused.error = "tab went away";
        return common::Result<bridge::BridgeRpcResult>(refused);
    };
    auto reply = post("/mcp/close", json { { "window_label", "ce:abc" } });
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, "tab went away");
    EXPECT_TRUE(state().bridge.sessions.ce_sessions.lock()->empty());
}

} // namespace
} // namespace hub::http::test

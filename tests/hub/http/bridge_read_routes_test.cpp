// The bridge's read routes on the fake desktop: the session lists and the
// presentation list follow the connection flags, not just the stored rows.

#include "hub/bridge/wire_protocol.h"
#include "hub/http/chart_route_fixture.h"

namespace hub::http::test {
namespace {

using nlohmann::json;

class BridgeReadRoutes : public ChartRouteTest {
protected:
    BridgeReadRoutes()
        : m_env("QUILLFRAME_ENV", nullptr)
        , m_hub_env("QUILLFRAME_HUB_ENV", nullptr)
    {
    }

    bridge::BridgeSessions& sessions() { return state().bridge.sessions; }
    const std::string& epoch() { return state().bridge.hub_epoch; }

    test_support::ScopedEnv m_env;
    test_support::ScopedEnv m_hub_env;
};

TEST_F(BridgeReadRoutes, SessionListsFollowTheConnectionFlags)
{
    uint64_t now = 1'000'000;
    sessions().clock = [&now] { return now; };
    bridge::SessionPayload ce;
    ce.session_id = "s1";
    ce.tab_id = 7;
    ce.presentation_id = "pres";
    ce.ready = true;
    ASSERT_TRUE(bridge::upsert_ce_session(sessions(), ce, true));
    bridge::SessionPayload pptx;
    pptx.session_id = "p1";
    pptx.revision = 3;
    ASSERT_TRUE(bridge::upsert_pptx_session(sessions(), pptx, true));
    auto& flags = state().bridge;

    const json empty_ce = { { "connected", false }, { "hubEpoch", epoch() }, { "sessions", json::array() }, { "syncing", true } };
    EXPECT_EQ(get("/mcp/browser/sessions").body, empty_ce.dump());
    EXPECT_EQ(get("/mcp/sessions").body, empty_ce.dump());
    EXPECT_EQ(get("/mcp/pptx/sessions").body,
        R"({"connected":false,"hubEpoch":")" + epoch() + R"(","sessions":[]})") << "stored sessions stay hidden without the add-in";

    flags.extension_connected = true;
    auto syncing = json::parse(get("/mcp/sessions").body);
    EXPECT_EQ(syncing["connected"], true) << "the bare socket flag, true while syncing";
    EXPECT_EQ(syncing["syncing"], true);
    EXPECT_EQ(syncing["sessions"], json::array());

    flags.syncing = false;
    flags.pptx_connected = true;
    for (const char* path : { "/mcp/sessions", "/mcp/browser/sessions" }) {
        SCOPED_TRACE(path);
        auto reconciled = get(path);
        EXPECT_EQ(reconciled.body,
            R"({"connected":true,"hubEpoch":")" + epoch()
                + R"(","sessions":[{"chartRef":"ce:s1","isActive":true,"lastSeenMs":1000000,"presentationId":"pres","ready":true,"revision":0,"sessionId":"s1","tabId":7,"title":"CE chart"}],"syncing":false})");
    }
    auto presentation = json::parse(get("/mcp/pptx/sessions").body);
    ASSERT_EQ(presentation["sessions"].size(), 1u);
    EXPECT_EQ(presentation["sessions"][0]["chartRef"], "pptx:p1");
    EXPECT_EQ(presentation["sessions"][0]["title"], "PowerPoint chart");
    EXPECT_EQ(presentation["sessions"][0]["revision"], 3);
    EXPECT_FALSE(presentation.contains("syncing"));
}

TEST_F(BridgeReadRoutes, PresentationsAreServedOnAcceptanceBuildsWithStaleTabsIncluded)
{
    auto refused = get("/mcp/presentations");
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.body, "Unknown tool: list_open_presentations");

    test_support::ScopedEnv acceptance("QUILLFRAME_ENV", "acceptance");
    uint64_t now = 5'000'000;
    sessions().clock = [&now] { return now; };
    bridge::TabPayload tab;
    tab.tab_id = 11;
    tab.presentation_id = "deck";
    tab.title = "Deck";
    tab.url = "https://docs.google.com/presentation/d/deck";
    bridge::upsert_bridge_tab(sessions(), tab, true);
    now += 45'001;
    state().bridge.extension_connected = true;

    auto syncing = get("/mcp/presentations");
    ASSERT_EQ(syncing.status, 200) << syncing.body;
    EXPECT_EQ(syncing.body,
        R"({"connected":false,"hubEpoch":")" + epoch()
            + R"(","presentations":[{"isActive":true,"lastSeenMs":5000000,"presentationId":"deck","stale":true,"tabId":11,"title":"Deck","url":"https://docs.google.com/presentation/d/deck"}],"syncing":true})");

    state().bridge.syncing = false;
    auto ready = json::parse(get("/mcp/presentations").body);
    EXPECT_EQ(ready["connected"], true);
    EXPECT_EQ(ready["syncing"], false);
    EXPECT_EQ(ready["presentations"].size(), 1u);
}

TEST_F(BridgeReadRoutes, BothPeersGetTheSameTokenAndOnlyTheAddInTheEpoch)
{
    std::string token;
    std::ifstream(home() / ".quillframe" / "browser-bridge-token") >> token;
    EXPECT_EQ(get("/mcp/browser/config").body,
        R"({"heartbeatIntervalMs":25000,"protocolVersion":4,"token":")" + token + R"(","wsPath":"/mcp/browser/ws"})");
    EXPECT_EQ(get("/mcp/pptx/config").body,
        R"({"heartbeatIntervalMs":25000,"hubEpoch":")" + epoch() + R"(","protocolVersion":4,"token":")" + token
            + R"(","wsPath":"/mcp/pptx/ws"})");
}

} // namespace
} // namespace hub::http::test

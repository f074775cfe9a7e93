// The bridge's read-only routes: the configuration the browser extension and
// the presentation add-in fetch before they open their WebSocket, and the
// session and presentation lists they mirror to the Hub. Both peers get the
// same token; the origin layer in front of these paths keeps web pages from
// reading it.

#include "hub/bridge/bridge_sessions.h"
#include "hub/bridge/wire_protocol.h"
#include "hub/bridge/endpoints/bridge_routes.h"
#include "hub/http/texts.h"
#include "tool_table/release_gate.h"

namespace hub::http {

namespace asio = boost::asio;

namespace {

constexpr std::string_view presentations_tool = "list_open_presentations";

nlohmann::json peer_config(RouteContext& context, std::string_view ws_path)
{
    nlohmann::json config = nlohmann::json::object();
    config["heartbeatIntervalMs"] = bridge::heartbeat_interval_ms;
    config["protocolVersion"] = bridge::protocol_version;
    config["token"] = context.server.bridge_token.copy();
    config["wsPath"] = ws_path;
    return config;
}

nlohmann::json session_rows(const std::vector<bridge::SessionSnapshot>& sessions)
{
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& session : sessions)
        rows.push_back(bridge::serialize_session_snapshot(session));
    return rows;
}

// What both session lists answer; the extension's adds whether it is still
// syncing.
nlohmann::json sessions_reply(const BrowserBridgeState& bridge_state, bool connected,
    const std::vector<bridge::SessionSnapshot>& sessions)
{
    nlohmann::json reply = nlohmann::json::object();
    reply["connected"] = connected;
    reply["hubEpoch"] = bridge_state.hub_epoch;
    reply["sessions"] = session_rows(sessions);
    return reply;
}

} // namespace

asio::awaitable<HttpResponse> browser_config_route(RouteContext& context)
{
    co_return HttpResponse::json(peer_config(context, "/mcp/browser/ws"));
}

asio::awaitable<HttpResponse> pptx_config_route(RouteContext& context, HubContext& hub)
{
    auto config = peer_config(context, "/mcp/pptx/ws");
    config["hubEpoch"] = hub.state.bridge.hub_epoch;
    co_return HttpResponse::json(config);
}

asio::awaitable<HttpResponse> browser_sessions_route(RouteContext&, HubContext& hub)
{
    auto& bridge_state = hub.state.bridge;
    // The rows are empty until the extension has reconciled; `connected` is
    // the bare socket flag, true while it is still syncing.
    auto reply = sessions_reply(bridge_state, bridge_state.extension_connected.load(),
        bridge::snapshot_ce_sessions(bridge_state.sessions, bridge_state.flags()));
    reply["syncing"] = bridge_state.syncing.load();
    co_return HttpResponse::json(reply);
}

asio::awaitable<HttpResponse> pptx_sessions_route(RouteContext&, HubContext& hub)
{
    auto& bridge_state = hub.state.bridge;
    auto reply = sessions_reply(bridge_state, bridge_state.pptx_connected.load(),
        bridge::snapshot_pptx_sessions(bridge_state.sessions, bridge_state.flags()));
    co_return HttpResponse::json(reply);
}

asio::awaitable<HttpResponse> presentations_route(RouteContext&, HubContext& hub)
{
    // The route serves the presentations tool and is released with it.
    if (!mcp::passes_maturity_gate(presentations_tool))
        co_return HttpResponse::text(404, std::string(text::unknown_tool) + std::string(presentations_tool));
    auto& bridge_state = hub.state.bridge;
    auto tabs = bridge::snapshot_bridge_tabs(bridge_state.sessions, bridge_state.flags());
    nlohmann::json presentations = nlohmann::json::array();
    for (const auto& tab : tabs.rows)
        presentations.push_back(bridge::serialize_tab_snapshot(tab));
    nlohmann::json reply = nlohmann::json::object();
    reply["connected"] = tabs.ready;
    reply["hubEpoch"] = bridge_state.hub_epoch;
    reply["presentations"] = std::move(presentations);
    reply["syncing"] = bridge_state.syncing.load();
    co_return HttpResponse::json(reply);
}

} // namespace hub::http

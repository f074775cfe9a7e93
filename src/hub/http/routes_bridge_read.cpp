// The bridge's read-only routes: the configuration the browser extension and
// the presentation add-in fetch before they open their WebSocket. Both peers
// get the same token; the origin layer in front of these paths keeps web
// pages from reading it.

#include "hub/http/bridge_routes.h"

namespace hub::http {

namespace asio = boost::asio;

namespace {

constexpr int bridge_protocol_version = 4;
constexpr int bridge_heartbeat_interval_ms = 25'000;

nlohmann::json peer_config(RouteContext& context, std::string_view ws_path)
{
    nlohmann::json config = nlohmann::json::object();
    config["heartbeatIntervalMs"] = bridge_heartbeat_interval_ms;
    config["protocolVersion"] = bridge_protocol_version;
    config["token"] = context.server.bridge_token.copy();
    config["wsPath"] = ws_path;
    return config;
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

} // namespace hub::http

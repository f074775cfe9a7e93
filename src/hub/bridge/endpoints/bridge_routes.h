#pragma once
// The routes the browser extension and the presentation add-in call over
// plain HTTP: their configuration, the mirrored session and presentation
// lists, and the Hub's own chart windows (list, chart document, PNG). The
// WebSocket upgrades and the export uploads live with the bridge's
// connections.

#include "hub/shell/hub_context.h"
#include "hub/http/router.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>

namespace hub::http {

// The scale a bridge PNG export renders at: the asked one, else 4, kept
// within 1 to 8.
[[nodiscard]] uint32_t effective_export_scale(std::optional<uint32_t> requested);

// GET /mcp/browser/windows, /mcp/browser/chart, /mcp/browser/export_png.
boost::asio::awaitable<HttpResponse> browser_windows_route(RouteContext& context, HubContext& hub);
boost::asio::awaitable<HttpResponse> browser_chart_route(RouteContext& context, HubContext& hub);
boost::asio::awaitable<HttpResponse> browser_export_png_route(RouteContext& context, HubContext& hub);

// GET /mcp/browser/config and /mcp/pptx/config: where and how the peers
// connect, with the bridge token they present.
boost::asio::awaitable<HttpResponse> browser_config_route(RouteContext& context);
boost::asio::awaitable<HttpResponse> pptx_config_route(RouteContext& context, HubContext& hub);

// GET /mcp/browser/sessions (and /mcp/sessions), /mcp/pptx/sessions and
// /mcp/presentations: the mirrored chart sessions and Slides tabs, with the
// connection flags they were read under.
boost::asio::awaitable<HttpResponse> browser_sessions_route(RouteContext& context, HubContext& hub);
boost::asio::awaitable<HttpResponse> pptx_sessions_route(RouteContext& context, HubContext& hub);
boost::asio::awaitable<HttpResponse> presentations_route(RouteContext& context, HubContext& hub);

} // namespace hub::http

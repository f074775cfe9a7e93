#pragma once
// The chart routes of the HTTP API, one file per family: creation and
// opening, chart state, operations, export/save/close, and placement. Each
// handler reads its typed body, runs its route body and answers a JSON object
// or (status, text).

#include "hub/shell/hub_context.h"
#include "hub/http/route_support.h"
#include "hub/http/router.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>

namespace hub::http {

// How long a route waits for the browser extension or the presentation
// add-in to answer.
inline constexpr std::chrono::milliseconds bridge_call_timeout { 45'000 };
inline constexpr std::chrono::milliseconds bridge_place_timeout { 90'000 };
inline constexpr std::chrono::milliseconds bridge_create_timeout { 90'000 };
// The session readiness poll of GET /mcp/wait_ready.
inline constexpr std::chrono::milliseconds session_ready_poll { 100 };
inline constexpr uint64_t default_ready_wait_ms = 15'000;

// Creation and opening.
boost::asio::awaitable<HttpResponse> create_route(RouteContext& context, HubContext& hub);
boost::asio::awaitable<HttpResponse> edit_route(RouteContext& context, HubContext& hub);
boost::asio::awaitable<HttpResponse> create_async_route(RouteContext& context, HubContext& hub);
boost::asio::awaitable<HttpResponse> edit_async_route(RouteContext& context, HubContext& hub);
boost::asio::awaitable<HttpResponse> open_async_route(RouteContext& context, HubContext& hub);

// Chart state.
boost::asio::awaitable<HttpResponse> wait_ready_route(RouteContext& context, HubContext& hub);
boost::asio::awaitable<HttpResponse> get_chart_route(RouteContext& context, HubContext& hub);
boost::asio::awaitable<HttpResponse> windows_route(RouteContext& context, HubContext& hub);

// Operations.
boost::asio::awaitable<HttpResponse> op_route(RouteContext& context, HubContext& hub);
// POST /mcp/ops: up to 100 editing operations on one Hub window, run and settled
// as one; reads and longer lists are refused (400) before the window is looked at.
boost::asio::awaitable<HttpResponse> ops_route(RouteContext& context, HubContext& hub);
boost::asio::awaitable<HttpResponse> apply_route(RouteContext& context, HubContext& hub);

// Export, save and close.
boost::asio::awaitable<HttpResponse> export_png_route(RouteContext& context, HubContext& hub);
boost::asio::awaitable<HttpResponse> export_svg_route(RouteContext& context, HubContext& hub);
boost::asio::awaitable<HttpResponse> save_route(RouteContext& context, HubContext& hub);
boost::asio::awaitable<HttpResponse> save_as_route(RouteContext& context, HubContext& hub);
boost::asio::awaitable<HttpResponse> close_route(RouteContext& context, HubContext& hub);

// Placement.
boost::asio::awaitable<HttpResponse> place_chart_route(RouteContext& context, HubContext& hub);

// Places a presentation add-in session's chart on its slide again (also after
// a changing operation).
boost::asio::awaitable<common::Result<bridge::BridgeRpcResult>> place_chart_in_pptx(HubContext& hub,
    const std::string& session_id);

// The window list of GET /mcp/windows: every window but popovers, with the
// file its chart was saved to. Never fails: a shell that cannot list its
// windows lists none.
boost::asio::awaitable<nlohmann::json> list_chart_windows(HubContext& hub, HubHost& host);

} // namespace hub::http

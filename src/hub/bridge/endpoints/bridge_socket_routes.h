#pragma once
// The bridge peers' routes that belong to the sockets: the two WebSocket
// paths (for a request that is not an upgrade) and the export uploads that
// complete a pending export call.

#include "hub/shell/hub_context.h"
#include "hub/http/router.h"

#include <boost/asio/awaitable.hpp>

namespace hub::http {

// GET /mcp/browser/ws and /mcp/pptx/ws without an upgrade: 426.
boost::asio::awaitable<HttpResponse> websocket_only_route(RouteContext& context);

// POST /mcp/browser/export_upload and /mcp/pptx/export_upload (the bridge
// token was checked by the router).
boost::asio::awaitable<HttpResponse> export_upload_route(RouteContext& context, HubContext& hub);

} // namespace hub::http

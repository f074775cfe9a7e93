// The image that answers an export call to a bridge peer arrives here, over
// HTTP, under the call's request id.

#include "hub/bridge/bridge_rpc.h"
#include "hub/bridge/endpoints/bridge_socket_routes.h"
#include "hub/http/route_support.h"

#include <charconv>
#include <limits>

namespace hub::http {

namespace asio = boost::asio;

namespace {

namespace upload_text {
inline constexpr std::string_view stale_epoch = "stale or missing X-Quillframe-Hub-Epoch";
inline constexpr std::string_view request_id_required = "X-Quillframe-Request-Id required";
inline constexpr std::string_view unknown_export = "unknown or completed CE export request";
inline constexpr std::string_view not_png = "body must be a PNG";
inline constexpr std::string_view websocket_required = "WebSocket upgrade required";
} // namespace upload_text

constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

// A header value made of visible ASCII, else the empty text.
std::string_view visible_ascii(std::optional<std::string_view> value)
{
    if (!value)
        return {};
    for (unsigned char c : *value)
        if (c < 0x20 || c > 0x7E)
            return {};
    return *value;
}

// A decimal unsigned 32-bit number with an optional leading "+"; anything
// else (a sign, spaces, overflow) is absent.
std::optional<uint32_t> size_header(std::optional<std::string_view> value)
{
    auto text = visible_ascii(value);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    uint32_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

} // namespace

asio::awaitable<HttpResponse> websocket_only_route(RouteContext&)
{
    auto response = HttpResponse::text(426, std::string(upload_text::websocket_required));
    response.set_header("upgrade", "websocket");
    co_return response;
}

asio::awaitable<HttpResponse> export_upload_route(RouteContext& context, HubContext& hub)
{
    const auto& request = context.request;
    auto& bridge_state = hub.state.bridge;
    if (visible_ascii(request.header("x-quillframe-hub-epoch")) != bridge_state.hub_epoch)
        co_return HttpResponse::text(409, std::string(upload_text::stale_epoch));
    std::string request_id(visible_ascii(request.header("x-quillframe-request-id")));
    if (request_id.empty())
        co_return HttpResponse::text(400, std::string(upload_text::request_id_required));
    if (!bridge::find_pending_export(bridge_state.sessions, request_id))
        co_return HttpResponse::text(404, std::string(upload_text::unknown_export));
    if (!request.body.starts_with(png_signature))
        co_return HttpResponse::text(400, std::string(upload_text::not_png));
    auto width = size_header(request.header("x-quillframe-width"));
    auto height = size_header(request.header("x-quillframe-height"));
    auto& sessions = bridge_state.sessions;
    // (g++ 12 destroys a lambda temporary inside a co_await expression twice,
    // GCC bug 100611, fixed for GCC 13: the work and the operation get
    // statements of their own until the build uses GCC 13 or newer.)
    auto store = [&sessions, request_id, body = request.body, width, height]() {
        return bridge::store_export_upload(sessions, request_id, body, width, height);
    };
    auto storing = on_blocking_pool<std::string>(context.server, std::move(store));
    auto stored = co_await std::move(storing);
    if (!stored)
        co_return HttpResponse::text(500, stored.error().message);
    nlohmann::json reply = nlohmann::json::object();
    reply["ok"] = true;
    reply["png_path"] = *stored;
    co_return HttpResponse::json(reply);
}

} // namespace hub::http

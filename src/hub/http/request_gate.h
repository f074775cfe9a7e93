#pragma once
// The checks every request passes before it reaches a route, on the plain
// and the TLS listener alike: the Host check, the origin and CORS layer, and
// the MCP token layer.

#include "hub/http/http_message.h"

#include <optional>
#include <string>
#include <string_view>

namespace hub::http {

// The presentation add-in's development server origin.
inline constexpr std::string_view pptx_dev_origin = "https://localhost:3000";

// A web page can make the browser send requests to 127.0.0.1 under a name
// it controls (DNS rebinding). Only the loopback names with the port of the
// listener that received the request are accepted.
[[nodiscard]] bool host_allowed(const HttpRequest& request);

// The four browser-extension origins, chrome-extension:// and the id.
[[nodiscard]] bool is_allowed_extension_origin(std::string_view origin);

enum class CorsKind { none, extension, pptx };

struct OriginDecision {
    // Set when the layer answers by itself (403 refusal, 204 preflight).
    std::optional<HttpResponse> answer;
    CorsKind cors = CorsKind::none;
    // The origin exactly as the request wrote it, when allowed.
    std::optional<std::string> allowed_origin;
};

[[nodiscard]] OriginDecision check_origin_and_cors(const HttpRequest& request);
// Adds the CORS headers of the decision to a response that passed through.
void apply_cors_headers(HttpResponse& response, const OriginDecision& decision);

[[nodiscard]] bool is_token_exempt_path(std::string_view path);
// 401 or 500 (empty bodies) when the request may not pass; none when it may.
[[nodiscard]] std::optional<HttpResponse> require_mcp_token(const HttpRequest& request);

} // namespace hub::http

#include "hub/http/request_gate.h"

#include "common/ascii.h"
#include "hub/tokens/token_file.h"

#include <array>

namespace hub::http {

namespace {

bool is_visible_text(std::string_view value)
{
    for (unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return false;
    return true;
}

bool equals_ignoring_ascii_case(std::string_view left, std::string_view right)
{
    return common::ascii_equals_ignoring_case(left, right);
}

bool is_under(std::string_view path, std::string_view root)
{
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

std::optional<std::string> request_origin(const HttpRequest& request)
{
    auto origin = request.header("origin");
    if (!origin || !is_visible_text(*origin))
        return std::nullopt;
    return std::string(*origin);
}

constexpr std::string_view extension_scheme = "chrome-extension://";

constexpr std::array<std::string_view, 4> allowed_extension_ids = {
    "hagpmebkcondlifjpabcmeglohdnkfij",
    "pmdkealcojbnifhgkpbdaemclofnjhgi",
    "eofcjhpklmdagbinekjpfcdhaoglmbni",
    "ngbkdpiafcmejolhgbnpedkcamfjoilh",
};

constexpr std::array<std::string_view, 12> token_exempt_paths = {
    "/mcp/port",
    "/mcp/browser/ws",
    "/mcp/browser/config",
    "/mcp/browser/chart",
    "/mcp/browser/windows",
    "/mcp/browser/sessions",
    "/mcp/browser/export_png",
    "/mcp/browser/export_upload",
    "/mcp/pptx/ws",
    "/mcp/pptx/config",
    "/mcp/pptx/sessions",
    "/mcp/pptx/export_upload",
};

HttpResponse preflight_answer(const OriginDecision& decision)
{
    auto response = HttpResponse::empty(204);
    apply_cors_headers(response, decision);
    return response;
}

} // namespace

bool host_allowed(const HttpRequest& request)
{
    auto host = request.authority ? std::optional<std::string_view>(*request.authority) : request.header("host");
    if (!host)
        return false;
    auto lowered = common::ascii_lowercase(*host);
    auto port = std::to_string(request.local_port);
    for (std::string_view name : {"127.0.0.1:", "localhost:", "[::1]:"})
        if (lowered == std::string(name) + port)
            return true;
    return false;
}

bool is_allowed_extension_origin(std::string_view origin)
{
    if (!origin.starts_with(extension_scheme))
        return false;
    auto rest = origin.substr(extension_scheme.size());
    auto id = rest.substr(0, rest.find('/'));
    if (id.size() != 32)
        return false;
    for (auto allowed : allowed_extension_ids)
        if (equals_ignoring_ascii_case(id, allowed))
            return true;
    return false;
}

OriginDecision check_origin_and_cors(const HttpRequest& request)
{
    OriginDecision decision;
    auto origin = request_origin(request);
    auto path = request.path();

    if (is_under(path, "/mcp/pptx")) {
        decision.cors = CorsKind::pptx;
        if (origin && equals_ignoring_ascii_case(*origin, pptx_dev_origin))
            decision.allowed_origin = origin;
        if (decision.allowed_origin && request.method == "OPTIONS")
            decision.answer = preflight_answer(decision);
        return decision;
    }

    decision.cors = CorsKind::extension;
    if (!origin)
        return decision;
    bool allowed = is_allowed_extension_origin(*origin);
    if (!allowed && is_under(path, "/mcp/browser")) {
        decision.answer = HttpResponse::empty(403);
        return decision;
    }
    if (!allowed && origin->size() >= extension_scheme.size() && origin->starts_with(extension_scheme)) {
        decision.answer = HttpResponse::empty(403);
        return decision;
    }
    if (allowed)
        decision.allowed_origin = origin;
    if (decision.allowed_origin && request.method == "OPTIONS")
        decision.answer = preflight_answer(decision);
    return decision;
}

void apply_cors_headers(HttpResponse& response, const OriginDecision& decision)
{
    if (!decision.allowed_origin || decision.cors == CorsKind::none)
        return;
    response.set_header("access-control-allow-origin", *decision.allowed_origin);
    response.set_header("access-control-allow-methods", "GET, POST, OPTIONS");
    if (decision.cors == CorsKind::pptx) {
        response.set_header("access-control-allow-headers",
            "content-type, x-quillframe-token, authorization, x-quillframe-bridge-token, x-quillframe-request-id, "
            "x-quillframe-hub-epoch, x-quillframe-width, x-quillframe-height");
        return;
    }
    response.set_header("access-control-allow-headers",
        "content-type, x-quillframe-token, authorization, x-quillframe-bridge-token");
    // Chrome asks before a page reaches a private address; the extension's
    // requests to the loopback Hub must be allowed.
    response.set_header("access-control-allow-private-network", "true");
}

bool is_token_exempt_path(std::string_view path)
{
    for (auto exempt : token_exempt_paths)
        if (path == exempt)
            return true;
    return false;
}

std::optional<HttpResponse> require_mcp_token(const HttpRequest& request)
{
    if (!mcp_require_auth_enabled())
        return std::nullopt;
    if (is_token_exempt_path(request.path()))
        return std::nullopt;
    auto expected = ensure_mcp_token();
    if (!expected)
        return HttpResponse::empty(500);

    std::optional<std::string_view> presented;
    auto token_header = request.header("x-quillframe-token");
    if (token_header && is_visible_text(*token_header)) {
        presented = token_header;
    } else if (auto authorization = request.header("authorization");
               authorization && is_visible_text(*authorization) && authorization->starts_with("Bearer ")) {
        presented = authorization->substr(7);
    }
    if (presented && secrets_equal(*presented, *expected))
        return std::nullopt;
    return HttpResponse::empty(401);
}

} // namespace hub::http

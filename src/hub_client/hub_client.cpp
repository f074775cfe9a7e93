#include "hub_client/hub_client.h"

#include "common/elapsed.h"
#include "common/atomic_file.h"
#include "common/debug_log.h"
#include "common/paths.h"
#include "common/port_number.h"
#include "common/unicode_trim.h"
#include "common/utf8.h"
#include "hub_client/hub_errors.h"
#include "hub_client/hub_http.h"

#include <charconv>

namespace mcp {

namespace {

using Clock = std::chrono::steady_clock;

// Gives nothing when the state folder is unknown, the file cannot be read, or its bytes are not
// valid UTF-8; otherwise the content with Unicode whitespace trimmed from both ends, which may be
// empty.
std::optional<std::string> read_trimmed_state_file(const char* name)
{
    auto path = common::state_file(name);
    if (!path)
        return std::nullopt;
    auto content = common::read_whole_file(*path);
    if (!content || !common::is_valid_utf8(*content))
        return std::nullopt;
    return std::string(common::trim_unicode_whitespace(*content));
}

void log_hub_request(std::string_view method, std::string_view path, Clock::time_point started)
{
    // Only the part before '?' is logged, so a query's values never reach the debug log;
    // "/mcp/op?id=3" is logged as "/mcp/op".
    auto query = path.find('?');
    std::string line(method);
    line += " ";
    line += path.substr(0, query);
    line += " — " + std::to_string(common::elapsed_ms(started)) + "ms";
    common::mcp_debug_log(line);
}

// `named` is the path the error texts name.
common::Result<nlohmann::json> send_to_hub(HubClient& hub, std::string_view method, uint16_t port,
    std::string_view path, const nlohmann::json* body, std::chrono::milliseconds limit, std::string_view named)
{
    HttpRequest request;
    request.method = std::string(method);
    request.port = port;
    request.target = std::string(path);
    if (body) {
        // The replace handler turns invalid UTF-8 in the body's strings into replacement
        // characters instead of throwing, so serialising a body cannot fail here.
        request.body = body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        request.headers.emplace_back("Content-Type", "application/json");
    }
    // Read on every request, so a rewritten token file takes effect on the next call; with no
    // token the request goes without the header.
    if (auto token = read_mcp_token())
        request.headers.emplace_back("X-Quillframe-Token", std::move(*token));

    auto started = Clock::now();
    auto outcome = send_loopback_request(request, limit);
    if (auto* failure = std::get_if<HttpFailure>(&outcome)) {
        // A transport failure gets code 0, while a timeout and a Hub that accepted but never
        // answered both get hub_request_timed_out, so a caller stops sending to a stuck Hub in
        // either case.
        int code = failure->kind == HttpFailureKind::transport ? 0 : hub_request_timed_out;
        std::string message = "request to " + std::string(named) + " failed: ";
        switch (failure->kind) {
        case HttpFailureKind::transport:
            message += failure->message;
            break;
        case HttpFailureKind::timed_out:
            message += failure->message + " after " + std::to_string(limit.count()) + "ms";
            break;
        case HttpFailureKind::not_answering:
            // Something holds the port and took the request: name it, so a
            // stuck Hub is not mistaken for one that is not running.
            message += "the Hub on port " + std::to_string(port) + " accepted the connection but did not answer within "
                + std::to_string(limit.count()) + "ms";
            break;
        }
        // A change that was sent may still be applied after we gave up.
        if (code == hub_request_timed_out && body)
            message += text::request_timed_out_note;
        return common::Error(code, common::replace_invalid_utf8(message));
    }
    const auto& answer = std::get<HttpAnswer>(outcome);
    // A failed request returned above, so only requests that got an answer, of any status, reach
    // the log.
    auto mapped = map_hub_response(answer.status, answer.body, named);
    log_hub_request(method, path, started);
    return mapped;
}

} // namespace

HubClient build_hub_http_client() { return HubClient {}; }

std::optional<std::filesystem::path> mcp_port_path()
{
    auto path = common::state_file("mcp-port");
    if (!path)
        return std::nullopt;
    return *path;
}

std::optional<uint16_t> parse_mcp_port(std::string_view text)
{
    auto port = common::parse_port_number(text);
    // A parsed 0 is refused as well, so a returned port is always 1 to 65535.
    if (!port || *port == 0)
        return std::nullopt;
    return port;
}

std::optional<uint16_t> read_mcp_port()
{
    auto text = read_trimmed_state_file("mcp-port");
    if (!text)
        return std::nullopt;
    return parse_mcp_port(*text);
}

std::optional<std::string> read_mcp_token()
{
    auto text = read_trimmed_state_file("mcp-token");
    // An empty token file counts as no token, so no empty header is ever sent.
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

bool is_chart_route(std::string_view path)
{
    // The query is cut off and the rest must equal a route exactly: "/mcp/save?x=1" is a chart
    // route, "/mcp/save/x" is not.
    path = path.substr(0, path.find('?'));
    for (std::string_view route : {"/mcp/op", "/mcp/ops", "/mcp/export_png", "/mcp/export_svg", "/mcp/save", "/mcp/place_chart",
             "/mcp/create_async", "/mcp/close", "/mcp/wait_ready"}) {
        if (path == route)
            return true;
    }
    return false;
}

std::chrono::milliseconds request_limit_for(const HubClient& hub, std::string_view path)
{
    return is_chart_route(path) ? hub.chart_request_limit : hub.request_limit;
}

common::Result<nlohmann::json> hub_get(HubClient& hub, uint16_t port, std::string_view path,
    std::optional<std::chrono::milliseconds> limit)
{
    // A given limit replaces the path's own limit; the error texts name the path itself.
    return send_to_hub(hub, "GET", port, path, nullptr, limit.value_or(request_limit_for(hub, path)), path);
}

common::Result<nlohmann::json> hub_post(HubClient& hub, uint16_t port, std::string_view path,
    const nlohmann::json& body)
{
    return send_to_hub(hub, "POST", port, path, &body, request_limit_for(hub, path), path);
}

common::Result<nlohmann::json> hub_post_named(HubClient& hub, uint16_t port, std::string_view path,
    const nlohmann::json& body, std::string_view named_path)
{
    return send_to_hub(hub, "POST", port, path, &body, request_limit_for(hub, path), named_path);
}

common::Result<nlohmann::json> map_hub_response(unsigned status, std::string_view body, std::string_view path)
{
    // Any 2xx body must parse as JSON; an empty body, as a 204 would carry, fails to parse and
    // comes back as "invalid JSON from" the path.
    if (status >= 200 && status <= 299) {
        try {
            return nlohmann::json::parse(body);
        } catch (const nlohmann::json::exception& error) {
            return common::Error(common::replace_invalid_utf8("invalid JSON from " + std::string(path) + ": " + error.what()));
        }
    }
    std::string message = "HTTP " + status_with_reason(status) + " from " + std::string(path) + ": "
        + common::replace_invalid_utf8(body);
    message += hub_status_hint(status, body);
    // Only these three statuses get the diagnostics block appended after the status hint.
    if (status == 401 || status == 403 || status == 404)
        message += hub_diagnostics_block();
    return common::Error(std::move(message));
}

} // namespace mcp

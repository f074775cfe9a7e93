#pragma once
// The route table of the Hub's HTTP API and the order in which a request
// meets the checks: Host, origin and CORS, MCP token, path and method, the
// body or query record, the route's own checks (bridge token, sign-in gate),
// then the handler. Every transport (HTTP/1.1, HTTP/2, TLS) feeds this.

#include "hub/tokens/bridge_token.h"
#include "hub/http/http_message.h"
#include "hub/http/query_reader.h"
#include "hub/http/record_reader.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hub::http {

class HubHost;

// The last value posted to /mcp/eval_result, for the whole process.
class EvalResultSlot {
public:
    void replace(nlohmann::json value)
    {
        std::scoped_lock lock(m_mutex);
        m_value = std::move(value);
    }
    [[nodiscard]] nlohmann::json copy() const
    {
        std::scoped_lock lock(m_mutex);
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    nlohmann::json m_value; // null while empty
};

// What routes share: the shell, the pool for blocking calls and how long a
// route waits for one, the bridge token, the bound port.
struct ServerContext {
    HubHost& host;
    boost::asio::thread_pool& blocking_pool;
    std::chrono::milliseconds blocking_call_limit;
    bridge::BridgeToken& bridge_token;
    std::atomic<uint16_t>& port;
    EvalResultSlot eval_result;
};

enum class RouteInput { none, json_record, json_value, query_record, raw_bytes };

// The bridge socket a GET route upgrades to, when it is a WebSocket route.
enum class WebSocketEndpoint { none, extension, pptx };

struct RouteContext {
    const HttpRequest& request;
    ServerContext& server;
    // The body or query record, when the route reads one.
    DecodedRecord record;
    // The body of a json_value route.
    nlohmann::json body_value;
};

using RouteHandler = std::function<boost::asio::awaitable<HttpResponse>(RouteContext&)>;

struct RouteSpec {
    std::string method;
    std::string path;
    RouteInput input = RouteInput::none;
    const RecordSpec* record = nullptr;
    const QuerySpec* query = nullptr;
    bool bridge_token_check = false;
    bool sign_in_gate = false;
    // A WebSocket route: an upgrade request is handed to the bridge after
    // the head checks; any other request reaches `handler`.
    WebSocketEndpoint websocket = WebSocketEndpoint::none;
    // The route draws or waits on a page: a chart window's, or a bridge
    // client's. Its HTTP/1.1 request ends when its client's end of stream
    // comes, a half-close included, since nobody may be left to read what
    // that work costs; any other route (the Hub's own reads) is answered to
    // a client that has only stopped sending.
    bool waits_on_page = false;
    RouteHandler handler;
};

// What becomes of a WebSocket upgrade request.
struct UpgradeDecision {
    // The head checks refused it: answer this and do not upgrade.
    std::optional<HttpResponse> refusal;
    // The socket to serve; none when the path is no WebSocket route (the
    // request is then handled like any other).
    WebSocketEndpoint endpoint = WebSocketEndpoint::none;
};

class Router {
public:
    explicit Router(ServerContext& context) : m_context(context) {}

    void add(RouteSpec route);
    // Replaces the handler of a registered route (its checks stay).
    void set_handler(std::string_view method, std::string_view path, RouteHandler handler);

    // Runs the request through every check and its route. Never throws.
    [[nodiscard]] boost::asio::awaitable<HttpResponse> handle(const HttpRequest& request) const;

    // The checks that need only the request head (Host, origin, token, path
    // and method, the bridge token of the routes that take one, content type), for a request whose body has not been read:
    // the answer when one of them refuses it, none when its body should be
    // read and the request handled. A body is never buffered for a request
    // that would be refused anyway. Never throws.
    [[nodiscard]] std::optional<HttpResponse> answer_from_head(const HttpRequest& request) const;

    // For a WebSocket upgrade request: the same head checks (Host, origin,
    // token, path and method), then whether its route is a bridge socket.
    [[nodiscard]] UpgradeDecision decide_upgrade(const HttpRequest& request) const;

    // Whether the request's route draws or waits on a page (false for a
    // request no route takes).
    [[nodiscard]] bool waits_on_page(const HttpRequest& request) const;

    [[nodiscard]] ServerContext& context() const { return m_context; }

private:
    struct Match {
        const RouteSpec* route;
        // 404 or 405 when no route takes the request.
        std::optional<HttpResponse> answer;
    };
    [[nodiscard]] Match match(const HttpRequest& request) const;
    // The bridge token check of the routes that carry one.
    [[nodiscard]] std::optional<HttpResponse> bridge_token_refusal(const RouteSpec& route, const HttpRequest& request) const;
    boost::asio::awaitable<HttpResponse> dispatch(const HttpRequest& request) const;
    boost::asio::awaitable<HttpResponse> run_route(const RouteSpec& route, const HttpRequest& request) const;

    ServerContext& m_context;
    std::vector<RouteSpec> m_routes;
};

// Registers the API's routes in their order.
void register_routes(Router& router);

} // namespace hub::http

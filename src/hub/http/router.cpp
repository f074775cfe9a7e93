/*
 * Carries each request through the route table. handle checks the Host, then origin and CORS, then
 * the MCP token, then dispatches. dispatch matches path and method, and run_route reads the query
 * or body, checks the bridge token and sign-in gate, then calls the handler. answer_from_head
 * repeats the part of that order that needs only the head, for requests whose body is not yet
 * read, and decide_upgrade builds on it for WebSocket upgrades. Exceptions raised past the origin
 * check become 500 replies carrying CORS headers.
 */
#include "hub/http/router.h"

#include "hub/runtime/asio_completion.h"
#include "hub/auth/auth_text.h"
#include "hub/auth/sign_in_gate.h"
#include "hub/http/content_type.h"
#include "hub/http/hub_host.h"
#include "hub/http/request_gate.h"
#include "hub/http/texts.h"

#include <boost/asio/use_awaitable.hpp>

namespace hub::http {

namespace asio = boost::asio;

namespace {

HttpResponse refusal_from(const common::Error& error)
{
    // The same mapping as error_response: a code of 0 becomes 500, and any other code is used as
    // the status.
    return HttpResponse::text(error.code == 0 ? 500 : error.code, error.message);
}

// Builds a refusing decision: pass is left at its default and the status is forced to 500, so an
// unexpected failure is answered, not waved through.
auth::GateDecision gate_failure(std::string message)
{
    // A gate that fails unexpectedly must not let the request through.
    auth::GateDecision refused;
    refused.status = 500;
    refused.content_type = "text/plain; charset=utf-8";
    refused.body = std::move(message);
    return refused;
}

// The sign-in gate first has the session's stores read (on the session's
// own thread, holding no thread of ours), then decides; a check that asks
// the web service waits on the web client beside every other one, holding
// no thread either.
asio::awaitable<auth::GateDecision> check_sign_in(ServerContext& context)
{
    // The readiness wait's bool is discarded; if the gate drops the callback the wait resumes with
    // false and the check below still runs.
    auto& gate = context.host.sign_in_gate();
    (void)co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
        [&gate](auto handler) { gate.when_ready(asio_completion<bool>(std::move(handler), false)); },
        asio::use_awaitable);
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(auth::GateDecision)>(
        [&gate](auto handler) {
            // The shared completion answers gate_check_dropped if it is destroyed unanswered. The
            // completion handed to the gate carries the same fallback, so a decision lost inside
            // the gate still resumes the route.
            auto done = common::share(asio_completion<auth::GateDecision>(
                std::move(handler), gate_failure(std::string(auth::text::gate_check_dropped))));
            try {
                // If the call throws before answering, the catch below answers with the exception
                // text as a 500 refusal.
                gate.check_chart_request(common::Completion<auth::GateDecision>(
                    [done](auth::GateDecision decision) { (*done)(std::move(decision)); },
                    gate_failure(std::string(auth::text::gate_check_dropped))));
            } catch (const std::exception& error) {
                (void)(*done)(gate_failure(error.what()));
            }
        },
        asio::use_awaitable);
}

bool reads_json_body(const RouteSpec& route)
{
    // raw_bytes is left out, so raw uploads skip the JSON content-type check but still go through
    // the body-state checks.
    return route.input == RouteInput::json_record || route.input == RouteInput::json_value;
}

} // namespace

// Routes are kept in the order added, and match takes the first one whose path and method fit, so
// a later duplicate is never reached.
void Router::add(RouteSpec route) { m_routes.push_back(std::move(route)); }

void Router::set_handler(std::string_view method, std::string_view path, RouteHandler handler)
{
    // Every registered route with this method and path gets the handler; a pair that was never
    // added is ignored without error.
    for (auto& route : m_routes)
        if (route.method == method && route.path == path)
            route.handler = std::move(handler);
}

asio::awaitable<HttpResponse> Router::handle(const HttpRequest& request) const
{
    // A request with a foreign Host may come from a web page through DNS
    // rebinding; it learns nothing, not even CORS headers.
    if (!host_allowed(request))
        co_return HttpResponse::empty(403);

    // The origin check may answer the request by itself, and that answer is returned as it stands,
    // without apply_cors_headers.
    auto origin = check_origin_and_cors(request);
    if (origin.answer)
        co_return std::move(*origin.answer);

    HttpResponse response;
    try {
        // The MCP token is checked before matching, so a request without it is refused even on a
        // path that does not exist.
        if (auto refused = require_mcp_token(request))
            response = std::move(*refused);
        else
            response = co_await dispatch(request);
    } catch (const std::exception& error) {
        // Turns any std::exception from the token check or the route into a 500 carrying its
        // message.
        response = HttpResponse::text(500, error.what());
    }
    // Added to every reply past the origin check, refusals and 500s included, so a browser caller
    // can read why it was refused.
    apply_cors_headers(response, origin);
    co_return response;
}

std::optional<HttpResponse> Router::bridge_token_refusal(const RouteSpec& route, const HttpRequest& request) const
{
    if (!route.bridge_token_check)
        return std::nullopt;
    // A route that does not ask for the bridge token never reaches this check.
    auto checked = bridge::check_bridge_token_header(m_context.bridge_token, request.header("x-quillframe-bridge-token"));
    if (checked)
        return std::nullopt;
    return refusal_from(checked.error());
}

Router::Match Router::match(const HttpRequest& request) const
{
    auto path = request.path();
    // HEAD is matched as GET. For routes GET and POST on /x, a DELETE to /x gets 405 with allow
    // "GET, HEAD, POST", and a path no route has gets 404.
    std::string method = request.method == "HEAD" ? "GET" : request.method;
    std::string allow;
    for (const auto& route : m_routes) {
        if (route.path != path)
            continue;
        // The first route with both path and method wins; later routes on the same path are not
        // looked at.
        if (route.method == method)
            return { &route, std::nullopt };
        if (!allow.empty())
            allow += ", ";
        allow += route.method;
        if (route.method == "GET")
            allow += ", HEAD";
    }
    if (allow.empty())
        return { nullptr, HttpResponse::empty(404) };
    auto response = HttpResponse::empty(405);
    response.set_header("allow", allow);
    return { nullptr, std::move(response) };
}

bool Router::waits_on_page(const HttpRequest& request) const
{
    auto found = match(request);
    // A 404 or 405 has no route, so it counts as not waiting on a page.
    return found.route && found.route->waits_on_page;
}

asio::awaitable<HttpResponse> Router::dispatch(const HttpRequest& request) const
{
    auto found = match(request);
    if (found.answer)
        co_return std::move(*found.answer);
    co_return co_await run_route(*found.route, request);
}

std::optional<HttpResponse> Router::answer_from_head(const HttpRequest& request) const
{
    // The same checks, in the same order, as handle() runs before it reads a
    // body, so a request is refused alike whether or not its body was read.
    if (!host_allowed(request))
        return HttpResponse::empty(403);
    auto origin = check_origin_and_cors(request);
    if (origin.answer)
        return std::move(*origin.answer);

    std::optional<HttpResponse> response;
    try {
        // Each branch below stops at the first refusal, in the order handle and run_route use.
        if (auto refused = require_mcp_token(request)) {
            response = std::move(*refused);
        } else {
            auto found = match(request);
            if (found.answer)
                response = std::move(*found.answer);
            else if (auto refused = bridge_token_refusal(*found.route, request))
                response = std::move(*refused);
            else if (reads_json_body(*found.route) && !is_json_content_type(request.header("content-type")))
                response = HttpResponse::text(415, std::string(text::unsupported_content_type));
        }
    } catch (const std::exception& error) {
        response = HttpResponse::text(500, error.what());
    }
    if (response)
        apply_cors_headers(*response, origin);
    return response;
}

UpgradeDecision Router::decide_upgrade(const HttpRequest& request) const
{
    UpgradeDecision decision;
    // A refusal from the head checks ends the decision before the route is looked at.
    if (auto refused = answer_from_head(request)) {
        decision.refusal = std::move(refused);
        return decision;
    }
    auto found = match(request);
    // No refusal and no endpoint: the request is not an upgrade to serve and goes through handle
    // like any other.
    if (!found.route || found.route->websocket == WebSocketEndpoint::none)
        return decision;
    // A bridge socket needs the shell, so a host without chart windows refuses the upgrade with
    // 501.
    if (!m_context.host.hub_context()) {
        decision.refusal = HttpResponse::text(501, std::string(text::not_implemented));
        return decision;
    }
    decision.endpoint = found.route->websocket;
    return decision;
}

asio::awaitable<HttpResponse> Router::run_route(const RouteSpec& route, const HttpRequest& request) const
{
    // record and body_value start empty and are filled only for the input kind the route declares.
    RouteContext context { request, m_context, {}, nullptr };

    // The upload routes are open to the peers without the MCP token; their
    // own token is checked before anything of the body is looked at (its
    // size included), as it was from the head when the body came later.
    if (route.input != RouteInput::query_record) {
        if (auto refused = bridge_token_refusal(route, request))
            co_return std::move(*refused);
    }

    switch (route.input) {
    case RouteInput::none:
        break;
    case RouteInput::query_record: {
        auto record = read_query(request.query(), *route.query);
        if (!record)
            co_return HttpResponse::text(400, std::string(text::query_error) + record.error().message);
        context.record = std::move(*record);
        break;
    }
    case RouteInput::json_record:
    case RouteInput::json_value:
    case RouteInput::raw_bytes: {
        // Checked again because handle can reach this route without answer_from_head having run.
        if (reads_json_body(route) && !is_json_content_type(request.header("content-type")))
            co_return HttpResponse::text(415, std::string(text::unsupported_content_type));
        // The body state is set while the body is read; a body that passed its limit is refused
        // 413 before any parsing.
        if (request.body_state == BodyState::too_large)
            co_return HttpResponse::text(413, std::string(text::body_buffer_failed) + std::string(text::body_length_limit));
        if (request.body_state == BodyState::failed)
            co_return HttpResponse::text(400, std::string(text::body_buffer_failed) + request.body_failure);
        if (route.input == RouteInput::json_record) {
            auto record = read_json_record(request.body, *route.record);
            if (!record) {
                // 413 passes the reader's message with no prefix, and 422 gets the data-error
                // prefix. Any other code keeps its value with the syntax prefix, so a 422 "missing
                // field" replies 422 "Failed to deserialize the JSON body into the target type:
                // missing field".
                if (record.error().code == 413)
                    co_return HttpResponse::text(413, record.error().message);
                auto prefix = record.error().code == 422 ? text::body_data_error : text::body_syntax_error;
                co_return HttpResponse::text(record.error().code, std::string(prefix) + record.error().message);
            }
            context.record = std::move(*record);
        } else if (route.input == RouteInput::json_value) {
            auto value = read_json_value(request.body);
            if (!value) {
                if (value.error().code == 413)
                    co_return HttpResponse::text(413, value.error().message);
                // Apart from 413, every failure to parse a json_value body is answered 400,
                // whatever code the reader gave.
                co_return HttpResponse::text(400, std::string(text::body_syntax_error) + value.error().message);
            }
            context.body_value = std::move(*value);
        }
        break;
    }
    }

    // A query is read before the token is looked at.
    if (route.input == RouteInput::query_record) {
        // For query routes the token comes after the query is read, so a malformed query gets its
        // 400 even when the token would also be refused.
        if (auto refused = bridge_token_refusal(route, request))
            co_return std::move(*refused);
    }

    if (route.sign_in_gate) {
        auto decision = co_await check_sign_in(m_context);
        if (!decision.pass) {
            HttpResponse refused;
            // A refusal without a status becomes 401, and one without a content type is sent as
            // plain UTF-8 text.
            refused.status = decision.status == 0 ? 401 : decision.status;
            refused.body = std::move(decision.body);
            refused.set_header("content-type",
                decision.content_type.empty() ? std::string("text/plain; charset=utf-8") : decision.content_type);
            co_return refused;
        }
    }

    // A route registered without a handler answers 501 after every check has passed.
    if (!route.handler)
        co_return HttpResponse::text(501, std::string(text::not_implemented));
    co_return co_await route.handler(context);
}

} // namespace hub::http

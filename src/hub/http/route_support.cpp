/*
 * Builds the pieces the chart routes share: replies from errors and outcomes, request ids, an
 * awaitable call to a bridge peer, and a wrapper that hands a chart route its shell or answers
 * 501. call_bridge_peer turns the peer's callback into a coroutine result through one shared
 * one-shot completion. The peer's answer and a cancellation of the awaiting route both try to fire
 * it, and the first to arrive resumes the route.
 */
#include "hub/http/route_support.h"

#include "common/random.h"

#include <boost/asio/associated_cancellation_slot.hpp>

namespace hub::http {

namespace asio = boost::asio;

HttpResponse error_response(const common::Error& error)
{
    // A code of 0 means the error carries no status. Error(404, "x") replies 404 "x", while an
    // error with code 0 replies 500 with its message.
    return HttpResponse::text(error.code == 0 ? 500 : error.code, error.message);
}

HttpResponse outcome_response(const RouteOutcome& outcome)
{
    if (!outcome)
        return error_response(outcome.error());
    return HttpResponse::json(*outcome);
}

std::string new_request_id() { return common::uuid_v4(); }

asio::awaitable<common::Result<bridge::BridgeRpcResult>> call_bridge_peer(std::shared_ptr<bridge::BridgePeer> peer,
    nlohmann::json message, std::chrono::milliseconds timeout)
{
    return asio::async_initiate<decltype(asio::use_awaitable), void(common::Result<bridge::BridgeRpcResult>)>(
        [](auto handler, std::shared_ptr<bridge::BridgePeer> peer, nlohmann::json message,
            std::chrono::milliseconds timeout) {
            using Answer = common::Result<bridge::BridgeRpcResult>;
            auto slot = asio::get_associated_cancellation_slot(handler);
            // Shared so that the peer's callback and the cancellation handler reach the same
            // completion. The second argument is the answer given if the completion is dropped
            // without being called.
            auto pending = common::share(asio_completion<Answer>(
                std::move(handler), Answer(common::Error(std::string(bridge::text::rpc_cancelled)))));
            // A request whose client has gone (an HTTP/2 stream reset) stops
            // waiting; the peer's late answer then finds nobody.
            if (slot.is_connected()) {
                // Held weakly so the cancellation slot does not keep the completion alive. Once
                // the peer's callback has run and released it, a later cancellation finds nothing
                // to lock.
                slot.assign([weak = std::weak_ptr<common::Completion<Answer>>(pending)](asio::cancellation_type) {
                    if (auto waiting = weak.lock())
                        (void)(*waiting)(common::Error(std::string(bridge::text::rpc_cancelled)));
                });
            }
            // The peer's callback holds the only strong reference, so the completion lives until
            // the peer answers or drops the callback.
            peer->call(std::move(message), timeout, [pending](Answer result) { (void)(*pending)(std::move(result)); });
        },
        asio::use_awaitable, std::move(peer), std::move(message), timeout);
}

RouteHandler chart_route(ChartRoute route)
{
    return [route](RouteContext& context) -> asio::awaitable<HttpResponse> {
        // Null for a host with no chart windows, in which case the route never runs.
        auto* hub = chart_shell(context);
        if (!hub)
            co_return HttpResponse::text(501, std::string(text::not_implemented));
        co_return co_await route(context, *hub);
    };
}

} // namespace hub::http

#pragma once
// What the chart routes share: reaching the shell, running shell work on the
// UI thread without blocking an I/O thread, awaiting a bridge peer's answer,
// and turning errors into replies.

#include "common/result.h"
#include "hub/runtime/asio_completion.h"
#include "hub/bridge/bridge_sessions.h"
#include "hub/shell/hub_context.h"
#include "hub/http/hub_host.h"
#include "hub/http/router.h"
#include "hub/http/texts.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <type_traits>

namespace hub::http {

// A route's outcome: the JSON reply, or (status, text).
using RouteOutcome = common::Result<nlohmann::json>;

// (status, text) as the route's answer; an error without a status is a 500.
[[nodiscard]] HttpResponse error_response(const common::Error& error);
[[nodiscard]] HttpResponse outcome_response(const RouteOutcome& outcome);

// A fresh request id: a version-4 UUID in lower-case hyphenated text.
[[nodiscard]] std::string new_request_id();

// Runs `work` (file reads and writes, which may be slow) on the server's
// pool for blocking calls and resumes the route with its result, or with
// file_work_timed_out once the server's limit for such calls has passed:
// a call stuck on a stalled folder cannot be interrupted, but its route
// answers and its thread is the only one it holds.
template <class T, class Work>
boost::asio::awaitable<common::Result<T>> on_blocking_pool(ServerContext& server, Work work)
{
    return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(common::Result<T>)>(
        [&server](auto handler, Work work) {
            auto timer = std::make_shared<boost::asio::steady_timer>(
                boost::asio::get_associated_executor(handler), server.blocking_call_limit);
            // A job the stopping pool drops answers with the shell's stop.
            auto done = common::share(asio_completion<common::Result<T>>(
                std::move(handler), common::Result<T>(common::Error(500, std::string(text::shell_stopped)))));
            timer->async_wait([done](boost::system::error_code error) {
                if (!error)
                    (void)(*done)(common::Error(500, std::string(text::file_work_timed_out)));
            });
            boost::asio::post(server.blocking_pool, [done, timer, work = std::move(work)]() mutable {
                (void)(*done)(work());
                // The timer belongs to the route's executor: cancelled there.
                boost::asio::post(timer->get_executor(), [timer] { timer->cancel(); });
            });
        },
        boost::asio::use_awaitable, std::move(work));
}

// Sends a message to a bridge peer and resumes with its answer or failure.
[[nodiscard]] boost::asio::awaitable<common::Result<bridge::BridgeRpcResult>> call_bridge_peer(
    std::shared_ptr<bridge::BridgePeer> peer, nlohmann::json message, std::chrono::milliseconds timeout);

// The shell behind the server, or null for a host that has no chart windows.
[[nodiscard]] inline HubContext* chart_shell(RouteContext& context) { return context.server.host.hub_context(); }

// Wraps a chart route so that it answers 501 on a host without chart windows.
using ChartRoute = boost::asio::awaitable<HttpResponse> (*)(RouteContext&, HubContext&);
[[nodiscard]] RouteHandler chart_route(ChartRoute route);

} // namespace hub::http

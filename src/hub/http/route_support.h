#pragma once
// What the chart routes share: reaching the shell, running shell work on the
// UI thread without blocking an I/O thread, awaiting a bridge peer's answer,
// and turning errors into replies.

#include "common/result.h"
#include "hub/bridge/bridge_sessions.h"
#include "hub/shell/hub_context.h"
#include "hub/http/hub_host.h"
#include "hub/http/router.h"
#include "hub/http/texts.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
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

// A completion that must run exactly once. When the handler is dropped without
// being called (the loop ended, a peer went away) the waiting coroutine still
// resumes, with `dropped` as its result.
template <class Value, class Handler>
class OnceCompletion {
public:
    OnceCompletion(Handler handler, common::Error dropped)
        : m_handler(std::move(handler))
        , m_work(boost::asio::make_work_guard(boost::asio::get_associated_executor(m_handler)))
        , m_dropped(std::move(dropped))
    {
    }
    ~OnceCompletion()
    {
        if (!m_done)
            complete(common::Result<Value>(std::move(m_dropped)));
    }
    void complete(common::Result<Value> result)
    {
        if (m_done.exchange(true))
            return;
        auto executor = boost::asio::get_associated_executor(m_handler);
        boost::asio::post(executor, [handler = std::move(m_handler), result = std::move(result)]() mutable {
            handler(std::move(result));
        });
        m_work.reset();
    }

private:
    Handler m_handler;
    boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>> m_work;
    common::Error m_dropped;
    std::atomic<bool> m_done { false };
};

// Runs `work` (file reads and writes, which may be slow) on the server's
// pool for blocking calls and resumes the route with its result.
template <class T, class Work>
boost::asio::awaitable<common::Result<T>> on_blocking_pool(ServerContext& server, Work work)
{
    return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(common::Result<T>)>(
        [&server](auto handler, Work work) {
            using Pending = OnceCompletion<T, decltype(handler)>;
            auto pending = std::make_shared<Pending>(std::move(handler), common::Error(500, std::string(text::shell_stopped)));
            boost::asio::post(server.blocking_pool, [pending, work = std::move(work)]() mutable { pending->complete(work()); });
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

#pragma once
// A route's job on the UI thread whose limit a test passes, through
// HubContext::ui_job_limit, instead of a timer: the tests of a job that ends
// past its limit pass it once the job has started, so they never depend on
// how soon a loaded machine's UI thread reaches the job.

#include "common/result.h"
#include "hub/shell/hub_context.h"
#include "hub/runtime/ui_call.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace hub::http {

// The limit passes as the call's cancellation, which it hears as its limit
// passing. Told on the route's own executor: the call's strand is idle then
// and gives up at once, inside the telling, so once `pass_limit` returns the
// call has tried to give up (and a started job has refused it).
template <class T>
boost::asio::awaitable<common::Result<T>> on_ui_within_test_limit(platform::UiDispatch& ui,
    HubContext::UiJobLimit limit, std::function<common::Result<T>()> work)
{
    namespace asio = boost::asio;
    auto signal = std::make_shared<asio::cancellation_signal>();
    auto executor = co_await asio::this_coro::executor;
    std::function<void()> pass_limit = [signal, executor] {
        auto told = std::make_shared<std::promise<void>>();
        auto done = told->get_future();
        asio::post(executor, [signal, told] {
            signal->emit(asio::cancellation_type::terminal);
            told->set_value();
        });
        // A Hub stopping meanwhile may never run the telling; the job goes
        // on without it then, rather than holding the UI thread for ever.
        (void)done.wait_for(std::chrono::minutes(1));
    };
    work = [limit = std::move(limit), pass_limit = std::move(pass_limit), work = std::move(work)] {
        limit(pass_limit);
        return work();
    };
    // No limit of its own: the test passes it.
    constexpr auto untimed = std::chrono::hours(24);
    auto operation = async_call_on_ui<T>(ui, std::chrono::duration_cast<std::chrono::milliseconds>(untimed),
        std::move(work), asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable));
    co_return co_await std::move(operation);
}

} // namespace hub::http

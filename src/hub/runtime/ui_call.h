#pragma once
// Work for the UI thread, handed over from any other thread. Windows and web
// views belong to the UI thread; a worker or an HTTP route that needs one
// posts a job there instead of calling the desktop from its own thread.
//
// Three forms:
//   post_ui_call      post and complete: `done` gets the job's result later,
//                     on the UI thread. Never blocks.
//   async_call_on_ui  the same as an Asio operation with a time limit, for
//                     coroutines on the HTTP server's threads.
//   call_on_ui        waits with a time limit: for background tasks and tests
//                     only, never on an I/O thread. On the UI thread itself the
//                     job runs at once.
//
// A job that gives up (its limit passed, its operation was cancelled) before
// the UI thread reached it is abandoned: it never runs later. A job already
// running is waited for: it ends soon, since UI work never waits. A job the
// desktop drops (its loop ended) completes with "the desktop event loop is not
// running".

#include "common/result.h"
#include "hub/platform/desktop.h"

#include "hub/runtime/complete_once.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace hub {

// Where a posted job stands. Exactly one of "the UI thread starts it" and
// "the caller abandons it" wins.
class UiCallHandle {
public:
    enum class Phase : int { pending, running, finished, abandoned };

    UiCallHandle() : m_phase(std::make_shared<std::atomic<Phase>>(Phase::pending)) {}

    // True when the job had not started and now never will.
    bool abandon()
    {
        auto expected = Phase::pending;
        return m_phase->compare_exchange_strong(expected, Phase::abandoned);
    }
    [[nodiscard]] Phase phase() const { return m_phase->load(); }

    // For the job itself: true when it may start.
    bool start()
    {
        auto expected = Phase::pending;
        return m_phase->compare_exchange_strong(expected, Phase::running);
    }
    void finish() { m_phase->store(Phase::finished); }

private:
    std::shared_ptr<std::atomic<Phase>> m_phase;
};

template <class T>
UiCallHandle post_ui_call(platform::Desktop& desktop, std::function<common::Result<T>()> work,
    std::function<void(common::Result<T>)> done)
{
    struct Job {
        UiCallHandle handle;
        std::function<common::Result<T>()> work;
        std::function<void(common::Result<T>)> done;

        void run()
        {
            if (!handle.start())
                return;
            auto result = work();
            handle.finish();
            if (done)
                std::exchange(done, nullptr)(std::move(result));
        }
        ~Job()
        {
            // Dropped by a desktop whose loop ended: the caller still hears.
            if (handle.abandon() && done)
                done(common::Error(std::string(platform::text::ui_not_running)));
        }
    };
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->done = std::move(done);
    UiCallHandle handle = job->handle;
    desktop.post_ui([job = std::move(job)] { job->run(); });
    return handle;
}

template <class T>
common::Result<T> call_on_ui(platform::Desktop& desktop, std::chrono::milliseconds limit,
    std::function<common::Result<T>()> work)
{
    if (desktop.on_ui_thread())
        return work();
    struct Slot {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<common::Result<T>> result;
    };
    auto slot = std::make_shared<Slot>();
    auto handle = post_ui_call<T>(desktop, std::move(work), [slot](common::Result<T> result) {
        {
            std::scoped_lock lock(slot->mutex);
            slot->result.emplace(std::move(result));
        }
        slot->changed.notify_all();
    });
    std::unique_lock lock(slot->mutex);
    if (!slot->changed.wait_for(lock, limit, [&] { return slot->result.has_value(); })) {
        if (handle.abandon())
            return common::Error(std::string(platform::text::ui_call_timed_out));
        // Started just now: it is UI work and ends without waiting on us.
        slot->changed.wait(lock, [&] { return slot->result.has_value(); });
    }
    return std::move(*slot->result);
}

template <class T, class CompletionToken>
auto async_call_on_ui(platform::Desktop& desktop, std::chrono::milliseconds limit,
    std::function<common::Result<T>()> work, CompletionToken&& token)
{
    namespace asio = boost::asio;
    return asio::async_initiate<CompletionToken, void(common::Result<T>)>(
        [&desktop](auto handler, std::chrono::milliseconds limit, std::function<common::Result<T>()> work) {
            using Handler = decltype(handler);
            using HandlerExecutor = asio::associated_executor_t<Handler>;
            using Strand = asio::strand<asio::any_io_executor>;

            struct Call {
                Call(Handler h, Strand s)
                    : handler(std::move(h))
                    , guard(asio::make_work_guard(asio::get_associated_executor(*handler)))
                    , strand(std::move(s))
                    , timer(strand)
                {
                }
                void finish(common::Result<T> result)
                {
                    if (!handler)
                        return;
                    timer.cancel();
                    complete_once(handler, std::move(result));
                    guard.reset();
                }
                void give_up()
                {
                    if (handle.abandon())
                        finish(common::Error(std::string(platform::text::ui_call_timed_out)));
                }

                std::optional<Handler> handler;
                asio::executor_work_guard<HandlerExecutor> guard;
                Strand strand;
                asio::steady_timer timer;
                UiCallHandle handle;
            };

            asio::any_io_executor executor = asio::get_associated_executor(handler);
            auto call = std::make_shared<Call>(std::move(handler), asio::make_strand(executor));
            auto slot = asio::get_associated_cancellation_slot(*call->handler);
            if (slot.is_connected()) {
                slot.assign([weak = std::weak_ptr<Call>(call)](asio::cancellation_type) {
                    if (auto self = weak.lock())
                        asio::dispatch(self->strand, [self] { self->give_up(); });
                });
            }
            asio::dispatch(call->strand, [call, limit, work = std::move(work), &desktop]() mutable {
                if (!call->handler)
                    return; // cancelled before it was posted
                call->handle = post_ui_call<T>(desktop, std::move(work), [call](common::Result<T> result) {
                    asio::post(call->strand, [call, result = std::move(result)]() mutable {
                        call->finish(std::move(result));
                    });
                });
                call->timer.expires_after(limit);
                call->timer.async_wait([call](boost::system::error_code error) {
                    if (!error)
                        call->give_up();
                });
            });
        },
        token, limit, std::move(work));
}

} // namespace hub

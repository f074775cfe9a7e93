#pragma once
// Work for the UI thread, handed over from any other thread. Windows and web
// views belong to the UI thread; a worker or an HTTP route that needs one
// posts a job there instead of calling the desktop from its own thread.
//
// Three forms:
//   post_ui_call      post and complete: `done` gets the job's result later,
//                     on the UI thread. Never blocks.
//   async_call_on_ui  the same as an Asio operation with a time limit for
//                     the UI thread to start the job, for coroutines on the
//                     HTTP server's threads.
//   call_on_ui        waits, with the same limit: for background tasks and
//                     tests only, never on an I/O thread. On the UI thread
//                     itself the job runs at once.
//
// One rule for every form, so an answer never says less than happened: a
// job the UI thread has not reached when its caller gives up (its limit
// passed, its operation was cancelled) is withdrawn and never runs later,
// and the caller gets the time-out with nothing done; a job the UI thread
// has started is waited for, past the limit, and its caller gets what it
// did. A time-out therefore always means "nothing of this job happened",
// and a job may refer to what its caller keeps alive while it waits. A job
// the desktop drops (its loop ended) completes with "the desktop event loop
// is not running".
//
// Every form completes through one common::Completion: the UI thread claims
// it before the job starts, and a caller that gives up answers it with the
// time-out unless the claim came first. Whichever comes first wins; after a
// claim only the job's own answer ends the wait.

#include "common/completion.h"
#include "common/result.h"
#include "hub/platform/ui_dispatch.h"

#include "hub/runtime/asio_completion.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace hub {

template <class T>
using UiCallCompletion = common::Completion<common::Result<T>>;

// What a caller keeps of a posted job: the right to give up on it. The job
// holds the completion itself, so one the desktop drops answers at once.
template <class T>
class UiCallHandle {
public:
    UiCallHandle() = default;
    explicit UiCallHandle(std::weak_ptr<UiCallCompletion<T>> completion) : m_completion(std::move(completion)) {}

    // Answers the job's completion with `why` unless the UI thread started
    // it (or it was answered) first; true when it gave up.
    bool abandon(common::Error why)
    {
        auto completion = m_completion.lock();
        return completion && (*completion)(common::Result<T>(std::move(why)));
    }

private:
    std::weak_ptr<UiCallCompletion<T>> m_completion;
};

// A completion for post_ui_call from a plain callback (none: nobody hears).
template <class T>
[[nodiscard]] UiCallCompletion<T> ui_call_completion(std::function<void(common::Result<T>)> done)
{
    return UiCallCompletion<T>(
        [done = std::move(done)](common::Result<T> result) {
            if (done)
                done(std::move(result));
        },
        common::Error(std::string(platform::text::ui_not_running)));
}

// The job holds the completion: dropped by a desktop whose loop ended, it
// answers with its dropped answer at once.
template <class T>
UiCallHandle<T> post_ui_call(platform::UiDispatch& ui, std::function<common::Result<T>()> work,
    std::shared_ptr<UiCallCompletion<T>> completion)
{
    UiCallHandle<T> handle(completion);
    ui.post_ui([completion = std::move(completion), work = std::move(work)] {
        if (!completion->claim())
            return; // the caller gave up first
        try {
            completion->complete_claimed(work());
        } catch (const std::exception& error) {
            // A job that fails still answers its caller once.
            completion->complete_claimed(common::Error(error.what()));
        }
    });
    return handle;
}

template <class T>
UiCallHandle<T> post_ui_call(platform::UiDispatch& ui, std::function<common::Result<T>()> work,
    UiCallCompletion<T> done)
{
    return post_ui_call<T>(ui, std::move(work), std::make_shared<UiCallCompletion<T>>(std::move(done)));
}

template <class T>
UiCallHandle<T> post_ui_call(platform::UiDispatch& ui, std::function<common::Result<T>()> work,
    std::function<void(common::Result<T>)> done)
{
    return post_ui_call<T>(ui, std::move(work), ui_call_completion<T>(std::move(done)));
}

template <class T>
common::Result<T> call_on_ui(platform::UiDispatch& ui, std::chrono::milliseconds limit,
    std::function<common::Result<T>()> work)
{
    if (ui.on_ui_thread())
        return work();
    struct Slot {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<common::Result<T>> result;
    };
    auto slot = std::make_shared<Slot>();
    auto handle = post_ui_call<T>(ui, std::move(work), [slot](common::Result<T> result) {
        {
            std::scoped_lock lock(slot->mutex);
            slot->result.emplace(std::move(result));
        }
        slot->changed.notify_all();
    });
    std::unique_lock lock(slot->mutex);
    if (!slot->changed.wait_for(lock, limit, [&] { return slot->result.has_value(); })) {
        lock.unlock();
        // Withdrawn unless the UI thread started the job first (abandoning
        // stores the time-out in the slot at once); a started job is waited
        // for, so its caller learns what it did.
        (void)handle.abandon(common::Error(std::string(platform::text::ui_call_timed_out)));
        lock.lock();
        slot->changed.wait(lock, [&] { return slot->result.has_value(); });
    }
    return std::move(*slot->result);
}

template <class T, class CompletionToken>
auto async_call_on_ui(platform::UiDispatch& ui, std::chrono::milliseconds limit,
    std::function<common::Result<T>()> work, CompletionToken&& token)
{
    namespace asio = boost::asio;
    return asio::async_initiate<CompletionToken, void(common::Result<T>)>(
        [&ui](auto handler, std::chrono::milliseconds limit, std::function<common::Result<T>()> work) {
            using Strand = asio::strand<asio::any_io_executor>;

            // The timer and a cancellation meet on one strand; the
            // completion decides whether they or the job answer.
            struct Call {
                explicit Call(Strand s) : strand(std::move(s)), timer(strand) {}

                void give_up()
                {
                    common::Error timed_out(std::string(platform::text::ui_call_timed_out));
                    // Before the job is posted the call holds the completion;
                    // after, the job does, and the call only a weak hold.
                    // Refused once the UI thread has started the job: its
                    // own answer resumes the caller when it ends.
                    auto done = owned ? owned : posted.lock();
                    if (done)
                        (void)(*done)(std::move(timed_out));
                }
                // The answer is on its way. The caller's cancellation slot is
                // left alone: it belongs to the caller's executor, which
                // clears it when the caller resumes, and may already hold
                // the caller's next wait; a late cancel finds the answer
                // given and does nothing.
                void finished() { timer.cancel(); }

                Strand strand;
                asio::steady_timer timer;
                std::shared_ptr<UiCallCompletion<T>> owned;
                std::weak_ptr<UiCallCompletion<T>> posted;
            };

            asio::any_io_executor executor = asio::get_associated_executor(handler);
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto call = std::make_shared<Call>(asio::make_strand(executor));
            auto resume = asio_completion<common::Result<T>>(
                std::move(handler), common::Error(std::string(platform::text::ui_not_running)));
            call->owned = std::make_shared<UiCallCompletion<T>>(
                [resume = std::move(resume), weak = std::weak_ptr<Call>(call)](common::Result<T> result) mutable {
                    (void)resume(std::move(result));
                    if (auto self = weak.lock())
                        asio::post(self->strand, [self] { self->finished(); });
                },
                common::Error(std::string(platform::text::ui_not_running)));
            if (slot.is_connected()) {
                slot.assign([weak = std::weak_ptr<Call>(call)](asio::cancellation_type) {
                    if (auto self = weak.lock())
                        asio::dispatch(self->strand, [self] { self->give_up(); });
                });
            }
            asio::dispatch(call->strand, [call, limit, work = std::move(work), &ui]() mutable {
                if (!call->owned->pending())
                    return; // cancelled before it was posted
                call->posted = call->owned;
                (void)post_ui_call<T>(ui, std::move(work), std::move(call->owned));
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

#pragma once
// One-shot channels between a side that waits for a page's answer and the
// side that delivers it. The waiting side (an HTTP route's coroutine, a task)
// keeps the receiver and puts the sender into one of AppState's pending maps;
// the page's report command takes the sender out of the map and sends.
//
// The receiver's wait is an Asio operation: the coroutine is resumed on its
// own executor, no thread blocks while the page works, and every wait has a
// limit. How a wait ends:
//   answered   the sender sent a value (the first send wins);
//   closed     the sender went away without sending (its map entry was
//              dropped: the window closed, the map was cleared);
//   timed_out  the limit passed first;
//   cancelled  the waiting operation was cancelled through its cancellation
//              slot (a stopping server).
// A sender whose receiver is gone sends into nothing, without error.

#include "common/completion.h"
#include "hub/runtime/asio_completion.h"
#include "hub/runtime/reply_sender.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace hub {

template <class T>
class ReplyReceiver {
public:
    explicit ReplyReceiver(std::shared_ptr<detail::ReplyState<T>> state) : m_state(std::move(state)) {}
    ReplyReceiver(ReplyReceiver&&) noexcept = default;
    ReplyReceiver& operator=(ReplyReceiver&&) noexcept = default;

    // The same name as its sender's channel_id().
    [[nodiscard]] const void* channel_id() const { return m_state.get(); }

    // Waits at most `limit` without blocking a thread; completes with a
    // ReplyOutcome<T> on the associated executor of the completion handler.
    // One wait at a time; a wait that timed out may be followed by another,
    // which takes a value sent meanwhile at once.
    template <class CompletionToken>
    auto async_wait(std::chrono::steady_clock::duration limit, CompletionToken&& token)
    {
        namespace asio = boost::asio;
        return asio::async_initiate<CompletionToken, void(ReplyOutcome<T>)>(
            [](auto handler, std::shared_ptr<detail::ReplyState<T>> state, std::chrono::steady_clock::duration limit) {
                using Strand = asio::strand<asio::any_io_executor>;

                // Everything that changes the wait runs on one strand: the
                // timer, the sender's notice and a cancellation.
                struct Wait : std::enable_shared_from_this<Wait> {
                    Wait(common::Completion<ReplyOutcome<T>> d, std::shared_ptr<detail::ReplyState<T>> s, Strand st)
                        : done(std::move(d))
                        , state(std::move(s))
                        , strand(std::move(st))
                        , timer(strand)
                    {
                    }

                    void finish(ReplyOutcome<T> outcome)
                    {
                        if (!done.pending())
                            return;
                        {
                            std::scoped_lock lock(state->mutex);
                            state->on_change = nullptr;
                        }
                        timer.cancel();
                        // The caller's cancellation slot is left alone: it
                        // belongs to the caller's executor, not this strand,
                        // and is cleared there when the caller resumes; a
                        // late cancel finds the wait finished and does nothing.
                        (void)done(std::move(outcome));
                    }

                    void take_from_state()
                    {
                        std::optional<ReplyOutcome<T>> outcome;
                        {
                            std::scoped_lock lock(state->mutex);
                            outcome = state->take_locked();
                        }
                        if (outcome)
                            finish(std::move(*outcome));
                    }

                    common::Completion<ReplyOutcome<T>> done;
                    std::shared_ptr<detail::ReplyState<T>> state;
                    Strand strand;
                    asio::steady_timer timer;
                };

                asio::any_io_executor executor = asio::get_associated_executor(handler);
                auto slot = asio::get_associated_cancellation_slot(handler);
                // Dropped with its loop, the wait counts as cancelled.
                auto done = asio_completion<ReplyOutcome<T>>(std::move(handler),
                    ReplyOutcome<T> {ReplyEnd::cancelled, std::nullopt});
                auto wait = std::make_shared<Wait>(std::move(done), std::move(state), asio::make_strand(executor));
                if (slot.is_connected()) {
                    slot.assign([weak = std::weak_ptr<Wait>(wait)](asio::cancellation_type) {
                        if (auto self = weak.lock())
                            asio::dispatch(self->strand, [self] {
                                self->finish(ReplyOutcome<T> {ReplyEnd::cancelled, std::nullopt});
                            });
                    });
                }
                asio::dispatch(wait->strand, [wait, limit] {
                    {
                        std::scoped_lock lock(wait->state->mutex);
                        wait->state->on_change = [weak = std::weak_ptr<Wait>(wait)] {
                            if (auto self = weak.lock())
                                asio::post(self->strand, [self] { self->take_from_state(); });
                        };
                    }
                    // A value sent before the wait began is taken at once.
                    wait->take_from_state();
                    if (!wait->done.pending())
                        return;
                    wait->timer.expires_after(limit);
                    wait->timer.async_wait([wait](boost::system::error_code error) {
                        if (!error)
                            wait->finish(ReplyOutcome<T> {ReplyEnd::timed_out, std::nullopt});
                    });
                });
            },
            token, m_state, limit);
    }

    // Calls `done` once with the outcome, and no thread waits meanwhile: at
    // once when the sender already answered or went away, later from the
    // sender's thread, or from the thread `start_timer` calls back on once
    // `limit` has passed. For flows that span a dialog and a page (closing a
    // window) and hold no Asio executor. One wait per receiver.
    using TimerStarter = std::function<void(std::chrono::steady_clock::duration, std::function<void()>)>;
    void wait_then(std::chrono::steady_clock::duration limit, const TimerStarter& start_timer,
        std::function<void(ReplyOutcome<T>)> done)
    {
        // The sender's notice and the timer race; the first answers. Dropped
        // unanswered (a timer that never fires), the wait counts as timed out.
        auto once = common::share(common::Completion<ReplyOutcome<T>>(std::move(done),
            ReplyOutcome<T> {ReplyEnd::timed_out, std::nullopt}));
        std::weak_ptr<detail::ReplyState<T>> weak_state = m_state;
        {
            std::unique_lock lock(m_state->mutex);
            if (auto outcome = m_state->take_locked()) {
                lock.unlock();
                (void)(*once)(std::move(*outcome));
                return;
            }
            // The sender calls this outside its lock.
            m_state->on_change = [weak_state, once] {
                auto state = weak_state.lock();
                if (!state)
                    return;
                std::optional<ReplyOutcome<T>> outcome;
                {
                    std::scoped_lock state_lock(state->mutex);
                    outcome = state->take_locked();
                }
                if (outcome)
                    (void)(*once)(std::move(*outcome));
            };
        }
        // The timer keeps the state alive, so a sender that outlives the
        // receiver still finds it; whichever ends first wins.
        start_timer(limit, [state = m_state, once] {
            {
                std::scoped_lock lock(state->mutex);
                state->on_change = nullptr;
            }
            (void)(*once)(ReplyOutcome<T> {ReplyEnd::timed_out, std::nullopt});
        });
    }

    // Blocks the calling thread for at most `limit`: for background tasks
    // and tests, never for the UI thread or an I/O thread.
    ReplyOutcome<T> wait_for(std::chrono::steady_clock::duration limit)
    {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait_for(lock, limit, [&] { return m_state->value.has_value() || m_state->closed; });
        if (auto outcome = m_state->take_locked())
            return std::move(*outcome);
        return ReplyOutcome<T> {ReplyEnd::timed_out, std::nullopt};
    }

private:
    std::shared_ptr<detail::ReplyState<T>> m_state;
};

template <class T>
struct ReplyChannel {
    ReplySender<T> sender;
    ReplyReceiver<T> receiver;
};

template <class T>
[[nodiscard]] ReplyChannel<T> make_reply_channel()
{
    auto state = std::make_shared<detail::ReplyState<T>>();
    return ReplyChannel<T> {ReplySender<T>(state), ReplyReceiver<T>(state)};
}

} // namespace hub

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

#include "hub/runtime/complete_once.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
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

enum class ReplyEnd { answered, closed, timed_out, cancelled };

template <class T>
struct ReplyOutcome {
    ReplyEnd end = ReplyEnd::closed;
    std::optional<T> value; // set when answered
};

namespace detail {

template <class T>
struct ReplyState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> value;
    bool sent = false;
    bool closed = false;
    // The asynchronous waiter, while one waits.
    std::function<void()> on_change;

    // Takes what the sender left, if anything, under the caller's lock.
    std::optional<ReplyOutcome<T>> take_locked()
    {
        if (value)
            return ReplyOutcome<T> {ReplyEnd::answered, std::exchange(value, std::nullopt)};
        if (closed)
            return ReplyOutcome<T> {ReplyEnd::closed, std::nullopt};
        return std::nullopt;
    }
};

} // namespace detail

template <class T>
class ReplySender {
public:
    ReplySender() = default; // a sender nobody listens to
    explicit ReplySender(std::shared_ptr<detail::ReplyState<T>> state) : m_state(std::move(state)) {}
    ReplySender(ReplySender&& other) noexcept : m_state(std::move(other.m_state)) {}
    ReplySender& operator=(ReplySender&& other) noexcept
    {
        if (this != &other) {
            close();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender() { close(); }

    // Hands the value to the waiter. Only the first send counts.
    void send(T value)
    {
        auto state = std::move(m_state);
        if (!state)
            return;
        std::function<void()> notify;
        {
            std::scoped_lock lock(state->mutex);
            if (state->sent || state->closed)
                return;
            state->sent = true;
            state->value = std::move(value);
            notify = state->on_change;
        }
        state->changed.notify_all();
        if (notify)
            notify();
    }

    // Names the channel, so that a waiter can find its own sender among
    // others in a pending list; null once sent.
    [[nodiscard]] const void* channel_id() const { return m_state.get(); }

private:
    void close()
    {
        auto state = std::move(m_state);
        if (!state)
            return;
        std::function<void()> notify;
        {
            std::scoped_lock lock(state->mutex);
            if (state->sent)
                return;
            state->closed = true;
            notify = state->on_change;
        }
        state->changed.notify_all();
        if (notify)
            notify();
    }

    std::shared_ptr<detail::ReplyState<T>> m_state;
};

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
    // One wait per receiver.
    template <class CompletionToken>
    auto async_wait(std::chrono::steady_clock::duration limit, CompletionToken&& token)
    {
        namespace asio = boost::asio;
        return asio::async_initiate<CompletionToken, void(ReplyOutcome<T>)>(
            [](auto handler, std::shared_ptr<detail::ReplyState<T>> state, std::chrono::steady_clock::duration limit) {
                using Handler = decltype(handler);
                using HandlerExecutor = asio::associated_executor_t<Handler>;
                using Strand = asio::strand<asio::any_io_executor>;

                // Everything that changes the wait runs on one strand: the
                // timer, the sender's notice and a cancellation.
                struct Wait : std::enable_shared_from_this<Wait> {
                    Wait(Handler h, std::shared_ptr<detail::ReplyState<T>> s, Strand st)
                        : handler(std::move(h))
                        , work(asio::make_work_guard(asio::get_associated_executor(*handler)))
                        , state(std::move(s))
                        , strand(std::move(st))
                        , timer(strand)
                    {
                    }

                    void finish(ReplyOutcome<T> outcome)
                    {
                        if (!handler)
                            return;
                        {
                            std::scoped_lock lock(state->mutex);
                            state->on_change = nullptr;
                        }
                        timer.cancel();
                        complete_once(handler, std::move(outcome));
                        work.reset();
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

                    std::optional<Handler> handler;
                    asio::executor_work_guard<HandlerExecutor> work;
                    std::shared_ptr<detail::ReplyState<T>> state;
                    Strand strand;
                    asio::steady_timer timer;
                };

                asio::any_io_executor executor = asio::get_associated_executor(handler);
                auto wait = std::make_shared<Wait>(std::move(handler), std::move(state), asio::make_strand(executor));
                auto slot = asio::get_associated_cancellation_slot(*wait->handler);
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
                    if (!wait->handler)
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
        struct Once {
            std::mutex mutex;
            std::function<void(ReplyOutcome<T>)> done;
            void finish(ReplyOutcome<T> outcome)
            {
                std::function<void(ReplyOutcome<T>)> callback;
                {
                    std::scoped_lock lock(mutex);
                    callback = std::exchange(done, nullptr);
                }
                if (callback)
                    callback(std::move(outcome));
            }
        };
        auto once = std::make_shared<Once>();
        once->done = std::move(done);
        std::weak_ptr<detail::ReplyState<T>> weak_state = m_state;
        {
            std::unique_lock lock(m_state->mutex);
            if (auto outcome = m_state->take_locked()) {
                lock.unlock();
                once->finish(std::move(*outcome));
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
                    once->finish(std::move(*outcome));
            };
        }
        // The timer keeps the state alive, so a sender that outlives the
        // receiver still finds it; whichever ends first wins.
        start_timer(limit, [state = m_state, once] {
            {
                std::scoped_lock lock(state->mutex);
                state->on_change = nullptr;
            }
            once->finish(ReplyOutcome<T> {ReplyEnd::timed_out, std::nullopt});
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

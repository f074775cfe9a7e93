#pragma once
// The sending half of a one-shot reply channel (reply_channel.h), and the
// outcome a wait ends with. Plain C++: the pending maps in AppState hold
// senders, and every Hub file sees AppState, while only the files that wait
// need Asio.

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

} // namespace hub

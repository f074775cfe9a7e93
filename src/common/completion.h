#pragma once
// The one way a wait ends in this program: a Completion<T> carries the
// callback that receives the answer, and delivers exactly one answer.
//
//   - Move-only. A wait that races two parties (an answer against a time
//     limit) shares it through a std::shared_ptr; the first call wins and
//     later ones are no-ops that return false.
//   - Dropped uncalled (the loop that held it ended, a peer went away), it
//     delivers the `if_dropped` answer it was built with, so a waiter never
//     hangs on a callback nobody will call.
//   - claim() lets a job that must not run once its waiter gave up take the
//     sole right to answer before it starts: after a successful claim only
//     complete_claimed() delivers, and a time limit's call loses.
//
// The callback runs on the thread that delivers; a callback that must resume
// somewhere else (an Asio handler, the UI thread) posts itself there.

#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace common {

template <class T>
class Completion {
public:
    Completion() = default; // answers nobody

    template <class Callback>
        requires std::is_invocable_v<Callback&, T>
    Completion(Callback callback, T if_dropped)
        : m_state(std::make_unique<State>(
              std::make_unique<Holder<std::decay_t<Callback>>>(std::move(callback)), std::move(if_dropped)))
    {
    }

    Completion(Completion&&) noexcept = default;
    Completion& operator=(Completion&& other) noexcept
    {
        if (this != &other) {
            drop();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion() { drop(); }

    // Delivers `value` unless an answer was given or claimed already; true
    // when this call delivered.
    bool operator()(T value)
    {
        if (!m_state || !transition(Phase::pending, Phase::done))
            return false;
        deliver(std::move(value));
        return true;
    }

    // Takes the sole right to answer; false when an answer came first.
    [[nodiscard]] bool claim() { return m_state && transition(Phase::pending, Phase::claimed); }
    // The answer of the one that claimed.
    void complete_claimed(T value)
    {
        if (m_state && transition(Phase::claimed, Phase::done))
            deliver(std::move(value));
    }

    // No answer given or claimed yet.
    [[nodiscard]] bool pending() const { return m_state && m_state->phase.load() == Phase::pending; }

private:
    enum class Phase : int { pending, claimed, done };

    struct Callable {
        virtual ~Callable() = default;
        virtual void call(T value) = 0;
    };
    template <class Callback>
    struct Holder final : Callable {
        explicit Holder(Callback callback) : callback(std::move(callback)) {}
        void call(T value) override { callback(std::move(value)); }
        Callback callback;
    };
    struct State {
        State(std::unique_ptr<Callable> c, T dropped) : callback(std::move(c)), if_dropped(std::move(dropped)) {}
        std::atomic<Phase> phase {Phase::pending};
        std::unique_ptr<Callable> callback;
        std::optional<T> if_dropped;
    };

    bool transition(Phase from, Phase to) { return m_state->phase.compare_exchange_strong(from, to); }

    void deliver(T value)
    {
        // The callback leaves the state before it runs, so what it captured
        // dies on the delivering thread, once.
        auto callback = std::move(m_state->callback);
        m_state->if_dropped.reset();
        callback->call(std::move(value));
    }

    void drop()
    {
        if (!m_state)
            return;
        auto state = std::move(m_state);
        // A claimed answer that was never given is dropped as well.
        if (state->phase.exchange(Phase::done) == Phase::done || !state->callback)
            return;
        auto callback = std::move(state->callback);
        callback->call(std::move(*state->if_dropped));
    }

    std::unique_ptr<State> m_state;
};

// A completion shared by the parties that race to answer it.
template <class T>
using SharedCompletion = std::shared_ptr<Completion<T>>;

template <class T>
[[nodiscard]] SharedCompletion<T> share(Completion<T> completion)
{
    return std::make_shared<Completion<T>>(std::move(completion));
}

} // namespace common

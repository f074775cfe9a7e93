#pragma once
// The Hub's background tasks: page commands that may create windows or wait,
// chart files read for the page, the first window after start, the tray's
// refresh loop, closing's timers and operation retries. Their timers run on the Hub's Asio context and their bodies on
// its task pool (executors.h), never on the threads routes' file work may
// hold; the UI thread never waits for them.

#include <chrono>
#include <functional>
#include <memory>

namespace hub {

class Executors;

class TaskRuntime {
public:
    // Tasks on the Hub's shared executors, which must outlive this runtime.
    explicit TaskRuntime(Executors& executors);
    // Tasks on executors of their own: one thread for the timers and
    // `worker_count` for the bodies (tools and tests that run no Hub).
    explicit TaskRuntime(unsigned worker_count);
    ~TaskRuntime(); // stops, within default_stop_limit unless stopped before
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    void spawn(std::function<void()> task);
    void spawn_after(std::chrono::milliseconds delay, std::function<void()> task);
    // First run at once, then every period until stop().
    void spawn_every(std::chrono::milliseconds period, std::function<void()> task);

    // Drops tasks not yet started and waits for running ones (not for the
    // task that calls it) until `deadline`; false when one still ran then: it
    // finishes on its own, and a runtime with executors of its own leaves
    // them to the process exit. Later spawns are dropped at once; a later
    // stop() waits again.
    bool stop(std::chrono::steady_clock::time_point deadline);
    bool stop() { return stop(std::chrono::steady_clock::now() + default_stop_limit); }

    // What the destructor and stop() without a deadline allow running tasks.
    static constexpr std::chrono::seconds default_stop_limit {10};

private:
    struct State;

    std::unique_ptr<Executors> m_own_executors;
    std::shared_ptr<State> m_state;
};

} // namespace hub

#pragma once
// The fake desktop's event loop: one UI thread that every fake facility
// posts to, so UI work keeps one order whichever facility queued it.
//
// Two ways to run the "UI thread":
//   UiThread::caller  the thread that built the fake is the UI thread.
//                     post_ui() queues; tests drain the queue with
//                     run_ui_tasks() (run_ui_until() does it while it
//                     waits). Calls from other threads run at once.
//   UiThread::own     the fake runs its own UI thread, like the real desktop:
//                     posted tasks, page commands, window events and handlers
//                     run there, and a call from any other thread (the test's
//                     included) is posted and waited for, at most
//                     ui_call_timeout; a call that gives up is abandoned and
//                     never runs later. Ordering and deadlock faults of the
//                     Hub show up here. Call stop_ui_thread() before the Hub
//                     or the fakes that use it go away.

#include "hub/platform/ui_dispatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>

namespace test_support {

enum class UiThread { caller, own };

class FakeUi final : public hub::platform::UiDispatch {
public:
    explicit FakeUi(UiThread mode = UiThread::caller,
                    std::chrono::milliseconds ui_call_timeout = std::chrono::seconds(5));
    ~FakeUi() override;
    FakeUi(const FakeUi&) = delete;
    FakeUi& operator=(const FakeUi&) = delete;

    // ---- UiDispatch ----
    common::Result<int> run(std::function<common::Result<void>()> setup) override;
    void request_exit(int exit_code) override;
    void set_exit_requested_handler(std::function<hub::platform::CloseDecision(int)> handler) override;
    void post_ui(std::function<void()> task) override;
    bool on_ui_thread() const override;

    // ---- driving the loop ----
    // Runs the UI tasks queued so far (and those they queue); returns how
    // many ran. Own UI thread: waits until everything queued so far has run.
    std::size_t run_ui_tasks();
    // Runs UI tasks until `condition` holds or the deadline passes.
    [[nodiscard]] bool run_ui_until(const std::function<bool()>& condition,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Own UI thread: ends it; queued tasks are dropped, later posts too, and
    // calls from other threads fail at once with "the desktop event loop is
    // not running". Idempotent; a no-op in caller mode.
    void stop_ui_thread();
    // Own UI thread: a task that holds the UI thread until release_ui_thread()
    // (to make calls from other threads time out). Returns once it holds it.
    void block_ui_thread();
    void release_ui_thread();
    // How many cross-thread calls gave up waiting (none of them ran late).
    [[nodiscard]] int abandoned_calls() const;
    [[nodiscard]] std::optional<int> exit_code() const;  // set once an exit went through

    // Runs `work` on the UI thread the way a platform call does: at once on
    // the UI thread or in caller mode, else posted and waited for. A call
    // that gives up returns the error (Result outcomes) or a default value.
    template <class Work>
    auto on_ui(Work work) -> decltype(work());

private:
    // Posts `work` and waits for it; the reason when it did not run.
    std::optional<std::string_view> post_and_wait(const std::function<void()>& work);
    [[nodiscard]] bool runs_inline() const;
    void ui_loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_tasks_changed;
    std::condition_variable m_progress;  // own UI thread: a task ran
    std::thread::id m_ui_thread;
    std::deque<std::function<void()>> m_tasks;
    bool m_own_ui_thread = false;
    bool m_ui_stopped = false;
    std::chrono::milliseconds m_ui_call_timeout;
    std::thread m_ui_worker;
    std::atomic<int> m_abandoned_calls{0};
    std::optional<int> m_exit_code;
    std::function<hub::platform::CloseDecision(int)> m_exit_requested_handler;

    std::mutex m_block_mutex;
    std::condition_variable m_block_changed;
    bool m_blocked = false;
    bool m_block_requested = false;
};

namespace detail {
template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<common::Result<T>> : std::true_type {};
} // namespace detail

template <class Work>
auto FakeUi::on_ui(Work work) -> decltype(work())
{
    using Outcome = decltype(work());
    if (runs_inline())
        return work();
    if constexpr (std::is_void_v<Outcome>) {
        (void)post_and_wait(work);
    } else {
        std::optional<Outcome> outcome;
        auto failed = post_and_wait([&] { outcome.emplace(work()); });
        if (!failed)
            return std::move(*outcome);
        if constexpr (detail::IsResult<Outcome>::value)
            return Outcome(common::Error(std::string(*failed)));
        else
            return Outcome{};
    }
}

} // namespace test_support

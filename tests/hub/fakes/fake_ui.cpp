/*
 * Stands in for the UI event loop in two modes. In caller mode, the constructing thread is the UI
 * thread and drains the task deque through run_ui_tasks, run_ui_until or run. In own mode, a
 * worker thread runs ui_loop. m_tasks_changed wakes whoever drains the deque, and m_progress wakes
 * waiters after each task, an exit or a stop. post_and_wait bounds blocking calls with a timeout,
 * and block_ui_thread stalls the loop.
 */
#include "hub/fakes/fake_ui.h"

#include <memory>

namespace test_support {

using hub::platform::CloseDecision;
namespace text = hub::platform::text;

FakeUi::FakeUi(UiThread mode, std::chrono::milliseconds ui_call_timeout)
    : m_ui_thread(std::this_thread::get_id()), m_ui_call_timeout(ui_call_timeout)
{
    if (mode == UiThread::own) {
        std::scoped_lock lock(m_mutex);
        m_own_ui_thread = true;
        // The lock is held while the worker starts, so ui_loop cannot take m_mutex before
        // m_ui_thread has the worker's id.
        m_ui_worker = std::thread([this] { ui_loop(); });
        m_ui_thread = m_ui_worker.get_id();
    }
}

FakeUi::~FakeUi() { stop_ui_thread(); }

void FakeUi::ui_loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Stop is checked before work, so tasks still queued at stop never run here;
        // stop_ui_thread discards them.
        m_tasks_changed.wait(lock, [&] { return m_ui_stopped || !m_tasks.empty(); });
        if (m_ui_stopped)
            return;
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // its captures go on the UI thread too
        lock.lock();
        // Wakes own-mode run and run_ui_until, which wait on m_progress instead of running tasks.
        m_progress.notify_all();
    }
}

void FakeUi::stop_ui_thread()
{
    std::deque<std::function<void()>> dropped;
    {
        std::scoped_lock lock(m_mutex);
        // Only an own-mode loop is stopped, and only once; in caller mode, and on any repeat call,
        // this returns at once.
        if (!m_own_ui_thread || m_ui_stopped)
            return;
        m_ui_stopped = true;
    }
    // Releases any block_ui_thread stall first; otherwise the worker would sit in the blocking
    // task and join would never return.
    release_ui_thread();
    m_tasks_changed.notify_all();
    if (m_ui_worker.joinable())
        m_ui_worker.join();
    {
        std::scoped_lock lock(m_mutex);
        // Leftover tasks are moved out and destroyed when `dropped` leaves scope, after m_mutex is
        // released.
        std::swap(dropped, m_tasks);
    }
    m_progress.notify_all();
    // Dropped outside the lock: a task's captures may call back in.
}

void FakeUi::block_ui_thread()
{
    {
        std::scoped_lock lock(m_block_mutex);
        m_block_requested = true;
        m_blocked = false;
    }
    post_ui([this] {
        std::unique_lock lock(m_block_mutex);
        m_blocked = true;
        m_block_changed.notify_all();
        m_block_changed.wait(lock, [&] { return !m_block_requested; });
    });
    std::unique_lock lock(m_block_mutex);
    // In caller mode no thread drains the deque during this wait, so it returns after five seconds
    // with the task still queued.
    m_block_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_blocked; });
}

void FakeUi::release_ui_thread()
{
    {
        std::scoped_lock lock(m_block_mutex);
        m_block_requested = false;
    }
    m_block_changed.notify_all();
}

int FakeUi::abandoned_calls() const { return m_abandoned_calls.load(); }

std::optional<int> FakeUi::exit_code() const
{
    std::scoped_lock lock(m_mutex);
    return m_exit_code;
}

bool FakeUi::runs_inline() const
{
    {
        std::scoped_lock lock(m_mutex);
        if (!m_own_ui_thread)
            return true;
    }
    return on_ui_thread();
}

// Returns nullopt once work has finished, or else the reason it never ran: the loop had stopped,
// the loop stopped while waiting, or m_ui_call_timeout passed.
std::optional<std::string_view> FakeUi::post_and_wait(const std::function<void()>& work)
{
    {
        std::scoped_lock lock(m_mutex);
        if (m_ui_stopped)
            return text::ui_not_running;
    }
    // The posted task claims `running` before it touches `work`; the waiter
    // claims `abandoned` when it gives up, so a call that gave up never runs.
    enum Phase : int { pending, running, abandoned };
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::atomic<int> phase{pending};
    };
    // Shared ownership lets an abandoned task run after this frame has returned; it then touches
    // only `shared` and skips `work`.
    auto shared = std::make_shared<Shared>();
    post_ui([shared, &work] {
        int expected = pending;
        if (!shared->phase.compare_exchange_strong(expected, running))
            return;
        work();
        {
            std::scoped_lock lock(shared->mutex);
            shared->finished = true;
        }
        shared->done.notify_all();
    });
    auto deadline = std::chrono::steady_clock::now() + m_ui_call_timeout;
    std::unique_lock lock(shared->mutex);
    while (!shared->finished) {
        // Wakes every 20 ms to check the stop flag and the deadline, because a stopped loop never
        // signals `done`.
        shared->done.wait_for(lock, std::chrono::milliseconds(20));
        if (shared->finished)
            break;
        bool ended;
        {
            std::scoped_lock state(m_mutex);
            ended = m_ui_stopped;
        }
        if (ended || std::chrono::steady_clock::now() >= deadline) {
            int expected = pending;
            // Fails when the task has already claimed running, so the loop keeps waiting until
            // work ends. For example, with a 100 ms timeout and work starting at 99 ms, the call
            // still waits and returns nullopt.
            if (shared->phase.compare_exchange_strong(expected, abandoned)) {
                ++m_abandoned_calls;
                return ended ? text::ui_not_running : text::ui_call_timed_out;
            }
        }
    }
    return std::nullopt;
}

// In own mode, this only waits on an empty on_ui call from outside the worker and reports 0. In
// caller mode, it drains the deque, including tasks that those tasks post, and counts them.
std::size_t FakeUi::run_ui_tasks()
{
    bool own;
    {
        std::scoped_lock lock(m_mutex);
        own = m_own_ui_thread;
    }
    if (own) {
        if (!on_ui_thread())
            on_ui([] {});
        return 0;
    }
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::scoped_lock lock(m_mutex);
            if (m_tasks.empty())
                return ran;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        ++ran;
    }
}

bool FakeUi::run_ui_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool own;
    {
        std::scoped_lock lock(m_mutex);
        own = m_own_ui_thread;
    }
    if (own) {
        for (;;) {
            if (condition())
                return true;
            std::unique_lock lock(m_mutex);
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            // The 5 ms cap keeps polling condition even when no task finishes to signal
            // m_progress.
            m_progress.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
    for (;;) {
        run_ui_tasks();
        if (condition())
            return true;
        std::unique_lock lock(m_mutex);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        m_tasks_changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return !m_tasks.empty(); });
    }
}

common::Result<int> FakeUi::run(std::function<common::Result<void>()> setup)
{
    bool own;
    {
        std::scoped_lock lock(m_mutex);
        own = m_own_ui_thread;
    }
    if (own) {
        if (setup) {
            auto outcome = on_ui([&] { return setup(); });
            if (!outcome)
                return outcome.error();
        }
        std::unique_lock lock(m_mutex);
        // Ends on an exit code, or on stop_ui_thread, which gives an error because no code was
        // set.
        m_progress.wait(lock, [&] { return m_exit_code.has_value() || m_ui_stopped; });
        if (!m_exit_code)
            return common::Error(std::string(text::ui_not_running));
        return *m_exit_code;
    }
    if (setup) {
        auto outcome = setup();
        if (!outcome)
            return outcome.error();
    }
    for (;;) {
        run_ui_tasks();
        std::unique_lock lock(m_mutex);
        // Returns only once request_exit sets a code; until then it keeps draining tasks without
        // limit.
        if (m_exit_code)
            return *m_exit_code;
        m_tasks_changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return !m_tasks.empty() || m_exit_code; });
    }
}

void FakeUi::request_exit(int exit_code)
{
    on_ui([&]() -> void {
        std::function<CloseDecision(int)> handler;
        {
            std::scoped_lock lock(m_mutex);
            handler = m_exit_requested_handler;
        }
        // A handler answering prevent leaves m_exit_code unset, so run keeps going; with no
        // handler, the exit always proceeds.
        if (handler && handler(exit_code) == CloseDecision::prevent)
            return;
        {
            std::scoped_lock lock(m_mutex);
            m_exit_code = exit_code;
        }
        // Both are notified because caller-mode run waits on m_tasks_changed and own-mode run
        // waits on m_progress.
        m_tasks_changed.notify_all();
        m_progress.notify_all();
    });
}

void FakeUi::set_exit_requested_handler(std::function<CloseDecision(int)> handler)
{
    std::scoped_lock lock(m_mutex);
    m_exit_requested_handler = std::move(handler);
}

void FakeUi::post_ui(std::function<void()> task)
{
    {
        std::scoped_lock lock(m_mutex);
        // After a stop, tasks are discarded without notice, so a caller waiting on one needs its
        // own timeout, as post_and_wait has.
        if (m_ui_stopped)
            return;  // dropped, as by a loop that ended
        m_tasks.push_back(std::move(task));
    }
    m_tasks_changed.notify_all();
}

bool FakeUi::on_ui_thread() const
{
    return std::this_thread::get_id() == m_ui_thread;
}

} // namespace test_support

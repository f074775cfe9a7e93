#include "hub/runtime/task_runtime.h"

#include "common/debug_log.h"
#include "hub/runtime/executors.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>

namespace hub {

namespace asio = boost::asio;

namespace {

struct Entry {
    std::function<void()> task;
    std::chrono::milliseconds period {0};
    // Set while the task waits for its due time.
    std::unique_ptr<asio::steady_timer> timer;
};

} // namespace

// Shared with the handlers queued on the context and the pool, which may
// outlive the runtime: they find it stopped and do nothing.
struct TaskRuntime::State : std::enable_shared_from_this<TaskRuntime::State> {
    explicit State(Executors& executors) : executors(executors) {}

    Executors& executors;
    std::mutex mutex;
    std::condition_variable idle;
    // Tasks not yet started, by spawn order.
    std::map<uint64_t, Entry> pending;
    uint64_t next_id = 0;
    int running = 0;
    bool stopping = false;

    // Under the lock.
    void add_locked(std::chrono::milliseconds delay, std::function<void()> task, std::chrono::milliseconds period)
    {
        uint64_t id = next_id++;
        auto& entry = pending[id];
        entry.task = std::move(task);
        entry.period = period;
        if (delay.count() <= 0) {
            asio::post(executors.tasks(), [self = shared_from_this(), id] { self->run(id); });
            return;
        }
        entry.timer = std::make_unique<asio::steady_timer>(executors.io(), delay);
        // The timer only hands the task to the pool: its body may block.
        entry.timer->async_wait([self = shared_from_this(), id](const boost::system::error_code& error) {
            if (!error)
                asio::post(self->executors.tasks(), [self, id] { self->run(id); });
        });
    }

    void run(uint64_t id);
};

namespace {

// The runtime whose task this thread runs, so that a task stopping its own
// runtime does not wait for itself.
thread_local const void* t_running_for = nullptr;

} // namespace

void TaskRuntime::State::run(uint64_t id)
{
    Entry entry;
    {
        std::scoped_lock lock(mutex);
        auto found = pending.find(id);
        if (stopping || found == pending.end())
            return;
        entry = std::move(found->second);
        pending.erase(found);
        ++running;
    }
    // The timer has fired; it goes here, off the lock.
    entry.timer.reset();
    t_running_for = this;
    try {
        entry.task();
    } catch (const std::exception& error) {
        // A task's failure ends that task only, never the Hub.
        common::write_stderr_line(std::string("[hub] background task failed: ") + error.what());
    } catch (...) {
        common::write_stderr_line("[hub] background task failed");
    }
    t_running_for = nullptr;
    {
        std::scoped_lock lock(mutex);
        // A periodic task is armed again only once its run is over, a period
        // from its end, so a slow run never overlaps the next one.
        if (entry.period.count() > 0 && !stopping)
            add_locked(entry.period, std::move(entry.task), entry.period);
        --running;
    }
    idle.notify_all();
    // A one-shot task's captures (a page's responder, say) may call out when
    // they go: after the lock is released.
}

TaskRuntime::TaskRuntime(Executors& executors) : m_state(std::make_shared<State>(executors)) {}

TaskRuntime::TaskRuntime(unsigned worker_count)
    : m_own_executors(std::make_unique<Executors>(ExecutorsOptions {1, 1, 1, worker_count}))
    , m_state(std::make_shared<State>(*m_own_executors))
{
}

TaskRuntime::~TaskRuntime()
{
    // An owner that stopped the runtime already gave its tasks their time.
    bool stopped = false;
    {
        std::scoped_lock lock(m_state->mutex);
        stopped = m_state->stopping;
    }
    (void)stop(stopped ? std::chrono::steady_clock::now() : std::chrono::steady_clock::now() + default_stop_limit);
}

void TaskRuntime::spawn(std::function<void()> task) { spawn_after(std::chrono::milliseconds(0), std::move(task)); }

void TaskRuntime::spawn_after(std::chrono::milliseconds delay, std::function<void()> task)
{
    std::scoped_lock lock(m_state->mutex);
    if (m_state->stopping)
        return;
    m_state->add_locked(delay, std::move(task), std::chrono::milliseconds(0));
}

void TaskRuntime::spawn_every(std::chrono::milliseconds period, std::function<void()> task)
{
    std::scoped_lock lock(m_state->mutex);
    if (m_state->stopping)
        return;
    m_state->add_locked(std::chrono::milliseconds(0), std::move(task), period);
}

bool TaskRuntime::stop(std::chrono::steady_clock::time_point deadline)
{
    // Dropped tasks die after the lock is released: their captures (a page's
    // responder, say) may call out when they go, even into this runtime.
    std::map<uint64_t, Entry> dropped;
    {
        std::scoped_lock lock(m_state->mutex);
        m_state->stopping = true;
        std::swap(dropped, m_state->pending);
    }
    dropped.clear();
    bool from_a_task = t_running_for == m_state.get();
    bool finished = false;
    {
        std::unique_lock lock(m_state->mutex);
        finished = m_state->idle.wait_until(lock, deadline, [&] { return m_state->running == (from_a_task ? 1 : 0); });
    }
    if (m_own_executors && !from_a_task) {
        if (finished && m_own_executors->stop(deadline))
            m_own_executors->shutdown();
        else
            // A task still runs on a pool thread: its executors must outlive it.
            (void)m_own_executors.release();
    }
    return finished;
}

} // namespace hub

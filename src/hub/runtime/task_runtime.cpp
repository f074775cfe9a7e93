#include "hub/runtime/task_runtime.h"

#include "common/debug_log.h"

#include <exception>

namespace hub {

TaskRuntime::TaskRuntime(unsigned worker_count)
{
    for (unsigned i = 0; i < worker_count; ++i)
        m_workers.emplace_back([this] { work(); });
}

TaskRuntime::~TaskRuntime() { stop(); }

void TaskRuntime::spawn(std::function<void()> task) { spawn_after(std::chrono::milliseconds(0), std::move(task)); }

void TaskRuntime::spawn_after(std::chrono::milliseconds delay, std::function<void()> task)
{
    {
        std::scoped_lock lock(m_mutex);
        if (m_stopping)
            return;
        m_queue.push(Timed {Clock::now() + delay, m_sequence++, std::move(task), std::chrono::milliseconds(0)});
    }
    m_wake.notify_all();
}

void TaskRuntime::spawn_every(std::chrono::milliseconds period, std::function<void()> task)
{
    {
        std::scoped_lock lock(m_mutex);
        if (m_stopping)
            return;
        m_queue.push(Timed {Clock::now(), m_sequence++, std::move(task), period});
    }
    m_wake.notify_all();
}

void TaskRuntime::stop()
{
    // Dropped tasks die after the lock is released: their captures (a page's
    // responder, say) may call out when they go.
    decltype(m_queue) dropped;
    {
        std::scoped_lock lock(m_mutex);
        if (m_stopping && m_workers.empty())
            return;
        m_stopping = true;
        std::swap(dropped, m_queue);
    }
    m_wake.notify_all();
    for (auto& worker : m_workers) {
        if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
            worker.join();
        else if (worker.joinable())
            worker.detach();
    }
    m_workers.clear();
}

void TaskRuntime::work()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        if (m_stopping)
            return;
        if (m_queue.empty()) {
            m_wake.wait(lock);
            continue;
        }
        auto due = m_queue.top().due;
        if (due > Clock::now()) {
            m_wake.wait_until(lock, due);
            continue;
        }
        Timed next = std::move(const_cast<Timed&>(m_queue.top()));
        m_queue.pop();
        lock.unlock();
        try {
            next.task();
        } catch (const std::exception& error) {
            // A task's failure ends that task only, never the Hub.
            common::write_stderr_line(std::string("[hub] background task failed: ") + error.what());
        } catch (...) {
            common::write_stderr_line("[hub] background task failed");
        }
        lock.lock();
        // A periodic task is armed again only once its run is over, a period
        // from its end, so a slow run never overlaps the next one.
        if (next.period.count() > 0 && !m_stopping) {
            m_queue.push(Timed {Clock::now() + next.period, m_sequence++, std::move(next.task), next.period});
            m_wake.notify_one();
        }
    }
}

} // namespace hub

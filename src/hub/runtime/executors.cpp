#include "hub/runtime/executors.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>

namespace hub {

namespace {

// Joins threads on a helper thread so the wait can end at a deadline; a
// thread stuck in a call nobody can interrupt is then left running.
bool join_before(std::function<void()> join_all, std::chrono::steady_clock::time_point deadline)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable done_signal;
        bool done = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread joiner([shared, join_all = std::move(join_all)] {
        join_all();
        std::scoped_lock lock(shared->mutex);
        shared->done = true;
        shared->done_signal.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    bool joined = shared->done_signal.wait_until(lock, deadline, [&] { return shared->done; });
    lock.unlock();
    if (joined)
        joiner.join();
    else
        joiner.detach();
    return joined;
}

} // namespace

Executors::Executors(ExecutorsOptions options)
    : m_blocking(std::max(1u, options.blocking_threads))
    , m_upkeep(std::max(1u, options.upkeep_threads))
    , m_tasks(std::max(1u, options.task_threads))
    , m_keep_running(boost::asio::make_work_guard(m_io))
{
    unsigned threads = std::max(1u, options.io_threads);
    for (unsigned i = 0; i < threads; ++i)
        m_io_threads.emplace_back([this] { m_io.run(); });
}

Executors::~Executors()
{
    (void)stop(std::chrono::steady_clock::time_point::max());
    shutdown();
}

bool Executors::stop(std::chrono::steady_clock::time_point deadline)
{
    std::call_once(m_stopped, [&] {
        m_keep_running.reset();
        m_io.stop();
        m_blocking.stop();
        m_upkeep.stop();
        m_tasks.stop();
        auto join_all = [this] {
            // The requests in flight answer first, into the stopped context,
            // whose shutdown() then drops what they posted.
            m_web.stop();
            for (auto& thread : m_io_threads)
                thread.join();
            m_blocking.join();
            m_upkeep.join();
            m_tasks.join();
        };
        if (deadline == std::chrono::steady_clock::time_point::max()) {
            join_all();
            m_joined = true;
        } else {
            m_joined = join_before(join_all, deadline);
        }
    });
    return m_joined;
}

void Executors::shutdown()
{
    if (!m_joined || m_shut_down)
        return;
    m_shut_down = true;
    m_io.shutdown();
    m_blocking.shutdown();
    m_upkeep.shutdown();
    m_tasks.shutdown();
}

} // namespace hub

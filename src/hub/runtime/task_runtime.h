#pragma once
// The Hub's background tasks: page commands that may create windows or wait,
// the first window after start, the tray's refresh loop and the port
// watchdog. A few worker threads and one timer queue; the UI thread never
// waits for them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace hub {

class TaskRuntime {
public:
    explicit TaskRuntime(unsigned worker_count = 4);
    ~TaskRuntime(); // stops and joins
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    void spawn(std::function<void()> task);
    void spawn_after(std::chrono::milliseconds delay, std::function<void()> task);
    // First run at once, then every period until stop().
    void spawn_every(std::chrono::milliseconds period, std::function<void()> task);

    // Drops tasks not yet started, waits for running ones, joins the workers.
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Timed {
        Clock::time_point due;
        uint64_t sequence;
        std::function<void()> task;
        std::chrono::milliseconds period {0};
        bool operator>(const Timed& other) const
        {
            return due != other.due ? due > other.due : sequence > other.sequence;
        }
    };

    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::priority_queue<Timed, std::vector<Timed>, std::greater<>> m_queue;
    uint64_t m_sequence = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

} // namespace hub

#pragma once
// Waits for a condition another thread (or the GTK loop) brings about, with a
// deadline instead of a fixed sleep.

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// Whether the condition held before the timeout; polled every 20 ms.
inline bool wait_until(const std::function<bool()>& condition,
    std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace test_support

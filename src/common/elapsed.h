#pragma once
// Durations in user-facing texts are whole milliseconds of a monotonic
// clock, truncated.

#include <chrono>
#include <cstdint>

namespace common {

[[nodiscard]] inline uint64_t elapsed_ms(std::chrono::steady_clock::time_point since)
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

} // namespace common

#pragma once
// Waiting on a thread of one's own for an operation that answers through a
// Completion: for tests and tools, never on a thread that serves others.

#include "common/completion.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace common {

// Starts the operation with a completion and waits for its answer, at most
// `limit`; `gave_up` when none came by then (or it was dropped unanswered).
template <class T>
[[nodiscard]] T wait_for_answer(const std::function<void(Completion<T>)>& start, std::chrono::milliseconds limit,
    T gave_up)
{
    struct Slot {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<T> value;
    };
    auto slot = std::make_shared<Slot>();
    start(Completion<T>(
        [slot](T value) {
            {
                std::scoped_lock lock(slot->mutex);
                slot->value.emplace(std::move(value));
            }
            slot->answered.notify_all();
        },
        gave_up));
    std::unique_lock lock(slot->mutex);
    if (!slot->answered.wait_for(lock, limit, [&] { return slot->value.has_value(); }))
        return gave_up;
    return std::move(*slot->value);
}

} // namespace common

// The background task runtime's shutdown.

#include "hub/task_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Calls back into the runtime when the task holding it is dropped, the way a
// page's responder answers when its last copy goes.
struct SpawnsWhenDropped {
    hub::TaskRuntime* runtime;
    ~SpawnsWhenDropped() { runtime->spawn([] {}); }
};

TEST(TaskRuntime, StopDropsPendingTasksWhoseCapturesCallBackIn)
{
    // Leaked on failure: a stuck stop() still holds the runtime.
    auto* runtime = new hub::TaskRuntime(1);
    auto guard = std::make_shared<SpawnsWhenDropped>(SpawnsWhenDropped {runtime});
    runtime->spawn_after(60s, [guard] {});
    guard.reset();

    std::promise<void> stopped;
    auto finished = stopped.get_future();
    std::thread stopper([runtime, &stopped] {
        runtime->stop();
        stopped.set_value();
    });
    if (finished.wait_for(5s) != std::future_status::ready) {
        stopper.detach();
        FAIL() << "stop() did not return within 5 s";
    }
    stopper.join();
    delete runtime;
}

} // namespace

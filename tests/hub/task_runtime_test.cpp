// The background task runtime: where its bodies run, and its shutdown.

#include "hub/runtime/executors.h"
#include "hub/runtime/task_runtime.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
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

TEST(TaskRuntime, PeriodicTaskNeverOverlapsItself)
{
    hub::TaskRuntime runtime(2);
    std::atomic<int> running {0};
    std::atomic<int> most_at_once {0};
    std::atomic<int> runs {0};
    std::promise<void> release_first;
    auto first_held = release_first.get_future().share();
    std::promise<void> three_runs;
    runtime.spawn_every(1ms, [&, first_held] {
        int now = ++running;
        int seen = most_at_once.load();
        while (now > seen && !most_at_once.compare_exchange_weak(seen, now)) {}
        int run = ++runs;
        // The first run outlasts many periods while a second worker is idle.
        if (run == 1)
            first_held.wait();
        --running;
        if (run == 3)
            three_runs.set_value();
    });
    // Released by the other worker well after the first run's next due time.
    runtime.spawn_after(50ms, [&] { release_first.set_value(); });
    ASSERT_EQ(three_runs.get_future().wait_for(10s), std::future_status::ready);
    runtime.stop();
    EXPECT_EQ(most_at_once.load(), 1);
}

TEST(TaskRuntime, BodiesRunOnThePoolAndLeaveTheContextFree)
{
    // One thread each: a body run by the timer's own handler would hold the
    // only I/O thread, and the job posted below would never run.
    hub::Executors executors({1, 1});
    hub::TaskRuntime runtime(executors);
    std::promise<void> release_body;
    auto body_held = release_body.get_future().share();
    std::promise<void> body_started;
    runtime.spawn_after(1ms, [&, body_held] {
        body_started.set_value();
        body_held.wait();
    });
    ASSERT_EQ(body_started.get_future().wait_for(10s), std::future_status::ready);

    std::promise<void> io_ran;
    boost::asio::post(executors.io(), [&] { io_ran.set_value(); });
    EXPECT_EQ(io_ran.get_future().wait_for(10s), std::future_status::ready)
        << "a task's body held the I/O thread";
    release_body.set_value();
    runtime.stop();
}

TEST(TaskRuntime, StopWaitsForARunningTaskOnlyUntilItsDeadline)
{
    hub::Executors executors({1, 1});
    hub::TaskRuntime runtime(executors);
    std::promise<void> release;
    auto held = release.get_future().share();
    std::promise<void> started;
    std::atomic<bool> finished {false};
    runtime.spawn([&, held] {
        started.set_value();
        (void)held.wait_for(10s);
        finished = true;
    });
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);

    EXPECT_FALSE(runtime.stop(std::chrono::steady_clock::now() + 100ms));
    EXPECT_FALSE(finished) << "stop() waited for the task past its deadline";

    // A later stop waits again, and sees the task end.
    release.set_value();
    EXPECT_TRUE(runtime.stop(std::chrono::steady_clock::now() + 10s));
    EXPECT_TRUE(finished);
}

} // namespace

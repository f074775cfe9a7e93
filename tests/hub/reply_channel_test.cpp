// One-shot reply channels: each way a wait can end, the first send winning,
// and a send from another thread resuming a coroutine on its own executor.

#include "hub/runtime/reply_channel.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace asio = boost::asio;
using namespace std::chrono_literals;
using hub::ReplyEnd;

namespace {

struct Case {
    const char* name;
    std::function<void(hub::ReplySender<int>&, asio::cancellation_signal&)> act; // runs on another thread
    std::chrono::milliseconds limit;
    ReplyEnd want;
    std::optional<int> value;
};

TEST(ReplyChannel, EveryWaitEndsOnceWithItsReason)
{
    const Case cases[] = {
        {"answered from another thread",
            [](auto& sender, auto&) {
                sender.send(7);
                sender.send(8); // the first send wins
            },
            5000ms, ReplyEnd::answered, 7},
        {"sender dropped", [](auto& sender, auto&) { auto gone = std::move(sender); }, 5000ms, ReplyEnd::closed,
            std::nullopt},
        {"nobody answers", [](auto&, auto&) {}, 20ms, ReplyEnd::timed_out, std::nullopt},
        {"cancelled", [](auto&, auto& signal) { signal.emit(asio::cancellation_type::terminal); }, 5000ms,
            ReplyEnd::cancelled, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        auto channel = hub::make_reply_channel<int>();
        asio::cancellation_signal signal;
        std::optional<hub::ReplyOutcome<int>> outcome;
        std::thread::id resumed_on;
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                outcome = co_await channel.receiver.async_wait(c.limit, asio::use_awaitable);
                resumed_on = std::this_thread::get_id();
            },
            asio::bind_cancellation_slot(signal.slot(), asio::detached));
        // The wait has begun before the other side acts.
        io.poll();
        std::thread other;
        if (std::string_view(c.name) == "cancelled")
            asio::post(io, [&] { c.act(channel.sender, signal); });
        else
            other = std::thread([&] { c.act(channel.sender, signal); });
        io.run_for(5s);
        if (other.joinable())
            other.join();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->end, c.want);
        EXPECT_EQ(outcome->value, c.value);
        EXPECT_EQ(resumed_on, std::this_thread::get_id());
    }
}

TEST(ReplyChannel, AValueSentBeforeTheWaitIsTakenAtOnce)
{
    asio::io_context io;
    auto channel = hub::make_reply_channel<std::string>();
    channel.sender.send("early");
    std::optional<hub::ReplyOutcome<std::string>> outcome;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            outcome = co_await channel.receiver.async_wait(10s, asio::use_awaitable);
        },
        asio::detached);
    io.run_for(5s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, ReplyEnd::answered);
    EXPECT_EQ(outcome->value, "early");

    // A sender whose waiter is gone sends into nothing.
    auto orphan = hub::make_reply_channel<int>();
    {
        auto receiver = std::move(orphan.receiver);
    }
    orphan.sender.send(1);
}

TEST(ReplyChannel, AWaitWithoutAThreadEndsOnceByAnswerClosingOrItsTimer)
{
    // The timer is fired by hand: it stands for a task runtime's timer.
    struct Timer {
        std::function<void()> fire;
    };
    const struct {
        const char* name;
        std::function<void(hub::ReplySender<bool>&, Timer&)> act;
        ReplyEnd want;
        std::optional<bool> value;
    } cases[] = {
        {"answered, then the timer fires", [](auto& sender, Timer& timer) { sender.send(true); timer.fire(); },
            ReplyEnd::answered, true},
        {"sender dropped", [](auto& sender, Timer&) { auto gone = std::move(sender); }, ReplyEnd::closed,
            std::nullopt},
        {"timer first, a late answer is ignored", [](auto& sender, Timer& timer) { timer.fire(); sender.send(false); },
            ReplyEnd::timed_out, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto channel = hub::make_reply_channel<bool>();
        Timer timer;
        std::chrono::steady_clock::duration asked {};
        std::vector<hub::ReplyOutcome<bool>> outcomes;
        channel.receiver.wait_then(
            300s,
            [&](std::chrono::steady_clock::duration limit, std::function<void()> fire) {
                asked = limit;
                timer.fire = std::move(fire);
            },
            [&](hub::ReplyOutcome<bool> outcome) { outcomes.push_back(std::move(outcome)); });
        EXPECT_EQ(asked, 300s);
        EXPECT_TRUE(outcomes.empty()) << "nothing ends the wait before the other side acts";
        std::thread other([&] { c.act(channel.sender, timer); });
        other.join();
        if (timer.fire)
            timer.fire();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].end, c.want);
        EXPECT_EQ(outcomes[0].value, c.value);
    }

    auto early = hub::make_reply_channel<bool>();
    early.sender.send(true);
    std::optional<hub::ReplyOutcome<bool>> outcome;
    bool timer_started = false;
    early.receiver.wait_then(1s, [&](auto, auto) { timer_started = true; }, [&](auto end) { outcome = end; });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, ReplyEnd::answered);
    EXPECT_FALSE(timer_started) << "an answer already there needs no timer";
}

} // namespace

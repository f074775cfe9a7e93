// One-shot reply channels: each way a wait can end, the first send winning,
// and a send from another thread resuming a coroutine on its own executor.

#include "hub/reply_channel.h"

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

} // namespace

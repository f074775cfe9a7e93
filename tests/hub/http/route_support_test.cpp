// A route's file work on the blocking pool: a call stuck on a stalled folder
// holds its thread, but the route stops waiting at the server's limit.

#include "hub/http/route_support.h"
#include "test_client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <gtest/gtest.h>

#include <future>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(BlockingCalls, ARouteStopsWaitingForStalledFileWorkAtItsLimit)
{
    hub::http::test::FakeHost host;
    hub::bridge::BridgeToken token;
    std::atomic<uint16_t> port {0};
    asio::thread_pool pool(1);
    hub::http::ServerContext server {host, pool, 200ms, token, port, {}};
    std::promise<void> release;
    auto stalled = release.get_future().share();
    std::atomic<bool> work_finished {false};

    asio::io_context io;
    std::optional<common::Result<int>> answer;
    bool finished_at_answer = true;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            // Named: g++ 12 would destroy a lambda temporary of the co_await
            // expression, and its copy of the future, twice.
            auto work = [&, stalled]() -> common::Result<int> {
                (void)stalled.wait_for(10s);
                work_finished = true;
                return 1;
            };
            answer = co_await hub::http::on_blocking_pool<int>(server, std::move(work));
            finished_at_answer = work_finished;
        },
        asio::detached);
    io.run_for(20s);
    EXPECT_FALSE(finished_at_answer) << "the route waited for the stuck call";
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().code, 500);
    EXPECT_EQ(answer->error().message, "timed out waiting for the file system");

    // Work that ends in time answers as before.
    release.set_value();
    std::optional<common::Result<int>> quick;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            quick = co_await hub::http::on_blocking_pool<int>(server, [] { return common::Result<int>(7); });
        },
        asio::detached);
    io.restart();
    io.run_for(20s);
    ASSERT_TRUE(quick && *quick);
    EXPECT_EQ(**quick, 7);
    pool.join();
}

} // namespace

// The Hub's executors give each kind of slow work threads of its own: routes'
// file work stuck on a stalled folder holds up neither a background task (a
// chart file opened for the page, the tray's refresh), nor a sign-in check,
// nor the port watchdog.

#include "auth/auth_test_support.h"
#include "auth/fake_vendor_service.h"
#include "hub/auth/sign_in_gate.h"
#include "hub/http/hub_server.h"
#include "hub/http/route_support.h"
#include "hub/http/test_client.h"
#include "hub/runtime/executors.h"
#include "hub/runtime/task_runtime.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Polls `condition` until it holds or `limit` passes.
template <class Condition> bool eventually(Condition condition, std::chrono::milliseconds limit = 10s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(SlowWork, RouteFileWorkStuckOnAStalledFolderStopsNoTaskSignInCheckOrWatchdog)
{
    test_support::TempDir home;
    test_support::ScopedEnv home_env {"HOME", home.path().c_str()};
    test_support::ScopedEnv mode_env {"QUILLFRAME_SESSION_STORE", nullptr};
    auth_test::FakeVendorService vendor;
    test_support::ScopedEnv url_env {"QUILLFRAME_URL", vendor.base_url().c_str()};
    test_support::ScopedEnv hub_url_env {"QUILLFRAME_HUB_URL", nullptr};

    // The Hub's own thread counts.
    hub::Executors executors;
    hub::http::test::FakeHost host;
    hub::http::HubServerOptions options;
    options.preferred_port = 0;
    options.start_tls_listener = false;
    options.watchdog_period = 20ms;
    hub::http::HubServer server(host, executors, options);
    ASSERT_TRUE(server.start());

    // Every thread route file work may use, and then some, waits on the
    // stalled folder until released.
    hub::bridge::BridgeToken token;
    std::atomic<uint16_t> port {0};
    hub::http::ServerContext routes {host, executors.blocking(), 60s, token, port, {}};
    std::promise<void> release;
    auto stalled = release.get_future().share();
    std::atomic<unsigned> stuck {0};
    std::atomic<unsigned> answered {0};
    const unsigned stalled_calls = hub::ExecutorsOptions {}.blocking_threads + 4;
    for (unsigned i = 0; i < stalled_calls; ++i)
        asio::co_spawn(
            executors.io(),
            [&, stalled]() -> asio::awaitable<void> {
                // Named: g++ 12 would destroy a lambda temporary of the
                // co_await expression, and its copy of the future, twice.
                auto work = [&, stalled]() -> common::Result<int> {
                    ++stuck;
                    (void)stalled.wait_for(30s);
                    return 1;
                };
                (void)co_await hub::http::on_blocking_pool<int>(routes, std::move(work));
                ++answered;
            },
            asio::detached);
    ASSERT_TRUE(eventually([&] { return stuck == hub::ExecutorsOptions {}.blocking_threads; }));

    {
        SCOPED_TRACE("a background task");
        hub::TaskRuntime tasks(executors);
        std::promise<void> ran;
        tasks.spawn([&] { ran.set_value(); });
        EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready) << "the task waited for the file work";
        (void)tasks.stop();
    }
    {
        SCOPED_TRACE("a sign-in check");
        auto store = std::make_shared<auth_test::FakeCredentialStore>();
        store->secret = R"({"token":"secret-token"})";
        hub::auth::SessionStateOptions session_options;
        session_options.storage.credential_store = store;
        session_options.storage.app_data_dir = [&] { return std::optional(home.path() / "app-data"); };
        hub::auth::SessionState session(std::move(session_options));
        auto gate = hub::auth::make_sign_in_gate(session, hub::auth::GateOptions {nullptr, 5s, &executors.web()});
        EXPECT_TRUE(gate->check_chart_request_and_wait(10s).pass);
        EXPECT_EQ(vendor.request_count(), 1u) << "the check never reached the service";
    }
    {
        SCOPED_TRACE("the port watchdog");
        auto port_file = home.path() / ".quillframe" / "mcp-port";
        std::filesystem::remove(port_file);
        server.start_port_watchdog();
        EXPECT_TRUE(eventually([&] { return std::filesystem::exists(port_file); }))
            << "the watchdog never rewrote the port file";
    }

    EXPECT_EQ(answered.load(), 0u);
    release.set_value();
    EXPECT_TRUE(eventually([&] { return answered == stalled_calls; }));
    EXPECT_EQ(server.stop(), hub::http::StopOutcome::finished);
}

} // namespace

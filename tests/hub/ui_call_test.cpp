// Work handed to the UI thread from other threads, on the fake desktop that
// runs its own UI thread: results come back, a call that gives up never runs
// later, a window creation that fails leaves nothing behind, and no lock is
// held while the UI thread is busy.

#include "hub/charts/chart_windows.h"
#include "hub/shell_fixture.h"
#include "hub/runtime/ui_call.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <future>
#include <thread>

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

class UiCalls : public test_support::ShellTest {
protected:
    UiCalls() : ShellTest(test_support::FakeDesktop::UiThread::own, 200ms) {}
    void SetUp() override
    {
        hub::HubLimits limits;
        limits.ui_call = 200ms;
        make_app({"quillframe"}, 0ms, limits);
    }

    // True when no map of the shared state mentions the label.
    bool leaves_no_trace(const std::string& label)
    {
        auto& state = hub().state;
        return !state.boot_payloads.lock()->contains(label) && !state.open_windows.lock()->contains(label)
            && !state.window_states.lock()->contains(label) && !state.mcp_ready_map.lock()->contains(label)
            && !state.pristine_windows.lock()->contains(label) && !state.mcp_created_windows.lock()->contains(label);
    }
    bool no_chart_entries()
    {
        auto& state = hub().state;
        return state.boot_payloads.lock()->empty() && state.open_windows.lock()->empty()
            && state.window_states.lock()->empty() && state.mcp_ready_map.lock()->empty()
            && state.pristine_windows.lock()->empty() && state.mcp_created_windows.lock()->empty();
    }
};

TEST_F(UiCalls, WindowsAreCreatedOnTheUiThreadAndReportedBack)
{
    auto label = hub::open_chart_window(hub(), hub::new_chart_boot_payload());
    ASSERT_TRUE(label) << label.error().message;
    EXPECT_TRUE(desktop.windows.window(*label));
    EXPECT_TRUE(hub().state.open_windows.lock()->contains(*label));

    std::promise<common::Result<std::string>> posted;
    auto result = posted.get_future();
    hub::open_chart_window(hub(), hub::new_chart_boot_payload(),
        [&posted, this](common::Result<std::string> opened) {
            EXPECT_TRUE(desktop.ui.on_ui_thread());
            posted.set_value(std::move(opened));
        });
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    auto second = result.get();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *label);
    EXPECT_EQ(desktop.windows.window_labels().size(), 2u);
}

TEST_F(UiCalls, AFailedCreationLeavesNoTrace)
{
    desktop.windows.set_failure("create_window", "no display");
    auto opened = hub::open_chart_window(hub(), hub::new_chart_boot_payload());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "failed to create popup window: no display");
    EXPECT_TRUE(no_chart_entries());

    auto for_mcp = hub::open_mcp_chart_window(hub());
    ASSERT_FALSE(for_mcp);
    EXPECT_TRUE(no_chart_entries());
    desktop.windows.clear_failure("create_window");

    // A poisoned map half-way through takes the earlier entries back too.
    hub().state.mcp_ready_map.poison_for_testing();
    opened = hub::open_chart_window(hub(), hub::new_chart_boot_payload());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "failed to lock mcp ready map");
    EXPECT_TRUE(hub().state.open_windows.lock()->empty());
    EXPECT_TRUE(hub().state.boot_payloads.lock()->empty());
    EXPECT_TRUE(hub().state.window_states.lock()->empty());
    EXPECT_TRUE(desktop.windows.window_labels().empty());
}

TEST_F(UiCalls, ACallThatTimesOutNeverRunsLater)
{
    desktop.ui.block_ui_thread();
    auto opened = hub::open_chart_window(hub(), hub::new_chart_boot_payload());
    auto shown = desktop.windows.create_window({.label = "chart-late", .page = "index.html"});
    std::atomic<bool> ran_late {false};
    auto waited = hub::call_on_ui<int>(desktop.ui, 50ms, [&]() -> common::Result<int> {
        ran_late = true;
        return 1;
    });
    desktop.ui.release_ui_thread();

    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "timed out waiting for the desktop event loop");
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().message, "timed out waiting for the desktop event loop");
    ASSERT_FALSE(waited);
    EXPECT_EQ(desktop.ui.abandoned_calls(), 1);

    // Everything queued meanwhile has run now; the abandoned calls did not.
    desktop.ui.run_ui_tasks();
    EXPECT_FALSE(ran_late);
    EXPECT_TRUE(desktop.windows.window_labels().empty());
    EXPECT_TRUE(no_chart_entries());
}

TEST_F(UiCalls, CoroutinesAreResumedAndAbandonTheirCallsAtTheLimit)
{
    asio::io_context io;
    std::optional<common::Result<std::string>> opened;
    std::optional<common::Result<int>> late;
    std::atomic<bool> ran_late {false};
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            opened = co_await hub::async_call_on_ui<std::string>(hub().desktop.ui, 2000ms,
                [this] { return hub::open_mcp_chart_window_on_ui(hub()); }, asio::use_awaitable);
            desktop.ui.block_ui_thread();
            late = co_await hub::async_call_on_ui<int>(hub().desktop.ui, 50ms,
                [&]() -> common::Result<int> {
                    ran_late = true;
                    return 1;
                },
                asio::use_awaitable);
            desktop.ui.release_ui_thread();
        },
        asio::detached);
    io.run_for(5s);
    ASSERT_TRUE(opened && *opened);
    EXPECT_TRUE(hub().state.mcp_created_windows.lock()->contains(**opened));
    ASSERT_TRUE(late);
    ASSERT_FALSE(*late);
    EXPECT_EQ(late->error().message, "timed out waiting for the desktop event loop");
    desktop.ui.run_ui_tasks();
    EXPECT_FALSE(ran_late);
}

// A job the UI thread starts at once and that then outlasts its caller's
// limit, as a desktop call stuck in the window system would.
struct SlowJob {
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    std::atomic<int> started {0};
    std::atomic<int> finished {0};

    std::function<common::Result<int>()> job()
    {
        return [this]() -> common::Result<int> {
            ++started;
            (void)held.wait_for(10s);
            ++finished;
            return 1;
        };
    }
    // Lets the job end and waits until it did (if it ever started).
    bool end(test_support::FakeUi& ui)
    {
        release.set_value();
        return ui.run_ui_until([this] { return finished.load() == started.load(); });
    }
};

// One rule for every form. A job the UI thread started before its caller's
// limit and that ends after it has done its work: the caller waits for it
// and gets what it did, never a time-out for a change that happened, also
// when it is cancelled while the job runs. A job the UI thread had not
// reached when its caller gave up (its limit, its cancellation) is withdrawn,
// answered as timed out, and never runs.
TEST_F(UiCalls, AStartedJobIsWaitedForAndOneNotStartedIsWithdrawn)
{
    {
        SlowJob slow;
        std::thread releaser([&] {
            // Released once the caller's limit has surely passed, however
            // loaded the machine: the caller must still be waiting then.
            (void)desktop.ui.run_ui_until([&] { return slow.started.load() == 1; }, 10s);
            std::this_thread::sleep_for(600ms);
            slow.release.set_value();
        });
        auto waited = hub::call_on_ui<int>(desktop.ui, 300ms, slow.job());
        releaser.join();
        ASSERT_TRUE(waited) << waited.error().message;
        EXPECT_EQ(*waited, 1);
        EXPECT_EQ(slow.finished.load(), 1) << "the caller went on before the job it started had ended";
    }
    for (bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled while the job runs" : "limit passed while the job runs");
        SlowJob slow;
        asio::io_context io;
        asio::cancellation_signal cancel;
        std::optional<common::Result<int>> resumed;
        int finished_at_resume = -1;
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                resumed = co_await hub::async_call_on_ui<int>(desktop.ui, 300ms, slow.job(),
                    asio::use_awaitable);
                finished_at_resume = slow.finished.load();
            },
            asio::bind_cancellation_slot(cancel.slot(), asio::detached));
        // The caller posts its job; its limit cannot pass before the job
        // starts, however late the UI thread reaches it, as nothing runs the
        // caller's timer meanwhile. The limit then passes (or the caller is
        // cancelled) while the job holds the UI thread.
        io.poll();
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return slow.started.load() == 1; }, 30s));
        if (cancelled)
            asio::post(io, [&] { cancel.emit(asio::cancellation_type::terminal); });
        io.run_for(600ms);
        EXPECT_FALSE(resumed) << "the caller was answered while its job still ran";
        slow.release.set_value();
        for (int turn = 0; turn < 10000 && !resumed; ++turn)
            io.run_for(1ms);
        ASSERT_TRUE(resumed);
        ASSERT_TRUE(*resumed) << resumed->error().message;
        EXPECT_EQ(**resumed, 1);
        EXPECT_EQ(finished_at_resume, 1);
    }
    for (bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "limit passed");
        desktop.ui.block_ui_thread();
        asio::io_context io;
        asio::cancellation_signal cancel;
        std::optional<common::Result<int>> resumed;
        std::atomic<bool> ran {false};
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                resumed = co_await hub::async_call_on_ui<int>(desktop.ui, cancelled ? 60'000ms : 100ms,
                    [&]() -> common::Result<int> {
                        ran = true;
                        return 1;
                    },
                    asio::use_awaitable);
            },
            asio::bind_cancellation_slot(cancel.slot(), asio::detached));
        io.run_for(50ms);
        if (cancelled)
            asio::post(io, [&] { cancel.emit(asio::cancellation_type::terminal); });
        for (int turn = 0; turn < 10000 && !resumed; ++turn)
            io.run_for(1ms);
        desktop.ui.release_ui_thread();
        desktop.ui.run_ui_tasks();
        ASSERT_TRUE(resumed);
        ASSERT_FALSE(*resumed);
        EXPECT_EQ(resumed->error().message, "timed out waiting for the desktop event loop");
        EXPECT_FALSE(ran) << "a withdrawn job ran later";
    }
}

TEST_F(UiCalls, TheMcpCreationLockIsFreeWhileTheUiThreadIsBusy)
{
    desktop.ui.block_ui_thread();
    std::promise<common::Result<std::string>> posted;
    auto result = posted.get_future();
    hub::open_mcp_chart_window(hub(), [&posted](common::Result<std::string> label) { posted.set_value(std::move(label)); });

    // Another request takes the lock meanwhile, on another thread, as a
    // route would; it must not wait for the UI thread.
    auto other = std::async(std::launch::async, [this] { return static_cast<bool>(hub().state.mcp_create.lock()); });
    ASSERT_EQ(other.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(other.get());

    desktop.ui.release_ui_thread();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(result.get());
}

TEST_F(UiCalls, ACallAfterTheLoopEndedFailsAtOnce)
{
    desktop.ui.stop_ui_thread();
    std::promise<common::Result<std::string>> posted;
    auto result = posted.get_future();
    hub::open_chart_window(hub(), hub::new_chart_boot_payload(),
        [&posted](common::Result<std::string> label) { posted.set_value(std::move(label)); });
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    auto label = result.get();
    ASSERT_FALSE(label);
    EXPECT_EQ(label.error().message, "the desktop event loop is not running");
}

} // namespace

// A call's caller goes on at once, and its next wait takes the same
// cancellation slot: the finished call must leave that slot alone, or the
// next wait can no longer be cancelled (and the slot is touched from two
// threads at once). A request whose client has gone cancels exactly so.
TEST_F(UiCalls, AFinishedCallLeavesTheCallersNextWaitCancellable)
{
    asio::io_context io;
    asio::cancellation_signal cancel;
    std::atomic<bool> waiting {false};
    std::optional<boost::system::error_code> next_wait;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto answered = co_await hub::async_call_on_ui<int>(hub().desktop.ui, 2000ms,
                []() -> common::Result<int> { return 1; }, asio::use_awaitable);
            EXPECT_TRUE(answered);
            asio::steady_timer next(io, std::chrono::hours(1));
            waiting = true;
            auto [error] = co_await next.async_wait(asio::as_tuple(asio::use_awaitable));
            next_wait = error;
        },
        asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    for (int turn = 0; turn < 5000 && !waiting; ++turn)
        io.run_for(1ms);
    ASSERT_TRUE(waiting);
    // Whatever the finished call still had to do has run.
    io.run_for(200ms);
    asio::post(io, [&] { cancel.emit(asio::cancellation_type::terminal); });
    for (int turn = 0; turn < 10000 && !next_wait; ++turn)
        io.run_for(1ms);
    ASSERT_TRUE(next_wait) << "the cancellation never reached the caller's next wait";
    EXPECT_EQ(*next_wait, asio::error::operation_aborted);
}

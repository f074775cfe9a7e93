// The pixels the pages draw at once: the budget's own turns (order of
// arrival, a request larger than the budget alone, a waiter that gives up),
// and exports and saves at the pixel limit in several windows, which reach
// the pages one after the other, each within its own answer limit.

#include "hub/charts/round_trips.h"
#include "hub/runtime/raster_budget.h"
#include "hub/shell_fixture.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <thread>

namespace asio = boost::asio;
using namespace std::chrono_literals;
using hub::RasterBudget;
using hub::ReplyEnd;
using nlohmann::json;
using test_support::FakeDesktop;
using test_support::FakeWindows;

namespace {

// Spawns a turn request on `io`; `turn` is filled when it ends.
void request_turn(asio::io_context& io, RasterBudget& budget, std::uint64_t pixels,
    std::chrono::milliseconds limit, std::optional<RasterBudget::Turn>& turn)
{
    asio::co_spawn(io, [&budget, pixels, limit, &turn]() -> asio::awaitable<void> {
        auto taken = co_await budget.acquire(pixels, limit);
        turn.emplace(std::move(taken));
    }, asio::detached);
}

// Runs what is ready now; the context runs out of work between the steps.
void poll(asio::io_context& io)
{
    io.restart();
    io.poll();
}

TEST(RasterBudget, TurnsGoInOrderOfArrivalAndEndWithTheirLeases)
{
    asio::io_context io;
    RasterBudget budget(100);
    std::optional<RasterBudget::Turn> first, large, small, oversized;
    request_turn(io, budget, 60, 10s, first);
    poll(io);
    ASSERT_TRUE(first && first->end == ReplyEnd::answered);
    // 50 does not fit beside 60; 10 would, but does not pass the one before it.
    request_turn(io, budget, 50, 10s, large);
    request_turn(io, budget, 10, 10s, small);
    // More than the whole budget counts as the whole budget: it waits for all.
    request_turn(io, budget, 1000, 10s, oversized);
    poll(io);
    EXPECT_FALSE(large || small || oversized);
    EXPECT_EQ(budget.waiting(), 3u);

    first.reset();
    poll(io);
    ASSERT_TRUE(large && large->end == ReplyEnd::answered);
    ASSERT_TRUE(small && small->end == ReplyEnd::answered);
    EXPECT_FALSE(oversized);
    EXPECT_EQ(budget.pixels_in_use(), 60u);

    large.reset();
    small.reset();
    poll(io);
    ASSERT_TRUE(oversized && oversized->end == ReplyEnd::answered);
    EXPECT_EQ(budget.pixels_in_use(), 100u);
    oversized.reset();
    EXPECT_EQ(budget.pixels_in_use(), 0u);
    EXPECT_EQ(budget.waiting(), 0u);
}

TEST(RasterBudget, AWaiterWhoseLimitPassesNeverGetsATurnAndLetsTheNextOnesIn)
{
    asio::io_context io;
    RasterBudget budget(100);
    std::optional<RasterBudget::Turn> holder, impatient, behind;
    request_turn(io, budget, 80, 10s, holder);
    poll(io);
    request_turn(io, budget, 100, 50ms, impatient);
    request_turn(io, budget, 20, 10s, behind);
    io.restart();
    io.run_for(300ms);
    ASSERT_TRUE(impatient);
    EXPECT_EQ(impatient->end, ReplyEnd::timed_out);
    EXPECT_FALSE(impatient->lease);
    // The head gave up: the small one behind it fits now.
    ASSERT_TRUE(behind && behind->end == ReplyEnd::answered);
    EXPECT_EQ(budget.pixels_in_use(), 100u);
    holder.reset();
    behind.reset();
    EXPECT_EQ(budget.pixels_in_use(), 0u);
    EXPECT_EQ(budget.waiting(), 0u);
}

class ExportTurns : public test_support::ShellTest {
protected:
    ExportTurns() : ShellTest(FakeDesktop::UiThread::own) {}
    void SetUp() override
    {
        hub::HubLimits limits;
        limits.ui_call = 2s;
        limits.page_answer = 10s;
        limits.round_trip_ready = 300ms;
        limits.ready_poll = 10ms;
        limits.page_function_wait = 0ms;
        make_app({"quillframe"}, 0ms, limits);
    }

    // A ready window whose page reported a canvas of 5792 x 5792: at the
    // default scale 2 its image is 11584 x 11584, just under the limit.
    std::string large_window()
    {
        auto label = open_window();
        EXPECT_TRUE(call(label, "report_mcp_chart_ready", {{"ready", true}})->ok());
        (*hub().state.mcp_chart_data.lock())[label] = {{"canvas", {{"width", 5792}, {"height", 5792}}}};
        return label;
    }

    // The image requests the pages have been sent so far.
    std::vector<FakeWindows::EmittedEvent> image_requests()
    {
        std::vector<FakeWindows::EmittedEvent> requests;
        for (auto& event : desktop.windows.emitted_events()) {
            if (event.event == "quillframe:mcp-export-png" || event.event == "quillframe:mcp-save-png")
                requests.push_back(event);
        }
        return requests;
    }

    void answer(const FakeWindows::EmittedEvent& request, json report)
    {
        report["requestId"] = request.payload["requestId"];
        std::string label = *request.label;
        desktop.ui.post_ui([this, label, report] { (void)desktop.windows.invoke(label, "report_mcp_export_result", report); });
    }

    // Runs every round trip at once on two I/O threads; the page is played
    // by `page`, called from this thread until all have ended.
    std::vector<common::Error> run_all(std::vector<std::function<asio::awaitable<common::Result<std::string>>()>> trips,
        const std::function<void()>& page)
    {
        asio::io_context io;
        auto work = asio::make_work_guard(io);
        std::vector<std::optional<common::Error>> ends(trips.size());
        std::atomic<std::size_t> ended {0};
        for (std::size_t n = 0; n < trips.size(); ++n) {
            asio::co_spawn(io, [&, n]() -> asio::awaitable<void> {
                auto result = co_await trips[n]();
                ends[n] = result ? common::Error(200, *result) : result.error();
                ++ended;
            }, asio::detached);
        }
        std::thread first([&] { io.run(); });
        std::thread second([&] { io.run(); });
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (ended < trips.size() && std::chrono::steady_clock::now() < deadline) {
            page();
            std::this_thread::sleep_for(5ms);
        }
        work.reset();
        io.stop();
        first.join();
        second.join();
        (void)desktop.ui.run_ui_tasks();
        std::vector<common::Error> results;
        for (auto& end : ends)
            results.push_back(end.value_or(common::Error(0, "did not end")));
        return results;
    }
};

TEST_F(ExportTurns, ImagesAtThePixelLimitInFourWindowsReachThePagesOneAtATime)
{
    hub::HubContext& context = hub();
    std::vector<std::string> labels;
    for (int n = 0; n < 4; ++n)
        labels.push_back(large_window());
    std::vector<std::function<asio::awaitable<common::Result<std::string>>()>> trips;
    for (int n = 0; n < 3; ++n) {
        trips.push_back([&context, label = labels[n]]() -> asio::awaitable<common::Result<std::string>> {
            hub::http::PngExportRequest request;
            auto report = co_await hub::http::export_png_from_window(context, label, std::move(request));
            if (!report)
                co_return report.error();
            co_return *report->png_path;
        });
    }
    trips.push_back([&context, label = labels[3]]() -> asio::awaitable<common::Result<std::string>> {
        co_return co_await hub::http::save_png_from_window(context, label, "/tmp/saved.png");
    });

    std::size_t most_at_once = 0;
    std::size_t answered = 0;
    auto results = run_all(std::move(trips), [&] {
        auto requests = image_requests();
        most_at_once = std::max(most_at_once, requests.size() - answered);
        // The page answers each request once it has been sent; the first
        // answer is a failure, which hands the pixels back all the same.
        for (; answered < requests.size(); ++answered) {
            if (answered == 0)
                answer(requests[answered], {{"pngPath", nullptr}, {"error", "out of memory"}});
            else
                answer(requests[answered], {{"pngPath", "/tmp/" + *requests[answered].label + ".png"}});
        }
    });

    EXPECT_EQ(most_at_once, 1u) << "images at the limit were drawn side by side";
    ASSERT_EQ(image_requests().size(), 4u);
    std::size_t failed = 0;
    for (const auto& result : results) {
        if (result.code == 500) {
            EXPECT_EQ(result.message, "png export failed: out of memory");
            ++failed;
        } else {
            EXPECT_EQ(result.code, 200) << result.message;
        }
    }
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(context.state.raster_budget.pixels_in_use(), 0u);
}

TEST_F(ExportTurns, AnExportWhoseLimitPassesInTheQueueAnswers408AndIsNeverDrawn)
{
    hub::HubContext& context = hub();
    context.limits.page_answer = 2s;
    auto first = large_window();
    auto second = large_window();
    // A small export waits behind the large one too: turns go in order.
    auto small = open_window();
    EXPECT_TRUE(call(small, "report_mcp_chart_ready", {{"ready", true}})->ok());
    (*context.state.mcp_chart_data.lock())[small] = {{"canvas", {{"width", 100}, {"height", 100}}}};

    auto export_from = [&context](const std::string& label) -> asio::awaitable<common::Result<std::string>> {
        hub::http::PngExportRequest request;
        auto report = co_await hub::http::export_png_from_window(context, label, std::move(request));
        if (!report)
            co_return report.error();
        co_return *report->png_path;
    };
    auto wait_until = [](std::function<bool()> condition) -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (!condition()) {
            timer.expires_after(5ms);
            co_await timer.async_wait(asio::use_awaitable);
        }
    };
    // The page never answers the first, which holds its turn for 2 s; the
    // others come once it is drawing, with 300 ms each.
    std::atomic<bool> shortened {false};
    std::vector<std::function<asio::awaitable<common::Result<std::string>>()>> trips {
        [&]() { return export_from(first); },
        [&]() -> asio::awaitable<common::Result<std::string>> {
            co_await wait_until([&] { return !image_requests().empty(); });
            context.limits.page_answer = 300ms;
            shortened = true;
            co_return co_await export_from(second);
        },
        [&]() -> asio::awaitable<common::Result<std::string>> {
            co_await wait_until([&] { return shortened.load(); });
            co_return co_await export_from(small);
        },
    };
    auto results = run_all(std::move(trips), [] {});
    for (const auto& result : results) {
        EXPECT_EQ(result.code, 408);
        EXPECT_EQ(result.message, "png export timed out");
    }
    auto requests = image_requests();
    ASSERT_EQ(requests.size(), 1u) << "a request that timed out in the queue reached its page";
    EXPECT_EQ(*requests[0].label, first);
    EXPECT_EQ(context.state.raster_budget.pixels_in_use(), 0u);
    EXPECT_EQ(context.state.raster_budget.waiting(), 0u);
}

} // namespace

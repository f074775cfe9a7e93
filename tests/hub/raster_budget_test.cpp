// The pixels the pages draw at once: the budget's own turns (order of
// arrival, a request larger than the budget alone, turns held until the
// page ends them), the requests a page draws for (no turn once one has
// ended, and a waiting one leaves at once), a window that closes, and the
// page commands that take and hand back turns around a real round trip.

#include "hub/charts/chart_texts.h"
#include "hub/charts/round_trips.h"
#include "hub/runtime/raster_budget.h"
#include "hub/shell_fixture.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

namespace asio = boost::asio;
using namespace std::chrono_literals;
using hub::RasterBudget;
using nlohmann::json;
using test_support::FakeDesktop;
using test_support::FakeWindows;

namespace {

// One turn request's answer: unset while it waits, then the turn or nothing.
struct Asked {
    bool answered = false;
    std::optional<std::uint64_t> turn;
};

std::shared_ptr<Asked> ask(RasterBudget& budget, std::uint64_t pixels, const std::string& window,
    std::optional<std::string> request = std::nullopt)
{
    auto asked = std::make_shared<Asked>();
    budget.ask(pixels, window, std::move(request), [asked](std::optional<std::uint64_t> turn) {
        EXPECT_FALSE(asked->answered) << "a turn was answered twice";
        asked->answered = true;
        asked->turn = turn;
    });
    return asked;
}

bool granted(const std::shared_ptr<Asked>& asked) { return asked->answered && asked->turn; }
bool refused(const std::shared_ptr<Asked>& asked) { return asked->answered && !asked->turn; }

TEST(RasterBudget, TurnsGoInOrderOfArrivalAndAreHeldUntilTheirRasterEnds)
{
    RasterBudget budget(100);
    auto first = ask(budget, 60, "chart-a");
    ASSERT_TRUE(granted(first));
    // 50 does not fit beside 60; 10 would, but does not pass the one before it.
    auto large = ask(budget, 50, "chart-b");
    auto small = ask(budget, 10, "chart-c");
    // More than the whole budget counts as the whole budget: it waits for all.
    auto oversized = ask(budget, 1000, "chart-d");
    EXPECT_FALSE(large->answered || small->answered || oversized->answered);
    EXPECT_EQ(budget.waiting(), 3u);

    // Only the window that holds a turn ends it.
    EXPECT_FALSE(budget.end("chart-b", *first->turn));
    EXPECT_FALSE(large->answered);
    EXPECT_TRUE(budget.end("chart-a", *first->turn));
    EXPECT_FALSE(budget.end("chart-a", *first->turn)) << "a turn ended twice";
    ASSERT_TRUE(granted(large));
    ASSERT_TRUE(granted(small));
    EXPECT_FALSE(oversized->answered);
    EXPECT_EQ(budget.pixels_in_use(), 60u);

    budget.end("chart-b", *large->turn);
    budget.end("chart-c", *small->turn);
    ASSERT_TRUE(granted(oversized));
    EXPECT_EQ(budget.pixels_in_use(), 100u);
    budget.end("chart-d", *oversized->turn);
    EXPECT_EQ(budget.pixels_in_use(), 0u);
    EXPECT_EQ(budget.waiting(), 0u);
}

TEST(RasterBudget, ARequestThatHasEndedGetsNoTurnButOneBeingDrawnKeepsItsPixels)
{
    RasterBudget budget(100);
    auto drawing_request = std::make_optional(budget.open_request("drawing"));
    auto waiting_request = std::make_optional(budget.open_request("waiting"));
    EXPECT_TRUE(budget.request_open("waiting"));
    auto drawing = ask(budget, 100, "chart-a", "drawing");
    ASSERT_TRUE(granted(drawing));
    auto waiting = ask(budget, 80, "chart-b", "waiting");
    auto behind = ask(budget, 20, "chart-c");
    EXPECT_FALSE(waiting->answered);

    // The Hub answers the drawing request (408, say): the page goes on
    // drawing, and its pixels stay counted until it says it is done.
    drawing_request.reset();
    EXPECT_FALSE(budget.request_open("drawing"));
    EXPECT_EQ(budget.pixels_in_use(), 100u);
    EXPECT_FALSE(behind->answered);

    // The waiting one's client goes: it leaves the queue at once, refused.
    waiting_request.reset();
    EXPECT_TRUE(refused(waiting));
    EXPECT_FALSE(behind->answered);
    EXPECT_EQ(budget.waiting(), 1u);

    // A page that asks only now, for a request already over, is refused.
    EXPECT_TRUE(refused(ask(budget, 10, "chart-b", "waiting")));
    EXPECT_TRUE(refused(ask(budget, 10, "chart-b", "never-opened")));

    budget.end("chart-a", *drawing->turn);
    EXPECT_TRUE(granted(behind));
    EXPECT_EQ(budget.pixels_in_use(), 20u);
}

TEST(RasterBudget, AClosedWindowHandsBackItsTurnsAndLeavesTheQueueAtOnce)
{
    RasterBudget budget(100);
    auto held = ask(budget, 100, "chart-closing");
    ASSERT_TRUE(granted(held));
    auto other = ask(budget, 60, "chart-other");
    auto queued = ask(budget, 60, "chart-closing");
    auto last = ask(budget, 40, "chart-last");
    EXPECT_EQ(budget.waiting(), 3u);

    budget.end_window("chart-closing");
    EXPECT_TRUE(refused(queued));
    EXPECT_TRUE(granted(other));
    EXPECT_TRUE(granted(last));
    EXPECT_EQ(budget.pixels_in_use(), 100u);
    EXPECT_EQ(budget.waiting(), 0u);
    // Its page's late end changes nothing.
    EXPECT_FALSE(budget.end("chart-closing", *held->turn));
    EXPECT_EQ(budget.pixels_in_use(), 100u);
}

class PageTurns : public test_support::ShellTest {
protected:
    PageTurns() : ShellTest(FakeDesktop::UiThread::own) {}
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

    std::string ready_window()
    {
        auto label = open_window();
        EXPECT_TRUE(call(label, "report_mcp_chart_ready", {{"ready", true}})->ok());
        return label;
    }

    std::vector<FakeWindows::EmittedEvent> image_requests()
    {
        std::vector<FakeWindows::EmittedEvent> requests;
        for (auto& event : desktop.windows.emitted_events()) {
            if (event.event == "quillframe:mcp-export-png" || event.event == "quillframe:mcp-save-png")
                requests.push_back(event);
        }
        return requests;
    }

    // Waits for `condition`, true once it holds within a few seconds.
    static bool eventually(const std::function<bool()>& condition)
    {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Starts an export round trip on `io`; `result` is set when it ends.
    void start_export(asio::io_context& io, const std::string& label, std::optional<common::Error>& result)
    {
        hub::HubContext& context = hub();
        asio::co_spawn(io, [&context, label, &result]() -> asio::awaitable<void> {
            hub::http::PngExportRequest request;
            auto report = co_await hub::http::export_png_from_window(context, label, request);
            result = report ? common::Error(200, report->png_path.value_or("")) : report.error();
        }, asio::detached);
    }
};

TEST_F(PageTurns, AnExportAnswered408GetsNoTurnAndWritesNothingWhileTheOneDrawingKeepsItsPixels)
{
    hub::HubContext& context = hub();
    context.limits.page_answer = 600ms;
    auto drawing = ready_window();
    auto waiting = ready_window();
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread runner([&] { io.run(); });
    std::optional<common::Error> first, second;

    // The first page draws at the pixel limit and is still drawing at its 408.
    start_export(io, drawing, first);
    ASSERT_TRUE(eventually([&] { return image_requests().size() == 1; }));
    auto first_id = image_requests()[0].payload["requestId"];
    auto first_turn = call(drawing, "request_raster_turn", {{"pixels", 134217728}, {"requestId", first_id}});
    ASSERT_TRUE(first_turn->ok()) << first_turn->value();

    // The second asks behind it and waits.
    start_export(io, waiting, second);
    ASSERT_TRUE(eventually([&] { return image_requests().size() == 2; }));
    auto second_id = image_requests()[1].payload["requestId"];
    auto second_turn = desktop.windows.invoke(waiting, "request_raster_turn", {{"pixels", 1000}, {"requestId", second_id}});
    ASSERT_TRUE(eventually([&] { return context.state.raster_budget.waiting() == 1; }));
    EXPECT_FALSE(second_turn->answered());

    ASSERT_TRUE(eventually([&] { return first && second; }));
    EXPECT_EQ(first->code, 408);
    EXPECT_EQ(first->message, "png export timed out");
    EXPECT_EQ(second->code, 408);
    // Its request over, the waiting raster is refused at once and never drawn.
    ASSERT_TRUE(desktop.windows.wait_for_reply(*second_turn));
    EXPECT_FALSE(second_turn->ok());
    EXPECT_EQ(second_turn->value(), json(hub::charts::text::raster_turn_refused));
    EXPECT_EQ(context.state.raster_budget.waiting(), 0u);
    // The first page is drawing still: its pixels stay counted past its 408.
    EXPECT_EQ(context.state.raster_budget.pixels_in_use(), 134217728u);
    // Neither may write its file now.
    for (const auto& [label, id] : {std::pair {drawing, first_id}, std::pair {waiting, second_id}}) {
        auto write = call(label, "export_chart_png", {{"pngBase64", "AAAA"}, {"filePath", (home() / "late.png").string()}, {"requestId", id}});
        EXPECT_FALSE(write->ok());
        EXPECT_EQ(write->value(), json(hub::charts::text::request_ended));
    }
    EXPECT_FALSE(std::filesystem::exists(home() / "late.png"));

    EXPECT_TRUE(call(drawing, "end_raster_turn", {{"turnId", first_turn->value()}})->ok());
    EXPECT_EQ(context.state.raster_budget.pixels_in_use(), 0u);
    work.reset();
    runner.join();
}

TEST_F(PageTurns, AWindowClosedWhileItsTurnWaitsLeavesTheQueueAndOneClosedWhileDrawingHandsItsPixelsBack)
{
    hub::HubContext& context = hub();
    auto drawing = ready_window();
    auto closing = ready_window();
    auto next = ready_window();
    auto held = call(drawing, "request_raster_turn", {{"pixels", 134217728}});
    ASSERT_TRUE(held->ok());
    auto closing_turn = desktop.windows.invoke(closing, "request_raster_turn", {{"pixels", 134217728}});
    auto next_turn = desktop.windows.invoke(next, "request_raster_turn", {{"pixels", 1280 * 720 * 4}});
    ASSERT_TRUE(eventually([&] { return context.state.raster_budget.waiting() == 2; }));

    desktop.ui.post_ui([this, closing] { (void)desktop.windows.destroy_window(closing); });
    ASSERT_TRUE(eventually([&] { return context.state.raster_budget.waiting() == 1; }))
        << "the closed window kept its place";
    desktop.ui.post_ui([this, drawing] { (void)desktop.windows.destroy_window(drawing); });
    ASSERT_TRUE(desktop.windows.wait_for_reply(*next_turn));
    EXPECT_TRUE(next_turn->ok());
    EXPECT_EQ(context.state.raster_budget.pixels_in_use(), 1280u * 720 * 4);
    EXPECT_TRUE(call(next, "end_raster_turn", {{"turnId", next_turn->value()}})->ok());
    EXPECT_EQ(context.state.raster_budget.pixels_in_use(), 0u);
}

} // namespace

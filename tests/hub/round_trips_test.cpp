// Round trips from routes to chart pages, on the fake desktop with its own UI
// thread and short limits: what the page is sent, the answers and the 408
// texts of a page that never answers, a window that closes meanwhile or
// whose page's process dies, many requests on one window at once, and
// pending maps that are empty whatever way a wait ended.

#include "hub/charts/round_trips.h"
#include "hub/shell_fixture.h"
#include "test_support/wait_until.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using namespace std::chrono_literals;
using nlohmann::json;
using test_support::FakeDesktop;
using test_support::FakeWindows;

namespace {

hub::HubLimits short_limits()
{
    hub::HubLimits limits;
    limits.ui_call = 2s;
    limits.page_answer = 300ms;
    limits.round_trip_ready = 300ms;
    limits.default_ready = 300ms;
    limits.ready_poll = 10ms;
    limits.page_function_wait = 0ms;
    limits.closed_window_outcomes = 3;
    return limits;
}

class RoundTrips : public test_support::ShellTest {
protected:
    RoundTrips() : ShellTest(FakeDesktop::UiThread::own) {}
    void SetUp() override { make_app({"quillframe"}, 0ms, short_limits()); }

    // Runs the coroutine on two I/O threads until it finishes.
    template <class T>
    T run(std::function<asio::awaitable<T>()> body)
    {
        asio::io_context io;
        std::optional<T> result;
        asio::co_spawn(io, [&]() -> asio::awaitable<void> { result.emplace(co_await body()); }, asio::detached);
        std::thread second([&] { io.run_for(10s); });
        io.run_for(10s);
        second.join();
        // The page report that woke the coroutine may still be returning
        // from its post into this context on the UI thread: it finishes
        // before the context goes.
        (void)desktop.ui.run_ui_tasks();
        EXPECT_TRUE(result) << "the round trip did not finish";
        return std::move(*result);
    }

    std::string ready_window()
    {
        auto label = open_window();
        EXPECT_TRUE(call(label, "report_mcp_chart_ready", {{"ready", true}})->ok());
        return label;
    }

    // A page that answers every request the way the chart page does.
    void answer_requests(std::function<json(const FakeWindows::EmittedEvent&)> answer_for)
    {
        desktop.windows.set_event_hook([this, answer_for](const FakeWindows::EmittedEvent& event) {
            if (!event.label || !event.event.starts_with("quillframe:mcp-") || event.event == "quillframe:mcp-request-ended")
                return;
            std::string command = event.event == "quillframe:mcp-op" ? "report_mcp_op_result" : "report_mcp_export_result";
            json arguments = answer_for(event);
            std::string label = *event.label;
            desktop.ui.post_ui([this, label, command, arguments] { (void)desktop.windows.invoke(label, command, arguments); });
        });
    }

    bool pending_maps_empty()
    {
        auto& state = hub().state;
        return state.pending_mcp_ops.lock()->empty() && state.pending_mcp_exports.lock()->empty()
            && state.pending_mcp_requests.lock()->empty() && state.pending_mcp_ready.lock()->empty();
    }
};

struct Texts {
    int status = 0;
    std::string text;
    friend bool operator==(const Texts&, const Texts&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Texts& t) { return out << t.status << " " << t.text; }
};

template <class T>
Texts error_of(const common::Result<T>& result)
{
    if (result)
        return {200, ""};
    return {result.error().code, result.error().message};
}

TEST_F(RoundTrips, APageThatNeverAnswersGetsTheTimeOutTexts)
{
    auto label = ready_window();
    struct Case {
        const char* name;
        std::function<asio::awaitable<Texts>()> trip;
        Texts want;
    };
    hub::HubContext& context = hub();
    const Case cases[] = {
        {"op",
            [&]() -> asio::awaitable<Texts> {
                co_return error_of(co_await hub::http::run_chart_op_in_window(context, label, "get_chart_data", json::object()));
            },
            {408, "chart op timed out"}},
        {"png export",
            [&]() -> asio::awaitable<Texts> {
                hub::http::PngExportRequest request;
                co_return error_of(co_await hub::http::export_png_from_window(context, label, std::move(request)));
            },
            {408, "png export timed out"}},
        {"svg export",
            [&]() -> asio::awaitable<Texts> {
                co_return error_of(co_await hub::http::export_svg_from_window(context, label, std::nullopt));
            },
            {408, "svg export timed out"}},
        {"save",
            [&]() -> asio::awaitable<Texts> {
                co_return error_of(co_await hub::http::save_png_from_window(context, label, "/tmp/chart.png"));
            },
            {408, "png save timed out"}},
    };
    auto system_ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const auto first_sent = system_ms();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run<Texts>(c.trip), c.want);
        EXPECT_TRUE(pending_maps_empty());
    }
    const auto last_sent = system_ms();

    // Each request went out twice: as an event and as a call of the page's
    // function with the same request. Each carries the moment after which the
    // page leaves it alone, on the system clock the page reads too: half of
    // the 300 ms limit before the Hub stops waiting.
    // The three requests for a file were then told to the page as ended,
    // so that it stops drawing or writing for them.
    (void)desktop.ui.run_ui_tasks();
    std::vector<FakeWindows::EmittedEvent> events;
    std::vector<std::string> ended;
    for (auto& event : desktop.windows.emitted_events()) {
        if (event.event == "quillframe:mcp-request-ended")
            ended.push_back(event.payload["requestId"]);
        else
            events.push_back(std::move(event));
    }
    auto calls = desktop.windows.page_function_calls();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(ended, (std::vector<std::string> {events[1].payload["requestId"], events[2].payload["requestId"],
                         events[3].payload["requestId"]}));
    ASSERT_EQ(calls.size(), 4u);
    for (const auto& event : events) {
        SCOPED_TRACE(event.event);
        ASSERT_TRUE(event.payload["deadline"].is_number_integer());
        EXPECT_GE(event.payload["deadline"].get<std::int64_t>(), first_sent + 150 - 1);
        EXPECT_LE(event.payload["deadline"].get<std::int64_t>(), last_sent + 150);
    }
    EXPECT_EQ(events[0].event, "quillframe:mcp-op");
    EXPECT_EQ(events[0].payload["op"], "get_chart_data");
    EXPECT_EQ(calls[0].function_name, "__quillframeChartOp");
    EXPECT_EQ(calls[0].arguments,
        json::array({"get_chart_data", json::object(), events[0].payload["requestId"], events[0].payload["deadline"]}));
    EXPECT_EQ(events[1].payload.dump(), R"({"backgroundColor":null,"deadline":)" + events[1].payload["deadline"].dump()
            + R"(,"dimensions":null,"filePath":null,"requestId":)" + events[1].payload["requestId"].dump()
            + R"(,"scaleFactor":null})");
    EXPECT_EQ(calls[1].function_name, "__quillframeExportPng");
    EXPECT_EQ(calls[1].arguments, json::array({events[1].payload}));
    EXPECT_EQ(events[2].event, "quillframe:mcp-export-svg");
    EXPECT_EQ(calls[2].function_name, "__quillframeExportSvg");
    EXPECT_EQ(calls[2].arguments, json::array({events[2].payload}));
    EXPECT_EQ(events[3].event, "quillframe:mcp-save-png");
    EXPECT_EQ(events[3].payload["filePath"], "/tmp/chart.png");
    EXPECT_EQ(calls[3].function_name, "__quillframeSavePng");
    // A late answer is accepted and changes nothing.
    auto late = call(label, "report_mcp_op_result", {{"requestId", events[0].payload["requestId"]}, {"ok", true}});
    EXPECT_TRUE(late->ok());
}

TEST_F(RoundTrips, ReadinessWaits)
{
    hub::HubContext& context = hub();
    auto ready = ready_window();
    auto never_ready = open_window();
    auto with_document = open_window();
    ASSERT_TRUE(call(with_document, "report_mcp_chart_data", {{"chartData", {{"title", "Sales"}}}})->ok());
    auto reported_null = open_window();
    ASSERT_TRUE(call(reported_null, "report_mcp_chart_data", {{"chartData", nullptr}})->ok());
    // Its document is known, but the page could not draw it.
    auto draw_failed = open_window();
    ASSERT_TRUE(call(draw_failed, "report_mcp_chart_data", {{"chartData", {{"title", "Sales"}}}})->ok());
    ASSERT_TRUE(call(draw_failed, "report_mcp_chart_ready", {{"ready", false}, {"drawFailed", true}})->ok());
    // One that could not draw an earlier document, and is drawing a new one.
    auto drawing_again = open_window();
    ASSERT_TRUE(call(drawing_again, "report_mcp_chart_ready", {{"ready", false}, {"drawFailed", true}})->ok());
    ASSERT_TRUE(call(drawing_again, "report_mcp_chart_ready", {{"ready", false}})->ok());

    using hub::http::ReadyFor;
    struct Case {
        std::string label;
        std::optional<std::uint64_t> limit;
        ReadyFor ready_for;
        Texts want;
    };
    const Case cases[] = {
        {ready, 0, ReadyFor::drawn_chart, {200, ""}},
        {never_ready, 0, ReadyFor::drawn_chart, {408, "chart did not become ready in time"}},
        {never_ready, std::nullopt, ReadyFor::drawn_chart, {408, "chart did not become ready in time"}},
        {with_document, 20, ReadyFor::drawn_chart, {200, ""}},
        {reported_null, 20, ReadyFor::drawn_chart, {408, "chart did not become ready in time"}},
        {"chart-unknown", 20, ReadyFor::drawn_chart, {404, "window not found"}},
        {draw_failed, 20, ReadyFor::drawn_chart, {408, "chart did not become ready in time"}},
        // A request goes to it: the page answers it, and a change can mend the chart.
        {draw_failed, 60'000, ReadyFor::page_request, {200, ""}},
        {drawing_again, 20, ReadyFor::page_request, {408, "chart did not become ready in time"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(run<Texts>([&]() -> asio::awaitable<Texts> {
            co_return error_of(co_await hub::http::await_chart_window_ready(context, c.label, c.limit, c.ready_for));
        }),
            c.want);
    }

    // A window closed during the wait ends it at the next poll.
    desktop.windows.set_event_hook(nullptr);
    std::thread closer([&] {
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return true; }));
        (void)desktop.windows.destroy_window(never_ready);
    });
    auto closed = run<Texts>([&]() -> asio::awaitable<Texts> {
        co_return error_of(co_await hub::http::await_chart_window_ready(context, never_ready, 5000));
    });
    closer.join();
    EXPECT_EQ(closed, (Texts {404, "window not found"}));
}

TEST_F(RoundTrips, TheReadyReportWakesAReadinessWait)
{
    hub::HubContext& context = hub();
    // A poll far longer than the run's own limit: only the report can end
    // these waits in time.
    context.limits.ready_poll = 1h;
    auto label = open_window();
    auto registered = [&](std::size_t count) {
        auto waiters = context.state.pending_mcp_ready.lock();
        auto entry = waiters->find(label);
        return entry != waiters->end() && entry->second.size() == count;
    };
    std::thread reporter([&] {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!registered(2) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_TRUE(registered(2));
        EXPECT_TRUE(call(label, "report_mcp_chart_ready", {{"ready", true}})->ok());
    });
    // Two waits at once; run() returns once both have ended.
    std::optional<Texts> other;
    auto first = run<Texts>([&]() -> asio::awaitable<Texts> {
        asio::co_spawn(
            co_await asio::this_coro::executor,
            [&]() -> asio::awaitable<void> {
                other = error_of(co_await hub::http::await_chart_window_ready(context, label, 60000));
            },
            asio::detached);
        co_return error_of(co_await hub::http::await_chart_window_ready(context, label, 60000));
    });
    reporter.join();
    EXPECT_EQ(first, (Texts {200, ""}));
    EXPECT_EQ(other, (Texts {200, ""}));
    EXPECT_TRUE(pending_maps_empty());

    // A wait that ends at its limit leaves no sender behind either.
    auto silent = open_window();
    context.limits.ready_poll = 5ms;
    EXPECT_EQ(run<Texts>([&]() -> asio::awaitable<Texts> {
        co_return error_of(co_await hub::http::await_chart_window_ready(context, silent, 30));
    }),
        (Texts {408, "chart did not become ready in time"}));
    EXPECT_TRUE(pending_maps_empty());
}

TEST_F(RoundTrips, AHundredConcurrentOpsOnOneWindowEachGetTheirOwnAnswer)
{
    auto label = ready_window();
    answer_requests([](const FakeWindows::EmittedEvent& event) {
        const auto& request = event.payload;
        return json {{"requestId", request["requestId"]}, {"ok", true},
            {"details", {{"echo", request["args"]["n"]}}}};
    });
    hub::HubContext& context = hub();
    hub::HubLimits limits = short_limits();
    limits.page_answer = 10s;
    context.limits = limits;

    constexpr int count = 100;
    asio::io_context io;
    std::vector<std::optional<common::Result<hub::ChartOpResult>>> results(count);
    for (int n = 0; n < count; ++n) {
        asio::co_spawn(io,
            [&, n]() -> asio::awaitable<void> {
                json args = {{"n", n}};
                results[n].emplace(co_await hub::http::run_chart_op_in_window(context, label, "get_chart_data", args));
            },
            asio::detached);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] { io.run_for(20s); });
    io.run_for(20s);
    for (auto& thread : threads)
        thread.join();
    for (int n = 0; n < count; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(results[n]);
        ASSERT_TRUE(*results[n]) << results[n]->error().message;
        EXPECT_TRUE((*results[n])->ok);
        EXPECT_EQ((*results[n])->details, json({{"echo", n}}));
    }
    EXPECT_TRUE(pending_maps_empty());
}

TEST_F(RoundTrips, AnswersReachTheirWaiters)
{
    auto label = ready_window();
    hub::HubContext& context = hub();
    context.limits.page_answer = 10s;
    answer_requests([](const FakeWindows::EmittedEvent& event) -> json {
        const auto& request = event.payload;
        if (event.event == "quillframe:mcp-op")
            return {{"requestId", request["requestId"]}, {"ok", false}, {"error", "unknown op"}};
        if (event.event == "quillframe:mcp-export-png")
            return {{"requestId", request["requestId"]}, {"pngPath", nullptr}, {"width", 10}, {"height", 10}};
        if (event.event == "quillframe:mcp-save-png")
            return {{"requestId", request["requestId"]}, {"pngPath", nullptr}, {"error", "disk full"}};
        return {{"requestId", request["requestId"]}, {"pngPath", "/tmp/written"}, {"notes", {"3 labels left out"}}};
    });

    // A page's own failure is a result, not an HTTP error.
    auto op = run<common::Result<hub::ChartOpResult>>([&]() -> asio::awaitable<common::Result<hub::ChartOpResult>> {
        co_return co_await hub::http::run_chart_op_in_window(context, label, "nope", nullptr);
    });
    ASSERT_TRUE(op);
    EXPECT_FALSE(op->ok);
    EXPECT_EQ(op->error, "unknown op");
    // An export report without a path is a failed export, sizes or not.
    auto png = run<Texts>([&]() -> asio::awaitable<Texts> {
        hub::http::PngExportRequest request;
        co_return error_of(co_await hub::http::export_png_from_window(context, label, std::move(request)));
    });
    EXPECT_EQ(png, (Texts {500, "png export failed"}));
    // A page that says why it failed is quoted, so the answer is diagnosable.
    auto save = run<Texts>([&]() -> asio::awaitable<Texts> {
        co_return error_of(co_await hub::http::save_png_from_window(context, label, "/tmp/chart.png"));
    });
    EXPECT_EQ(save, (Texts {500, "png save failed: disk full"}));
    using SvgReport = common::Result<hub::http::SvgExportReport>;
    auto svg = run<SvgReport>([&]() -> asio::awaitable<SvgReport> {
        co_return co_await hub::http::export_svg_from_window(context, label, "/tmp/a.svg");
    });
    ASSERT_TRUE(svg);
    EXPECT_EQ(svg->svg_path, "/tmp/written");
    // What the chart left out reaches the route, as a PNG export's notes do.
    EXPECT_EQ(svg->notes, (std::vector<std::string> {"3 labels left out"}));
    EXPECT_TRUE(pending_maps_empty());
}

// A page that finds a request past its deadline has changed nothing and says
// so: the caller hears "timed out" then, not at the end of a limit that here
// would outlast the test.
TEST_F(RoundTrips, AnOpThePageFoundPastItsDeadlineIsAnsweredAsTimedOutAtOnce)
{
    auto label = ready_window();
    hub::HubContext& context = hub();
    context.limits.page_answer = 1h;
    desktop.windows.set_event_hook([this](const FakeWindows::EmittedEvent& event) {
        if (!event.label || !event.event.starts_with("quillframe:mcp-op"))
            return;
        json arguments = {{"requestId", event.payload["requestId"]}, {"ok", false},
            {"error", "the request is past its deadline"}, {"deadlinePassed", true}};
        std::string label = *event.label;
        desktop.ui.post_ui([this, label, arguments] { (void)desktop.windows.invoke(label, "report_mcp_op_result", arguments); });
    });
    auto op = run<Texts>([&]() -> asio::awaitable<Texts> {
        co_return error_of(co_await hub::http::run_chart_op_in_window(context, label, "set_title", json::object()));
    });
    EXPECT_EQ(op, (Texts {408, "chart op timed out"}));
    auto batch = run<Texts>([&]() -> asio::awaitable<Texts> {
        co_return error_of(co_await hub::http::run_chart_ops_in_window(context, label, json::array()));
    });
    EXPECT_EQ(batch, (Texts {408, "chart op timed out"}));
    EXPECT_TRUE(pending_maps_empty());
}

// The Hub alone decides whether an operation is timed out or waited for:
// a page given leave to change the chart (claim_mcp_op) is waited for past
// the limit, however late it answers, and a page that asks once the limit
// has ended the wait is refused, so it changes nothing. Only the page of the
// operation's window is given leave.
TEST_F(RoundTrips, AnOpIsWaitedForPastItsLimitOnceItsPageHasLeaveToChangeTheChart)
{
    auto label = ready_window();
    auto other = ready_window();
    hub::HubContext& context = hub();
    std::mutex mutex;
    std::vector<std::shared_ptr<FakeWindows::Reply>> claims; // the other window's, then its own
    std::string request_id;
    // The page asks for leave as it takes the request: the request's own
    // page in time, another window's page too.
    desktop.windows.set_event_hook([&](const FakeWindows::EmittedEvent& event) {
        if (!event.label || event.event != "quillframe:mcp-op")
            return;
        std::scoped_lock lock(mutex);
        request_id = event.payload["requestId"];
        for (const auto& asking : {other, *event.label})
            claims.push_back(desktop.windows.invoke(asking, "claim_mcp_op", {{"requestId", request_id}}));
    });
    std::atomic<bool> finished = false;
    std::optional<common::Result<hub::ChartOpResult>> result;
    asio::io_context io;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        result.emplace(co_await hub::http::run_chart_op_in_window(context, label, "manage_text_boxes", json::object()));
        finished = true;
    }, asio::detached);
    std::thread loop([&] { io.run_for(20s); });
    auto claimed = [&] { std::scoped_lock lock(mutex); return claims.size() == 2; };
    ASSERT_TRUE(test_support::wait_until(claimed, 10s));
    {
        std::scoped_lock lock(mutex);
        for (const auto& [reply, want] : {std::pair {claims[0], false}, std::pair {claims[1], true}}) {
            ASSERT_TRUE(desktop.windows.wait_for_reply(*reply));
            ASSERT_TRUE(reply->ok()) << reply->value();
            EXPECT_EQ(reply->value(), want);
        }
    }
    // Ten times the limit (300 ms) pass without an answer: the wait goes on.
    const bool ended_unanswered = test_support::wait_until([&] { return finished.load(); }, 3s);
    EXPECT_FALSE(ended_unanswered) << (ended_unanswered && result ? error_of(*result) : Texts {});
    ASSERT_TRUE(call(label, "report_mcp_op_result", {{"requestId", request_id}, {"ok", true}, {"details", {{"id", "tb1"}}}})->ok());
    loop.join();
    (void)desktop.ui.run_ui_tasks();
    ASSERT_TRUE(result && *result) << (result ? error_of(*result) : Texts {});
    EXPECT_TRUE((*result)->ok);
    EXPECT_EQ((*result)->details, json({{"id", "tb1"}}));
    EXPECT_TRUE(pending_maps_empty());

    // Asked once the limit has answered the request: refused, as is an
    // answer's request id that was never asked for.
    desktop.windows.set_event_hook(nullptr);
    auto timed_out = run<Texts>([&]() -> asio::awaitable<Texts> {
        co_return error_of(co_await hub::http::run_chart_op_in_window(context, label, "manage_text_boxes", json::object()));
    });
    EXPECT_EQ(timed_out, (Texts {408, "chart op timed out"}));
    auto late_id = desktop.windows.emitted_events().back().payload["requestId"];
    for (const json& id : {late_id, json("never-sent")}) {
        auto late = call(label, "claim_mcp_op", {{"requestId", id}});
        ASSERT_TRUE(late->ok());
        EXPECT_EQ(late->value(), false) << id;
    }
    EXPECT_TRUE(pending_maps_empty());
}

TEST_F(RoundTrips, AnOpResultIsDeliveredEvenWhenTheResizeFails)
{
    auto label = ready_window();
    hub::HubContext& context = hub();
    context.limits.page_answer = 10s;
    desktop.windows.set_failure("set_inner_size", "no size today");
    answer_requests([](const FakeWindows::EmittedEvent& event) -> json {
        return {{"requestId", event.payload["requestId"]}, {"ok", true}, {"resizeWidth", 900}, {"resizeHeight", 500}};
    });
    testing::internal::CaptureStderr();
    auto op = run<common::Result<hub::ChartOpResult>>([&]() -> asio::awaitable<common::Result<hub::ChartOpResult>> {
        co_return co_await hub::http::run_chart_op_in_window(context, label, "resize", nullptr);
    });
    auto log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(op) << op.error().message;
    EXPECT_TRUE(op->ok);
    EXPECT_EQ(op->resize_width, 900);
    EXPECT_NE(log.find("failed to resize window: no size today"), std::string::npos) << log;
}

TEST_F(RoundTrips, AWindowClosedMeanwhileEndsItsWaitsAtOnce)
{
    auto label = ready_window();
    hub::HubContext& context = hub();
    context.limits.page_answer = 30s;
    // The page closes instead of answering.
    desktop.windows.set_event_hook([this](const FakeWindows::EmittedEvent& event) {
        if (event.label)
            desktop.ui.post_ui([this, label = *event.label] { (void)desktop.windows.destroy_window(label); });
    });
    auto op = run<common::Result<hub::ChartOpResult>>([&]() -> asio::awaitable<common::Result<hub::ChartOpResult>> {
        co_return co_await hub::http::run_chart_op_in_window(context, label, "get_chart_data", nullptr);
    });
    ASSERT_TRUE(op);
    EXPECT_FALSE(op->ok);
    EXPECT_EQ(op->error, "chart op channel closed");

    auto second = ready_window();
    auto png = run<Texts>([&]() -> asio::awaitable<Texts> {
        hub::http::PngExportRequest request;
        co_return error_of(co_await hub::http::export_png_from_window(context, second, std::move(request)));
    });
    EXPECT_EQ(png, (Texts {500, "png export failed"}));
    EXPECT_TRUE(pending_maps_empty());
    // Nothing but the outcomes of the closed windows stays behind.
    EXPECT_TRUE(context.state.window_states.lock()->empty());
    EXPECT_TRUE(context.state.mcp_ready_map.lock()->empty());
    EXPECT_TRUE(context.state.mcp_chart_data.lock()->empty());
}

// The process of a page can die under the Hub (the kernel's OOM killer, a
// crash): the window stays, empty. What waited on that page ends at once,
// as when its window closes, and the page is loaded again with the chart as
// it was last reported, its file and its unsaved flag.
TEST_F(RoundTrips, APageWhoseProcessEndsLetsGoOfItsWaitsAndIsLoadedAgainWithItsChart)
{
    auto label = ready_window();
    auto other = ready_window();
    hub::HubContext& context = hub();
    // Far past the runs' own limit: only the page's loss can end these waits.
    context.limits.page_answer = 30s;
    const json document = {{"title", "Unsaved work"}, {"data", {{"categories", {"a", "b"}}}}};
    ASSERT_TRUE(call(label, "report_mcp_chart_data", {{"chartData", document}})->ok());
    ASSERT_TRUE(call(label, "patch_window_state", {{"filePath", "/tmp/kept.png"}, {"isDirty", true}})->ok());

    // The page draws at the whole budget (a save of its own); the other
    // window's raster waits behind it.
    std::atomic<int> turns_granted {0};
    context.state.raster_budget.ask(hub::raster_pixel_budget, label, std::nullopt,
        [&](std::optional<std::uint64_t> turn) { turns_granted += turn ? 1 : 0; });
    std::optional<std::optional<std::uint64_t>> other_turn;
    std::mutex other_mutex;
    context.state.raster_budget.ask(1000, other, std::nullopt, [&](std::optional<std::uint64_t> turn) {
        std::scoped_lock lock(other_mutex);
        other_turn = turn;
    });
    ASSERT_EQ(turns_granted.load(), 1);
    ASSERT_EQ(context.state.raster_budget.waiting(), 1u);

    // The page's process is killed as the request reaches it.
    desktop.windows.set_event_hook([this](const FakeWindows::EmittedEvent& event) {
        if (event.label && event.event.starts_with("quillframe:mcp-"))
            desktop.windows.page_process_ends(*event.label);
    });
    auto op = run<common::Result<hub::ChartOpResult>>([&]() -> asio::awaitable<common::Result<hub::ChartOpResult>> {
        co_return co_await hub::http::run_chart_op_in_window(context, label, "get_chart_data", nullptr);
    });
    ASSERT_TRUE(op);
    EXPECT_FALSE(op->ok);
    EXPECT_EQ(op->error, "chart op channel closed");
    EXPECT_TRUE(pending_maps_empty());
    {
        std::scoped_lock lock(other_mutex);
        ASSERT_TRUE(other_turn.has_value()) << "the other window's raster still waits behind the lost page";
        EXPECT_TRUE(other_turn->has_value());
    }
    EXPECT_EQ(context.state.raster_budget.pixels_in_use(), 1000u);

    // The window is still there, not ready, and its page is loaded again.
    (void)desktop.ui.run_ui_tasks();
    ASSERT_TRUE(desktop.windows.window(label));
    EXPECT_EQ(desktop.windows.window(label)->page_reloads, 1);
    EXPECT_EQ(desktop.windows.window(other)->page_reloads, 0);
    EXPECT_FALSE(context.state.mcp_ready_map.lock()->at(label));
    EXPECT_TRUE(context.state.window_states.lock()->at(label));
    // The page loaded again boots from the chart it had.
    auto boot = call(label, "get_window_boot");
    ASSERT_TRUE(boot->ok());
    EXPECT_EQ(boot->value()["initialCd"], document);
    EXPECT_EQ(boot->value()["initialFilePath"], "/tmp/kept.png");
    EXPECT_EQ(boot->value()["initialIsDirty"], true);
    EXPECT_TRUE(boot->value()["documentCreatedAt"].is_string());

    // Once back, it loses its process again during an export: the export
    // fails at once with the text of a lost page, and the page comes back.
    ASSERT_TRUE(call(label, "report_mcp_chart_data", {{"chartData", document}})->ok());
    ASSERT_TRUE(call(label, "report_mcp_chart_ready", {{"ready", true}})->ok());
    auto png = run<Texts>([&]() -> asio::awaitable<Texts> {
        hub::http::PngExportRequest request;
        co_return error_of(co_await hub::http::export_png_from_window(context, label, std::move(request)));
    });
    EXPECT_EQ(png, (Texts {500, "png export failed"}));
    (void)desktop.ui.run_ui_tasks();
    EXPECT_EQ(desktop.windows.window(label)->page_reloads, 2);

    EXPECT_TRUE(pending_maps_empty());
}

// A page whose chart alone kills its process dies each time it is loaded
// again: it is loaded a few times in a row, then no more. Requests to the
// window then end at once with a lost page's answers instead of waiting out
// their limits, the user is told and may have it loaded again, and the chart
// stays in the Hub for that load.
TEST_F(RoundTrips, APageLostEachTimeItComesBackIsLoadedAFewTimesThenRequestsEndAtOnce)
{
    auto label = ready_window();
    hub::HubContext& context = hub();
    // Far past the runs' own limit: a request that waits for the page shows.
    context.limits.page_answer = 30s;
    context.limits.round_trip_ready = 30s;
    context.limits.default_ready = 30s;
    const json document = {{"title", "Too much for one process"}};
    ASSERT_TRUE(call(label, "report_mcp_chart_data", {{"chartData", document}})->ok());
    ASSERT_TRUE(call(label, "patch_window_state", {{"filePath", "/tmp/kept.png"}, {"isDirty", true}})->ok());

    // Lost, and lost again each time before it is back: three loads in a row.
    for (int loss = 1; loss <= 4; ++loss) {
        SCOPED_TRACE(loss);
        desktop.windows.page_process_ends(label);
        (void)desktop.ui.run_ui_tasks();
        EXPECT_EQ(desktop.windows.window(label)->page_reloads, std::min(loss, 3));
        if (loss > 3)
            break;
        auto boot = call(label, "get_window_boot");
        ASSERT_TRUE(boot->ok());
        EXPECT_EQ(boot->value()["initialCd"], document) << "the chart waits for the next load";
    }
    auto dialogs = desktop.dialogs.message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u) << "the user was not told";
    EXPECT_EQ(dialogs[0].options.title, "Chart could not be restored");
    EXPECT_EQ(dialogs[0].options.parent_label, label);

    // Nothing will answer in that window: requests end at once.
    auto op = run<common::Result<hub::ChartOpResult>>([&]() -> asio::awaitable<common::Result<hub::ChartOpResult>> {
        co_return co_await hub::http::run_chart_op_in_window(context, label, "get_chart_data", nullptr);
    });
    ASSERT_TRUE(op) << op.error().message;
    EXPECT_FALSE(op->ok);
    EXPECT_EQ(op->error, "chart op channel closed");
    auto png = run<Texts>([&]() -> asio::awaitable<Texts> {
        hub::http::PngExportRequest request;
        co_return error_of(co_await hub::http::export_png_from_window(context, label, std::move(request)));
    });
    EXPECT_EQ(png, (Texts {500, "png export failed"}));
    auto wait = run<Texts>([&]() -> asio::awaitable<Texts> {
        co_return error_of(co_await hub::http::await_chart_window_ready(context, label, 30'000));
    });
    EXPECT_EQ(wait, (Texts {408, "chart did not become ready in time"}));
    EXPECT_EQ(context.state.mcp_chart_data.lock()->at(label), document) << "the chart was dropped";
    EXPECT_TRUE(pending_maps_empty());

    // A request already waiting for the page when the loads run out ends too.
    auto other = ready_window();
    desktop.windows.page_process_ends(other);
    (void)desktop.ui.run_ui_tasks();
    std::thread losses([&] {
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return !context.state.pending_mcp_ready.lock()->empty(); }));
        for (int loss = 0; loss < 3; ++loss)
            desktop.windows.page_process_ends(other);
    });
    auto waiting = run<Texts>([&]() -> asio::awaitable<Texts> {
        hub::http::PngExportRequest request;
        co_return error_of(co_await hub::http::export_png_from_window(context, other, std::move(request)));
    });
    losses.join();
    EXPECT_EQ(waiting, (Texts {500, "png export failed"}));

    // The user asks for the page again: it is loaded with its chart, and once
    // back it is a window like any other.
    ASSERT_TRUE(desktop.dialogs.answer_message_dialog(hub::platform::DialogAnswer::yes));
    (void)desktop.ui.run_ui_tasks();
    EXPECT_EQ(desktop.windows.window(label)->page_reloads, 4);
    auto boot = call(label, "get_window_boot");
    EXPECT_EQ(boot->value()["initialCd"], document);
    EXPECT_EQ(boot->value()["initialFilePath"], "/tmp/kept.png");
    ASSERT_TRUE(call(label, "report_mcp_chart_ready", {{"ready", true}})->ok());
    answer_requests([](const FakeWindows::EmittedEvent& event) {
        return json {{"requestId", event.payload["requestId"]}, {"ok", true}};
    });
    auto back = run<common::Result<hub::ChartOpResult>>([&]() -> asio::awaitable<common::Result<hub::ChartOpResult>> {
        co_return co_await hub::http::run_chart_op_in_window(context, label, "get_chart_data", nullptr);
    });
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->ok);
}

// A lost page is loaded again after a pause that doubles with each load in
// a row (1 s, 2 s, 4 s), never at once, so a page killed as it loads is not
// restarted into the same moment; then it is given up as above. A pause
// that ends once the page is lost again, or its window has closed, loads
// nothing: only the latest loss's pause does.
TEST_F(RoundTrips, ALostPageIsLoadedAgainAfterPausesThatDouble)
{
    hub::HubContext& context = hub();
    context.limits.page_reload_pause = hub::HubLimits {}.page_reload_pause;
    std::mutex mutex;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> waiting;
    context.after_pause = [&](std::chrono::milliseconds delay, std::function<void()> task) {
        std::scoped_lock lock(mutex);
        waiting.emplace_back(delay, std::move(task));
    };
    auto pauses_asked = [&] {
        std::scoped_lock lock(mutex);
        std::vector<std::chrono::milliseconds> delays;
        for (const auto& one : waiting)
            delays.push_back(one.first);
        return delays;
    };
    auto end_pause = [&](std::size_t index) {
        std::function<void()> task;
        {
            std::scoped_lock lock(mutex);
            task = std::move(waiting.at(index).second);
        }
        desktop.ui.post_ui(std::move(task));
        (void)desktop.ui.run_ui_tasks();
    };
    using Pauses = std::vector<std::chrono::milliseconds>;

    auto label = ready_window();
    for (int loss = 1; loss <= 4; ++loss) {
        SCOPED_TRACE(loss);
        desktop.windows.page_process_ends(label);
        (void)desktop.ui.run_ui_tasks();
        EXPECT_EQ(desktop.windows.window(label)->page_reloads, loss - 1) << "loaded again before its pause";
        if (loss <= 3)
            end_pause(static_cast<std::size_t>(loss - 1));
        EXPECT_EQ(desktop.windows.window(label)->page_reloads, std::min(loss, 3));
    }
    EXPECT_EQ(pauses_asked(), (Pauses {1000ms, 2000ms, 4000ms})) << "the fourth loss gives up, with no pause";
    auto dialogs = desktop.dialogs.message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].options.title, "Chart could not be restored");

    // Lost again before its pause ended: only the second pause loads it.
    {
        std::scoped_lock lock(mutex);
        waiting.clear();
    }
    auto other = ready_window();
    desktop.windows.page_process_ends(other);
    (void)desktop.ui.run_ui_tasks();
    desktop.windows.page_process_ends(other);
    (void)desktop.ui.run_ui_tasks();
    EXPECT_EQ(pauses_asked(), (Pauses {1000ms, 2000ms}));
    end_pause(0);
    EXPECT_EQ(desktop.windows.window(other)->page_reloads, 0);
    end_pause(1);
    EXPECT_EQ(desktop.windows.window(other)->page_reloads, 1);

    // Back and ready, it starts from the first pause again; closed during
    // its pause, nothing is loaded.
    ASSERT_TRUE(call(other, "report_mcp_chart_ready", {{"ready", true}})->ok());
    desktop.windows.page_process_ends(other);
    (void)desktop.ui.run_ui_tasks();
    EXPECT_EQ(pauses_asked().back(), 1000ms);
    ASSERT_TRUE(desktop.windows.destroy_window(other));
    (void)desktop.ui.run_ui_tasks();
    end_pause(2);
    EXPECT_FALSE(desktop.windows.window(other).has_value());
}

// An operation's change is the page's to report before its answer; a page
// lost in between comes back without that change, so the failure the
// operation is answered with is true and a caller that tries again applies
// it once. A change answered, or one that something above it made the
// document's own (the user's edit, a later operation's answer), is kept,
// and its operation is answered as done (the page's details lost with it):
// a failure would have its caller apply it twice. A request of several
// operations is kept or undone as a whole; kept, it is answered in its own
// shape, one step done for each change it reported (each step it ran
// changed the chart), so its caller sends again only the steps after them.
TEST_F(RoundTrips, APageLostBeforeAnsweringAnOpComesBackWithoutThatOpsChange)
{
    enum class Step { op_change, op_second_change, op_three_changes, answer, user_edit, later_op_answered, read_again, lost };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool want_ok;
        const char* want_title;
        // Steps a request of several is answered with by the Hub (0: the
        // page's own answer, or a failure).
        unsigned want_kept_steps = 0;
    };
    const Case cases[] = {
        {"lost before its answer", {Step::op_change, Step::lost}, false, "before"},
        {"a request of several lost before its answer", {Step::op_change, Step::op_second_change, Step::lost}, false,
            "before"},
        {"a read of the chart between", {Step::op_change, Step::read_again, Step::lost}, false, "before"},
        {"answered, then lost", {Step::op_change, Step::answer, Step::lost}, true, "op"},
        {"the user's edit above it, then lost", {Step::op_change, Step::user_edit, Step::lost}, true, "user", 1},
        {"a later operation answered above it, then lost", {Step::op_change, Step::later_op_answered, Step::lost}, true,
            "later op", 1},
        {"a change of its own above the user's edit, then lost",
            {Step::op_change, Step::user_edit, Step::op_second_change, Step::lost}, true, "op, second step", 2},
        {"two changes of its own below the user's edit, then lost",
            {Step::op_change, Step::op_second_change, Step::user_edit, Step::lost}, true, "user", 2},
        {"three steps reported in one change below the user's edit, then lost",
            {Step::op_three_changes, Step::user_edit, Step::lost}, true, "user", 3},
        {"three steps reported in one change, lost before its answer", {Step::op_three_changes, Step::lost}, false,
            "before"},
    };
    struct Kind {
        const char* name;
        const char* event;
    };
    const Kind kinds[] = {{"one operation", "quillframe:mcp-op"}, {"a request of several", "quillframe:mcp-ops"}};
    hub::HubContext& context = hub();
    context.limits.page_answer = 30s;
    for (const auto& kind : kinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            const bool several = kind.event == std::string_view("quillframe:mcp-ops");
            auto label = ready_window();
            const json before = {{"title", "before"}};
            ASSERT_TRUE(call(label, "report_mcp_chart_data", {{"chartData", before}})->ok());
            desktop.windows.set_event_hook([this, &c, &kind](const FakeWindows::EmittedEvent& event) {
                if (!event.label || event.event != kind.event)
                    return;
                const std::string label = *event.label;
                const std::string request_id = event.payload["requestId"];
                for (auto step : c.steps) {
                    desktop.ui.post_ui([this, label, request_id, step] {
                        switch (step) {
                        case Step::op_change:
                            (void)desktop.windows.invoke(label, "report_mcp_chart_data",
                                {{"chartData", {{"title", "op"}}}, {"requestId", request_id}});
                            break;
                        case Step::op_second_change:
                            (void)desktop.windows.invoke(label, "report_mcp_chart_data",
                                {{"chartData", {{"title", "op, second step"}}}, {"requestId", request_id}});
                            break;
                        case Step::op_three_changes:
                            (void)desktop.windows.invoke(label, "report_mcp_chart_data",
                                {{"chartData", {{"title", "op, three steps"}}}, {"requestId", request_id}, {"changes", 3}});
                            break;
                        case Step::read_again:
                            (void)desktop.windows.invoke(label, "report_mcp_chart_data", {{"chartData", {{"title", "op"}}}});
                            break;
                        case Step::user_edit:
                            (void)desktop.windows.invoke(label, "report_mcp_chart_data", {{"chartData", {{"title", "user"}}}});
                            break;
                        case Step::later_op_answered:
                            (void)desktop.windows.invoke(label, "report_mcp_chart_data",
                                {{"chartData", {{"title", "later op"}}}, {"requestId", "later-op"}});
                            (void)desktop.windows.invoke(label, "report_mcp_op_result", {{"requestId", "later-op"}, {"ok", true}});
                            break;
                        case Step::answer:
                            (void)desktop.windows.invoke(label, "report_mcp_op_result", {{"requestId", request_id}, {"ok", true}});
                            break;
                        case Step::lost:
                            desktop.windows.page_process_ends(label);
                            break;
                        }
                    });
                }
            });
            auto op = run<common::Result<hub::ChartOpResult>>([&]() -> asio::awaitable<common::Result<hub::ChartOpResult>> {
                if (several) {
                    json ops = json::array({{{"op", "add_text_box"}, {"args", json::object()}},
                        {{"op", "add_text_box"}, {"args", json::object()}}, {{"op", "set_layout"}, {"args", json::object()}}});
                    co_return co_await hub::http::run_chart_ops_in_window(context, label, ops);
                }
                co_return co_await hub::http::run_chart_op_in_window(context, label, "add_text_box", json::object());
            });
            desktop.windows.set_event_hook(nullptr);
            (void)desktop.ui.run_ui_tasks();
            ASSERT_TRUE(op) << op.error().message;
            EXPECT_EQ(op->ok, c.want_ok) << op->error.value_or("");
            if (c.want_ok) {
                EXPECT_FALSE(op->error) << *op->error;
                json want_details = nullptr;
                if (several && c.want_kept_steps > 0) {
                    json done = {{"ok", true}, {"error", nullptr}, {"details", nullptr}};
                    want_details = {{"steps", json::array()}};
                    for (unsigned step = 0; step < c.want_kept_steps; ++step)
                        want_details["steps"].push_back(done);
                }
                EXPECT_EQ(op->details.value_or(nullptr), want_details);
            } else {
                EXPECT_EQ(op->error, "chart op channel closed");
            }
            EXPECT_EQ(desktop.windows.window(label)->page_reloads, 1);
            auto boot = call(label, "get_window_boot");
            ASSERT_TRUE(boot->ok());
            EXPECT_EQ(boot->value()["initialCd"]["title"], c.want_title);
            EXPECT_EQ(context.state.mcp_chart_data.lock()->at(label).member("title"), c.want_title)
                << "the Hub's copy of the chart is not the one the page comes back with";
            EXPECT_TRUE(pending_maps_empty());
            EXPECT_TRUE(context.state.chart_pages.lock()->at(label).kept_changes.empty());
        }
    }
}

// A page that dies while it boots, before it reported the chart it was
// opened with, starts again from that chart, never from an empty one that a
// save would write over the file.
TEST_F(RoundTrips, APageLostWhileItBootsStartsAgainFromItsBootChart)
{
    const json document = {{"title", "From the file"}};
    auto label = open_window(hub::chart_boot_payload(document, "/tmp/file.png"));
    auto first = call(label, "get_window_boot");
    ASSERT_TRUE(first->ok());
    EXPECT_EQ(first->value()["initialCd"], document);
    desktop.windows.page_process_ends(label);
    (void)desktop.ui.run_ui_tasks();
    auto again = call(label, "get_window_boot");
    ASSERT_TRUE(again->ok());
    EXPECT_EQ(again->value()["initialCd"], document);
    EXPECT_EQ(again->value()["initialFilePath"], "/tmp/file.png");
    EXPECT_EQ(again->value()["initialIsDirty"], false);

    // Dead before it fetched anything: the payload it never took waits for it.
    auto unfetched = open_window(hub::chart_boot_payload(document, "/tmp/other.png"));
    desktop.windows.page_process_ends(unfetched);
    (void)desktop.ui.run_ui_tasks();
    EXPECT_EQ(desktop.windows.window(unfetched)->page_reloads, 1);
    auto waiting = call(unfetched, "get_window_boot");
    EXPECT_EQ(waiting->value()["initialCd"], document);
    EXPECT_EQ(waiting->value()["initialFilePath"], "/tmp/other.png");
}

TEST_F(RoundTrips, AnMcpWaitOnAWindowEndsWithItsSaveOrItsClosing)
{
    hub::HubContext& context = hub();
    // The window goes away as soon as it exists: the waiter is already there.
    desktop.windows.set_event_hook(nullptr);
    std::thread closer([&] {
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return !desktop.windows.window_labels().empty(); }));
        (void)desktop.windows.destroy_window(desktop.windows.window_labels().front());
    });
    auto cancelled = run<common::Result<json>>([&]() -> asio::awaitable<common::Result<json>> {
        co_return co_await hub::http::open_window_and_await_result(context, hub::new_chart_boot_payload());
    });
    closer.join();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, json({{"cancelled", true}}));

    std::thread saver([&] {
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return !context.state.pending_mcp_requests.lock()->empty(); }));
        auto requests = context.state.pending_mcp_requests.lock();
        requests->begin()->second.send(hub::McpSaveOutcome {std::nullopt, "/tmp/saved.png", false});
        requests->clear();
    });
    auto saved = run<common::Result<json>>([&]() -> asio::awaitable<common::Result<json>> {
        co_return co_await hub::http::open_window_and_await_result(context, hub::new_chart_boot_payload());
    });
    saver.join();
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, json({{"json_path", nullptr}, {"png_path", "/tmp/saved.png"}}));
    EXPECT_TRUE(pending_maps_empty());
}

TEST_F(RoundTrips, ClosedWindowsKeepOnlyTheLatestOutcomes)
{
    std::vector<std::string> labels;
    for (int i = 0; i < 5; ++i)
        labels.push_back(open_window());
    for (const auto& label : labels)
        ASSERT_TRUE(desktop.windows.destroy_window(label));
    auto results = *hub().state.mcp_results.lock();
    ASSERT_EQ(results.size(), 3u);
    for (int i = 2; i < 5; ++i)
        EXPECT_TRUE(results.at(labels[i]).cancelled);
}

} // namespace

TEST_F(RoundTrips, AReportTooLargeToReadIsRefusedUnreadAndItsWaiterLearnsWhyAtOnce)
{
    auto label = ready_window();
    hub::HubContext& context = hub();
    context.limits.page_answer = 10s;
    // Past the 32 MiB the Hub reads, and not JSON after its request id: a
    // report that were read would be refused in other words.
    const std::string filler(32 * 1024 * 1024, 'x');
    std::shared_ptr<FakeWindows::Reply> page_reply;
    desktop.windows.set_event_hook([&](const FakeWindows::EmittedEvent& event) {
        if (event.event != "quillframe:mcp-op" && event.event != "quillframe:mcp-export-png")
            return;
        std::string command = event.event == "quillframe:mcp-op" ? "report_mcp_op_result" : "report_mcp_export_result";
        std::string text = R"({"requestId":")" + event.payload["requestId"].get<std::string>() + R"(","details":")" + filler;
        desktop.ui.post_ui([&, command, text = std::move(text)] { page_reply = desktop.windows.invoke_with_text(label, command, text); });
    });
    const std::string bytes = std::to_string(filler.size() + 63);
    auto op = run<common::Result<hub::ChartOpResult>>([&]() -> asio::awaitable<common::Result<hub::ChartOpResult>> {
        co_return co_await hub::http::run_chart_op_in_window(context, label, "get_chart_data", nullptr);
    });
    ASSERT_TRUE(op);
    EXPECT_FALSE(op->ok);
    EXPECT_EQ(op->error, "report_mcp_op_result is too large: " + bytes + " bytes of JSON (at most 33554432)");
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return page_reply && page_reply->answered(); }));
    EXPECT_FALSE(page_reply->ok());
    EXPECT_EQ(page_reply->value(), "report_mcp_op_result is too large: " + bytes + " bytes of JSON (at most 33554432)");

    page_reply.reset();
    auto png = run<Texts>([&]() -> asio::awaitable<Texts> {
        hub::http::PngExportRequest request;
        co_return error_of(co_await hub::http::export_png_from_window(context, label, std::move(request)));
    });
    EXPECT_EQ(png, (Texts {500, "png export failed: report_mcp_export_result is too large: " + std::to_string(filler.size() + 63)
                                     + " bytes of JSON (at most 33554432)"}));
    EXPECT_TRUE(pending_maps_empty());
}

TEST_F(RoundTrips, ALargeReportNobodyWaitsForIsDroppedUnreadAndASmallOneIsRead)
{
    auto label = ready_window();
    // 100 KiB that are not JSON after the id: read, they would be refused.
    const std::string late = R"({"requestId":"timed-out","details":")" + std::string(100 * 1024, 'x');
    auto dropped = desktop.windows.invoke_with_text(label, "report_mcp_op_result", late);
    ASSERT_TRUE(desktop.windows.wait_for_reply(*dropped));
    EXPECT_TRUE(dropped->ok()) << dropped->value();
    EXPECT_EQ(dropped->value(), nullptr);
    // A small late report is read as ever: it may carry a size to follow.
    auto small = desktop.windows.invoke_with_text(label, "report_mcp_op_result", R"({"requestId":"timed-out","ok":true,"resizeWidth":900,"resizeHeight":500})");
    ASSERT_TRUE(desktop.windows.wait_for_reply(*small));
    EXPECT_TRUE(small->ok()) << small->value();
    EXPECT_EQ(desktop.windows.window(label)->inner_size.width, 900);
    auto unreadable = desktop.windows.invoke_with_text(label, "report_mcp_op_result", R"({"requestId":"timed-out"})");
    ASSERT_TRUE(desktop.windows.wait_for_reply(*unreadable));
    EXPECT_FALSE(unreadable->ok());
    auto document = desktop.windows.invoke_with_text(label, "report_mcp_chart_data", R"({"chartData":")" + std::string(33 * 1024 * 1024, 'x') + "\"}");
    ASSERT_TRUE(desktop.windows.wait_for_reply(*document));
    EXPECT_EQ(document->value(), "report_mcp_chart_data is too large: 34603024 bytes of JSON (at most 33554432)");
    EXPECT_FALSE(hub().state.mcp_chart_data.lock()->contains(label));
}

TEST_F(RoundTrips, AnExportLargerThanThePageMayDrawIsRefusedBeforeThePageIsAsked)
{
    auto label = ready_window();
    hub::HubContext& context = hub();
    (*context.state.mcp_chart_data.lock())[label] = json{{"canvas", {{"width", 1280}, {"height", 720}}}, {"title", "t"}};
    struct Case {
        const char* name;
        hub::http::PngExportRequest request;
        Texts want;
    };
    const std::string limit = " is more than the limit of 134217728 pixels";
    const Case cases[] = {
        {"scale 16 of the canvas", {std::nullopt, std::nullopt, 16, std::nullopt},
            {400, "png export too large: 20480 x 11520 pixels (scale 16 of a 1280 x 720 canvas)" + limit}},
        {"asked dimensions at the default scale", {std::nullopt, std::nullopt, std::nullopt, hub::http::ExportDimensions {10000, 10000}},
            {400, "png export too large: 20000 x 20000 pixels (scale 2 of a 10000 x 10000 canvas)" + limit}},
        {"the largest u32 scale", {std::nullopt, std::nullopt, 4294967295u, std::nullopt},
            {400, "png export too large: 5497558137600 x 3092376452400 pixels (scale 4294967295 of a 1280 x 720 canvas)" + limit}},
        // One dimension alone is no size: the canvas counts, as on the page.
        {"width alone", {std::nullopt, std::nullopt, 13, hub::http::ExportDimensions {100, std::nullopt}},
            {400, "png export too large: 16640 x 9360 pixels (scale 13 of a 1280 x 720 canvas)" + limit}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto png = run<Texts>([&]() -> asio::awaitable<Texts> {
            co_return error_of(co_await hub::http::export_png_from_window(context, label, c.request));
        });
        EXPECT_EQ(png, c.want);
    }
    for (const auto& event : desktop.windows.emitted_events())
        EXPECT_NE(event.event, "quillframe:mcp-export-png");
    // Scale 8 of a 1920 x 1080 canvas is the largest everyday export: it reaches the page.
    (*context.state.mcp_chart_data.lock())[label] = json{{"canvas", {{"width", 1920}, {"height", 1080}}}};
    auto fits = run<Texts>([&]() -> asio::awaitable<Texts> {
        hub::http::PngExportRequest request;
        request.scale_factor = 8;
        co_return error_of(co_await hub::http::export_png_from_window(context, label, std::move(request)));
    });
    EXPECT_EQ(fits, (Texts {408, "png export timed out"}));
}

TEST_F(RoundTrips, AReportThatIsNotJsonFailsItsWaiterAtOnce)
{
    auto label = ready_window();
    hub::HubContext& context = hub();
    context.limits.page_answer = 30s;
    // Half of a surrogate pair, and a byte that is not UTF-8, after the id.
    std::shared_ptr<FakeWindows::Reply> page_reply;
    desktop.windows.set_event_hook([&](const FakeWindows::EmittedEvent& event) {
        if (event.event != "quillframe:mcp-op" && event.event != "quillframe:mcp-export-png")
            return;
        const bool op = event.event == "quillframe:mcp-op";
        std::string text = R"({"requestId":")" + event.payload["requestId"].get<std::string>()
            + (op ? R"(","ok":true,"details":{"title":"ab\ud83d"}})" : "\",\"error\":\"a\xff\"}");
        desktop.ui.post_ui([&, op, text = std::move(text)] {
            page_reply = desktop.windows.invoke_with_text(label, op ? "report_mcp_op_result" : "report_mcp_export_result", text);
        });
    });
    // Answered with the refusal, not the time-out at the page's limit.
    auto op = run<common::Result<hub::ChartOpResult>>([&]() -> asio::awaitable<common::Result<hub::ChartOpResult>> {
        co_return co_await hub::http::run_chart_op_in_window(context, label, "check_chart", nullptr);
    });
    ASSERT_TRUE(op);
    EXPECT_FALSE(op->ok);
    EXPECT_TRUE(op->error && op->error->starts_with("report_mcp_op_result could not be read: it is not valid JSON (")) << op->error.value_or("");
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return page_reply && page_reply->answered(); }));
    EXPECT_FALSE(page_reply->ok());

    page_reply.reset();
    auto png = run<Texts>([&]() -> asio::awaitable<Texts> {
        hub::http::PngExportRequest request;
        co_return error_of(co_await hub::http::export_png_from_window(context, label, std::move(request)));
    });
    EXPECT_EQ(png.status, 500);
    EXPECT_TRUE(png.text.starts_with("png export failed: report_mcp_export_result could not be read: it is not valid JSON (")) << png.text;
    EXPECT_TRUE(pending_maps_empty());
}

// Chart windows: sizes from the boot document, clamping to the display, the
// boot payload handed out once, titles, MCP reuse, closing, and the window
// registry entries.

#include "hub/shell/boot_payload.h"
#include "hub/charts/chart_windows.h"
#include "hub/runtime/reply_channel.h"
#include "hub/shell/command_dispatch.h"
#include "hub/shell_fixture.h"

#include <regex>

using hub::platform::LogicalSize;
using nlohmann::json;

namespace {

class ChartWindows : public test_support::ShellTest {
protected:
    void SetUp() override { make_app(); }

    json payload_with_canvas(json width, json height)
    {
        auto payload = hub::new_chart_boot_payload();
        payload["initialCd"] = {{"canvas", {{"width", width}, {"height", height}}}};
        return payload;
    }
};

TEST(BootPayload, TimestampsShowOnlyTheFractionThatIsThere)
{
    using namespace std::chrono;
    auto base = sys_days(year(2026) / 3 / 1) + hours(9) + minutes(30) + seconds(5);
    EXPECT_EQ(hub::rfc3339_utc(time_point_cast<system_clock::duration>(base)), "2026-03-01T09:30:05+00:00");
    EXPECT_EQ(hub::rfc3339_utc(base + milliseconds(250)), "2026-03-01T09:30:05.250+00:00");
    EXPECT_EQ(hub::rfc3339_utc(base + microseconds(250001)), "2026-03-01T09:30:05.250001+00:00");
    EXPECT_EQ(hub::rfc3339_utc(base + nanoseconds(7)), "2026-03-01T09:30:05.000000007+00:00");

    auto payload = hub::new_chart_boot_payload();
    EXPECT_TRUE(payload["initialCd"].is_null());
    EXPECT_TRUE(payload["initialFilePath"].is_null());
    EXPECT_TRUE(payload["documentCreatedAt"].get<std::string>().ends_with("+00:00"));
}

TEST_F(ChartWindows, InnerSizeComesFromThePositiveNumericCanvas)
{
    struct Case {
        const char* name;
        json payload;
        LogicalSize want;
    };
    const Case cases[] = {
        {"canvas 800 x 600", payload_with_canvas(800, 600), {1080, 628}},
        {"fractional canvas", payload_with_canvas(800.5, 600), {1080.5, 628}},
        {"zero width", payload_with_canvas(0, 600), {1180, 703}},
        {"negative width", payload_with_canvas(-5, 600), {1180, 703}},
        {"width as text", payload_with_canvas("800", 600), {1180, 703}},
        {"no document", hub::new_chart_boot_payload(), {1180, 703}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hub::inner_size_for_boot_payload(c.payload), c.want);
    }

    auto label = open_window(payload_with_canvas(800, 600));
    auto window = desktop.windows.window(label);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title, "Untitled — Quillframe");
    EXPECT_EQ(window->options.page, "index.html");
    EXPECT_EQ(window->min_inner_size, (LogicalSize {320, 240}));
    EXPECT_TRUE(window->visible);
}

TEST_F(ChartWindows, ABigCanvasIsClampedToTheWorkArea)
{
    hub::platform::MonitorInfo monitor;
    monitor.bounds = {0, 0, 1920, 1080};
    monitor.work_area = {0, 0, 1920, 1040};
    desktop.windows.set_monitors({monitor});
    testing::internal::CaptureStderr();
    auto label = open_window(payload_with_canvas(4000, 3000));
    auto log = testing::internal::GetCapturedStderr();
    auto window = desktop.windows.window(label);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->inner_size, (LogicalSize {1920, 1040}));
    EXPECT_EQ(window->position.x, 0);
    EXPECT_EQ(window->position.y, 0);
    EXPECT_NE(log.find("[popup] clamped " + label + " to the display: 4280x3028 -> 1920x1040"), std::string::npos) << log;

    testing::internal::CaptureStderr();
    ASSERT_TRUE(hub::resize_window_clamped(desktop.windows, label, 0, 0));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("0x0 -> 1x1"), std::string::npos);

    // Without a display the request passes unchanged, without a clamp line.
    desktop.windows.set_monitors({}, std::nullopt);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(hub::resize_window_clamped(desktop.windows, label, 5000, 4000));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(desktop.windows.window(label)->inner_size, (LogicalSize {5000, 4000}));
}

TEST_F(ChartWindows, TheBootPayloadIsHandedOutOnce)
{
    auto label = open_window(payload_with_canvas(800, 600));
    auto first = call(label, "get_window_boot");
    ASSERT_TRUE(first->ok());
    EXPECT_EQ(first->value()["initialCd"]["canvas"]["width"], 800);
    EXPECT_EQ(first->value()["windowLabel"], label);
    auto second = call(label, "get_window_boot");
    ASSERT_TRUE(second->ok());
    EXPECT_TRUE(second->value().is_null());
}

TEST_F(ChartWindows, TwoWindowsHaveIndependentEntries)
{
    auto first = open_window();
    auto second = open_window();
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::regex_match(first, std::regex("chart-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << first;
    ASSERT_TRUE(call(first, "patch_window_state", {{"filePath", nullptr}, {"isDirty", true}})->ok());
    EXPECT_TRUE(hub().state.window_states.lock()->at(first));
    EXPECT_FALSE(hub().state.window_states.lock()->at(second));

    ASSERT_TRUE(desktop.windows.destroy_window(first));
    EXPECT_FALSE(hub().state.window_states.lock()->contains(first));
    EXPECT_FALSE(hub().state.open_windows.lock()->contains(first));
    EXPECT_TRUE(hub().state.open_windows.lock()->contains(second));
    EXPECT_TRUE(hub().state.mcp_results.lock()->at(first).cancelled);
}

TEST_F(ChartWindows, PatchWindowStateSetsTheTitle)
{
    auto label = open_window();
    struct Case {
        json file_path;
        bool dirty;
        const char* want;
    };
    const Case cases[] = {
        {"/home/ann/Charts/Sales.png", true, "• Sales.png — Quillframe"},
        {nullptr, false, "Untitled — Quillframe"},
        {"/home/ann/Charts/", false, "Charts — Quillframe"},
        {"/", false, "Untitled — Quillframe"},
        {"/home/..", true, "• Untitled — Quillframe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        ASSERT_TRUE(call(label, "patch_window_state", {{"filePath", c.file_path}, {"isDirty", c.dirty}})->ok());
        EXPECT_EQ(desktop.windows.window(label)->title, c.want);
    }
}

TEST_F(ChartWindows, UnsavedCountIgnoresPopoversAndCleanWindows)
{
    auto clean = open_window();
    EXPECT_EQ(call(clean, "hub_unsaved_chart_count")->value(), 0);
    auto dirty = open_window();
    ASSERT_TRUE(call(dirty, "patch_window_state", {{"filePath", nullptr}, {"isDirty", true}})->ok());
    ASSERT_TRUE(desktop.windows.create_window({.label = "popover-menu-x", .page = "popover.html"}));
    hub().state.window_states.lock()->insert_or_assign("popover-menu-x", true);
    EXPECT_EQ(call(clean, "hub_unsaved_chart_count")->value(), 1);
}

TEST_F(ChartWindows, McpRequestsReuseOnlyCleanIdleChartWindows)
{
    auto idle = open_window();
    auto reused = hub::open_mcp_chart_window(hub());
    ASSERT_TRUE(reused);
    EXPECT_EQ(*reused, idle);
    auto fresh = hub::open_mcp_chart_window(hub());
    ASSERT_TRUE(fresh);
    EXPECT_NE(*fresh, idle);
    EXPECT_TRUE(hub().state.mcp_created_windows.lock()->contains(*fresh));

    auto dirty = open_window();
    ASSERT_TRUE(call(dirty, "patch_window_state", {{"filePath", nullptr}, {"isDirty", true}})->ok());
    auto saved = open_window();
    hub().state.mcp_results.lock()->insert_or_assign(saved, hub::McpSaveOutcome {std::nullopt, "/tmp/a.png", false});
    // Only a window opened empty and never changed is taken over: not one
    // holding a user's file, not one whose chart was edited and saved back.
    auto payload = hub::new_chart_boot_payload();
    payload["initialFilePath"] = "/home/ann/Sales.png";
    auto with_file = open_window(payload);
    auto edited = open_window();
    ASSERT_TRUE(call(edited, "patch_window_state", {{"filePath", nullptr}, {"isDirty", true}})->ok());
    ASSERT_TRUE(call(edited, "patch_window_state", {{"filePath", nullptr}, {"isDirty", false}})->ok());
    auto next = hub::open_mcp_chart_window(hub());
    ASSERT_TRUE(next);
    for (const auto& taken : {dirty, saved, with_file, edited})
        EXPECT_NE(*next, taken);
}

TEST_F(ChartWindows, FailuresReportTheirTexts)
{
    auto closed = hub::force_close_window(hub(), "chart-nope");
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().message, "window not found: chart-nope");

    // A creation that fails leaves nothing behind: no window exists that
    // could ever remove its entries.
    hub().state.window_states.poison_for_testing();
    auto opened = hub::open_chart_window(hub(), hub::new_chart_boot_payload());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "failed to lock window states");
    EXPECT_TRUE(hub().state.open_windows.lock()->empty());
    EXPECT_TRUE(hub().state.boot_payloads.lock()->empty());
    EXPECT_TRUE(desktop.windows.window_labels().empty());
}

TEST_F(ChartWindows, ReadinessReportsWakeWaitersOnce)
{
    auto label = open_window();
    std::vector<hub::ReplyReceiver<bool>> waiters;
    {
        auto pending = hub().state.pending_mcp_ready.lock();
        for (int i = 0; i < 3; ++i) {
            auto channel = hub::make_reply_channel<bool>();
            (*pending)[label].push_back(std::move(channel.sender));
            waiters.push_back(std::move(channel.receiver));
        }
    }
    ASSERT_TRUE(call(label, "report_mcp_chart_ready", {{"ready", false}})->ok());
    EXPECT_EQ(waiters[0].wait_for(std::chrono::seconds(0)).end, hub::ReplyEnd::timed_out);
    ASSERT_TRUE(call(label, "report_mcp_chart_ready", {{"ready", true}})->ok());
    for (auto& waiter : waiters) {
        auto outcome = waiter.wait_for(std::chrono::seconds(5));
        EXPECT_EQ(outcome.end, hub::ReplyEnd::answered);
        EXPECT_EQ(outcome.value, true);
    }
    EXPECT_TRUE(hub().state.mcp_ready_map.lock()->at(label));
    EXPECT_FALSE(hub().state.pending_mcp_ready.lock()->contains(label));
}

TEST(WindowLists, ChartEntriesSortFirstAndStayInOrder)
{
    std::vector<json> windows = {{{"window_label", "popover-menu-1"}}, {{"window_label", "chart-b"}},
        {{"other", 1}}, {{"window_label", "chart-a"}}, {{"window_label", 5}}};
    hub::sort_windows_chart_first(windows);
    EXPECT_EQ(windows[0]["window_label"], "chart-b");
    EXPECT_EQ(windows[1]["window_label"], "chart-a");
    EXPECT_EQ(windows[2]["window_label"], "popover-menu-1");
    EXPECT_EQ(hub::shortest_decimal(1180), "1180");
    EXPECT_EQ(hub::shortest_decimal(1180.5), "1180.5");
}

} // namespace

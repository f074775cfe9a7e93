// Popover windows through the real command dispatch on the fake desktop:
// the pool, the two families' attributes, placement at the anchor when the
// page reveals itself, actions and dismissal reaching the opener alone, and
// what closing windows does to popovers.

#include "hub/charts/popovers.h"
#include "hub/shell_fixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace {

using nlohmann::json;
using test_support::FakeDesktop;
using test_support::FakeWindows;

class PopoverTest : public test_support::ShellTest {
protected:
    void SetUp() override { make_app(); }

    // Sends open_popover from the opener's window label and returns the popover's window label; a
    // failed reply records a non-fatal failure and yields an empty string, so the test goes on and
    // later lookups on that label fail by themselves.
    std::string open(const std::string& opener, json request)
    {
        auto reply = call(opener, "open_popover", {{"request", std::move(request)}});
        EXPECT_TRUE(reply->ok()) << reply->value();
        return reply->ok() ? reply->value().get<std::string>() : std::string();
    }

    // A context-menu request anchored at x,y relative to the opener, with an empty node list; it
    // carries no "persistent" field, so it gets the pooled transient menu window.
    static json menu_request(double x = 30, double y = 40)
    {
        return {{"kind", "context-menu"}, {"x", x}, {"y", y},
            {"payload", {{"kind", "context-menu"}, {"data", {{"nodes", json::array()}}}}}};
    }

    // A persistent spreadsheet panel with its own size, title and anchor; the 760x440 size is what
    // the later mount check expects to find unchanged.
    static json panel_request(double x = 20, double y = 72)
    {
        return {{"kind", "spreadsheet"}, {"x", x}, {"y", y}, {"payload", {{"kind", "spreadsheet"}, {"data", json::array()}}},
            {"persistent", true}, {"width", 760}, {"height", 440}, {"title", "Data — Quillframe"}};
    }

    // Filters every event the fake desktop recorded so far, in emission order; counts are
    // cumulative over the whole test, so later checks either know the total or compare against a
    // snapshot taken earlier.
    std::vector<FakeWindows::EmittedEvent> events_named(const std::string& name) const
    {
        std::vector<FakeWindows::EmittedEvent> found;
        for (auto& event : desktop.windows.emitted_events())
            if (event.event == name)
                found.push_back(event);
        return found;
    }
};

TEST_F(PopoverTest, ATransientPopoverIsPooledHiddenThenPlacedAtItsAnchorWhenThePageSizesIt)
{
    auto chart = open_window();
    auto label = open(chart, menu_request(30, 40));
    ASSERT_TRUE(label.starts_with("popover-menu-")) << label;
    // The label is the family prefix followed by a suffix of exactly 36 characters.
    EXPECT_EQ(label.size(), std::string("popover-menu-").size() + 36);

    auto window = desktop.windows.window(label);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->options.page, "popover.html");
    EXPECT_FALSE(window->visible) << "the page shows itself once it has measured its content";
    EXPECT_FALSE(window->options.decorations);
    EXPECT_FALSE(window->options.resizable);
    EXPECT_TRUE(window->options.always_on_top);
    EXPECT_TRUE(window->options.skip_taskbar);
    EXPECT_FALSE(window->options.focus);
    // Before the page reports its size the window has a default inner size of 184x120.
    EXPECT_EQ(window->options.inner_size, (hub::platform::LogicalSize {184, 120}));

    auto payloads = events_named("quillframe:popover-payload");
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0].label, label) << "only the popover's page gets its content";
    EXPECT_EQ(payloads[0].payload["kind"], "context-menu");
    // A page that loads later fetches the same payload, as often as it asks.
    EXPECT_EQ(call(label, "get_popover_payload")->value(), payloads[0].payload);
    EXPECT_EQ(call(label, "get_popover_payload")->value(), payloads[0].payload);

    // "color-picker" shares the menu window.
    EXPECT_EQ(open(chart, {{"kind", "color-picker"}, {"x", 30}, {"y", 40}, {"payload", nullptr}}), label);
    EXPECT_EQ(call(label, "get_popover_payload")->value(), nullptr);

    // resize_popover is the page reporting its measured size: 150.2 lands as 150, and the window
    // is shown, focused and placed at the opener's inner position plus the request's x and y, here
    // +30 and +40.
    auto reply = call(label, "resize_popover", {{"width", 150.2}, {"height", 90}});
    ASSERT_TRUE(reply->ok()) << reply->value();
    auto origin = desktop.windows.inner_position(chart);
    ASSERT_TRUE(origin);
    window = desktop.windows.window(label);
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->focused);
    EXPECT_EQ(window->position.x, origin->x + 30);
    EXPECT_EQ(window->position.y, origin->y + 40);
    EXPECT_EQ(window->inner_size, (hub::platform::LogicalSize {150, 90}));
}

TEST_F(PopoverTest, ActionsAndDismissalReachOnlyTheOpener)
{
    auto chart = open_window();
    auto other = open_window();
    auto label = open(chart, menu_request());
    // Revealed first so that each later visibility check shows the effect of one action alone.
    ASSERT_TRUE(call(label, "resize_popover", {{"width", 100}, {"height", 100}})->ok());

    const json preview = {{"type", "color-preview"}, {"color", "#28A197"}};
    // keepOpen true forwards the action and leaves the popover shown; the keepOpen false action
    // below forwards it and hides the popover, and both events go to chart, never to other.
    ASSERT_TRUE(call(label, "popover_action", {{"action", preview}, {"keepOpen", true}})->ok());
    EXPECT_TRUE(desktop.windows.window(label)->visible);
    const json select = {{"type", "color-select"}, {"color", "#28A197"}};
    ASSERT_TRUE(call(label, "popover_action", {{"action", select}, {"keepOpen", false}})->ok());
    EXPECT_FALSE(desktop.windows.window(label)->visible);
    auto actions = events_named("quillframe:popover-action");
    ASSERT_EQ(actions.size(), 2u);
    for (const auto& action : actions)
        EXPECT_EQ(action.label, chart);
    // The forwarded event carries the action object unchanged.
    EXPECT_EQ(actions[1].payload, select);

    // Focus leaving the popover hides it and tells its opener.
    ASSERT_TRUE(call(label, "resize_popover", {{"width", 100}, {"height", 100}})->ok());
    // The focus change is handled as a queued UI task, so run_ui_tasks drains it before the
    // popover's visibility is checked.
    desktop.windows.user_focuses(chart);
    desktop.ui.run_ui_tasks();
    EXPECT_FALSE(desktop.windows.window(label)->visible);
    auto dismissed = events_named("quillframe:popover-dismissed");
    ASSERT_EQ(dismissed.size(), 1u);
    EXPECT_EQ(dismissed[0].label, chart);
    EXPECT_EQ(dismissed[0].payload, nullptr);

    // The page closing itself sends nothing; the opener closing hides it.
    ASSERT_TRUE(call(label, "resize_popover", {{"width", 100}, {"height", 100}})->ok());
    // Closed from its own label the popover hides without a dismissed event; the count is still
    // one at the end of the test.
    ASSERT_TRUE(call(label, "close_popover")->ok());
    EXPECT_FALSE(desktop.windows.window(label)->visible);
    ASSERT_TRUE(call(label, "resize_popover", {{"width", 100}, {"height", 100}})->ok());
    // close_popover from a window that did not open the popover leaves it shown.
    ASSERT_TRUE(call(other, "close_popover")->ok());
    EXPECT_TRUE(desktop.windows.window(label)->visible) << "another window's close leaves it alone";
    ASSERT_TRUE(call(chart, "close_popover")->ok());
    EXPECT_FALSE(desktop.windows.window(label)->visible);
    EXPECT_EQ(events_named("quillframe:popover-dismissed").size(), 1u);
    // No event of any kind was addressed to the window that never opened the popover.
    for (const auto& event : desktop.windows.emitted_events())
        EXPECT_NE(event.label, std::optional<std::string>(other)) << event.event;
}

TEST_F(PopoverTest, APanelKeepsItsWindowAcrossClosesAndOpeners)
{
    auto chart = open_window();
    auto second = open_window();
    auto label = open(chart, panel_request());
    ASSERT_TRUE(label.starts_with("popover-spreadsheet-")) << label;
    auto window = desktop.windows.window(label);
    EXPECT_EQ(window->options.page, "spreadsheet.html");
    EXPECT_TRUE(window->options.decorations);
    EXPECT_TRUE(window->options.resizable);
    EXPECT_FALSE(window->options.always_on_top);
    EXPECT_EQ(window->title, "Data — Quillframe");
    // The panel gets a minimum inner size of 320x200 whatever size the request asked for.
    EXPECT_EQ(window->options.min_inner_size, (hub::platform::LogicalSize {320, 200}));
    EXPECT_FALSE(window->visible);
    // Kept to show later that reopening does not move the panel back to this placement.
    const auto placed = window->position;

    // Mounted: shown and focused, size and place untouched.
    ASSERT_TRUE(call(label, "resize_popover", {{"width", 0}, {"height", 0}})->ok());
    window = desktop.windows.window(label);
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->inner_size, (hub::platform::LogicalSize {760, 440}));

    desktop.windows.user_focuses(chart);
    desktop.ui.run_ui_tasks();
    EXPECT_TRUE(desktop.windows.window(label)->visible) << "focus leaving a panel changes nothing";

    // The close button on a panel is intercepted: the window stays, hidden, and the opener is sent
    // a dismissed event.
    desktop.windows.user_requests_close(label);
    desktop.ui.run_ui_tasks();
    ASSERT_TRUE(desktop.windows.window(label)) << "the close button only hides a panel";
    EXPECT_FALSE(desktop.windows.window(label)->visible);
    auto dismissed = events_named("quillframe:popover-dismissed");
    ASSERT_EQ(dismissed.size(), 1u);
    EXPECT_EQ(dismissed[0].label, chart);

    // Stands in for the user dragging the panel to 333,222 before it is reopened.
    desktop.windows.edit_window(label, [](FakeWindows::Window& w) { w.position = {333, 222}; });
    // Opened from second with a different anchor, the same panel label comes back, shown at once
    // without waiting for a resize and not moved to the anchor.
    EXPECT_EQ(open(second, panel_request(500, 72)), label);
    window = desktop.windows.window(label);
    EXPECT_TRUE(window->visible) << "a reopened panel is shown at once";
    EXPECT_EQ(window->position.x, 333) << "and stays where the user left it";
    // Guards the check above: had the first placement already been at 333, the check would prove
    // nothing.
    EXPECT_NE(placed.x, 333);

    const json edit = {{"type", "spreadsheet-transpose"}, {"isTransposed", true}};
    ASSERT_TRUE(call(label, "popover_action", {{"action", edit}, {"keepOpen", true}})->ok());
    auto actions = events_named("quillframe:popover-action");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].label, second) << "the panel now belongs to the window that reopened it";
}

TEST_F(PopoverTest, ClosingWindowsHidesOrDestroysTheirPopovers)
{
    auto chart = open_window();
    auto second = open_window();
    // prewarm_popover builds the pooled menu window before any open needs it.
    ASSERT_TRUE(call(chart, "prewarm_popover", {{"kind", "context-menu"}})->ok());
    auto menu = open(chart, menu_request());
    auto panel = open(chart, panel_request());
    // Only the menu is revealed; the panel stays hidden throughout.
    ASSERT_TRUE(call(menu, "resize_popover", {{"width", 100}, {"height", 100}})->ok());

    // Closing is handled in queued UI tasks, which run_ui_tasks applies before the checks.
    ASSERT_TRUE(desktop.windows.destroy_window(chart));
    desktop.ui.run_ui_tasks();
    ASSERT_TRUE(desktop.windows.window(menu)) << "a transient popover stays in the pool";
    EXPECT_FALSE(desktop.windows.window(menu)->visible);
    EXPECT_FALSE(desktop.windows.window(panel)) << "a panel goes with its opener";
    // Its traces went with it: the next open builds a new panel.
    auto rebuilt = open(second, panel_request());
    EXPECT_NE(rebuilt, panel);
    EXPECT_EQ(call(panel, "get_popover_payload")->value(), nullptr);

    // With the last chart window gone, both the pooled menu and the rebuilt panel are destroyed.
    ASSERT_TRUE(desktop.windows.destroy_window(second));
    desktop.ui.run_ui_tasks();
    EXPECT_FALSE(desktop.windows.window(menu)) << "with no window left every popover goes";
    EXPECT_FALSE(desktop.windows.window(rebuilt));
}

TEST_F(PopoverTest, FailuresHaveTheirTexts)
{
    auto chart = open_window();
    ASSERT_TRUE(call(chart, "prewarm_popover", {{"kind", "context-menu"}})->ok());
    auto labels = desktop.windows.window_labels();
    // The prewarmed menu has no opener yet, so its label is found by its prefix among all windows;
    // the prewarm assertion above ensures there is one.
    auto menu = *std::find_if(labels.begin(), labels.end(), [](auto& l) { return l.starts_with("popover-menu-"); });

    // A resize before any open has no anchor to place against: the reply is the error text and the
    // window stays hidden.
    auto reply = call(menu, "resize_popover", {{"width", 100}, {"height", 100}});
    EXPECT_EQ(reply->value(), "no anchor recorded for popover: " + menu);
    EXPECT_FALSE(desktop.windows.window(menu)->visible);

    // Argument errors come back as the deserializer's text, naming the missing field or the
    // wrongly typed value.
    reply = call(chart, "open_popover", {{"request", {{"kind", "context-menu"}, {"x", 1}, {"y", 1}}}});
    EXPECT_EQ(reply->value(), "invalid args `request` for command `open_popover`: missing field `payload`");
    reply = call(chart, "open_popover", {{"request", {{"kind", "context-menu"}, {"x", 1}, {"y", 1}, {"payload", 1}, {"persistent", "yes"}}}});
    EXPECT_EQ(reply->value(), "invalid args `request` for command `open_popover`: invalid type: string \"yes\", expected a boolean");

    // The fake desktop's create_window fails with "no display", which the reply wraps in its own
    // text; the failure is cleared so later opens in this test work.
    desktop.windows.set_failure("create_window", "no display");
    reply = call(chart, "open_popover", {{"request", panel_request()}});
    EXPECT_EQ(reply->value(), "failed to create popover window: no display");
    desktop.windows.clear_failure("create_window");

    // The opener went away between the open and the page's resize.
    auto second = open_window();
    // The pooled menu gets second as its opener; destroying second while chart still exists keeps
    // the menu in the pool, so its later resize fails naming second.
    open(second, menu_request());
    ASSERT_TRUE(desktop.windows.destroy_window(second));
    desktop.ui.run_ui_tasks();
    reply = call(menu, "resize_popover", {{"width", 100}, {"height", 100}});
    EXPECT_EQ(reply->value(), "popover parent not found: " + second);
    // Its action is dropped and the popover still hides.
    ASSERT_TRUE(call(menu, "popover_action", {{"action", {{"type", "menu-item"}}}, {"keepOpen", false}})->ok());
    EXPECT_TRUE(events_named("quillframe:popover-action").empty());
}

} // namespace

namespace {

TEST_F(PopoverTest, TheTrayReopensTheConnectionsPanelWithoutAnOpener)
{
    auto chart = open_window();
    // A persistent connections panel opened from a chart, with a payload that also carries "from".
    auto label = open(chart, {{"kind", "connections"}, {"x", 20}, {"y", 72}, {"payload", {{"kind", "connections"}, {"from", "chart"}}},
        {"persistent", true}, {"width", 520}, {"height", 560}, {"title", "AI connections — Quillframe"}});
    ASSERT_TRUE(label.starts_with("popover-connections-")) << label;
    EXPECT_EQ(desktop.windows.window(label)->options.page, "connections.html");
    // Snapshot so the later comparison ignores the payload event from this open.
    const auto payload_events = events_named("quillframe:popover-payload").size();

    // From the tray's menu, on the UI thread: the work is queued there.
    ASSERT_TRUE(hub::charts::open_ai_connections_window(hub()));
    // The tray's call queues its work on the UI thread, and run_ui_until drains tasks until the
    // existing panel shows; its stored payload becomes {"kind":"connections"} without "from", and
    // no new payload event is emitted.
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return desktop.windows.window(label)->visible; }));
    auto window = desktop.windows.window(label);
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->focused);
    EXPECT_EQ(call(label, "get_popover_payload")->value(), json({{"kind", "connections"}}));
    EXPECT_EQ(events_named("quillframe:popover-payload").size(), payload_events) << "its page is not sent the payload";

    // Built by the tray, the panel waits hidden for its page, has no opener
    // to tell when it is closed, and is revealed by the page's resize.
    ASSERT_TRUE(desktop.windows.destroy_window(label));
    desktop.ui.run_ui_tasks();
    // Starts as an error so the assertion fails if the thread never assigns the result.
    common::Result<void> opened = common::Error("not run");
    // Called from another thread and joined, and the window exists only after run_ui_tasks runs
    // the queued work, which is why labels are read afterwards.
    std::thread([&] { opened = hub::charts::open_ai_connections_window(hub()); }).join();
    ASSERT_TRUE(opened) << opened.error().message;
    desktop.ui.run_ui_tasks();
    auto labels = desktop.windows.window_labels();
    auto rebuilt = *std::find_if(labels.begin(), labels.end(), [](auto& l) { return l.starts_with("popover-connections-"); });
    EXPECT_NE(rebuilt, label);
    EXPECT_FALSE(desktop.windows.window(rebuilt)->visible);
    EXPECT_EQ(desktop.windows.window(rebuilt)->title, "AI connections — Quillframe");
    // A zero size from the page reveals the tray-built panel, just as it does for a panel with an
    // opener.
    ASSERT_TRUE(call(rebuilt, "resize_popover", {{"width", 0}, {"height", 0}})->ok());
    EXPECT_TRUE(desktop.windows.window(rebuilt)->visible);
    // Snapshot: the close button hides this panel but adds no dismissed event, because there is no
    // opener to address it to.
    const auto dismissed = events_named("quillframe:popover-dismissed").size();
    desktop.windows.user_requests_close(rebuilt);
    desktop.ui.run_ui_tasks();
    ASSERT_TRUE(desktop.windows.window(rebuilt));
    EXPECT_FALSE(desktop.windows.window(rebuilt)->visible);
    EXPECT_EQ(events_named("quillframe:popover-dismissed").size(), dismissed);
}

} // namespace

namespace {

// The real desktop: its own UI thread, which a modal loop or a slow page may
// keep busy for a while.
class BusyUiPopoverTest : public test_support::ShellTest {
protected:
    // UiThread::own gives the fake desktop its own UI thread, which the tests can block, release
    // or stop while commands are waiting on it.
    BusyUiPopoverTest() : ShellTest(FakeDesktop::UiThread::own) {}
    void SetUp() override { make_app(); }

    // Answers of calls made the way the desktop layer makes them.
    struct Answers {
        // Guards received, which the sinks fill from other threads while the test thread reads it.
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::pair<bool, json>> received;

        // Waits up to 10 seconds for at least count answers and returns false on timeout, so the
        // assertion fails instead of hanging.
        bool wait_for(std::size_t count)
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(10), [&] { return received.size() >= count; });
        }
        std::size_t size()
        {
            std::scoped_lock lock(mutex);
            return received.size();
        }
    };
    // Records each resolve as ok true and each reject as ok false; holding shared ownership keeps
    // Answers alive for as long as any sink holds it.
    struct Sink final : hub::platform::CommandResponder::Sink {
        explicit Sink(std::shared_ptr<Answers> answers) : answers(std::move(answers)) {}
        void resolve(json value) override { add(true, std::move(value)); }
        void reject(json error) override { add(false, std::move(error)); }
        // Appends under the lock and notifies only after the lock is released, so a woken waiter
        // can take the lock at once.
        void add(bool ok, json value)
        {
            {
                std::scoped_lock lock(answers->mutex);
                answers->received.emplace_back(ok, std::move(value));
            }
            answers->changed.notify_all();
        }
        std::shared_ptr<Answers> answers;
    };

    // Builds a PageCommand from the opener's page URI and a fixed origin, the way the desktop
    // layer does, and expects invoke_handler to report it handled at once; the answer arrives
    // later through the sink.
    void send(const std::string& opener, const std::string& name, json arguments)
    {
        hub::platform::PageCommand command;
        command.name = name;
        command.window_label = opener;
        command.page_uri = desktop.windows.window(opener)->page_uri;
        command.origin = "quillframe://app";
        command.arguments = std::move(arguments);
        EXPECT_EQ(hub::invoke_handler(hub(), std::move(command),
                      hub::platform::CommandResponder(name, std::make_unique<Sink>(answers))),
            hub::platform::CommandHandling::handled);
    }
    // Alternates open_popover on even i and prewarm_popover on odd i: a count of 6 sends three of
    // each.
    void send_burst(const std::string& opener, int count)
    {
        for (int i = 0; i < count; ++i) {
            if (i % 2 == 0)
                send(opener, "open_popover", {{"request", menu_request()}});
            else
                send(opener, "prewarm_popover", {{"kind", "context-menu"}});
        }
    }

    static json menu_request()
    {
        return {{"kind", "context-menu"}, {"x", 30}, {"y", 40}, {"payload", {{"kind", "context-menu"}}}};
    }

    // One Answers per fixture, shared by every sink that send creates.
    std::shared_ptr<Answers> answers = std::make_shared<Answers>();
};

TEST_F(BusyUiPopoverTest, PopoverCommandsWaitingForTheUiThreadLeaveEveryWorkerFree)
{
    auto chart = open_window();
    // With the UI thread blocked, the six commands needing it can only wait; the spawned task must
    // still run within 10 seconds, and no answer arrives while the thread stays blocked.
    desktop.ui.block_ui_thread();
    send_burst(chart, 6); // more than the four workers
    std::promise<void> ran;
    hub().tasks.spawn([&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "a task waited behind popover commands";
    EXPECT_EQ(answers->size(), 0u);

    desktop.ui.release_ui_thread();
    // After release, all six answers arrive; only string answers, the labels that the opens
    // return, are collected, and all of them name one pooled window.
    ASSERT_TRUE(answers->wait_for(6));
    desktop.ui.run_ui_tasks();
    ASSERT_EQ(answers->size(), 6u) << "every call is answered exactly once";
    std::set<std::string> labels;
    for (const auto& [ok, value] : answers->received) {
        EXPECT_TRUE(ok) << value;
        if (value.is_string())
            labels.insert(value.get<std::string>());
    }
    EXPECT_EQ(labels.size(), 1u) << "one pooled menu window";
}

TEST_F(BusyUiPopoverTest, PopoverCommandsWhoseUiLoopEndsAreAnsweredOnceWithItsError)
{
    auto chart = open_window();
    desktop.ui.block_ui_thread();
    send_burst(chart, 6);
    // Stopping the blocked loop answers each of the six pending commands exactly once, as a
    // rejection with the loop's error text.
    desktop.ui.stop_ui_thread();
    ASSERT_TRUE(answers->wait_for(6));
    ASSERT_EQ(answers->size(), 6u);
    for (const auto& [ok, value] : answers->received) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(value, "the desktop event loop is not running");
    }
}

} // namespace

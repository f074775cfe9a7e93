// Start-up: the silent-boot switch, the set-up order (tray, server, port
// file, first window), second launches and exit requests.

#include "common/atomic_file.h"
#include "hub/shell_fixture.h"
#include "hub/commands/sign_in_commands.h"

#include <future>

using test_support::ScopedEnv;

namespace {

// The table expects the environment value to be accepted with surrounding whitespace and in any
// case (" TRUE ", "Yes", "1", "\ttrue\n"), and rejected for "0", "no", "on" or when unset. A
// literal "--silent-boot" argument in any position wins even over an env of "0", while
// "--silent-boot=1" and "--Silent-Boot" match nothing.
TEST(SilentBoot, EnvironmentFirstThenArguments)
{
    struct Case {
        const char* env;
        std::vector<std::string> arguments;
        bool want;
    };
    const Case cases[] = {
        {" TRUE ", {"quillframe"}, true},
        {"Yes", {"quillframe"}, true},
        {"1", {"quillframe"}, true},
        {"\ttrue\n", {"quillframe"}, true},
        {"0", {"quillframe"}, false},
        {"no", {"quillframe"}, false},
        {"on", {"quillframe"}, false},
        {nullptr, {"quillframe"}, false},
        {"0", {"quillframe", "--x", "--silent-boot"}, true},
        {nullptr, {"--silent-boot"}, true},
        {nullptr, {"quillframe", "--silent-boot=1"}, false},
        {nullptr, {"quillframe", "--Silent-Boot"}, false},
    };
    for (const auto& c : cases) {
        // A null env cannot be streamed into the trace, so unset rows are labelled "(unset)"
        // instead.
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        // A null value stands for the unset rows, so silent_boot_requested sees the row's
        // environment while it runs.
        ScopedEnv env("QUILLFRAME_SILENT_BOOT", c.env);
        EXPECT_EQ(hub::silent_boot_requested(c.arguments), c.want);
    }
}

class Startup : public test_support::ShellTest {};

// No silent-boot argument, so setup is expected to open a first window on its own.
TEST_F(Startup, SetupBringsUpTrayServerAndOneWindow)
{
    auto& application = make_app({"quillframe"});
    ASSERT_TRUE(application.setup_app());
    // A port of zero would mean the MCP server never bound, so the nonzero check shows the server
    // is up once setup_app returns.
    auto port = hub().state.bridge.mcp_port.load();
    ASSERT_NE(port, 0);
    auto written = common::read_whole_file(home() / ".quillframe" / "mcp-port");
    ASSERT_TRUE(written);
    // The port file holds the decimal port and a newline, e.g. port 5847 is written as "5847\n".
    EXPECT_EQ(*written, std::to_string(port) + "\n");
    // Entry 5 of the tray menu is the MCP status line, which setup has already refreshed to live.
    EXPECT_EQ(std::get<hub::platform::MenuItem>(desktop.tray.state()->menu[5]).label, "MCP live");

    // The first window is made through the UI task queue, so the test pumps tasks until exactly
    // one window exists rather than checking at once.
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return desktop.windows.window_labels().size() == 1; }));
    auto label = desktop.windows.window_labels().front();
    EXPECT_TRUE(label.starts_with("chart-"));
    EXPECT_EQ(desktop.windows.window(label)->title, "Untitled — Quillframe");
    // The configuration's "main" template is never opened.
    EXPECT_FALSE(desktop.windows.window("main"));

    // on_exit must withdraw the published port so a stale file does not outlive the process.
    application.on_exit();
    EXPECT_FALSE(std::filesystem::exists(home() / ".quillframe" / "mcp-port"));
}

TEST_F(Startup, ASilentBootOpensNoWindowUntilASecondLaunch)
{
    auto& application = make_app({"quillframe", "--silent-boot"});
    ASSERT_TRUE(application.setup_app());
    // The port file is deleted here so the next step can show that a second launch writes it
    // again.
    std::filesystem::remove(home() / ".quillframe" / "mcp-port");

    // A second launch that is itself silent republishes the port but opens no window.
    desktop.instance.launch_second_instance({"quillframe", "--silent-boot"});
    desktop.ui.run_ui_tasks();
    EXPECT_TRUE(desktop.windows.window_labels().empty());
    EXPECT_TRUE(std::filesystem::exists(home() / ".quillframe" / "mcp-port")) << "the port file is republished";

    // A plain second launch is what finally opens the first window.
    desktop.instance.launch_second_instance({"quillframe"});
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return desktop.windows.window_labels().size() == 1; }));
}

TEST_F(Startup, ASecondLaunchShowsEveryWindowAndFocusesTheFirst)
{
    auto& application = make_app({"quillframe", "--silent-boot"});
    ASSERT_TRUE(application.setup_app());
    auto first = open_window();
    auto second = open_window();
    ASSERT_TRUE(desktop.windows.hide_window(first));
    ASSERT_TRUE(desktop.windows.hide_window(second));
    desktop.instance.launch_second_instance({"quillframe"});
    desktop.ui.run_ui_tasks();
    // Both hidden windows are shown again, but only the first one gets focus.
    EXPECT_TRUE(desktop.windows.window(first)->visible);
    EXPECT_TRUE(desktop.windows.window(second)->visible);
    EXPECT_TRUE(desktop.windows.window(first)->focused);
    EXPECT_EQ(desktop.windows.window_labels().size(), 2u);
}

TEST_F(Startup, ASignInShowsTheWindowsAndAsksForAttentionOnTheFirst)
{
    auto& application = make_app({"quillframe", "--silent-boot"});
    ASSERT_TRUE(application.setup_app());
    auto first = open_window();
    auto second = open_window();
    ASSERT_TRUE(desktop.windows.hide_window(first));
    ASSERT_TRUE(desktop.windows.hide_window(second));
    // Called directly, the way a sign-in ends, to compare with a second launch: the same showing
    // and focusing, plus an attention request.
    hub::raise_app_windows(hub());
    desktop.ui.run_ui_tasks();
    EXPECT_TRUE(desktop.windows.window(first)->visible);
    EXPECT_TRUE(desktop.windows.window(second)->visible);
    auto labels = desktop.windows.window_labels();
    ASSERT_FALSE(labels.empty());
    EXPECT_TRUE(desktop.windows.window(labels.front())->focused);
    // Exactly one attention request goes to the first window and none to the last.
    EXPECT_EQ(desktop.windows.window(labels.front())->attention_requests, 1);
    EXPECT_EQ(desktop.windows.window(labels.back())->attention_requests, 0);
}

TEST_F(Startup, ClosingTheLastCleanWindowKeepsTheHub)
{
    auto& application = make_app({"quillframe", "--silent-boot"});
    ASSERT_TRUE(application.setup_app());
    auto label = open_window();
    desktop.windows.user_requests_close(label);
    desktop.ui.run_ui_tasks();
    EXPECT_FALSE(desktop.windows.window(label));
    // exit_code stays empty and quitting stays false: the hub keeps running in the tray with no
    // windows.
    EXPECT_FALSE(desktop.ui.exit_code());
    EXPECT_FALSE(hub().state.quitting.load());
}

TEST_F(Startup, ADirtyWindowAsksBeforeClosing)
{
    // setup_app is not called here; open_window alone is enough for the close-confirmation path.
    make_app({"quillframe", "--silent-boot"});
    auto label = open_window();
    // Marking the window dirty with no file path is what makes closing ask first.
    ASSERT_TRUE(call(label, "patch_window_state", {{"filePath", nullptr}, {"isDirty", true}})->ok());
    desktop.windows.user_requests_close(label);
    desktop.ui.run_ui_tasks();
    ASSERT_TRUE(desktop.windows.window(label)) << "a dirty window stays until the user answers";
    ASSERT_EQ(desktop.dialogs.message_dialogs().size(), 1u);
    EXPECT_EQ(desktop.dialogs.message_dialogs()[0].options.title, "Save changes before closing?");
    // Answering yes does not close the window yet: it asks the page to save via an event, and only
    // a successful report_close_save_result removes the window.
    ASSERT_TRUE(desktop.dialogs.answer_message_dialog(hub::platform::DialogAnswer::yes));
    desktop.ui.run_ui_tasks();
    auto events = desktop.windows.emitted_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, "quillframe:request-save-before-close");
    EXPECT_EQ(events.back().label, label);
    ASSERT_TRUE(call(label, "report_close_save_result", {{"saved", true}})->ok());
    EXPECT_FALSE(desktop.windows.window(label));
}

TEST_F(Startup, QuitFromTheTrayClosesEverythingAndExits)
{
    auto& application = make_app({"quillframe", "--silent-boot"});
    ASSERT_TRUE(application.setup_app());
    open_window();
    // "quit_app" is the tray entry's id, the same one the tray menu test checks at index 10.
    desktop.menus.click_menu_item("quit_app");
    desktop.ui.run_ui_tasks();
    // Quitting sets the quitting flag, closes every window and ends the UI loop with code 0.
    EXPECT_EQ(desktop.ui.exit_code(), 0);
    EXPECT_TRUE(hub().state.quitting.load());
    EXPECT_TRUE(desktop.windows.window_labels().empty());
}

TEST_F(Startup, TheAssetProviderServesPagesWithTheirPolicy)
{
    make_app();
    auto page = desktop.windows.fetch_asset("/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("webapp-entry.js"), std::string::npos);
    // The HTML page carries exactly one header, the Content-Security-Policy, while the script
    // asset carries none.
    ASSERT_EQ(page->headers.size(), 1u);
    EXPECT_EQ(page->headers[0].first, "Content-Security-Policy");
    auto script = desktop.windows.fetch_asset("/webapp-entry.js");
    ASSERT_TRUE(script);
    EXPECT_TRUE(script->headers.empty());
}

} // namespace

namespace {

// Builds a Hub whose pool work cannot stop in time and destroys it.
void destroy_a_hub_with_stuck_work()
{
    test_support::TempDir home;
    ScopedEnv home_env("HOME", home.path().c_str());
    test_support::FakeDesktop desktop;
    hub::HubOptions options;
    // Port 0 lets the server take any free port, and the 100 ms stop deadline makes the stuck work
    // certain to outlast it.
    options.server.preferred_port = 0;
    options.server.start_tls_listener = false;
    options.server.stop_deadline = std::chrono::milliseconds(100);
    options.with_session = false;
    auto app = std::make_unique<hub::HubApplication>(
        desktop, config::build_app_context(config::AssetStore()), std::vector<std::string> {"quillframe"}, options);
    std::promise<void> started;
    // never is never fulfilled, so the task blocks forever and the pool cannot finish it within
    // the deadline.
    std::promise<void> never;
    auto stalled = never.get_future().share();
    // The task holds the hub's state by reference, so returning from the destructor would leave it
    // touching freed memory.
    app->context().tasks.spawn([&started, stalled, &state = app->state()] {
        started.set_value();
        stalled.wait();
        (void)state.bridge.mcp_port.load();  // what a freed Hub would no longer have
    });
    // Waiting for started guarantees the destructor meets work that is already running, not merely
    // queued.
    started.get_future().wait();
    app.reset();
}

// A Hub whose pool work cannot stop in time must not free the state that work
// uses: it ends the process instead of returning from its destructor.
TEST(HubTeardown, AHubWhoseWorkCannotStopEndsTheProcessRatherThanFreeWhatTheWorkUses)
{
    // The threadsafe style re-executes the test binary for the death test, which is needed because
    // the hub has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 1 must come from the destructor ending the process; if the destructor returned,
    // std::_Exit(0) would give 0 and the test would fail.
    EXPECT_EXIT(
        {
            destroy_a_hub_with_stuck_work();
            std::_Exit(0);  // reached only when the destructor returned
        },
        testing::ExitedWithCode(1), "");
}

} // namespace

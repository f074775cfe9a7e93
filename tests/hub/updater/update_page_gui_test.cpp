// The manual update check for real: the Hub on the GTK desktop under a
// display (the test script runs this under Xvfb) with the embedded chart
// page. The tray's "Check for Updates" entry reaches the page through its
// menu channel, and the page's check goes through the grant check and the
// updater to the feed served over HTTPS on 127.0.0.1.

#include "config/app_context.h"
#include "hub/hub_application.h"
#include "hub/updater/update_fixtures.h"
#include "hub/updater/updater.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"
#include "test_support/wait_until.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

using test_support::wait_until;

TEST(UpdatePageGui, TheTrayEntryRunsTheCheckFromTheChartPage)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no DISPLAY; the test script runs this under Xvfb";
    test_support::TempDir home;
    test_support::ScopedEnv home_env {"HOME", home.path().c_str()};
    test_support::ScopedEnv silent_env {"QUILLFRAME_SILENT_BOOT", nullptr};

    update_test::FeedServer server(home.path());
    const std::string feed_path = "/downloads/hub/latest-linux-x86_64.json";
    server.set(feed_path, {204, "", std::nullopt});

    hub::platform::DesktopOptions desktop_options;
    desktop_options.instance_socket_directory = home.path();
    auto host = hub::platform::create_gtk_desktop(desktop_options);
    hub::platform::Desktop desktop = host->facilities();
    hub::HubOptions options;
    options.server.preferred_port = 0;
    options.server.start_tls_listener = false;
    options.first_window_delay = 0ms;
    options.with_session = false;
    hub::HubApplication app(desktop, config::build_app_context(config::AssetStore()), {"quillframe"}, options);

    hub::updater::UpdaterOptions updater_options;
    updater_options.settings = {{"endpoints", {server.origin() + "/downloads/hub/latest-{{target}}-{{arch}}.json"}}};
    updater_options.current_version = "1.8.19";
    updater_options.install_folder = home.path();
    updater_options.architecture = "x86_64";
    updater_options.ca_file = server.certificate_file();
    hub::updater::Updater updater(std::move(updater_options));
    app.context().updater = &updater;

    std::string failure;
    std::thread driver([&] {
        auto fail = [&](std::string what) {
            failure = std::move(what);
            desktop.ui.post_ui([&] { app.force_close_all_and_exit(); });
        };
        auto ready = [&] {
            auto flags = app.state().mcp_ready_map.lock();
            for (const auto& [window, flag] : *flags)
                if (flag)
                    return true;
            return false;
        };
        if (!wait_until(ready))
            return fail("no chart window reported ready");
        desktop.ui.post_ui([&] { app.on_menu_event("check_for_updates"); });
        auto asked = [&] {
            auto paths = server.requested_paths();
            return std::find(paths.begin(), paths.end(), feed_path) != paths.end();
        };
        if (!wait_until(asked))
            return fail("the page's check never reached the feed");
        desktop.ui.post_ui([&] { app.force_close_all_and_exit(); });
    });
    int exit_code = app.run();
    driver.join();
    ASSERT_EQ(failure, "");
    EXPECT_EQ(exit_code, 0);
}

} // namespace

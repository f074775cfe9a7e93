#pragma once
// A Hub on the fake desktop, in a temporary HOME, with the HTTP server on a
// port the system picks and without the TLS listener or the session stores.

#include "config/app_context.h"
#include "hub/fakes/fake_desktop.h"
#include "hub/shell/boot_payload.h"
#include "hub/charts/chart_windows.h"
#include "hub/hub_application.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <memory>

namespace test_support {

class ShellTest : public ::testing::Test {
protected:
    explicit ShellTest(FakeDesktop::UiThread ui_thread = FakeDesktop::UiThread::caller,
        std::chrono::milliseconds ui_call_timeout = std::chrono::seconds(5))
        : m_home_env("HOME", m_home.path().c_str())
        , m_silent_env("QUILLFRAME_SILENT_BOOT", nullptr)
        , desktop(ui_thread, ui_call_timeout)
    {
    }
    // The UI thread stops before the Hub goes: no job of it runs on a Hub
    // that is being destroyed.
    ~ShellTest() override { desktop.ui.stop_ui_thread(); }

    hub::HubApplication& make_app(std::vector<std::string> arguments = {"quillframe"},
        std::chrono::milliseconds first_window_delay = std::chrono::milliseconds(0), hub::HubLimits limits = {})
    {
        hub::HubOptions options;
        options.limits = limits;
        options.server.preferred_port = 0;
        options.server.start_tls_listener = false;
        options.first_window_delay = first_window_delay;
        options.with_session = false;
        m_app = std::make_unique<hub::HubApplication>(desktop, config::build_app_context(config::AssetStore()),
            std::move(arguments), options);
        // What waits for a pause (a lost page's next load) runs at once
        // unless a test watches the pauses itself.
        m_app->context().after_pause = [](std::chrono::milliseconds, std::function<void()> task) { task(); };
        return *m_app;
    }

    hub::HubApplication& app() { return *m_app; }
    hub::HubContext& hub() { return m_app->context(); }
    const std::filesystem::path& home() const { return m_home.path(); }

    // Invokes a command from a window and waits for its one answer.
    std::shared_ptr<FakeWindows::Reply> call(const std::string& label, const std::string& command,
        nlohmann::json arguments = nlohmann::json::object(), std::string page_uri = {})
    {
        auto reply = desktop.windows.invoke(label, command, std::move(arguments), std::move(page_uri));
        if (reply->handling == hub::platform::CommandHandling::handled) {
            EXPECT_TRUE(desktop.windows.wait_for_reply(*reply)) << command << " was not answered";
        }
        return reply;
    }

    // Opens a chart window the way the tray does and returns its label.
    std::string open_window(nlohmann::json payload = nullptr)
    {
        if (payload.is_null())
            payload = hub::new_chart_boot_payload();
        auto label = hub::open_chart_window(hub(), std::move(payload));
        EXPECT_TRUE(label.has_value());
        return label ? *label : std::string();
    }

    TempDir m_home;
    ScopedEnv m_home_env;
    ScopedEnv m_silent_env;
    FakeDesktop desktop;
    std::unique_ptr<hub::HubApplication> m_app;
};

} // namespace test_support

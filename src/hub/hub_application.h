#pragma once
// The running Hub: wires the shell's handlers into the desktop, runs the
// set-up (tray, HTTP server, port watchdog, first window), answers run
// events and second launches, and serves the HTTP server as its host.

#include "config/app_context.h"
#include "hub/shell/app_state.h"
#include "hub/shell/hub_context.h"
#include "hub/http/hub_host.h"
#include "hub/http/hub_server.h"
#include "hub/platform/desktop.h"
#include "hub/runtime/task_runtime.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hub::auth {
class HubLogin;
class SessionState;
class SignInGate;
} // namespace hub::auth

namespace hub::updater {
class Updater;
}

namespace hub {

class Executors;

namespace test_hooks {
class WindowRecord;
}

// QUILLFRAME_SILENT_BOOT (trimmed, 1/yes/true in any case), else an argument
// "--silent-boot" anywhere on the command line.
[[nodiscard]] bool silent_boot_requested(const std::vector<std::string>& arguments);

struct HubOptions {
    http::HubServerOptions server;
    // The first chart window opens this long after the set-up.
    std::chrono::milliseconds first_window_delay {100};
    // Tests run without the session subsystem's stores.
    bool with_session = true;
    // How long a statement about the session token's validity is trusted
    // (end-to-end tests shorten it to see it expire).
    std::chrono::seconds session_validation_lifetime {300};
    // The time limits of the waits (tests shorten them).
    HubLimits limits;
    // Keeps the end-to-end tests' window record (test_hooks.h); set only
    // under QUILLFRAME_TEST_HOOKS=1.
    bool window_record = false;
};

class HubApplication final : public http::HubHost {
public:
    HubApplication(platform::Desktop desktop, config::AppContext context, std::vector<std::string> arguments,
        HubOptions options = {});
    ~HubApplication() override;
    HubApplication(const HubApplication&) = delete;
    HubApplication& operator=(const HubApplication&) = delete;

    // Runs the desktop loop with the set-up; the process exit status.
    [[nodiscard]] int run();

    [[nodiscard]] common::Result<void> setup_app();
    [[nodiscard]] platform::CloseDecision on_exit_requested(int exit_code);
    void on_exit();
    void on_second_instance(const platform::SecondInstance& instance);
    void show_or_open_chart_window();
    void on_menu_event(const std::string& item_id);
    [[nodiscard]] platform::CloseDecision on_close_requested(const std::string& label);
    void on_window_destroyed(const std::string& label);
    void on_page_process_gone(const std::string& label, platform::PageProcessEnd why);
    // Closes every window and ends the loop; the tray's quit entry.
    void force_close_all_and_exit();

    [[nodiscard]] HubContext& context() { return m_context; }
    [[nodiscard]] AppState& state() { return m_state; }
    [[nodiscard]] http::HubServer* server() { return m_server.get(); }

    // HubHost
    auth::SignInGate& sign_in_gate() override;
    void evaluate_script(std::string label, std::string script,
        std::function<void(common::Result<void>)> done) override;
    void list_windows(std::function<void(std::vector<http::HostWindow>)> done) override;
    HubContext* hub_context() override { return &m_context; }

private:
    void install_handlers();
    // Ends the background work in order: the updater, the tasks (running
    // ones get until the stop deadline), then the server and with it the
    // executors' threads.
    http::StopOutcome stop_runtime();

    platform::Desktop m_desktop;
    config::AppContext m_app_context;
    std::vector<std::string> m_arguments;
    HubOptions m_options;
    AppState m_state;
    LifecycleState m_lifecycle;
    std::unique_ptr<auth::SessionState> m_session;
    // The Asio context, the pools and the web client, shared by the server,
    // the tasks and the sign-in; created before their users, gone after them.
    std::unique_ptr<Executors> m_executors;
    // Sends its checks on the executors' web client.
    std::unique_ptr<auth::SignInGate> m_gate;
    TaskRuntime m_tasks;
    HubContext m_context;
    // Uses the context and the session: destroyed before both.
    std::unique_ptr<auth::HubLogin> m_login;
    std::unique_ptr<http::HubServer> m_server;

    // Window titles as the pages set them, for the HTTP window list.
    Guarded<std::map<std::string, std::string>> m_window_titles;
    std::unique_ptr<test_hooks::WindowRecord> m_window_record;
    std::unique_ptr<updater::Updater> m_updater;
};

} // namespace hub

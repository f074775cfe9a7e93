#include "hub/hub_application.h"

#include "common/debug_log.h"
#include "common/env.h"
#include "common/paths.h"
#include "common/unicode_trim.h"
#include "config/hub_base_url.h"
#include "hub/auth/hub_login.h"
#include "hub/auth/session_state.h"
#include "hub/auth/sign_in_gate.h"
#include "hub/shell/boot_payload.h"
#include "hub/charts/chart_windows.h"
#include "hub/charts/context_menu.h"
#include "hub/charts/drag_out.h"
#include "hub/charts/popovers.h"
#include "hub/closing.h"
#include "hub/shell/command_dispatch.h"
#include "hub/menu_events.h"
#include "hub/runtime/executors.h"
#include "hub/commands/sign_in_commands.h"
#include "hub/shell/test_hooks.h"
#include "hub/shell/texts.h"
#include "hub/shell/tray.h"
#include "hub/updater/updater.h"
#include "hub/updater/updater_commands.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace hub {

namespace {

// A gate for builds without the session subsystem: nothing is signed in.
class ClosedGate final : public auth::SignInGate {
public:
    void check_chart_request(common::Completion<auth::GateDecision> done) override
    {
        done(auth::GateDecision {false, 401, "text/plain; charset=utf-8", "not_authenticated"});
    }
};

auth::GateOptions sign_in_gate_options(Executors& executors)
{
    auth::GateOptions options;
    options.web_client = &executors.web();
    return options;
}

} // namespace

bool silent_boot_requested(const std::vector<std::string>& arguments)
{
    if (common::silent_boot_env_on())
        return true;
    return std::find(arguments.begin(), arguments.end(), text::silent_boot_argument) != arguments.end();
}

HubApplication::HubApplication(platform::Desktop desktop, config::AppContext context,
    std::vector<std::string> arguments, HubOptions options)
    : m_desktop(desktop)
    , m_app_context(std::move(context))
    , m_arguments(std::move(arguments))
    , m_options(std::move(options))
    , m_session(m_options.with_session ? std::make_unique<auth::SessionState>(
                    auth::SessionStateOptions {{}, {}, m_options.session_validation_lifetime})
                                       : nullptr)
    , m_executors(std::make_unique<Executors>(
          ExecutorsOptions {m_options.server.io_threads, m_options.server.blocking_threads}))
    , m_gate(m_session ? auth::make_sign_in_gate(*m_session, sign_in_gate_options(*m_executors))
                       : std::make_unique<ClosedGate>())
    , m_tasks(*m_executors)
    , m_context {m_desktop, m_state, m_lifecycle, m_tasks, m_session.get(), {}, {}, {}, {}, {}, nullptr, nullptr}
{
    if (m_options.window_record)
        m_window_record = std::make_unique<test_hooks::WindowRecord>(m_state);
    m_context.title_changed = [this](const std::string& label, const std::string& title) {
        if (auto titles = m_window_titles.lock())
            (*titles)[label] = title;
        if (m_window_record)
            m_window_record->title_changed(label, title);
    };
    if (m_window_record) {
        m_context.boot_fetched = [this](const std::string& label) { m_window_record->boot_fetched(label); };
        m_context.close_save_reported
            = [this](const std::string& label, bool saved) { m_window_record->close_save_reported(label, saved); };
        m_context.windows_changed = [this] { m_window_record->write(); };
        m_context.ui_job_limit = [this] { return m_window_record->ui_job_limit(); };
        test_hooks::ui_holds_from_fifo(m_desktop, *m_window_record);
    }
    m_context.limits = m_options.limits;
    m_updater = updater::make_hub_updater(m_app_context.configuration.plugin_settings["updater"], m_executors->web(),
        [this](std::function<void()> work) { m_tasks.spawn(std::move(work)); });
    m_context.updater = m_updater.get();
    if (m_session) {
        m_login = make_hub_login(m_context, *m_session, *m_executors, {});
        m_context.login = m_login.get();
    }
    install_handlers();
}

namespace {

// A blocking call on a pool thread (a file read stuck on a stalled folder)
// cannot be interrupted and still uses the application: its state can be
// neither freed nor waited for, so the process ends here, with what it wrote
// flushed.
[[noreturn]] void end_process_leaving_stuck_work(int exit_code)
{
    std::fflush(nullptr);
    ::_exit(exit_code);
}

} // namespace

HubApplication::~HubApplication()
{
    // run() ends the process itself when work is left running; this is a Hub
    // torn down without running (or after run() failed to finish).
    if (stop_runtime() == http::StopOutcome::work_left_running)
        end_process_leaving_stuck_work(1);
    // Handlers and coroutine frames still queued go now, while what they
    // use is alive.
    m_executors->shutdown();
}

http::StopOutcome HubApplication::stop_runtime()
{
    if (m_updater)
        m_updater->cancel();
    // Running tasks finish within the stop deadline, or are left to the
    // process exit with the executors (which then cannot join either).
    (void)m_tasks.stop(std::chrono::steady_clock::now() + m_options.server.stop_deadline);
    if (m_server)
        return m_server->stop();
    return m_executors->stop(std::chrono::steady_clock::now() + m_options.server.stop_deadline)
        ? http::StopOutcome::finished
        : http::StopOutcome::work_left_running;
}

void HubApplication::install_handlers()
{
    m_desktop.instance.set_second_instance_handler([this](platform::SecondInstance instance) { on_second_instance(instance); });
    m_desktop.ui.set_exit_requested_handler([this](int code) { return on_exit_requested(code); });
    m_desktop.windows.set_asset_provider([this](std::string_view path) -> std::optional<platform::AssetResponse> {
        if (path == auth::service_config_path)
            return platform::AssetResponse {auth::service_config_json(), "application/json", {}, 200};
        auto served = m_app_context.assets.serve(path);
        if (!served)
            return std::nullopt;
        platform::AssetResponse response;
        response.body = std::move(served->bytes);
        response.mime_type = std::move(served->mime);
        if (served->content_security_policy)
            response.headers.emplace_back("Content-Security-Policy", *served->content_security_policy);
        return response;
    });
    m_desktop.windows.set_command_handler([this](platform::PageCommand command, platform::CommandResponder responder) {
        return invoke_handler(m_context, std::move(command), std::move(responder));
    });
    m_desktop.menus.set_menu_event_handler([this](const std::string& id) { on_menu_event(id); });
    m_desktop.windows.set_close_requested_handler([this](const std::string& label) { return on_close_requested(label); });
    m_desktop.windows.set_window_destroyed_handler([this](const std::string& label) { on_window_destroyed(label); });
    m_desktop.windows.set_page_process_gone_handler(
        [this](const std::string& label, platform::PageProcessEnd why) { on_page_process_gone(label, why); });
    m_desktop.windows.set_focus_changed_handler([this](const std::string& label, bool focused) {
        // A transient popover goes when the focus leaves it.
        if (!focused && is_popover_label(label))
            charts::dismiss_popover_on_blur(m_context, label);
    });
}

int HubApplication::run()
{
    auto outcome = m_desktop.ui.run([this]() -> common::Result<void> {
        auto setup = setup_app();
        if (!setup)
            return common::Error(std::string(text::setup_failed) + setup.error().message);
        return {};
    });
    on_exit();
    int exit_code = 1;
    if (!outcome)
        common::write_stderr_line(outcome.error().message);
    else
        exit_code = *outcome;
    // The exit steps are done and the port file is gone.
    if (stop_runtime() == http::StopOutcome::work_left_running)
        end_process_leaving_stuck_work(exit_code);
    return exit_code;
}

common::Result<void> HubApplication::setup_app()
{
    if (auto tray = build_background_tray(m_context); !tray)
        return tray;

    // The server starts on its own threads; the UI thread waits for the bind
    // and the files, and no window exists yet that could need it meanwhile.
    m_server = std::make_unique<http::HubServer>(*this, *m_executors, m_options.server);
    m_context.eval_result_reported = [server = m_server.get()](nlohmann::json value) {
        server->replace_eval_result(std::move(value));
    };
    auto port = m_server->start();
    if (!port)
        return port.error();
    m_state.bridge.mcp_port.store(*port);
    if (auto path = common::state_file("mcp-port")) {
        if (auto remembered = m_state.mcp_port_path.lock())
            *remembered = *path;
    }
    m_server->start_port_watchdog();
    refresh_tray_status(m_context);
    if (m_window_record)
        m_window_record->setup_done();

    if (silent_boot_requested(m_arguments))
        return {};
    m_tasks.spawn_after(m_options.first_window_delay, [this] { open_chart_window(m_context, new_chart_boot_payload(), {}); });
    return {};
}

platform::CloseDecision HubApplication::on_exit_requested(int)
{
    // Closing windows never requests an exit on this desktop; a request we
    // did not make ourselves is a termination signal, which must end the
    // process. The tray's quit sets the flag before it asks.
    m_state.quitting.store(true);
    return platform::CloseDecision::allow;
}

void HubApplication::on_exit()
{
    charts::drag_out_folders().remove_all();
    if (m_server) {
        m_server->remove_port_file_on_exit();
        if (auto remembered = m_state.mcp_port_path.lock())
            remembered->reset();
    }
}

void HubApplication::on_second_instance(const platform::SecondInstance& instance)
{
    if (m_server)
        (void)m_server->republish_port();
    if (std::find(instance.arguments.begin(), instance.arguments.end(), text::silent_boot_argument)
        != instance.arguments.end())
        return;
    show_or_open_chart_window();
}

void HubApplication::show_or_open_chart_window()
{
    refresh_tray_status(m_context);
    auto labels = non_popover_labels(m_desktop.windows);
    if (labels.empty()) {
        // A window is a web view: created by a job of its own on the UI
        // thread, never inside this callback.
        open_chart_window(m_context, new_chart_boot_payload(), {});
        return;
    }
    for (const auto& label : labels)
        (void)m_desktop.windows.show_window(label);
    (void)m_desktop.windows.focus_window(labels.front());
}

void HubApplication::on_menu_event(const std::string& item_id)
{
    handle_menu_event(m_context, item_id);
}

void HubApplication::force_close_all_and_exit() { hub::force_close_all_and_exit(m_context); }

platform::CloseDecision HubApplication::on_close_requested(const std::string& label)
{
    if (is_popover_label(label)) {
        // A panel's close button hides it for reuse; a transient popover closes.
        if (!charts::find_popover(m_state, label))
            return platform::CloseDecision::allow;
        charts::dismiss_popover(m_context, label);
        if (!any_window_visible(m_desktop.windows))
            refresh_tray_status(m_context);
        return platform::CloseDecision::prevent;
    }
    return close_chart_window_requested(m_context, label);
}

void HubApplication::on_window_destroyed(const std::string& label)
{
    if (is_popover_label(label)) {
        charts::forget_popover_window(m_state, label);
    } else {
        charts::close_popovers_of_window(m_context, label);
        forget_chart_window(m_context, label);
        // The window's drag files go with it, off the UI thread (disk work);
        // whatever a stopping runtime drops, the exit removes.
        m_tasks.spawn([label] { charts::drag_out_folders().remove_for_window(label); });
    }
    if (auto titles = m_window_titles.lock())
        titles->erase(label);
    if (!any_window_visible(m_desktop.windows))
        refresh_tray_status(m_context);
    if (m_window_record)
        m_window_record->window_destroyed(label);
}

void HubApplication::on_page_process_gone(const std::string& label, platform::PageProcessEnd why)
{
    common::write_stderr_line(std::string(text::page_process_gone_log) + label + " "
        + std::string(platform::page_process_end_text(why)));
    if (!is_popover_label(label)) {
        restart_lost_chart_page(m_context, label);
        return;
    }
    // A popover runs in its opener's process and ends with it. Loaded
    // again, its page would show its last payload (a menu, a panel) by
    // itself, beside a chart page that starts with none open; the next use
    // builds a new one.
    (void)m_desktop.windows.destroy_window(label);
}

auth::SignInGate& HubApplication::sign_in_gate() { return *m_gate; }

void HubApplication::evaluate_script(std::string label, std::string script,
    std::function<void(common::Result<void>)> done)
{
    // Pages otherwise get data through events and their own functions, never
    // script text; this is the developer route's way in, switched off for
    // users.
    m_desktop.ui.post_ui([this, label = std::move(label), script = std::move(script), done = std::move(done)] {
        if (!m_desktop.windows.window_exists(label)) {
            done(common::Error(http::window_not_found_code, std::string(text::window_not_found) + label));
            return;
        }
        done(m_desktop.windows.evaluate_script(label, script));
    });
}

void HubApplication::list_windows(std::function<void(std::vector<http::HostWindow>)> done)
{
    m_desktop.ui.post_ui([this, done = std::move(done)] {
        std::vector<http::HostWindow> windows;
        auto titles = [&] {
            auto guard = m_window_titles.lock();
            return guard ? *guard : std::map<std::string, std::string> {};
        }();
        for (auto& label : m_desktop.windows.window_labels()) {
            auto title = titles.find(label);
            windows.push_back({label, title == titles.end() ? std::string() : title->second});
        }
        done(std::move(windows));
    });
}

} // namespace hub

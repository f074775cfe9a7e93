/*
 * Routes page commands named "plugin:updater|check", "download", "install" and
 * "download_and_install" to the Hub's Updater, answering each command's responder once. A check
 * answers from its callback, a download from its done callback, and an install from a background
 * task. Download progress reaches the requesting window as events posted through the UI queue. It
 * also builds the updater from the running program's own folder, executable name and architecture.
 * Finally, it provides a menu action that asks a chart page to run the check, opening a chart
 * window when none exists.
 */
#include "hub/updater/updater_commands.h"

#include "common/env.h"
#include "config/app_context.h"
#include "config/hub_base_url.h"
#include "hub/shell/boot_payload.h"
#include "hub/charts/chart_windows.h"
#include "hub/shell/test_hooks.h"
#include "hub/updater/updater.h"
#include "hub/updater/updater_texts.h"

#include <chrono>

namespace hub::updater {

namespace {

constexpr std::string_view command_prefix = "plugin:updater|";
// A page that is still loading defines its menu function within this time.
constexpr std::chrono::milliseconds menu_function_wait {15'000};
// Progress events go out at most every this many bytes (and at the end).
constexpr std::uint64_t progress_step = 256 * 1024;

// Accepts only an object with an unsigned integer "rid": {"rid": 3} gives 3, while {"rid": -1},
// {"rid": "3"} or a non-object give text::bad_arguments.
common::Result<std::uint64_t> read_rid(const platform::PageCommand& command)
{
    const nlohmann::json read = platform::arguments_json(command.arguments);
    const auto* arguments = &read;
    if (!arguments->is_object())
        return common::Error(std::string(text::bad_arguments));
    auto rid = arguments->find("rid");
    if (rid == arguments->end() || !rid->is_number_unsigned())
        return common::Error(std::string(text::bad_arguments));
    return rid->get<std::uint64_t>();
}

nlohmann::json progress_payload(std::string_view event, std::uint64_t rid, std::uint64_t downloaded,
    std::optional<std::uint64_t> total)
{
    nlohmann::json payload = nlohmann::json::object();
    // null when the download did not announce its size.
    payload["contentLength"] = total ? nlohmann::json(*total) : nlohmann::json(nullptr);
    payload["downloaded"] = downloaded;
    payload["event"] = event;
    payload["rid"] = rid;
    return payload;
}

// Progress reaches the page in order through the UI thread's queue: the
// web client's thread posts and never waits for a window.
class ProgressEvents {
public:
    ProgressEvents(HubContext& hub, std::string label, std::uint64_t rid)
        : m_hub(hub), m_label(std::move(label)), m_rid(rid)
    {
    }

    // "Started" goes out once, on the first report. "Progress" goes out once at least
    // progress_step bytes (262144) have arrived since the last one, or on reaching the announced
    // total. Reports of 100000, 300000, 400000 and 600000 bytes send at 300000 and 600000.
    void report(std::uint64_t received, std::optional<std::uint64_t> total)
    {
        m_received = received;
        m_announced = total;
        if (!m_started) {
            m_started = true;
            send("Started", 0);
        }
        if (received - m_last_sent >= progress_step || (total && received == *total)) {
            m_last_sent = received;
            send("Progress", received);
        }
    }
    // Uses the last received count and announced total. It is called only after a successful
    // download, so a failed one gets no "Finished".
    void finished() { send("Finished", m_received); }

private:
    void send(std::string_view event, std::uint64_t downloaded)
    {
        // The payload is built now, on the reporting thread, and captured by value, so later
        // reports cannot change an event already queued. hub is captured by reference and must
        // outlive the queue.
        m_hub.desktop.ui.post_ui([&hub = m_hub, label = m_label,
                                     payload = progress_payload(event, m_rid, downloaded, m_announced)] {
            (void)hub.desktop.windows.emit_to(label, std::string(text::progress_event), payload);
        });
    }

    HubContext& m_hub;
    std::string m_label;
    std::uint64_t m_rid;
    bool m_started = false;
    std::uint64_t m_last_sent = 0;
    std::uint64_t m_received = 0;
    std::optional<std::uint64_t> m_announced;
};

void answer(const platform::CommandResponder& responder, const common::Result<nlohmann::json>& result)
{
    // A failure reaches the page as its message as a JSON string.
    if (result)
        responder.resolve(*result);
    else
        responder.reject(nlohmann::json(result.error().message));
}

// Installing writes the program's files: a background task's work.
void install_then_answer(HubContext& hub, std::uint64_t rid, platform::CommandResponder responder)
{
    // hub is captured by reference, so it must outlive the task. Success answers null.
    hub.tasks.spawn([&hub, rid, responder = std::move(responder)] {
        auto installed = hub.updater->install(rid);
        answer(responder, installed ? common::Result<nlohmann::json>(nlohmann::json(nullptr))
                                    : common::Result<nlohmann::json>(installed.error()));
    });
}

} // namespace

std::unique_ptr<Updater> make_hub_updater(const nlohmann::json& settings, net::WebClient& web,
    std::function<void(std::function<void()>)> run_work)
{
    UpdaterOptions options;
    options.settings = settings;
    options.current_version = std::string(config::product_version);
    options.install_folder = running_install_folder();
    options.executable_name = running_executable_name();
    options.architecture = machine_architecture();
    options.built_in_service_base = std::string(auth::config::production_base_url);
    options.service_base = [] { return auth::hub_base_url(); };
    options.web_client = &web;
    options.run_work = std::move(run_work);
    // The CA override applies only with test hooks enabled and a non-empty
    // QUILLFRAME_TEST_CA_FILE; otherwise the system's authorities stand.
    if (test_hooks::enabled()) {
        if (auto authority = common::read_env("QUILLFRAME_TEST_CA_FILE"); authority && !authority->empty())
            options.ca_file = std::filesystem::path(*authority);
    }
    return std::make_unique<Updater>(std::move(options));
}

bool is_updater_command(std::string_view command_name) { return command_name.starts_with(command_prefix); }

void run_updater_command(HubContext& hub, platform::PageCommand command, platform::CommandResponder responder)
{
    std::string_view operation = std::string_view(command.name).substr(command_prefix.size());
    // An unknown operation and an absent updater get the same "command not found" answer.
    if (!hub.updater || (operation != "check" && operation != "download" && operation != "install"
            && operation != "download_and_install")) {
        responder.reject(nlohmann::json(platform::command_not_found_text(operation)));
        return;
    }
    // Nothing here waits: the requests run on the web client, the rest on
    // background tasks, and each answers the page once when it ends.
    if (operation == "check") {
        hub.updater->check([responder = std::move(responder)](common::Result<std::optional<UpdateOffer>> offer) {
            if (!offer)
                return answer(responder, offer.error());
            // No newer release answers null.
            answer(responder, *offer ? offer_json(**offer) : nlohmann::json(nullptr));
        });
        return;
    }
    // Every remaining operation needs a rid, read before any work starts.
    auto rid = read_rid(command);
    if (!rid) {
        responder.reject(nlohmann::json(rid.error().message));
        return;
    }
    if (operation == "install") {
        install_then_answer(hub, *rid, std::move(responder));
        return;
    }
    // Shared by the progress and done callbacks, so its counts outlive this call.
    auto events = std::make_shared<ProgressEvents>(hub, command.window_label, *rid);
    bool then_install = operation == "download_and_install";
    hub.updater->download(*rid, [events](std::uint64_t received, std::optional<std::uint64_t> total) {
        events->report(received, total);
    },
        [&hub, events, then_install, rid = *rid, responder = std::move(responder)](common::Result<void> downloaded) {
            if (!downloaded)
                return answer(responder, downloaded.error());
            events->finished();
            if (then_install)
                return install_then_answer(hub, rid, responder);
            answer(responder, nlohmann::json(nullptr));
        });
}

void check_for_updates_from_menu(HubContext& hub)
{
    // Calls __quillframeMenuAction with the check channel, waiting up to menu_function_wait for a
    // page still loading to define it.
    auto send = [&hub](const std::string& label) {
        platform::PageCallOptions options;
        options.wait_for_function = menu_function_wait;
        hub.desktop.windows.call_page_function(label, "__quillframeMenuAction",
            nlohmann::json::array({std::string(text::check_menu_channel)}), options, nullptr);
    };
    // Only a chart page runs the check: other windows (the AI connections
    // window) never define the menu function.
    std::vector<std::string> labels;
    for (auto& label : non_popover_labels(hub.desktop.windows)) {
        if (is_chart_label(label))
            labels.push_back(std::move(label));
    }
    if (labels.empty()) {
        // With no chart window, one is opened and the call goes out once its label is known; a
        // failed open sends nothing.
        open_chart_window(hub, new_chart_boot_payload(), [send](common::Result<std::string> label) {
            if (label)
                send(*label);
        });
        return;
    }
    // Every chart window is shown. The target is the focused one, falling back to the first in the
    // list, and it is focused before the call goes out.
    std::string target = labels.front();
    for (const auto& label : labels) {
        (void)hub.desktop.windows.show_window(label);
        if (auto focused = hub.desktop.windows.is_focused(label); focused && *focused)
            target = label;
    }
    (void)hub.desktop.windows.focus_window(target);
    send(target);
}

} // namespace hub::updater

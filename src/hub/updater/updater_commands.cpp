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
    payload["contentLength"] = total ? nlohmann::json(*total) : nlohmann::json(nullptr);
    payload["downloaded"] = downloaded;
    payload["event"] = event;
    payload["rid"] = rid;
    return payload;
}

common::Result<void> download_with_events(HubContext& hub, Updater& updater, const std::string& label,
    std::uint64_t rid)
{
    const std::string event(text::progress_event);
    bool started = false;
    std::uint64_t last_sent = 0;
    std::uint64_t received_total = 0;
    std::optional<std::uint64_t> announced;
    auto progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        received_total = received;
        announced = total;
        if (!started) {
            started = true;
            (void)hub.desktop.windows.emit_to(label, event, progress_payload("Started", rid, 0, total));
        }
        if (received - last_sent >= progress_step || (total && received == *total)) {
            last_sent = received;
            (void)hub.desktop.windows.emit_to(label, event, progress_payload("Progress", rid, received, total));
        }
    };
    auto downloaded = updater.download(rid, progress);
    if (downloaded)
        (void)hub.desktop.windows.emit_to(label, event, progress_payload("Finished", rid, received_total, announced));
    return downloaded;
}

common::Result<nlohmann::json> run_operation(HubContext& hub, Updater& updater, const platform::PageCommand& command)
{
    std::string_view operation = std::string_view(command.name).substr(command_prefix.size());
    if (operation == "check") {
        auto offer = updater.check();
        if (!offer)
            return offer.error();
        return *offer ? offer_json(**offer) : nlohmann::json(nullptr);
    }
    auto rid = read_rid(command);
    if (!rid)
        return rid.error();
    if (operation == "download" || operation == "download_and_install") {
        if (auto downloaded = download_with_events(hub, updater, command.window_label, *rid); !downloaded)
            return downloaded.error();
        if (operation == "download")
            return nlohmann::json(nullptr);
    }
    if (auto installed = updater.install(*rid); !installed)
        return installed.error();
    return nlohmann::json(nullptr);
}

} // namespace

std::unique_ptr<Updater> make_hub_updater(const nlohmann::json& settings)
{
    UpdaterOptions options;
    options.settings = settings;
    options.current_version = std::string(config::product_version);
    options.install_folder = running_install_folder();
    options.architecture = machine_architecture();
    options.built_in_service_base = std::string(auth::config::production_base_url);
    options.service_base = [] { return auth::hub_base_url(); };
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
    if (!hub.updater || (operation != "check" && operation != "download" && operation != "install"
            && operation != "download_and_install")) {
        responder.reject(nlohmann::json(platform::command_not_found_text(operation)));
        return;
    }
    // Every operation waits on the network or the disk: never on the UI thread.
    hub.tasks.spawn([&hub, command = std::move(command), responder = std::move(responder)] {
        auto result = run_operation(hub, *hub.updater, command);
        if (result)
            responder.resolve(*result);
        else
            responder.reject(nlohmann::json(result.error().message));
    });
}

void check_for_updates_from_menu(HubContext& hub)
{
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
        open_chart_window(hub, new_chart_boot_payload(), [send](common::Result<std::string> label) {
            if (label)
                send(*label);
        });
        return;
    }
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

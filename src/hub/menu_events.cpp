#include "hub/menu_events.h"

#include "common/running_executable.h"
#include "common/utf8.h"
#include "hub/shell/boot_payload.h"
#include "hub/charts/chart_windows.h"
#include "hub/charts/chart_png.h"
#include "hub/charts/chart_texts.h"
#include "hub/charts/context_menu.h"
#include "hub/charts/popovers.h"
#include "hub/closing.h"
#include "hub/shell/texts.h"
#include "hub/shell/tray.h"
#include "hub/updater/updater_commands.h"

#include <filesystem>

namespace hub {

namespace {

// The first focused window (popovers included), else the first window.
std::optional<std::string> menu_target(platform::Desktop& desktop)
{
    auto labels = desktop.window_labels();
    if (labels.empty())
        return std::nullopt;
    for (const auto& label : labels) {
        if (auto focused = desktop.is_focused(label); focused && *focused)
            return label;
    }
    return labels.front();
}

void show_information(HubContext& hub, std::string_view title, std::string text)
{
    platform::MessageDialogOptions dialog;
    dialog.title = std::string(title);
    dialog.text = std::move(text);
    dialog.level = platform::MessageLevel::info;
    dialog.buttons = platform::MessageButtons::ok;
    dialog.parent_label = first_non_popover_window(hub.desktop);
    hub.desktop.show_message_dialog(std::move(dialog), [](platform::DialogAnswer) {});
}

std::string running_executable()
{
    auto path = common::running_executable_path();
    return path ? common::replace_invalid_utf8(path->string()) : std::string("quillframe");
}

} // namespace

std::string mcp_doctor_text(const std::string& executable)
{
    return std::string(text::mcp_doctor_prefix) + executable + std::string(text::mcp_doctor_suffix);
}

void handle_menu_event(HubContext& hub, const std::string& item_id)
{
    if (charts::is_context_menu_id(item_id)) {
        charts::forward_context_menu_click(hub, item_id);
        return;
    }
    const std::pair<std::string_view, std::string_view> channels[] = {
        {menu_id::save_chart, "menu:save"},
        {menu_id::save_chart_as, "menu:save-as"},
        {menu_id::undo_action, "menu:undo"},
        {menu_id::redo_action, "menu:redo"},
        {menu_id::zoom_in, "menu:zoom-in"},
        {menu_id::zoom_out, "menu:zoom-out"},
        {menu_id::zoom_reset, "menu:zoom-reset"},
        {menu_id::toggle_spreadsheet, "menu:toggle-spreadsheet"},
    };
    for (const auto& [id, channel] : channels) {
        if (item_id == id) {
            send_menu_action(hub, channel);
            return;
        }
    }
    if (item_id == menu_id::new_chart) {
        refresh_tray_status(hub);
        open_chart_window(hub, new_chart_boot_payload(), {});
    } else if (item_id == menu_id::open_chart) {
        refresh_tray_status(hub);
        open_chart_via_dialog(hub);
    } else if (item_id == menu_id::ai_connections) {
        refresh_tray_status(hub);
        (void)charts::open_ai_connections_window(hub);
    } else if (item_id == menu_id::quit_app) {
        spawn_quit_flow(hub);
    } else if (item_id == menu_id::check_for_updates) {
        updater::check_for_updates_from_menu(hub);
    } else if (item_id == menu_id::close_window) {
        close_focused_window(hub);
    } else if (item_id == menu_id::run_mcp_doctor) {
        show_information(hub, text::mcp_doctor_title, mcp_doctor_text(running_executable()));
    } else if (item_id == menu_id::install_cli_symlink) {
        show_information(hub, text::cli_symlink_title, std::string(text::cli_symlink_text));
    }
    // Anything else (the tray's status lines among them) does nothing.
}

void send_menu_action(HubContext& hub, std::string_view channel)
{
    auto target = menu_target(hub.desktop);
    if (!target)
        return;
    // The channel travels as data; a page without the function (a popover)
    // answers with an error, which is ignored.
    hub.desktop.call_page_function(*target, std::string(text::menu_action_function),
        nlohmann::json::array({std::string(channel)}), {}, nullptr);
}

void close_focused_window(HubContext& hub)
{
    if (auto target = menu_target(hub.desktop))
        (void)hub.desktop.request_close_window(*target);
}

void open_chart_via_dialog(HubContext& hub)
{
    platform::FileDialogOptions options;
    options.filter = platform::FileFilter {std::string(charts::text::file_filter_name), {"png"}};
    hub.desktop.show_open_file_dialog(std::move(options), [&hub](std::optional<std::filesystem::path> chosen) {
        if (!chosen)
            return;
        // Reading the file is no work for the UI thread.
        hub.tasks.spawn([&hub, chosen = std::move(*chosen)] {
            auto chart_data = charts::read_chart_data_from_png_file(chosen);
            if (!chart_data || !*chart_data)
                return;
            auto payload = chart_boot_payload(std::move(**chart_data), common::replace_invalid_utf8(chosen.string()));
            open_chart_window(hub, std::move(payload), {});
        });
    });
}

} // namespace hub

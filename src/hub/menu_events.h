#pragma once
// What a click on a native menu item does. Every native menu (the tray's,
// the chart pages' context menus) reports its clicks here with the item's
// id; the id picks the action: a new chart window, opening a chart file,
// quitting, a menu channel for the focused chart page, a context-menu click
// for the page that opened the menu, or an information dialog. Failures are
// swallowed: a menu has nobody to report them to.

#include "hub/shell/hub_context.h"

#include <functional>
#include <string>
#include <string_view>

namespace hub {

namespace menu_id {
// Ids without a menu item in this build; handled should they arrive.
inline constexpr std::string_view save_chart = "save_chart";
inline constexpr std::string_view save_chart_as = "save_chart_as";
inline constexpr std::string_view undo_action = "undo_action";
inline constexpr std::string_view redo_action = "redo_action";
inline constexpr std::string_view zoom_in = "zoom_in";
inline constexpr std::string_view zoom_out = "zoom_out";
inline constexpr std::string_view zoom_reset = "zoom_reset";
inline constexpr std::string_view toggle_spreadsheet = "toggle_spreadsheet";
inline constexpr std::string_view close_window = "close_window";
inline constexpr std::string_view run_mcp_doctor = "run_mcp_doctor";
inline constexpr std::string_view install_cli_symlink = "install_cli_symlink";
} // namespace menu_id

// On the UI thread, for every menu click.
void handle_menu_event(HubContext& hub, const std::string& item_id);

// Calls the page's __quillframeMenuAction(channel) in the focused window,
// else the first one; pages without the function ignore it.
void send_menu_action(HubContext& hub, std::string_view channel);
// Asks the focused window (else the first) to close, as its close button does.
void close_focused_window(HubContext& hub);
// The open-file dialog, then the chosen chart in a new window. A file
// without chart data, or one that cannot be read, opens nothing.
void open_chart_via_dialog(HubContext& hub);

[[nodiscard]] std::string mcp_doctor_text(const std::string& executable);

} // namespace hub

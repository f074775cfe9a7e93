/*
 * Decides whether one command call from a page may run. check_command_grant applies its tests in a
 * fixed order. First the page must be one of our scheme's pages, and then the window label must
 * match a window pattern. A framework command must then appear in the sorted framework table, and
 * an application command tied to chart or popover windows must come from a window of that kind.
 * Every refusal carries the same message from refusal, whichever test failed.
 */
#include "config/command_grants.h"

#include <algorithm>
#include <array>

namespace config {

namespace {

// These are whole-label globs tested by label_matches_pattern. A window whose label matches none
// of them is refused every command.
constexpr std::string_view window_patterns[] = {"chart-*", "main", "popover-*"};

// Sorted in byte order (binary search below).
constexpr std::string_view framework_commands[] = {
    "plugin:app|bundle_type", "plugin:app|desktop_version", "plugin:app|identifier", "plugin:app|name",
    "plugin:app|register_listener", "plugin:app|remove_listener", "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:drag|start_drag",
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba", "plugin:image|size",
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new", "plugin:menu|popup",
    "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked", "plugin:menu|set_enabled",
    "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:store|clear", "plugin:store|delete", "plugin:store|entries", "plugin:store|get", "plugin:store|get_store",
    "plugin:store|has", "plugin:store|keys", "plugin:store|length", "plugin:store|load", "plugin:store|reload",
    "plugin:store|reset", "plugin:store|save", "plugin:store|set", "plugin:store|values",
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install", "plugin:updater|install",
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|close",
    "plugin:window|current_monitor", "plugin:window|cursor_position", "plugin:window|get_all_windows",
    "plugin:window|inner_position", "plugin:window|inner_size", "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top", "plugin:window|is_closable", "plugin:window|is_decorated",
    "plugin:window|is_enabled", "plugin:window|is_focused", "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable", "plugin:window|is_maximized", "plugin:window|is_minimizable",
    "plugin:window|is_minimized", "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|minimize",
    "plugin:window|monitor_from_point", "plugin:window|outer_position", "plugin:window|outer_size",
    "plugin:window|primary_monitor", "plugin:window|scale_factor", "plugin:window|scene_identifier",
    "plugin:window|start_dragging", "plugin:window|theme", "plugin:window|title", "plugin:window|toggle_maximize",
};

// Commands that act on the calling window's chart, or report back from a
// chart page: only a chart window has a chart.
constexpr std::string_view chart_window_commands[] = {
    "claim_mcp_op", "end_raster_turn", "export_chart_png", "export_chart_svg", "get_window_boot", "hub_send_chart_to_slides",
    "open_chart_file", "open_popover", "patch_window_state", "prepare_drag_export_files", "prewarm_popover",
    "request_raster_turn", "save_chart", "save_chart_as", "show_context_menu",
};

// Commands only a popover page has a reason to call.
constexpr std::string_view popover_window_commands[] = {
    "get_popover_payload", "popover_action", "popover_log", "resize_popover",
};

// A linear search; unlike framework_commands, these lists need no particular order.
bool contains(std::span<const std::string_view> list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

common::Error refusal(std::string_view command)
{
    std::string message(text::command_not_allowed_prefix);
    message += command;
    message += text::command_not_allowed_suffix;
    return common::Error(std::move(message));
}

} // namespace

// Both accessors expose the same arrays that check_command_grant consults.
std::span<const std::string_view> granted_window_patterns() { return window_patterns; }
std::span<const std::string_view> granted_framework_commands() { return framework_commands; }

bool label_matches_pattern(std::string_view label, std::string_view pattern)
{
    // Iterative glob with backtracking to the last "*".
    size_t l = 0, p = 0, star = std::string_view::npos, resume = 0;
    // On a mismatch after a '*', the star swallows one more label character and matching resumes.
    // Matching "axxb" against "a*b", the star first takes nothing, then one x, then both, before b
    // matches and the pattern ends.
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty remainder, so an empty label matches "*" and "chart-" matches
    // "chart-*".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool is_local_page(std::string_view page_uri)
{
    // Only pages our scheme handler served from the embedded assets count;
    // WebKit hands the URI over normalised (lower-case scheme and host).
    std::string origin(app_scheme);
    origin += "://";
    origin += app_host;
    return page_uri == origin || page_uri.starts_with(origin + "/");
}

common::Result<void> check_command_grant(std::string_view command, std::string_view window_label,
    std::string_view page_uri)
{
    // The page test comes first, so a page from elsewhere is refused whatever window it runs in.
    if (!is_local_page(page_uri))
        return refusal(command);
    bool window_granted = std::any_of(std::begin(window_patterns), std::end(window_patterns),
        [&](std::string_view pattern) { return label_matches_pattern(window_label, pattern); });
    if (!window_granted)
        return refusal(command);
    // Framework commands return here and so skip the chart and popover rules below. binary_search
    // needs framework_commands kept in byte order.
    if (command.starts_with("plugin:")) {
        if (!std::binary_search(std::begin(framework_commands), std::end(framework_commands), command))
            return refusal(command);
        return {};
    }
    // Any command starting with "report_" is held to chart windows even when it is not listed. So
    // "save_chart" from "main" is refused, and from "chart-3" it passes.
    if (command.starts_with("report_") || contains(chart_window_commands, command)) {
        if (!label_matches_pattern(window_label, "chart-*"))
            return refusal(command);
    }
    if (contains(popover_window_commands, command) && !label_matches_pattern(window_label, "popover-*"))
        return refusal(command);
    // An application command on neither list passes from any granted window.
    return {};
}

} // namespace config

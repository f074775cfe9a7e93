/*
 * Holds, as string views, the fixed wording of popover and context-menu errors, log prefixes, the
 * panel title and event names. Most error texts end in a colon and space, and callers join them in
 * front of a label or an underlying error message.
 */
#pragma once
// The exact texts of popover windows and native context menus, in one place.

#include <string_view>

namespace hub::charts::text {

// Popover windows.
inline constexpr std::string_view connections_open_failed_log = "[popover] could not open the AI connections panel: ";
// Prefixed to the platform's own message when ensure_popover_window cannot build the pool window.
inline constexpr std::string_view create_popover_window_failed = "failed to create popover window: ";
// Followed by the opener's label when place_popover finds that window gone.
inline constexpr std::string_view popover_parent_not_found = "popover parent not found: ";
// Returned whole, with nothing appended, when neither a work area nor the fallback yields a
// monitor.
inline constexpr std::string_view no_monitor_for_popover = "no monitor available for popover placement";
inline constexpr std::string_view hide_popover_failed = "failed to hide popover: ";
inline constexpr std::string_view show_panel_failed = "failed to show panel: ";
inline constexpr std::string_view focus_panel_failed = "failed to focus panel: ";
// Followed by the popover's label when resize_popover finds no anchor recorded for it.
inline constexpr std::string_view no_popover_anchor = "no anchor recorded for popover: ";
inline constexpr std::string_view position_popover_failed = "failed to position popover: ";
inline constexpr std::string_view size_popover_failed = "failed to size popover: ";
inline constexpr std::string_view show_popover_failed = "failed to show popover: ";
inline constexpr std::string_view focus_popover_failed = "failed to focus popover: ";
// Title of the framed AI connections panel built by open_ai_connections_window_on_ui.
inline constexpr std::string_view connections_title = "AI connections — Quillframe";

// The payload event goes only to the popover's own page. The action and dismissed events go only
// to the opener's page.
inline constexpr std::string_view popover_payload_event = "quillframe:popover-payload";
inline constexpr std::string_view popover_action_event = "quillframe:popover-action";
inline constexpr std::string_view popover_dismissed_event = "quillframe:popover-dismissed";

// Both are followed by the popover's label. The delivery prefix then also gets a colon and the
// emit error's message.
inline constexpr std::string_view popover_vanished_log = "[popover] window vanished before payload delivery: ";
inline constexpr std::string_view popover_delivery_failed_log = "[popover] failed to deliver payload to ";

// Native context menus.
inline constexpr std::string_view context_menu_no_items = "context menu has no items";
// As with the popover texts, those ending in a colon and space or in a space are prefixes that
// expect a further detail.
inline constexpr std::string_view create_menu_item_failed = "failed to create menu item: ";
inline constexpr std::string_view create_check_item_failed = "failed to create check item: ";
inline constexpr std::string_view create_separator_failed = "failed to create separator: ";
inline constexpr std::string_view create_submenu_failed = "failed to create submenu: ";
inline constexpr std::string_view create_icon_item_failed = "failed to create icon menu item: ";
inline constexpr std::string_view build_context_menu_failed = "failed to build context menu: ";
inline constexpr std::string_view show_context_menu_failed = "failed to show context menu: ";
inline constexpr std::string_view icon_decode_failed_log = "[context_menu] could not decode icon ";
// A prefix only; the rest of each menu id is appended to it.
inline constexpr std::string_view context_menu_id_prefix = "qfctx-";
inline constexpr std::string_view context_menu_click_event = "quillframe:context-menu-click";

} // namespace hub::charts::text

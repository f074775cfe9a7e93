/*
 * Holds, as compile-time string views, the exact texts the shell shows to users or writes to its
 * logs: lock failures, close and quit dialogs, menu and window messages, tray labels, start-up
 * errors and command dispatch notes. Many entries are one part of a longer message, a prefix,
 * middle or suffix whose trailing space or colon leaves room for a name, a number or an error
 * cause. The comments with examples show the joined form. Being inline constexpr, each text has
 * one definition shared by every file that includes the header.
 */
#pragma once
// The shell's exact user-facing texts, in one place.

#include <string_view>

namespace hub::text {

// Shared state: "failed to lock " + what the lock guards.
inline constexpr std::string_view lock_boot_payload_map = "failed to lock boot payload map";
inline constexpr std::string_view lock_pending_boot_payload = "failed to lock pending boot payload";
inline constexpr std::string_view lock_open_windows = "failed to lock open windows";
inline constexpr std::string_view lock_window_states = "failed to lock window states";
inline constexpr std::string_view lock_mcp_ready_map = "failed to lock mcp ready map";
inline constexpr std::string_view lock_pending_mcp_ready = "failed to lock pending mcp ready";
inline constexpr std::string_view lock_mcp_chart_data = "failed to lock mcp chart data";
inline constexpr std::string_view lock_mcp_create = "failed to lock mcp create";
inline constexpr std::string_view lock_force_close_windows = "failed to lock force close windows";
inline constexpr std::string_view lock_pending_mcp_ops = "failed to lock pending mcp ops";
inline constexpr std::string_view lock_pending_mcp_exports = "failed to lock pending mcp exports";
inline constexpr std::string_view lock_pending_close_saves = "failed to lock pending close saves";
inline constexpr std::string_view lock_pending_mcp_requests = "failed to lock pending mcp requests";
inline constexpr std::string_view session_stopped = "the session service stopped before it answered";

// Closing and quitting.
inline constexpr std::string_view close_dialog_title = "Save changes before closing?";
inline constexpr std::string_view close_dialog_text = "Your chart has unsaved changes.";
inline constexpr std::string_view quit_dialog_title = "Save changes before quitting?";
// A count of one has its own full sentence so it reads "chart" and not "charts"; the prefix and
// suffix below surround a larger count, e.g. 3 gives "You have 3 charts with unsaved changes."
inline constexpr std::string_view quit_dialog_one = "You have 1 chart with unsaved changes.";
inline constexpr std::string_view quit_dialog_many_prefix = "You have ";
inline constexpr std::string_view quit_dialog_many_suffix = " charts with unsaved changes.";
// An event name, not shown text, so changing its spelling breaks whatever listens for that exact
// string.
inline constexpr std::string_view save_before_close_event = "quillframe:request-save-before-close";

// Menu events.
inline constexpr std::string_view menu_action_function = "__quillframeMenuAction";
inline constexpr std::string_view mcp_doctor_title = "MCP Doctor";
inline constexpr std::string_view mcp_doctor_prefix
    = "Run this in Terminal for a fast, read-only MCP status check (does not launch Hub):\n\n";
// The suffix begins with a space and the status flag, so whatever sits between prefix and suffix
// is what the flag is appended to, e.g. a program path.
inline constexpr std::string_view mcp_doctor_suffix
    = " --mcp-status\n\nAlias: --mcp-doctor. Reports binary path, Hub bridge, open charts, and client config "
      "snippets.\nTo launch Hub, open Quillframe from Applications (or let quillframe --mcp auto-launch on first tool "
      "call).";
inline constexpr std::string_view cli_symlink_title = "Install CLI Symlink";
inline constexpr std::string_view cli_symlink_text
    = "Could not install symlink:\nCLI symlink helper is only available on macOS/Linux.";

// Chart windows.
inline constexpr std::string_view chart_label_prefix = "chart-";
inline constexpr std::string_view popover_label_prefix = "popover-";
// The untitled title is kept whole; the suffix begins with a space and a dash, so it follows a
// chart name directly, and the dirty prefix is a bullet and a space put in front.
inline constexpr std::string_view untitled_window_title = "Untitled — Quillframe";
inline constexpr std::string_view window_title_suffix = " — Quillframe";
inline constexpr std::string_view dirty_title_prefix = "• ";
inline constexpr std::string_view untitled_name = "Untitled";
// Each of these ends in a colon and a space, so a window label or error cause follows it directly.
inline constexpr std::string_view create_popup_window_failed = "failed to create popup window: ";
inline constexpr std::string_view window_not_found = "window not found: ";
inline constexpr std::string_view destroy_window_failed = "failed to destroy window: ";
inline constexpr std::string_view resize_window_failed = "failed to resize window: ";
inline constexpr std::string_view set_window_title_failed = "failed to set window title: ";
inline constexpr std::string_view show_window_failed = "failed to show window: ";
inline constexpr std::string_view focus_window_failed = "failed to focus window: ";
// Read with the middle text as "[popup] clamped " + what was clamped + " to the display: " + the
// detail.
inline constexpr std::string_view clamp_log_prefix = "[popup] clamped ";
inline constexpr std::string_view clamp_log_middle = " to the display: ";
// "report_mcp_op_result is too large: 45000000 bytes of JSON (at most 33554432)"
inline constexpr std::string_view report_too_large_middle = " is too large: ";
// The byte counts sit between these two texts; "(at most " is left open, so the limit and a
// closing parenthesis follow it, as in the example above.
inline constexpr std::string_view report_too_large_bytes = " bytes of JSON (at most ";
// "report_mcp_op_result could not be read: it is not valid JSON (…)"
inline constexpr std::string_view report_unreadable_middle = " could not be read: ";
inline constexpr std::string_view report_not_json = "it is not valid JSON (";
// "[window] the page process of chart-… crashed or was killed"
inline constexpr std::string_view page_process_gone_log = "[window] the page process of ";
// These recovery logs share the "[window] " tag; texts ending in " in " expect a window label
// after them.
inline constexpr std::string_view page_reloaded_log = "[window] loading the page again in ";
// "[window] the page of chart-… is loaded again in 2000 ms"
inline constexpr std::string_view page_reload_pause_log_prefix = "[window] the page of ";
inline constexpr std::string_view page_reload_pause_log_middle = " is loaded again in ";
inline constexpr std::string_view page_reload_failed_log = "[window] loading the page again failed in ";
// Same lead-in as the reload pause log; this suffix ends the message when reloading stopped
// because the page ended each time before it was ready.
inline constexpr std::string_view page_lost_again_log_prefix = "[window] the page of ";
inline constexpr std::string_view page_lost_again_log_suffix
    = " ended each time it was loaded again, before it was ready; not loading it again";
// The message of a chart window whose page could not be brought back.
inline constexpr std::string_view page_not_restored_title = "Chart could not be restored";
inline constexpr std::string_view page_not_restored_text
    = "The chart page of this window stopped each time it was loaded again. The chart is kept as it was last shown "
      "and nothing is lost. Load the page again now?";
// Tagged "[mcp_http]" though it concerns a window resize; a label or cause follows the trailing
// "for ".
inline constexpr std::string_view op_resize_failed_log = "[mcp_http] resize after a chart operation failed for ";

// Tray.
inline constexpr std::string_view tray_id = "hub-background";
// The tray id is used both to create the tray and as the value stored in the lifecycle tray slot.
inline constexpr std::string_view tray_tooltip = "Quillframe – ready for AI chart edits";
inline constexpr std::string_view tray_new_chart = "New Chart";
inline constexpr std::string_view tray_open = "Open…";
inline constexpr std::string_view tray_ai_connections = "AI Connections";
inline constexpr std::string_view tray_check_for_updates = "Check for Updates…";
inline constexpr std::string_view tray_status_header = "Status";
inline constexpr std::string_view tray_quit = "Quit Quillframe";
inline constexpr std::string_view mcp_live = "MCP live";
inline constexpr std::string_view mcp_offline = "MCP offline";
inline constexpr std::string_view slides_not_connected = "Google Slides not connected";
// The singular and plural nouns begin with a space because a count goes before them, e.g. 2 and
// the plural give "2 Google Slides tabs".
inline constexpr std::string_view slides_tab_singular = " Google Slides tab";
inline constexpr std::string_view slides_tab_plural = " Google Slides tabs";
inline constexpr std::string_view pptx_not_connected = "PowerPoint not connected";
inline constexpr std::string_view pptx_singular = " PowerPoint presentation";
inline constexpr std::string_view pptx_plural = " PowerPoint presentations";
// Each tray build step has its own text, so an error names the entry that failed; the cause
// follows the colon.
inline constexpr std::string_view tray_new_chart_failed = "failed to build tray New Chart item: ";
inline constexpr std::string_view tray_open_failed = "failed to build tray Open item: ";
inline constexpr std::string_view tray_ai_connections_failed = "failed to build tray AI Connections item: ";
inline constexpr std::string_view tray_status_header_failed = "failed to build tray Status header: ";
inline constexpr std::string_view tray_status_item_failed = "failed to build tray status item: ";
inline constexpr std::string_view tray_separator_failed = "failed to build tray separator: ";
inline constexpr std::string_view tray_status_separator_failed = "failed to build tray status separator: ";
inline constexpr std::string_view tray_quit_failed = "failed to build tray Quit item: ";
inline constexpr std::string_view tray_menu_failed = "failed to build tray menu: ";
inline constexpr std::string_view tray_icon_decode_failed = "failed to decode tray template icon: ";
inline constexpr std::string_view tray_create_failed = "failed to create background tray icon: ";
// Returned whole, with no cause added, when a lifecycle slot's lock cannot be taken while the tray
// is built.
inline constexpr std::string_view tray_state_lock_poisoned = "background tray state lock poisoned";
inline constexpr std::string_view tray_mcp_lock_poisoned = "tray MCP status lock poisoned";
inline constexpr std::string_view tray_slides_lock_poisoned = "tray Slides status lock poisoned";
inline constexpr std::string_view tray_pptx_lock_poisoned = "tray PowerPoint status lock poisoned";

// Start-up.
inline constexpr std::string_view setup_failed = "Failed to setup app: ";
// A command-line flag, not a shown text.
inline constexpr std::string_view silent_boot_argument = "--silent-boot";
inline constexpr std::string_view context_thread_failed = "unable to create thread with 8MiB stack";
inline constexpr std::string_view context_panicked =
    "quillframe: creating the generated application context panicked; exiting";
inline constexpr std::string_view build_app_failed = "error while building quillframe desktop app";

// Command dispatch.
inline constexpr std::string_view not_available_prefix = "command ";
inline constexpr std::string_view not_available_suffix = " is not available yet in this build";

} // namespace hub::text

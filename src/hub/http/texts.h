/*
 * Holds the fixed texts of the HTTP API as inline constexpr string_views, grouped by the place
 * that sends or logs them. Many are prefixes, middles and suffixes that callers join around a
 * number, name or path by concatenation, so the spaces, colons and punctuation at their ends are
 * part of the finished message. The entries ending in _event and _function are names sent to chart
 * pages rather than messages, so changing one changes what a page is asked to do, not only what a
 * reader sees.
 */
#pragma once
// Every fixed text the HTTP API sends or logs, in one place; tests compare
// whole strings against these.

#include "hub/tokens/bridge_token.h"
#include "hub/tokens/token_file.h"

#include <string_view>

namespace hub::http::text {

// Start-up.
inline constexpr std::string_view bind_failed = "failed to bind MCP http server: ";
// Ends with ": " so the underlying error text can follow it.
inline constexpr std::string_view port_unknown = "failed to get MCP server port: ";
inline constexpr std::string_view write_port_file_failed = "failed to write mcp-port file: ";
// The prefix and suffix below surround the republished port value.
inline constexpr std::string_view republished_port_prefix = "republished mcp-port (";
inline constexpr std::string_view republished_port_suffix = ") \xE2\x80\x94 the file was missing or stale";

// TLS listener diagnostics.
inline constexpr std::string_view tls_cert_missing_prefix = "pptx TLS bridge disabled: dev cert not found at ";
// Follows the certificate path that comes after tls_cert_missing_prefix.
inline constexpr std::string_view tls_cert_missing_suffix = " (run `npm run pptx:certs`)";
inline constexpr std::string_view tls_load_failed = "pptx TLS bridge failed to load cert: ";
// The bound port number is appended directly after the colon.
inline constexpr std::string_view tls_listening = "pptx TLS bridge listening on https://localhost:";
inline constexpr std::string_view tls_stopped = "pptx TLS bridge stopped: ";

// Request records.
inline constexpr std::string_view unsupported_content_type = "Expected request with `Content-Type: application/json`";
// Joined with body_length_limit for a 413, or with the request's own body_failure text for a 400.
inline constexpr std::string_view body_buffer_failed = "Failed to buffer the request body: ";
// Has no ending punctuation because it always follows body_buffer_failed.
inline constexpr std::string_view body_length_limit = "length limit exceeded";
// The server holds too many request bodies at once (all connections
// together); the request may be sent again.
inline constexpr std::string_view bodies_in_flight = "too many request bodies in flight, try again";
// Prefix for a body that is not valid JSON, joined with the reader's message.
inline constexpr std::string_view body_syntax_error = "Failed to parse the request body as JSON: ";
// Prefix used when the record reader answers 422: the JSON parsed but did not fit the route's
// record.
inline constexpr std::string_view body_data_error = "Failed to deserialize the JSON body into the target type: ";
// A failed query read is answered 400 with this prefix followed by the reader's message.
inline constexpr std::string_view query_error = "Failed to deserialize query string: ";

// Routes.
inline constexpr std::string_view not_implemented = "not implemented yet";
inline constexpr std::string_view window_not_found = "window not found";
inline constexpr std::string_view eval_failed = "eval failed: ";
inline constexpr std::string_view screenshot_dev_only = "screenshot is dev-only; launch with QUILLFRAME_DEV_TOOLS=1";
inline constexpr std::string_view eval_dev_only = "eval is dev-only; launch with QUILLFRAME_DEV_TOOLS=1";
inline constexpr std::string_view eval_result_dev_only = "eval_result is dev-only; launch with QUILLFRAME_DEV_TOOLS=1";
inline constexpr std::string_view screenshot_unsupported = "screenshot is currently implemented for macOS only";

// Chart routes.
inline constexpr std::string_view shell_stopped = "the Hub's window loop has stopped";
// A route's file work did not end within its limit (a stalled folder): the
// route answers; the stuck call goes on alone.
inline constexpr std::string_view file_work_timed_out = "timed out waiting for the file system";
// A complete message with nothing appended.
inline constexpr std::string_view chart_op_failed = "chart op failed";
// The unknown tool's name is appended after the colon.
inline constexpr std::string_view unknown_tool = "Unknown tool: ";
inline constexpr std::string_view ops_need_list = "ops must be a non-empty list of objects with a text op";
inline constexpr std::string_view ops_hub_windows_only = "several operations in one request run in Hub windows only";
// "ops holds 2000 steps; one request takes at most 100 (send the rest in further requests)"
inline constexpr std::string_view ops_too_many_prefix = "ops holds ";
// Sits between the step count and the per-request limit; the suffix then closes the sentence.
inline constexpr std::string_view ops_too_many_middle = " steps; one request takes at most ";
inline constexpr std::string_view ops_too_many_suffix = " (send the rest in further requests)";
// "ops[0].op 'get_chart_data' cannot be batched: ..."
inline constexpr std::string_view ops_not_batchable_prefix = "ops[";
// Sits between the step index and the op name, which is followed by ops_not_batchable_suffix or by
// ops_read_action_middle and an action.
inline constexpr std::string_view ops_not_batchable_middle = "].op '";
// "ops[3].op 'manage_text_boxes' with action 'list' cannot be batched: ..."
inline constexpr std::string_view ops_read_action_middle = "' with action '";
// Opens with the quote that closes the op or action name, then states the reason.
inline constexpr std::string_view ops_not_batchable_suffix
    = "' cannot be batched: several operations in one request are editing operations only; reads go through "
      "POST /mcp/op, one request each";
// A log prefix, with the resize error appended after the colon.
inline constexpr std::string_view resize_failed_log = "[mcp_http] resize_window_inner failed: ";
inline constexpr std::string_view hub_resize_note = "window includes Hub chrome; canvas is chart content size";
// A short label rather than a sentence, like pptx_surface_note below.
inline constexpr std::string_view ce_surface_note = "ce_surface";
inline constexpr std::string_view pptx_surface_note = "pptx_surface";
inline constexpr std::string_view extension_not_connected = "Chrome extension is not connected";
inline constexpr std::string_view pptx_not_connected = "PowerPoint add-in is not connected";
inline constexpr std::string_view extension_offline = "Chrome extension bridge is offline";
inline constexpr std::string_view pptx_offline = "PowerPoint bridge is offline";
// The session id is appended after the colon, as with the next entry.
inline constexpr std::string_view ce_session_not_found = "CE session not found: ";
inline constexpr std::string_view pptx_session_not_found = "PowerPoint session not found: ";
inline constexpr std::string_view ce_not_ready_in_time = "CE chart did not become ready in time";
inline constexpr std::string_view pptx_not_ready_in_time = "PowerPoint chart did not become ready in time";
inline constexpr std::string_view ce_already_open_prefix = "Chrome extension already has an open chart (";
// Opens with the parenthesis that closes the one left by ce_already_open_prefix around the chart
// ref.
inline constexpr std::string_view ce_already_open_suffix =
    "). close_chart that ce:* ref first \xE2\x80\x94 CE can only edit one chart at a time.";
inline constexpr std::string_view no_slides_tab = "No active Google Slides tab reported by the extension";
inline constexpr std::string_view ce_create_failed = "CE create_chart failed";
inline constexpr std::string_view ce_create_no_session = "CE create did not return sessionId";
inline constexpr std::string_view place_chart_refs_only = "place_chart only supports CE (ce:*) and PowerPoint (pptx:*) chart refs";
inline constexpr std::string_view ce_place_failed = "CE place_chart failed";
inline constexpr std::string_view pptx_place_failed = "PowerPoint place_chart failed";
// The copy error is appended after the colon.
inline constexpr std::string_view copy_png_failed = "failed to copy png to file_path: ";
inline constexpr std::string_view ce_export_note = "png_path is on the Hub/MCP machine, not in the browser";
inline constexpr std::string_view pptx_export_note = "png_path is on the Hub/MCP machine, not in PowerPoint";
// The directory error is appended after the colon.
inline constexpr std::string_view create_export_dir_failed = "failed to create export directory: ";
inline constexpr std::string_view close_ce_failed = "close CE chart failed";
inline constexpr std::string_view close_pptx_failed = "close PowerPoint chart failed";
inline constexpr std::string_view unsaved_changes = "chart has unsaved changes";
inline constexpr std::string_view no_chart_data_in_png = "no chart data found in png";
inline constexpr std::string_view path_required = "path is required";
// The missing folder's path follows the colon.
inline constexpr std::string_view folder_missing = "folder does not exist: ";
inline constexpr std::string_view apply_needs_data = "chart_data or chart_patch is required";
// An apply refused because the window's page has not answered those before
// it: "... {waiting} bytes ... {this one} bytes ... {limit} bytes; ...".
inline constexpr std::string_view apply_waiting_prefix = "applies waiting for this window's page already hold ";
// Sits between the byte count already waiting and this apply's own size.
inline constexpr std::string_view apply_waiting_middle = " bytes, and this one's ";
inline constexpr std::string_view apply_waiting_limit = " bytes would pass the limit of ";
// Ends the sentence that starts with apply_waiting_prefix or apply_held_prefix, after the limit in
// bytes.
inline constexpr std::string_view apply_waiting_suffix
    = " bytes: it was not applied; send it again once the window is ready (GET /mcp/wait_ready)";
// The same, past the bound across windows on what pages that are not taking
// their applies hold: "... {held} bytes ..." then the texts above.
inline constexpr std::string_view apply_held_prefix
    = "applies held for pages that are lost, being loaded again or not taking them already hold ";
// Used in place of apply_waiting_middle after the held total; apply_waiting_limit and
// apply_waiting_suffix then finish the text.
inline constexpr std::string_view apply_held_middle = " bytes across the Hub's windows, and this one's ";
// The lock texts are complete messages with nothing appended.
inline constexpr std::string_view lock_mcp_results = "failed to lock mcp results";
inline constexpr std::string_view lock_mcp_chart_data = "failed to lock mcp chart data";
inline constexpr std::string_view lock_mcp_ready_map = "failed to lock mcp ready map";
inline constexpr std::string_view lock_window_states = "failed to lock window states";
inline constexpr std::string_view lock_pending_mcp_requests = "failed to lock pending mcp requests";
inline constexpr std::string_view lock_pending_mcp_exports = "failed to lock pending mcp exports";
// A display label for a file filter, not an error.
inline constexpr std::string_view open_file_filter = "Quillframe PNG";
// An event name, not a message.
inline constexpr std::string_view apply_event = "quillframe:mcp-apply-chart";

// The extension's window routes.
inline constexpr std::string_view not_a_chart_window = "window_label must be a chart window";
// A complete message, with no detail appended.
inline constexpr std::string_view read_chart_data_failed = "failed to read chart data";
inline constexpr std::string_view chart_data_missing = "chart data missing from op result";
// The read error is appended after the colon.
inline constexpr std::string_view read_exported_png_failed = "failed to read exported png: ";

// Round trips to chart windows.
inline constexpr std::string_view chart_not_ready = "chart did not become ready in time";
// The timeout and failure texts here are complete messages, one pair for each kind of round trip.
inline constexpr std::string_view chart_op_timed_out = "chart op timed out";
inline constexpr std::string_view chart_op_channel_closed = "chart op channel closed";
inline constexpr std::string_view png_export_timed_out = "png export timed out";
inline constexpr std::string_view png_export_failed = "png export failed";
// "png export too large: 20480 x 11520 pixels (scale 16 of a 1280 x 720 canvas)
// is more than the limit of 134217728 pixels"; the page words its own refusal so.
inline constexpr std::string_view export_too_large_prefix = "png export too large: ";
// Pairs with svg_export_failed below, as the png texts pair above.
inline constexpr std::string_view svg_export_timed_out = "svg export timed out";
inline constexpr std::string_view svg_export_failed = "svg export failed";
inline constexpr std::string_view png_save_timed_out = "png save timed out";
inline constexpr std::string_view png_save_failed = "png save failed";
// Complete message with no detail appended.
inline constexpr std::string_view round_trip_cancelled = "the request was cancelled";
// Event names for the round trips to chart pages; the string itself is what is sent.
inline constexpr std::string_view mcp_op_event = "quillframe:mcp-op";
inline constexpr std::string_view mcp_ops_event = "quillframe:mcp-ops";
inline constexpr std::string_view mcp_export_png_event = "quillframe:mcp-export-png";
inline constexpr std::string_view mcp_export_svg_event = "quillframe:mcp-export-svg";
inline constexpr std::string_view mcp_save_png_event = "quillframe:mcp-save-png";
// Tells a page that a request it may be drawing or writing for has ended
// unanswered (timed out, its client gone, its stream reset): payload
// {"requestId": id}.
inline constexpr std::string_view mcp_request_ended_event = "quillframe:mcp-request-ended";
// Page function names, one for each event-driven round trip listed above.
inline constexpr std::string_view chart_op_function = "__quillframeChartOp";
inline constexpr std::string_view chart_ops_function = "__quillframeChartOps";
inline constexpr std::string_view export_png_function = "__quillframeExportPng";
inline constexpr std::string_view export_svg_function = "__quillframeExportSvg";
// Completes the set of page function names.
inline constexpr std::string_view save_png_function = "__quillframeSavePng";

} // namespace hub::http::text

#pragma once
// The texts with which the adapter reports a Hub that cannot be reached or
// refuses a request, and the diagnostics block that ends them so an AI agent
// reports the installation's state instead of guessing.

#include <string>
#include <string_view>

namespace mcp {

namespace text {
inline constexpr std::string_view route_missing_hint
    = " Hub bridge route missing — update Quillframe, or confirm Hub (not only the docs site) is running.";
inline constexpr std::string_view sign_in_hint
    = " Hub login gate rejected this — sign in inside Quillframe Hub (not Cursor mcp_auth), then retry. "
      "list_charts can succeed while create_chart is blocked.";
inline constexpr std::string_view token_hint
    = " Auth rejected — if QUILLFRAME_MCP_REQUIRE_AUTH=1, the adapter reads ~/.quillframe/mcp-token "
      "automatically; restart Hub.";
inline constexpr std::string_view autolaunch_disabled
    = "Hub is not running and auto-launch is disabled (QUILLFRAME_MCP_NO_AUTOLAUNCH=1). Ask the user to open "
      "Quillframe, then retry.";
inline constexpr std::string_view not_installed_before_list
    = "Quillframe is not installed where this adapter can find it, so Hub could not be started. Searched: ";
inline constexpr std::string_view not_installed_after_list
    = ". Ask the user to install Quillframe and open it once. ";
// {port} and {ms} are filled in; the diagnostics block follows.
inline constexpr std::string_view hub_not_answering
    = "Hub on port {port} accepts connections but did not answer its health check within {ms}ms (stage: Hub "
      "running but not answering). It may be busy or stuck: ask the user to bring Quillframe to the front, or to "
      "quit and reopen it, then retry. Do not launch it yourself.";
// A time-out leaves the outcome open: the Hub may still finish the change.
inline constexpr std::string_view request_timed_out_note
    = "; the outcome is unknown: the Hub may still apply it, so check the chart (get_chart_state or "
      "list_charts) before sending it again";
} // namespace text

// "\ndiagnostics:\n  port_file: …\n  port: …\n  mcp_token: …\n  install: …\n
//  autolaunch: …\n  note: …", computed from the files and environment as
// they are now.
[[nodiscard]] std::string hub_diagnostics_block();

// The hint appended to "HTTP {status} from {path}: {body}", empty for
// statuses that have none.
[[nodiscard]] std::string_view hub_status_hint(unsigned status, std::string_view body);


} // namespace mcp

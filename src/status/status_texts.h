#pragma once
// The status report's own texts. Agents match on several of them (the
// "sandbox" wording decides their next step), so they are kept exactly.

#include <string_view>

namespace connections::text {

// Ends in a space: the three bridge messages that use it go on after it.
inline constexpr std::string_view start_hint = "Ask the user to open Quillframe from the Start menu once, then retry. ";

inline constexpr std::string_view hub_not_running = "Hub is not running (no ~/.quillframe/mcp-port). ";
// "Hub answered on {port} with HTTP {status}. {start hint}"
inline constexpr std::string_view hub_answered_on = "Hub answered on ";
inline constexpr std::string_view loopback_denied_before = "Port file says ";
inline constexpr std::string_view loopback_denied_middle = ", but loopback HTTP was denied (";
inline constexpr std::string_view loopback_denied_after
    = "). If this process is inside a sandboxed agent (Codex / ChatGPT / similar), approve network/loopback access for "
      "quillframe — Hub may still be healthy outside the sandbox. Re-run status after approval, or run --mcp-status "
      "in a normal Terminal.";
inline constexpr std::string_view stale_port_before = "Stale or unreachable ~/.quillframe/mcp-port (";
inline constexpr std::string_view stale_port_middle
    = ". A running Hub repairs this file itself within a few seconds, so retry before doing anything else; do not "
      "delete the file, because a live Hub that is merely slow to answer would then be replaced by a second one. If "
      "it persists, ";
inline constexpr std::string_view stale_port_after
    = "Tip: sandboxed agents often block 127.0.0.1 even when Hub is up — if Hub windows are visible, approve loopback "
      "for the adapter and re-check.";

inline constexpr std::string_view home_dir_unset = "home dir unset";
inline constexpr std::string_view not_installed = "not installed";
inline constexpr std::string_view found_arrow = "found → ";

// The vendor's setup guide, for people and for agents.
inline constexpr std::string_view setup_docs = "https://app.quillframe.com/hub/mcp-setup.md";
inline constexpr std::string_view setup_docs_json = "https://app.quillframe.com/hub/mcp-setup.json";

inline constexpr std::string_view title = "Quillframe MCP status (read-only — does not launch Hub)";

} // namespace connections::text

#pragma once
// Everything one run of the status report found, gathered before anything is
// printed so the text and JSON forms show the same facts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace connections {

struct McpStatusReport {
    std::string recommended_command;                  // the executable text a client entry would name
    std::string_view applications_binary = "missing"; // "found" or "missing"
    std::optional<std::string> this_process;          // the running executable, when known
    std::string local_bin_link;                       // "home dir unset", "not installed" or "found → <path>"
    std::string mcp_port_file;                        // "home dir unset", "<path> (missing)" or "<path> (<text>)"
    bool hub_ok = false;                              // the port probe got a 2xx answer
    std::optional<uint16_t> port;                     // present exactly when hub_ok
    std::optional<std::string> bridge_error;          // present exactly when !hub_ok
    std::vector<std::string> chart_labels;            // open windows without popovers, in the Hub's order
    std::optional<std::string> windows_error;         // only ever set when hub_ok
    std::vector<std::string> providers;               // one line per AI client, or the home-folder error line
};

} // namespace connections

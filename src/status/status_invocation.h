#pragma once

#include <string>
#include <vector>

namespace connections {

// True when an argument after the program path is exactly "--status",
// "--mcp-status" or "--mcp-doctor", or when "--mcp" and "--doctor" both appear.
[[nodiscard]] bool is_mcp_status_invocation(const std::vector<std::string>& arguments);

// Prints the status report and ends the process (0 when the Hub answered, 1 otherwise).
[[noreturn]] void run_mcp_status(const std::vector<std::string>& arguments);

} // namespace connections

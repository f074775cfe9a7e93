#pragma once
// What the status report takes from the AI client connections: the
// executable text an entry names and one line per client.

#include "connections/connection_status.h"

#include <filesystem>
#include <string>
#include <vector>

namespace connections {

// The executable text every client entry names, and the snippet's command.
[[nodiscard]] std::string recommended_command();

// "{name}: {error|connected|not connected} ({config found|no config}, {path})":
// the state word only says that there is an error; the text is the
// connections page's to show.
[[nodiscard]] std::string client_status_line(const McpConnectionStatus& status);

// client_status_line for each client in the client table's order.
[[nodiscard]] std::vector<std::string> provider_status_lines(const std::filesystem::path& home);

} // namespace connections

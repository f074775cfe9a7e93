/*
 * Builds one report line per AI client from its connection status, and names the executable that
 * client entries should start.
 */
#include "status/status_clients.h"

#include "connections/connection_status.h"
#include "connections/mcp_clients.h"

namespace connections {

std::string recommended_command() { return installed_app_executable(); }

std::string client_status_line(const McpConnectionStatus& status)
{
    // An error outranks the connection flag, so a client that is both in error and connected still
    // reads "error".
    std::string_view state = status.error ? "error" : status.connected ? "connected" : "not connected";
    std::string line(provider_info(status.provider).display_name);
    line += ": ";
    line += state;
    line += status.detected ? " (config found, " : " (no config, ";
    line += status.config_path;
    line += ")";
    return line;
}

std::vector<std::string> provider_status_lines(const std::filesystem::path& home)
{
    std::vector<std::string> lines;
    for (const auto& provider : mcp_providers())
        lines.push_back(client_status_line(mcp_connection_status(home, provider.provider)));
    return lines;
}

} // namespace connections

/*
 * Decides whether this process serves MCP and then runs the stdio server; a status invocation
 * always rules adapter mode out before "--mcp" or the environment switch is consulted.
 */
#include "mcp/adapter_mode.h"

#include "common/debug_log.h"
#include "common/env.h"
#include "status/status_invocation.h"
#include "mcp/stdio_server.h"

#include <algorithm>
#include <csignal>
#include <exception>

namespace mcp {

bool mcp_mode_requested(const std::vector<std::string>& arguments)
{
    if (connections::is_mcp_status_invocation(arguments))
        return false;
    // Element 0 is the program path, so only later arguments are searched.
    if (arguments.size() > 1 && std::find(arguments.begin() + 1, arguments.end(), "--mcp") != arguments.end())
        return true;
    return common::mcp_mode_env_on();
}

void run_mcp_adapter()
{
    // A client that closes its end early must give us EPIPE, not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        run_stdio_server();
    } catch (const std::exception& error) {
        common::write_stderr_line(std::string("[mcp-adapter] failed to start runtime: ") + error.what());
        // _Exit skips destructors and atexit handlers.
        std::_Exit(1);
    }
}

} // namespace mcp

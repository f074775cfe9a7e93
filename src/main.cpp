// Picks the process's role before anything else is created: the status
// report, the MCP stdio adapter, or the Hub (loaded from its own library so
// the other two roles never map GTK, WebKit, OpenSSL or libcurl).

#include "common/hub_library.h"
#include "status/status_invocation.h"
#include "mcp/adapter_mode.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    if (connections::is_mcp_status_invocation(arguments))
        connections::run_mcp_status(arguments); // ends the process
    if (mcp::mcp_mode_requested(arguments)) {
        mcp::run_mcp_adapter();
        return 0;
    }
    return common::run_hub_library(argc, argv);
}

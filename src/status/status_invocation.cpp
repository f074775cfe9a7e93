#include "status/status_invocation.h"

#include "status/status_collection.h"

#include <algorithm>
#include <cstdlib>

namespace connections {

namespace {

bool has_argument(const std::vector<std::string>& arguments, const char* flag)
{
    // Whole, case-sensitive arguments after the program path.
    return arguments.size() > 1 && std::find(arguments.begin() + 1, arguments.end(), flag) != arguments.end();
}

} // namespace

bool is_mcp_status_invocation(const std::vector<std::string>& arguments)
{
    if (has_argument(arguments, "--status") || has_argument(arguments, "--mcp-status")
        || has_argument(arguments, "--mcp-doctor"))
        return true;
    return has_argument(arguments, "--mcp") && has_argument(arguments, "--doctor");
}

void run_mcp_status(const std::vector<std::string>& arguments)
{
    bool json = has_argument(arguments, "--json");
    bool setup = has_argument(arguments, "--setup");
    // The loopback client is a blocking one that runs each request to its
    // limit on the calling thread, so there is no runtime to start here.
    bool hub_ok = collect_mcp_status(json, setup);
    std::exit(hub_ok ? 0 : 1);
}

} // namespace connections

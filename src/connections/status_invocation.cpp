#include "connections/status_invocation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace connections {

bool is_mcp_status_invocation(const std::vector<std::string>& arguments)
{
    if (arguments.size() <= 1)
        return false;
    auto begin = arguments.begin() + 1;
    auto has = [&](const char* flag) { return std::find(begin, arguments.end(), flag) != arguments.end(); };
    if (has("--status") || has("--mcp-status") || has("--mcp-doctor"))
        return true;
    return has("--mcp") && has("--doctor");
}

void run_mcp_status(const std::vector<std::string>&)
{
    // FIXME: collect and print the report (install path, Hub probe, windows, AI clients).
    std::fputs("quillframe: the status report is not built yet\n", stdout);
    std::fflush(stdout);
    std::exit(1);
}

} // namespace connections

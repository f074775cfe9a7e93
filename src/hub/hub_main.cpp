#include "hub/hub_main.h"

#include <cstdio>

namespace hub {

int hub_main(int, char**)
{
    // FIXME: the desktop shell (tray, HTTP server, chart windows).
    std::fputs("quillframe: the Hub is not built yet; start the MCP adapter with --mcp\n", stderr);
    return 1;
}

} // namespace hub

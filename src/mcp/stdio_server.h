#pragma once

namespace mcp {

// Reads MCP messages from stdin and answers on stdout until stdin ends.
// A fatal I/O error ends the process with exit status 1.
void run_stdio_server();

} // namespace mcp

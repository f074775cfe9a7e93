#pragma once

#include <string>
#include <vector>

namespace mcp {

// "--mcp" after the program path, or QUILLFRAME_MCP_MODE set to exactly 1,
// yes, YES, true or TRUE; the status report always wins.
[[nodiscard]] bool mcp_mode_requested(const std::vector<std::string>& arguments);

// Serves MCP on stdin/stdout until stdin ends. Fatal I/O errors end the
// process from inside the loop.
void run_mcp_adapter();

} // namespace mcp

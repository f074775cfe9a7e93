#pragma once

#include <string>
#include <string_view>

namespace common {

// Writes "[mcp-adapter] <message>" to stderr when QUILLFRAME_MCP_DEBUG is "1"
// or "true" in any case; the switch is read on every call.
void mcp_debug_log(std::string_view message);
inline void mcp_debug_log(std::string&& message) { mcp_debug_log(std::string_view(message)); }

// Writes one line to stderr in a single write so lines from threads never interleave.
void write_stderr_line(std::string_view line);

} // namespace common

/*
 * Writes whole lines to stderr, and prefixes MCP debug messages when the debug switch is on.
 */
#include "common/debug_log.h"

#include "common/env.h"

#include <unistd.h>

namespace common {

void write_stderr_line(std::string_view line)
{
    std::string text(line);
    text.push_back('\n');
    std::string_view rest = text;
    while (!rest.empty()) {
        ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        // An error, an interruption included, or a zero-byte write drops the rest of the line, and
        // nothing is reported.
        if (written <= 0)
            return;
        rest.remove_prefix(static_cast<size_t>(written));
    }
}

void mcp_debug_log(std::string_view message)
{
    if (!mcp_debug_env_on())
        return;
    std::string line = "[mcp-adapter] ";
    line.append(message);
    write_stderr_line(line);
}

} // namespace common

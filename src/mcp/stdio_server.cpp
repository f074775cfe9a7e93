#include "mcp/stdio_server.h"

namespace mcp {

void run_stdio_server() {}

} // namespace mcp

#pragma once
// describe_chart_types answers from this fixed text and never contacts the Hub.

#include <string>

namespace mcp::tools {

[[nodiscard]] const std::string& describe_chart_types_text();

} // namespace mcp::tools

#pragma once
// The five read-only Markdown guides served as MCP resources.

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace mcp {

// [{description, mimeType, name, uri}, ...] in list order.
[[nodiscard]] nlohmann::json guide_resource_list();
// The guide's text when uri names one of the five guides byte for byte.
[[nodiscard]] std::optional<std::string_view> guide_resource_text(std::string_view uri);

} // namespace mcp

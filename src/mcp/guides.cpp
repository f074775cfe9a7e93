#include "mcp/guides.h"

namespace mcp {

// FIXME: the five guide texts.
nlohmann::json guide_resource_list() { return nlohmann::json::array(); }
std::optional<std::string_view> guide_resource_text(std::string_view) { return std::nullopt; }

} // namespace mcp

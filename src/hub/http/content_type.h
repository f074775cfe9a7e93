#pragma once
// Which Content-Type values the JSON routes accept.

#include <optional>
#include <string_view>

namespace hub::http {

// Whether a Content-Type value names JSON: application/json or an
// application/ type with the +json suffix, any letter case, parameters
// allowed.
[[nodiscard]] bool is_json_content_type(std::optional<std::string_view> value);

} // namespace hub::http

#pragma once
// A strict reader of JSON5, the JSON superset that hand-edited configuration
// files use: comments, trailing commas, single-quoted strings, unquoted keys,
// hexadecimal numbers, a leading "+", leading or trailing decimal points,
// Infinity and NaN. Anything beyond JSON5 is refused with the place of the
// fault. Objects come out sorted by key; a repeated key keeps its last value.

#include "common/result.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace connections {

// The error is "<what> at line <n> column <n>" (columns count characters).
[[nodiscard]] common::Result<nlohmann::json> parse_json5(std::string_view text);

} // namespace connections

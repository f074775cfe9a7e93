#pragma once
// Paths that arrive from outside (request bodies, page commands, the
// environment) are text until the file system sees them, and the file system
// stops reading at a NUL: "a\u0000.png" passes a ".png" check yet writes "a".
// Control characters also make a path show differently from the file it names.
// Every place a path arrives refuses them first, with this one check.

#include "common/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace common {

// The first control character in text (C0, DEL, or C1 written as UTF-8), as a
// code point, or nothing when there is none.
[[nodiscard]] std::optional<char32_t> first_control_character(std::string_view text);

// "contains a control character (U+0000)": the fault, without the field's
// name, for readers that put the name in front their own way.
[[nodiscard]] std::string control_character_fault(char32_t code_point);

// Nothing, or "<field> contains a control character (U+0000)".
[[nodiscard]] Result<void> check_path_text(std::string_view text, std::string_view field);

} // namespace common

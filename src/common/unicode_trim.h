#pragma once
// "Trimmed" throughout the program means the Unicode White_Space property,
// not just ASCII blanks: no-break space, form feed and the like count too.

#include "common/utf8.h"

#include <optional>
#include <string>
#include <string_view>

namespace common {

[[nodiscard]] bool is_unicode_whitespace(char32_t code_point);
// Removes White_Space code points from both ends of UTF-8 text. Invalid
// sequences are left in place (they are never white space).
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view text);
// The trimmed text, or none when there is no text or it is blank.
[[nodiscard]] std::optional<std::string> trimmed_unless_blank(const std::optional<std::string>& text);

} // namespace common

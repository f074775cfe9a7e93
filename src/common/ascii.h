#pragma once
// ASCII-only letter case. Protocol words (header names, media types, switch
// values) compare without regard to case in ASCII only; the C library's
// tolower follows the process locale, which GTK sets from the user's
// environment, so it is never used for them.

#include <string>
#include <string_view>

namespace common {

[[nodiscard]] constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
[[nodiscard]] constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
[[nodiscard]] std::string ascii_lowercase(std::string_view text);
[[nodiscard]] bool ascii_equals_ignoring_case(std::string_view a, std::string_view b);

} // namespace common

#pragma once
// ASCII-only letter case. Protocol words (header names, media types, switch
// values) compare without regard to case in ASCII only; the C library's
// tolower follows the process locale, which GTK sets from the user's
// environment, so it is never used for them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

[[nodiscard]] constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
[[nodiscard]] constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// The value of a standard base64 symbol ("A"-"Z", "a"-"z", "0"-"9", "+", "/"),
// or -1 for any other byte ("=" padding included).
[[nodiscard]] constexpr int base64_digit_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
// The value of a hexadecimal digit of either case, or 16 for any other byte.
[[nodiscard]] constexpr unsigned hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    return 16;
}
[[nodiscard]] std::string ascii_lowercase(std::string_view text);
// The offset of the first byte of `symbols` that is no base64 symbol ("="
// included), or none.
[[nodiscard]] std::optional<std::size_t> first_non_base64_symbol(std::string_view symbols);
// The bytes of base64 `symbols` (no padding, every byte a symbol), or none
// when the bits left over after the last whole byte are not all zero, which
// no encoder writes. Callers check symbols, length and padding by their own
// rules and with their own texts first.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_base64_symbols(std::string_view symbols);
[[nodiscard]] bool ascii_equals_ignoring_case(std::string_view a, std::string_view b);

} // namespace common

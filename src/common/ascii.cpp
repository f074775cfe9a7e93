/*
 * Locale-free ASCII case folding and comparison, plus a bare base64 decoder that packs symbols
 * into bytes six bits at a time and leaves symbol and padding checks to callers.
 */
#include "common/ascii.h"

namespace common {

std::string ascii_lowercase(std::string_view text)
{
    std::string lowered(text);
    for (auto& c : lowered)
        c = ascii_lower(c);
    return lowered;
}

bool ascii_equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t index = 0; index < a.size(); ++index)
        if (ascii_lower(a[index]) != ascii_lower(b[index]))
            return false;
    return true;
}

std::optional<std::size_t> first_non_base64_symbol(std::string_view symbols)
{
    for (std::size_t index = 0; index < symbols.size(); ++index)
        if (base64_digit_value(symbols[index]) < 0)
            return index;
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> decode_base64_symbols(std::string_view symbols)
{
    std::vector<std::uint8_t> bytes;
    // Four symbols make three bytes; the extra 2 covers a last group of two or three symbols,
    // which makes one or two bytes.
    bytes.reserve(symbols.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (char symbol : symbols) {
        bits = (bits << 6) | static_cast<std::uint32_t>(base64_digit_value(symbol) & 63);
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> bit_count));
            // Only bits not yet emitted stay, so bits holds at most 12 at once.
            bits &= (1u << bit_count) - 1;
        }
    }
    // E.g. "QR" gives byte 65 and leaves 0001, so the result is none; "QQ" leaves 0000 and
    // decodes.
    if (bits != 0)
        return std::nullopt;
    return bytes;
}

} // namespace common

#include "common/unicode_trim.h"

#include <cstdint>

namespace common {

bool is_unicode_whitespace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F
        || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size()) {
        auto sequence = decode_utf8_sequence(text.substr(begin));
        if (!sequence.valid || !is_unicode_whitespace(sequence.code_point))
            break;
        begin += sequence.length;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last sequence (at most 4 bytes).
        size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        auto sequence = decode_utf8_sequence(text.substr(start, end - start));
        if (!sequence.valid || start + sequence.length != end || !is_unicode_whitespace(sequence.code_point))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<std::string> trimmed_unless_blank(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    auto trimmed = trim_unicode_whitespace(*text);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

} // namespace common

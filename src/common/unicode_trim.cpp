#include "common/unicode_trim.h"

#include <cstdint>

namespace common {

namespace {

// Decodes one UTF-8 sequence starting at text[index]; returns its length, or
// 0 when the bytes there are not a valid sequence.
size_t decode_utf8(std::string_view text, size_t index, char32_t& code_point)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(index);
    size_t length;
    char32_t value;
    if (lead < 0x80) { code_point = lead; return 1; }
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; value = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; value = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; value = lead & 0x07; }
    else return 0;
    if (index + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = byte(index + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF))
        || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    code_point = value;
    return length;
}

} // namespace

bool is_unicode_whitespace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F
        || c == 0x205F || c == 0x3000;
}

bool is_valid_utf8(std::string_view text)
{
    size_t index = 0;
    char32_t code_point;
    while (index < text.size()) {
        size_t length = decode_utf8(text, index, code_point);
        if (length == 0)
            return false;
        index += length;
    }
    return true;
}

std::string_view trim_unicode_whitespace(std::string_view text)
{
    size_t begin = 0;
    char32_t code_point;
    while (begin < text.size()) {
        size_t length = decode_utf8(text, begin, code_point);
        if (length == 0 || !is_unicode_whitespace(code_point))
            break;
        begin += length;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last sequence (at most 4 bytes).
        size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        size_t length = decode_utf8(text, start, code_point);
        if (length == 0 || start + length != end || !is_unicode_whitespace(code_point))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace common

#pragma once
// The program's one UTF-8 decoder. Text from outside (request bodies, query
// strings, file names, environment values) may hold any bytes, so every
// reader decodes with the same strict rules: no overlong forms, no
// surrogates, nothing above U+10FFFF. Where invalid bytes are replaced, each
// maximal subpart of a broken sequence becomes one U+FFFD, the practice the
// Unicode standard recommends (and the one most decoders share, so a repaired
// text reads the same here as in a browser).

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

inline constexpr char32_t replacement_character = 0xFFFD;

struct Utf8Sequence {
    char32_t code_point = replacement_character;
    // Bytes taken from the text: the whole sequence when valid, else the
    // maximal subpart that one U+FFFD stands for (at least 1).
    std::size_t length = 1;
    bool valid = false;
};

// Decodes the sequence at the start of text, which must not be empty.
[[nodiscard]] Utf8Sequence decode_utf8_sequence(std::string_view text);
[[nodiscard]] bool is_valid_utf8(std::string_view text);
// The text with every invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string replace_invalid_utf8(std::string_view text);
// The code points of text; invalid sequences become U+FFFD.
[[nodiscard]] std::u32string decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t code_point);

} // namespace common

#include "common/path_text.h"

#include <cstdio>

namespace common {

std::optional<char32_t> first_control_character(std::string_view text)
{
    for (std::size_t index = 0; index < text.size(); ++index) {
        auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x20 || byte == 0x7F)
            return byte;
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        if (byte == 0xC2 && index + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[index + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return next;
        }
    }
    return std::nullopt;
}

std::string control_character_fault(char32_t code_point)
{
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
    return std::string("contains a control character (") + name + ")";
}

Result<void> check_path_text(std::string_view text, std::string_view field)
{
    if (auto found = first_control_character(text))
        return Error(400, std::string(field) + " " + control_character_fault(*found));
    return {};
}

} // namespace common

#include "mcp/tools/result_text.h"

#include "common/number_text.h"

#include <charconv>

namespace mcp::tools {

namespace {

enum class Quoting { bare, quoted };

std::string hex_escape(unsigned code_point)
{
    char digits[8];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, code_point, 16);
    (void)error;
    return "\\u{" + std::string(digits, end) + "}";
}

std::string escape(std::string_view text, Quoting quoting)
{
    std::string escaped;
    escaped.reserve(text.size() + 2);
    for (size_t index = 0; index < text.size(); ++index) {
        auto byte = static_cast<unsigned char>(text[index]);
        switch (byte) {
        case '\n': escaped += "\\n"; continue;
        case '\r': escaped += "\\r"; continue;
        case '\t': escaped += "\\t"; continue;
        case '\0': escaped += "\\0"; continue;
        case '"':
        case '\\':
            if (quoting == Quoting::quoted)
                escaped.push_back('\\');
            escaped.push_back(static_cast<char>(byte));
            continue;
        default:
            break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            escaped += hex_escape(byte);
            continue;
        }
        // In well-formed UTF-8 these byte patterns are exactly U+0080..U+009F
        // (C1 controls, NEL among them) and U+2028, U+2029: characters that
        // some readers break lines at.
        if (byte == 0xC2 && index + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[index + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                escaped += hex_escape(next);
                ++index;
                continue;
            }
        }
        if (byte == 0xE2 && index + 2 < text.size() && static_cast<unsigned char>(text[index + 1]) == 0x80) {
            auto last = static_cast<unsigned char>(text[index + 2]);
            if (last == 0xA8 || last == 0xA9) {
                escaped += hex_escape(last == 0xA8 ? 0x2028 : 0x2029);
                index += 2;
                continue;
            }
        }
        escaped.push_back(static_cast<char>(byte));
    }
    return escaped;
}

} // namespace

std::string line_value(std::string_view value) { return escape(value, Quoting::bare); }

std::string key_line(std::string_view key, std::string_view value)
{
    std::string line(key);
    line += ": ";
    line += line_value(value);
    return line;
}

std::string quoted_text(std::string_view text) { return "\"" + escape(text, Quoting::quoted) + "\""; }

std::string shortest_decimal(double value) { return common::plain_number_text(value); }

std::string three_decimals(double value)
{
    char digits[400];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 3);
    if (error != std::errc())
        return "0.000";
    return std::string(digits, end);
}

std::string compact_json(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string pretty_json(const nlohmann::json& value)
{
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string joined;
    for (size_t index = 0; index < parts.size(); ++index) {
        if (index > 0)
            joined += separator;
        joined += parts[index];
    }
    return joined;
}

} // namespace mcp::tools

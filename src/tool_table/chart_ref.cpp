#include "tool_table/chart_ref.h"

#include "common/ascii.h"
#include "common/unicode_trim.h"

#include <array>

namespace mcp::tools {

namespace {

constexpr std::array<std::string_view, 14> chart_type_names {
    "clusteredBar", "stackedBar", "stackedBar100", "line", "stackedArea", "stackedArea100", "pie",
    "donut", "scatter", "bubble", "waterfall", "mekko", "barMekko", "combo",
};

} // namespace

ChartRef parse_chart_ref(std::string_view text)
{
    std::string_view trimmed = common::trim_unicode_whitespace(text);
    if (trimmed.size() < 3)
        return {ChartHead::hub, std::string(trimmed)};
    if (trimmed.starts_with("ce:"))
        return {ChartHead::ce, std::string(trimmed.substr(3))};
    if (trimmed.starts_with("pptx:"))
        return {ChartHead::pptx, std::string(trimmed.substr(5))};
    return {ChartHead::hub, std::string(trimmed)};
}

common::Result<std::string> require_chart_ref(const nlohmann::json& arguments)
{
    if (auto chart_ref = json_str_field(arguments, "chart_ref"))
        return std::string(*chart_ref);
    return common::Error(std::string(text::chart_ref_required));
}

void normalize_chart_type_arg(nlohmann::json& arguments)
{
    if (!arguments.is_object())
        return;
    auto member = arguments.find("type");
    if (member == arguments.end() || !member->is_string())
        return;
    const std::string& sent = member->get_ref<const std::string&>();
    std::string key = common::ascii_lowercase(common::trim_unicode_whitespace(sent));
    for (std::string_view name : chart_type_names) {
        if (common::ascii_lowercase(name) != key)
            continue;
        if (sent != name)
            *member = std::string(name);
        return;
    }
}

std::optional<std::string_view> json_str_field(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_object())
        return std::nullopt;
    auto member = value.find(key);
    if (member == value.end() || !member->is_string())
        return std::nullopt;
    return std::string_view(member->get_ref<const std::string&>());
}

std::string json_value_text(const nlohmann::json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string percent_encode(std::string_view text)
{
    static constexpr char hex_digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(hex_digits[byte >> 4]);
            encoded.push_back(hex_digits[byte & 0x0F]);
        }
    }
    return encoded;
}

} // namespace mcp::tools

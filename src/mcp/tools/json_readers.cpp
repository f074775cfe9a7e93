#include "mcp/tools/json_readers.h"

#include <cmath>

namespace mcp::tools {

std::optional<uint64_t> non_negative_integer(const nlohmann::json& value)
{
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    if (value.is_number_integer() && value.get<int64_t>() >= 0)
        return static_cast<uint64_t>(value.get<int64_t>());
    return std::nullopt;
}

const nlohmann::json* member(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_object())
        return nullptr;
    auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

const nlohmann::json* member_either(const nlohmann::json& value, std::string_view camel_key,
    std::string_view snake_key)
{
    if (const auto* camel = member(value, camel_key))
        return camel;
    return member(value, snake_key);
}

std::optional<uint64_t> whole_number(const nlohmann::json& value)
{
    if (auto integer = non_negative_integer(value))
        return integer;
    if (!value.is_number_float())
        return std::nullopt;
    double number = value.get<double>();
    // Below 2^64, so the conversion is exact and defined.
    if (!(number >= 0 && number < 18446744073709551616.0) || std::trunc(number) != number)
        return std::nullopt;
    return static_cast<uint64_t>(number);
}

std::optional<std::string> optional_text(const nlohmann::json& value, std::string_view key)
{
    const auto* found = member(value, key);
    if (!found || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace mcp::tools

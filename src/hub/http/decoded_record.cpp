#include "hub/http/decoded_record.h"

#include <utility>

namespace hub::http {

std::optional<std::string> DecodedRecord::text(std::string_view name) const
{
    auto found = members.find(name);
    if (found == members.end() || !found->second.is_string())
        return std::nullopt;
    return found->second.get<std::string>();
}

std::optional<uint32_t> DecodedRecord::u32(std::string_view name) const
{
    auto found = members.find(name);
    if (found == members.end() || !found->second.is_number_unsigned())
        return std::nullopt;
    return static_cast<uint32_t>(found->second.get<uint64_t>());
}

nlohmann::json DecodedRecord::value(std::string_view name) const
{
    auto found = members.find(name);
    return found == members.end() ? nlohmann::json() : found->second;
}

nlohmann::json DecodedRecord::take(std::string_view name)
{
    auto found = members.find(name);
    return found == members.end() ? nlohmann::json() : std::exchange(found->second, nullptr);
}

} // namespace hub::http

#pragma once
// A request record as read from a JSON body or a URL query, handed to the
// route that asked for it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace hub::http {

// The members that were given (an optional member sent as null is not
// given; a nested record is a JSON object of its given members), and the
// other members when the record collects them.
struct DecodedRecord {
    std::map<std::string, nlohmann::json, std::less<>> members;
    nlohmann::json others = nlohmann::json::object();

    [[nodiscard]] bool has(std::string_view name) const { return members.find(name) != members.end(); }
    [[nodiscard]] std::optional<std::string> text(std::string_view name) const;
    [[nodiscard]] std::optional<uint32_t> u32(std::string_view name) const;
    // The member's JSON value, or null when not given.
    [[nodiscard]] nlohmann::json value(std::string_view name) const;
    // The same, moved out of the record: the member is null after.
    [[nodiscard]] nlohmann::json take(std::string_view name);
};

} // namespace hub::http

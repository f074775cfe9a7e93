#pragma once
// Small pieces the schema builders are made of. Internal to the builders.

#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mcp::tools::schema_parts {

using nlohmann::json;

// {"type": name}
[[nodiscard]] inline json of_type(std::string_view type_name)
{
    json schema = json::object();
    schema["type"] = std::string(type_name);
    return schema;
}

// {"type": [first, second]}: the order of the names is part of the printed schema.
[[nodiscard]] inline json of_types(std::string_view first, std::string_view second)
{
    json schema = json::object();
    schema["type"] = json::array({std::string(first), std::string(second)});
    return schema;
}

[[nodiscard]] inline json described(json schema, std::string_view description)
{
    schema["description"] = std::string(description);
    return schema;
}

// An array of strings in the given order (an "enum" or a "required" list).
[[nodiscard]] inline json string_list(std::initializer_list<std::string_view> values)
{
    json list = json::array();
    for (std::string_view value : values)
        list.push_back(std::string(value));
    return list;
}

// {"type": "string", "enum": [...]}
[[nodiscard]] inline json string_enum(std::initializer_list<std::string_view> values)
{
    json schema = of_type("string");
    schema["enum"] = string_list(values);
    return schema;
}

// A closed object schema: only the listed properties are allowed.
[[nodiscard]] inline json closed_object(json properties)
{
    json schema = of_type("object");
    schema["properties"] = std::move(properties);
    schema["additionalProperties"] = false;
    return schema;
}

// Bounds are stored in the form they print in: whole limits as unsigned
// integers ("0"), fractional ones as doubles ("0.95", "1.0").
[[nodiscard]] inline json integer_at_least_zero()
{
    json schema = of_type("integer");
    schema["minimum"] = 0u;
    return schema;
}

} // namespace mcp::tools::schema_parts

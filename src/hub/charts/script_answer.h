#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace hub {

// A page's script answer read as JavaScript reads a condition: a delivery
// into the page is tried again until the page's function answers one that
// holds.
inline bool script_answer_is_truthy(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string())
        return !value.get_ref<const std::string&>().empty();
    return !value.is_null();
}

}

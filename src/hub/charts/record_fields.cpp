/*
 * Reads one typed field at a time from a JSON record it refers to without copying. An absent field
 * or a wrong type becomes an Error in a fixed wording. Every reader starts from find, so a record
 * that is not an object reads as having no fields. Required readers fail on absence, optional ones
 * return none, and boolean_or builds on optional_boolean.
 */
#include "hub/charts/record_fields.h"

#include "hub/shell/command_args.h"

namespace hub::charts {

common::Error missing_field(std::string_view key)
{
    return common::Error("missing field `" + std::string(key) + "`");
}

// `expected` is the wording of the wanted type, such as f64 or u32, placed after the description
// of the value that was found.
common::Error invalid_type(const nlohmann::json& value, std::string_view expected)
{
    return common::Error("invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected));
}

const nlohmann::json* RecordFields::find(std::string_view key) const
{
    // A non-object record has no fields, so every key returns nullptr.
    if (!m_record.is_object())
        return nullptr;
    auto found = m_record.find(std::string(key));
    return found == m_record.end() ? nullptr : &*found;
}

common::Result<std::string> RecordFields::text(std::string_view key) const
{
    const auto* value = find(key);
    if (!value)
        return missing_field(key);
    if (!value->is_string())
        return invalid_type(*value, "a string");
    return value->get<std::string>();
}

common::Result<std::optional<std::string>> RecordFields::optional_text(std::string_view key) const
{
    const auto* value = find(key);
    if (!value || value->is_null())
        return std::optional<std::string>();
    if (!value->is_string())
        return invalid_type(*value, "a string");
    return std::optional<std::string>(value->get<std::string>());
}

common::Result<double> RecordFields::number(std::string_view key) const
{
    const auto* value = find(key);
    if (!value)
        return missing_field(key);
    // is_number accepts integers too, so a field holding 3 reads as 3.0. Only values that are not
    // numbers fail.
    if (!value->is_number())
        return invalid_type(*value, "f64");
    return value->get<double>();
}

common::Result<std::optional<double>> RecordFields::optional_number(std::string_view key) const
{
    const auto* value = find(key);
    if (!value || value->is_null())
        return std::optional<double>();
    if (!value->is_number())
        return invalid_type(*value, "f64");
    return std::optional<double>(value->get<double>());
}

common::Result<std::optional<bool>> RecordFields::optional_boolean(std::string_view key) const
{
    const auto* value = find(key);
    if (!value || value->is_null())
        return std::optional<bool>();
    if (!value->is_boolean())
        return invalid_type(*value, "a boolean");
    return std::optional<bool>(value->get<bool>());
}

common::Result<bool> RecordFields::boolean_or(std::string_view key, bool when_absent) const
{
    auto read = optional_boolean(key);
    // A present field of the wrong type stays an error and is not replaced by when_absent.
    if (!read)
        return read.error();
    return read->value_or(when_absent);
}

common::Result<nlohmann::json> RecordFields::value(std::string_view key) const
{
    const auto* found = find(key);
    if (!found)
        return missing_field(key);
    return *found;
}

common::Result<std::uint32_t> RecordFields::u32(std::string_view key) const
{
    const auto* value = find(key);
    if (!value)
        return missing_field(key);
    // An unsigned value up to UINT32_MAX passes here, and a signed one passes the next check when
    // it lies in 0..UINT32_MAX. An integer outside that range, such as -1 or 5000000000, is an
    // invalid value. A float such as 2.5, or a string, is an invalid type.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= UINT32_MAX)
        return static_cast<std::uint32_t>(value->get<std::uint64_t>());
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0 && value->get<std::int64_t>() <= UINT32_MAX)
        return static_cast<std::uint32_t>(value->get<std::int64_t>());
    if (value->is_number_integer())
        return common::Error("invalid value: " + describe_unexpected(*value) + ", expected u32");
    return invalid_type(*value, "u32");
}

} // namespace hub::charts

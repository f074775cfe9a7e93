/*
 * Checks a page command's arguments against a list of key specs, and keeps the accepted values for
 * typed reads. read_command_args walks the specs in order and looks each key up in the JSON body.
 * It skips absent or null optional keys, and returns the first failure as one error naming the
 * command and the key. mismatch gives the reason, worded through describe_unexpected. The
 * CommandArgs accessors then read the stored values, falling back to an empty or zero value when a
 * key was not stored or has another type.
 */
#include "hub/shell/command_args.h"

#include "common/number_text.h"

#include <charconv>
#include <cmath>

namespace hub {

namespace {

// An integer (signed or unsigned in the parsed value) from 0 to limit.
bool fits_unsigned(const nlohmann::json& value, uint64_t limit)
{
    if (value.is_number_unsigned())
        return value.get<uint64_t>() <= limit;
    // A negative signed value is rejected before the cast, so -1 can never wrap to a huge unsigned
    // value that might pass the limit.
    return value.is_number_integer() && value.get<int64_t>() >= 0 && static_cast<uint64_t>(value.get<int64_t>()) <= limit;
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected)
{
    return "invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const nlohmann::json& value, std::string_view expected)
{
    return "invalid value: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

// The reason a present value does not fit its kind, or nothing when it fits.
std::optional<std::string> mismatch(ArgKind kind, const nlohmann::json& value)
{
    switch (kind) {
    case ArgKind::text:
    case ArgKind::optional_text:
        if (!value.is_string())
            return invalid_type(value, "a string");
        return std::nullopt;
    case ArgKind::boolean:
    case ArgKind::optional_boolean:
        if (!value.is_boolean())
            return invalid_type(value, "a boolean");
        return std::nullopt;
    case ArgKind::number:
    case ArgKind::optional_number:
        if (!value.is_number())
            return invalid_type(value, "f64");
        return std::nullopt;
    // Only integer values reach the range check. A float such as 3.5 is a type error, 4294967296
    // is a value error, and -1 is a value error as well.
    case ArgKind::optional_u32:
        if (value.is_number_integer()) {
            if (!fits_unsigned(value, UINT32_MAX))
                return invalid_value(value, "u32");
            return std::nullopt;
        }
        return invalid_type(value, "u32");
    case ArgKind::json:
    case ArgKind::optional_json:
        return std::nullopt;
    // The first element that is not an integer, or that lies outside 0..255, fails the whole list.
    // For example, [1, 300] fails at 300 with "expected u8".
    case ArgKind::byte_list:
        if (!value.is_array())
            return invalid_type(value, "a sequence");
        for (const auto& element : value) {
            if (element.is_number_integer()) {
                if (!fits_unsigned(element, 255))
                    return invalid_value(element, "u8");
            } else {
                return invalid_type(element, "u8");
            }
        }
        return std::nullopt;
    case ArgKind::open_popover_request:
        if (!value.is_object())
            return invalid_type(value, "struct OpenPopoverRequest");
        return std::nullopt;
    // Only x, y and items are checked, and in that order. A missing field is reported before any
    // type error, so {"x":"a"} yields "missing field `y`".
    case ArgKind::context_menu_request: {
        if (!value.is_object())
            return invalid_type(value, "struct ContextMenuRequest");
        for (const char* field : {"x", "y", "items"}) {
            if (!value.contains(field))
                return std::string("missing field `") + field + "`";
        }
        if (!value["x"].is_number())
            return invalid_type(value["x"], "f64");
        if (!value["y"].is_number())
            return invalid_type(value["y"], "f64");
        if (!value["items"].is_array())
            return invalid_type(value["items"], "a sequence");
        return std::nullopt;
    }
    }
    // This is reached only with a value outside the enum, which is treated as fitting.
    return std::nullopt;
}

bool is_optional(ArgKind kind)
{
    switch (kind) {
    case ArgKind::optional_text:
    case ArgKind::optional_boolean:
    case ArgKind::optional_number:
    case ArgKind::optional_u32:
    case ArgKind::optional_json:
        return true;
    default:
        return false;
    }
}

// The message takes the form "invalid args `key` for command `cmd`: reason".
common::Error argument_error(std::string_view command, std::string_view key, std::string_view reason)
{
    std::string message = "invalid args `";
    message += key;
    message += "` for command `";
    message += command;
    message += "`: ";
    message += reason;
    return common::Error(std::move(message));
}

} // namespace

std::string describe_unexpected(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
        return "floating point `" + common::float_number_text(value.get<double>()) + "`";
    case nlohmann::json::value_t::string:
        // The string is shown quoted and escaped as JSON. ensure_ascii is off, so non-ASCII text
        // stays as it is, and the replace handler turns invalid UTF-8 into U+FFFD instead of
        // throwing.
        return "string " + nlohmann::json(value.get<std::string>()).dump(-1, ' ', false,
                               nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    default:
        return "bytes";
    }
}

common::Result<CommandArgs> read_command_args(std::string_view command, std::span<const ArgSpec> specs,
    const platform::PageArguments& arguments)
{
    CommandArgs args;
    // With no specs, the payload is not looked at at all, so even a bytes payload is accepted.
    if (specs.empty())
        return args;
    // An argument payload of the second alternative is raw bytes, which no keyed spec can read. It
    // is reported against the first spec's key.
    if (arguments.index() == 1) {
        const auto& first = specs.front();
        return argument_error(command, first.key,
            "command " + std::string(command) + " expected a value for key " + std::string(first.key)
                + " but the IPC call used a bytes payload");
    }
    // Text from a page is read here, once; a value from elsewhere is used as it is.
    nlohmann::json read;
    const nlohmann::json* value_given = std::get_if<nlohmann::json>(&arguments);
    if (!value_given)
        read = platform::arguments_json(arguments);
    const nlohmann::json& body = value_given ? *value_given : read;
    for (const auto& spec : specs) {
        const nlohmann::json* value = nullptr;
        // A body that is not an object leaves every key missing. The first required spec then
        // fails, while optional ones are skipped.
        if (body.is_object()) {
            auto found = body.find(std::string(spec.key));
            if (found != body.end())
                value = &*found;
        }
        bool optional = is_optional(spec.kind);
        if (!value) {
            if (optional)
                continue;
            return argument_error(command, spec.key,
                "command " + std::string(command) + " missing required key " + std::string(spec.key));
        }
        // A null optional key counts as absent. A null required json key is stored as null. A null
        // required key of any other kind goes on to mismatch, where a text key gives "invalid
        // type: null, expected a string".
        if (value->is_null()) {
            if (optional)
                continue;
            if (spec.kind == ArgKind::json) {
                args.set(spec.key, nullptr);
                continue;
            }
        }
        if (auto reason = mismatch(spec.kind, *value))
            return argument_error(command, spec.key, *reason);
        args.set(spec.key, *value);
    }
    return args;
}

// The transparent lookup finds a key from a string_view without building a std::string.
const nlohmann::json* CommandArgs::find(std::string_view key) const
{
    auto found = m_values.find(key);
    return found == m_values.end() ? nullptr : &found->second;
}

// An empty string is returned both for a missing key and for a non-string value.
std::string CommandArgs::text(std::string_view key) const
{
    auto* value = find(key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::string> CommandArgs::optional_text(std::string_view key) const
{
    auto* value = find(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// A missing key and a non-boolean value both read as false.
bool CommandArgs::boolean(std::string_view key) const
{
    auto* value = find(key);
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<bool> CommandArgs::optional_boolean(std::string_view key) const
{
    auto* value = find(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

// A missing key and a non-number value both read as 0.0. An integer is converted to double.
double CommandArgs::number(std::string_view key) const
{
    auto* value = find(key);
    return value && value->is_number() ? value->get<double>() : 0.0;
}

std::optional<double> CommandArgs::optional_number(std::string_view key) const
{
    auto* value = find(key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

// A float, a negative number or a value above UINT32_MAX gives nullopt. Only fits_unsigned's range
// is accepted, so get<uint64_t> sees a value between 0 and UINT32_MAX.
std::optional<uint32_t> CommandArgs::optional_u32(std::string_view key) const
{
    auto* value = find(key);
    if (!value || !fits_unsigned(*value, UINT32_MAX))
        return std::nullopt;
    return static_cast<uint32_t>(value->get<uint64_t>());
}

nlohmann::json CommandArgs::json(std::string_view key) const
{
    auto* value = find(key);
    // A key that was never stored reads as JSON null, the same as a stored null. optional_json
    // keeps the two cases apart.
    return value ? *value : nlohmann::json(nullptr);
}

std::optional<nlohmann::json> CommandArgs::optional_json(std::string_view key) const
{
    auto* value = find(key);
    if (!value)
        return std::nullopt;
    return *value;
}

std::vector<uint8_t> CommandArgs::bytes(std::string_view key) const
{
    std::vector<uint8_t> out;
    if (auto* value = find(key); value && value->is_array()) {
        for (const auto& element : *value)
            out.push_back(fits_unsigned(element, 255) ? static_cast<uint8_t>(element.get<uint64_t>()) : 0);
    }
    return out;
}

} // namespace hub

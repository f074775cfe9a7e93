/*
 * Checks a tool call's arguments against the top level of its JSON schema and turns the first
 * violation into one sentence. validate_tool_arguments runs its checks in a fixed order: argument
 * shape, unknown names, required names, then each supplied property through check_property. So an
 * unknown name is reported before a missing one. Misspelt names and enum values get suggestions
 * from closest_candidate, which compares match_key forms by containment or edit_distance.
 * Non-ASCII letters are classified through a UTF-8 locale object made once on first use.
 */
#include "mcp/arg_validation.h"

#include "common/ascii.h"
#include "common/number_text.h"
#include "common/utf8.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <locale.h>
#include <vector>
#include <wctype.h>

namespace mcp {

namespace {

// Argument names are matched by letters and digits in the Unicode sense. The
// process locale is left alone (stdout is protocol), so the classification
// uses a private UTF-8 locale object; without one, ASCII rules still work.
locale_t unicode_ctype()
{
    // Built once, on first use, by a static initialiser; when C.UTF-8 is unavailable, newlocale
    // returns null, and the value stays null for the life of the process.
    static locale_t locale = [] {
        locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return made;
    }();
    return locale;
}

bool is_alphanumeric(char32_t c)
{
    // ASCII is decided by hand, so it splits the same way whether or not the locale exists; '_'
    // and '-' are never alphanumeric.
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    locale_t locale = unicode_ctype();
    // With no locale, every non-ASCII character counts as a separator, so match_key drops it.
    return locale && ::iswalnum_l(static_cast<wint_t>(c), locale);
}

char32_t to_lower(char32_t c)
{
    if (c < 0x80)
        return static_cast<char32_t>(common::ascii_lower(static_cast<char>(c)));
    locale_t locale = unicode_ctype();
    // Without a locale, non-ASCII characters keep their case.
    return locale ? static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), locale)) : c;
}

// Counts Unicode scalar values, not bytes, so "é" is one character in the lengths
// closest_candidate compares.
size_t character_count(std::string_view text) { return common::decode_utf8(text).size(); }

// The noun phrase used after "received" in messages; every type not named here reads as "an
// object".
std::string kind_word(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "a number";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    default: return "an object";
    }
}

std::string compact(const nlohmann::json& value)
{
    // One line with no indentation; the replace handler substitutes invalid UTF-8 instead of
    // throwing while an error message is being built.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Integers equal integers by value whatever their sign storage; a float never
// equals an integer (1 and 1.0 are different enum values).
bool strictly_equal(const nlohmann::json& a, const nlohmann::json& b)
{
    auto is_integer = [](const nlohmann::json& v) { return v.is_number_integer(); };
    if (is_integer(a) && is_integer(b)) {
        // One integer is stored signed and the other unsigned: a negative signed value never
        // matches, and otherwise both are compared as uint64_t, so signed 5 equals unsigned 5.
        if (a.is_number_unsigned() != b.is_number_unsigned()) {
            const auto& signed_value = a.is_number_unsigned() ? b : a;
            const auto& unsigned_value = a.is_number_unsigned() ? a : b;
            auto number = signed_value.get<int64_t>();
            return number >= 0 && static_cast<uint64_t>(number) == unsigned_value.get<uint64_t>();
        }
        return a == b;
    }
    if (a.type() != b.type())
        return false;
    // Arrays and objects recurse, so the integer/float rule also holds for their members; objects
    // match by key, whatever the order.
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (!strictly_equal(a[i], b[i]))
                return false;
        }
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !strictly_equal(it.value(), *other))
                return false;
        }
        return true;
    }
    return a == b;
}

// Non-string items are skipped without leaving an empty slot, e.g. ["a", 1, "b"] joined by ", "
// gives "a, b".
std::string join_strings(const nlohmann::json& array, std::string_view separator)
{
    std::string joined;
    bool first = true;
    for (const auto& item : array) {
        if (!item.is_string())
            continue;
        if (!first)
            joined += separator;
        joined += item.get<std::string>();
        first = false;
    }
    return joined;
}

std::vector<std::string> string_items(const nlohmann::json& array)
{
    std::vector<std::string> items;
    for (const auto& item : array) {
        if (item.is_string())
            items.push_back(item.get<std::string>());
    }
    return items;
}

std::string suggestion_text(const std::optional<std::string>& suggestion)
{
    return suggestion ? " Did you mean \"" + *suggestion + "\"?" : std::string();
}

bool value_matches_schema_type(const nlohmann::json& type, const nlohmann::json& value)
{
    // A type array such as ["string", "null"] passes when any string entry matches; non-string
    // entries are ignored, so an array with no string entry rejects every value.
    if (type.is_string())
        return value_matches_type(type.get_ref<const std::string&>(), value);
    for (const auto& item : type) {
        if (item.is_string() && value_matches_type(item.get_ref<const std::string&>(), value))
            return true;
    }
    return false;
}

std::optional<std::string> check_property(const std::string& tool, const std::string& name,
    const nlohmann::json& value, const nlohmann::json& property)
{
    // Checks run in the order type, enum, array limits, numeric range, and the first failure is
    // the message; a property schema that is not an object imposes nothing.
    if (!property.is_object())
        return std::nullopt;
    auto type = property.find("type");
    // A type that is neither a string nor an array is not checked at all.
    if (type != property.end() && (type->is_string() || type->is_array())
        && !value_matches_schema_type(*type, value)) {
        return "[" + tool + "] argument \"" + name + "\" must be " + describe_expected_type(*type) + ", received "
            + kind_word(value) + ".";
    }

    auto allowed = property.find("enum");
    if (allowed != property.end() && allowed->is_array()) {
        bool listed = false;
        for (const auto& item : *allowed) {
            // strictly_equal keeps 1 and 1.0 apart, so an enum of [1, 2] rejects 1.0.
            if (strictly_equal(item, value)) {
                listed = true;
                break;
            }
        }
        if (!listed) {
            std::optional<std::string> suggestion;
            // Suggestions come only for string values, and only from string enum entries.
            if (value.is_string()) {
                auto candidates = string_items(*allowed);
                suggestion = closest_candidate(value.get_ref<const std::string&>(), candidates);
            }
            return "[" + tool + "] argument \"" + name + "\" has unsupported value " + compact(value) + "."
                + suggestion_text(suggestion) + " Accepted: " + join_strings(*allowed, ", ") + ".";
        }
    }

    if (value.is_array()) {
        auto min_items = property.find("minItems");
        if (min_items != property.end() && min_items->is_number_integer()
            && (min_items->is_number_unsigned() || min_items->get<int64_t>() >= 0)) {
            auto minimum = min_items->get<uint64_t>();
            if (minimum > value.size()) {
                // Worked: minItems 2 with one element gives "needs at least 2 entries, received
                // 1."; a minimum of 1 reads "entry".
                return "[" + tool + "] argument \"" + name + "\" needs at least " + std::to_string(minimum) + " entr"
                    + (minimum == 1 ? "y" : "ies") + ", received " + std::to_string(value.size()) + ".";
            }
        }
        auto items = property.find("items");
        if (items != property.end() && items->is_object()) {
            auto item_type = items->find("type");
            if (item_type != items->end() && item_type->is_string()) {
                const auto& type_name = item_type->get_ref<const std::string&>();
                // Item types are checked only for these scalar names; object or array item schemas
                // are left alone, and the first mismatching index is reported, e.g. "values[2]".
                if (type_name == "string" || type_name == "number" || type_name == "integer"
                    || type_name == "boolean") {
                    for (size_t index = 0; index < value.size(); ++index) {
                        if (value_matches_type(type_name, value[index]))
                            continue;
                        return "[" + tool + "] argument \"" + name + "[" + std::to_string(index) + "]\" must be "
                            + describe_expected_type(*item_type) + ", received " + kind_word(value[index]) + ".";
                    }
                }
            }
        }
        // Arrays return here, so minimum and maximum never apply to them.
        return std::nullopt;
    }

    if (value.is_number()) {
        // Value and bounds are both compared as doubles and printed by shortest_number_text.
        double number = value.get<double>();
        auto minimum = property.find("minimum");
        if (minimum != property.end() && minimum->is_number() && minimum->get<double>() > number) {
            return "[" + tool + "] argument \"" + name + "\" must be >= " + common::shortest_number_text(minimum->get<double>())
                + ", received " + common::shortest_number_text(number) + ".";
        }
        auto maximum = property.find("maximum");
        if (maximum != property.end() && maximum->is_number() && number > maximum->get<double>()) {
            return "[" + tool + "] argument \"" + name + "\" must be <= " + common::shortest_number_text(maximum->get<double>())
                + ", received " + common::shortest_number_text(number) + ".";
        }
    }
    return std::nullopt;
}

} // namespace

// JSON Schema type names; "integer" also accepts a float with no fractional part.
bool value_matches_type(std::string_view type_name, const nlohmann::json& value)
{
    if (type_name == "null")
        return value.is_null();
    if (type_name == "boolean")
        return value.is_boolean();
    if (type_name == "number")
        return value.is_number();
    if (type_name == "integer") {
        if (value.is_number_integer())
            return true;
        if (!value.is_number_float())
            return false;
        double number = value.get<double>();
        // Worked: 3.0 passes and 3.5 fails; infinity fails only through isfinite, since trunc(inf)
        // equals inf.
        return std::isfinite(number) && std::trunc(number) == number;
    }
    if (type_name == "string")
        return value.is_string();
    if (type_name == "array")
        return value.is_array();
    if (type_name == "object")
        return value.is_object();
    // Any other type name, a misspelt one included, accepts every value.
    return true;
}

// A string type gives "a " plus the name, an array gives "one of " with its string entries joined
// by " | ", and anything else gives an empty string.
std::string describe_expected_type(const nlohmann::json& type)
{
    if (type.is_string())
        return "a " + type.get<std::string>();
    if (type.is_array())
        return "one of " + join_strings(type, " | ");
    return {};
}

// Keeps one row of the dynamic-programming table, so memory grows with b only; it works on decoded
// characters, so a multibyte letter costs one edit. Worked: "kitten" to "sitting" is 3.
size_t edit_distance(std::string_view a, std::string_view b)
{
    std::u32string first = common::decode_utf8(a);
    std::u32string second = common::decode_utf8(b);
    std::vector<size_t> row(second.size() + 1);
    for (size_t j = 0; j <= second.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= first.size(); ++i) {
        // diagonal holds the previous row's value at j-1, saved before this row overwrote it.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= second.size(); ++j) {
            size_t above = row[j];
            size_t substitution = diagonal + (first[i - 1] == second[j - 1] ? 0 : 1);
            // above+1, left+1 and the substitution cost are the three edit choices; the cheapest
            // wins.
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            diagonal = above;
        }
    }
    return row[second.size()];
}

// Worked: "Chart-Ref" and "chart_ref" both give "chartref", so separators and case never count as
// differences.
std::string match_key(std::string_view text)
{
    std::string key;
    for (char32_t c : common::decode_utf8(text)) {
        if (is_alphanumeric(c))
            common::append_utf8(key, to_lower(c));
    }
    return key;
}

// Two rules compete. A containment match beats any distance match: one key lies inside the other
// and the candidate key has at least 3 characters. Among containment matches, the longest
// candidate key wins, the first on ties. Otherwise the nearest candidate by edit_distance is
// returned when it lies within max(2, key length / 3).
std::optional<std::string> closest_candidate(std::string_view input, std::span<const std::string> candidates)
{
    std::string key = match_key(input);
    size_t key_length = character_count(key);
    const std::string* containment_pick = nullptr;
    size_t containment_length = 0;
    const std::string* distance_pick = nullptr;
    size_t best_distance = 0;
    for (const std::string& candidate : candidates) {
        std::string candidate_key = match_key(candidate);
        size_t candidate_length = character_count(candidate_key);
        // An empty input key is found inside every candidate key, so it picks the longest
        // candidate of 3 or more characters.
        bool contains = candidate_key.find(key) != std::string::npos || key.find(candidate_key) != std::string::npos;
        if (candidate_length >= 3 && contains && (!containment_pick || containment_length < candidate_length)) {
            containment_pick = &candidate;
            containment_length = candidate_length;
        }
        size_t distance = edit_distance(key, candidate_key);
        // Strict < keeps the earliest candidate among equal distances.
        if (!distance_pick || distance < best_distance) {
            distance_pick = &candidate;
            best_distance = distance;
        }
    }
    if (containment_pick)
        return *containment_pick;
    // Worked: a 9-character key allows 3 edits and a 5-character key 2; with no candidates, both
    // picks stay null and nothing is returned.
    if (distance_pick && best_distance <= std::max<size_t>(2, key_length / 3))
        return *distance_pick;
    return std::nullopt;
}

// A null schema pointer means no checks at all.
std::optional<std::string> validate_tool_arguments(std::string_view tool_name, const nlohmann::json* schema,
    const nlohmann::json& arguments)
{
    if (!schema)
        return std::nullopt;
    std::string tool(tool_name);
    // Arguments that are not an object fail even before the schema's shape is looked at; null is
    // accepted as an empty object.
    if (!arguments.is_object() && !arguments.is_null())
        return "[" + tool + "] arguments must be a JSON object, received " + kind_word(arguments) + ".";
    // Static, so the reference held in supplied outlives this statement.
    static const nlohmann::json empty_object = nlohmann::json::object();
    const nlohmann::json& supplied = arguments.is_null() ? empty_object : arguments;
    // A schema that is not an object imposes nothing beyond the argument-shape check above.
    if (!schema->is_object())
        return std::nullopt;

    auto properties = schema->find("properties");
    bool has_properties = properties != schema->end() && properties->is_object();

    auto additional = schema->find("additionalProperties");
    // Unknown names are refused only when additionalProperties is exactly false and a properties
    // object exists; the first unknown key in the object's iteration order is reported, with every
    // accepted name.
    if (additional != schema->end() && additional->is_boolean() && !additional->get<bool>() && has_properties
        && !supplied.empty()) {
        for (auto it = supplied.begin(); it != supplied.end(); ++it) {
            if (properties->contains(it.key()))
                continue;
            std::vector<std::string> names;
            for (auto property = properties->begin(); property != properties->end(); ++property)
                names.push_back(property.key());
            std::string accepted;
            for (size_t i = 0; i < names.size(); ++i)
                accepted += (i ? ", " : "") + names[i];
            return "[" + tool + "] unknown argument \"" + it.key() + "\"."
                + suggestion_text(closest_candidate(it.key(), names)) + " Accepted arguments: " + accepted + ".";
        }
    }

    // A required name that is absent or null counts as missing; the first such name, in required's
    // order, is reported.
    auto required = schema->find("required");
    if (required != schema->end() && required->is_array() && !required->empty()) {
        for (const auto& item : *required) {
            if (!item.is_string())
                continue;
            const auto& name = item.get_ref<const std::string&>();
            auto member = supplied.find(name);
            if (member != supplied.end() && !member->is_null())
                continue;
            std::string wanted_key = match_key(name);
            std::string hint;
            // Looks for a supplied key that is likely a misspelling of the required one: its match
            // key contains the wanted key or differs by one edit. Such a key reaches here only
            // when additionalProperties did not refuse it above.
            for (auto it = supplied.begin(); it != supplied.end(); ++it) {
                std::string key = match_key(it.key());
                // A key whose match key equals the wanted one, e.g. "chart-ref" for "chart_ref",
                // gets no hint.
                if (key == wanted_key)
                    continue;
                if (key.find(wanted_key) != std::string::npos || edit_distance(key, wanted_key) < 2) {
                    hint = " Received \"" + it.key() + "\", which is not a recognised argument.";
                    break;
                }
            }
            return "[" + tool + "] missing required argument \"" + name + "\"." + hint
                + " Required: " + join_strings(*required, ", ") + ".";
        }
    }

    // Supplied keys without a property schema are passed over here; either they were refused above
    // or extra names are allowed.
    if (has_properties) {
        for (auto it = supplied.begin(); it != supplied.end(); ++it) {
            auto property = properties->find(it.key());
            if (property == properties->end())
                continue;
            if (auto violation = check_property(tool, it.key(), it.value(), *property))
                return violation;
        }
    }
    return std::nullopt;
}

} // namespace mcp

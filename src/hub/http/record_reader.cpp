#include "hub/http/record_reader.h"

#include "common/number_text.h"
#include "common/path_text.h"
#include "hub/http/json_scanner.h"
#include "hub/http/value_builder.h"
#include "hub/http/value_skipper.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace hub::http {

namespace {

using nlohmann::json;

std::string join_path(const std::string& prefix, std::string_view member)
{
    if (prefix.empty())
        return std::string(member);
    return prefix + "." + std::string(member);
}

std::string index_path(const std::string& prefix, size_t index)
{
    return prefix + "[" + std::to_string(index) + "]";
}

// Reads a body into a record: the object and array forms, member by member,
// with the faults naming the member path.
class RecordReader {
public:
    explicit RecordReader(JsonScanner& scanner) : m_scanner(scanner) {}

    // Reads the record at the current value (level = nesting level the
    // record's own object or array has).
    void read_record(const RecordSpec& record, DecodedRecord& out, int level, const std::string& path)
    {
        skip_whitespace();
        if (at_end())
            syntax("EOF while parsing a value");
        char c = peek();
        if (c == '{') {
            check_depth(level);
            advance();
            read_object_form(record, out, level, path);
            return;
        }
        if (c == '[' && !record.object_only) {
            check_depth(level);
            advance();
            read_array_form(record, out, level, path);
            return;
        }
        auto found = describe_value_for_fault();
        fail(FaultKind::data, "invalid type: " + found + ", expected " + std::string(record.expecting), path);
    }

private:
    void read_object_form(const RecordSpec& record, DecodedRecord& out, int level, const std::string& path)
    {
        std::vector<bool> seen(record.members.size(), false);
        skip_whitespace();
        bool first = true;
        for (;;) {
            skip_whitespace();
            if (at_end())
                syntax("EOF while parsing an object");
            if (first && peek() == '}') {
                advance();
                break;
            }
            auto key = read_key();
            auto member = std::find_if(record.members.begin(), record.members.end(),
                [&](const MemberSpec& spec) { return spec.name == key; });
            if (member != record.members.end()) {
                size_t index = static_cast<size_t>(member - record.members.begin());
                if (seen[index])
                    fail(FaultKind::data, "duplicate field `" + key + "`", path);
                seen[index] = true;
                read_member(*member, out, level + 1, join_path(path, key));
            } else if (record.others == OtherMembers::collect) {
                at_path(join_path(path, key), [&] { out.others[key] = build_value(m_scanner, level + 1); });
            } else if (record.others == OtherMembers::read_and_drop) {
                at_path(join_path(path, key), [&] { (void)build_value(m_scanner, level + 1); });
            } else {
                at_path(join_path(path, key), [&] { skip_value(m_scanner); });
            }
            first = false;
            skip_whitespace();
            if (at_end())
                syntax("EOF while parsing an object");
            char next = peek();
            advance();
            if (next == '}')
                break;
            if (next != ',')
                syntax("expected `,` or `}`");
        }
        for (size_t index = 0; index < record.members.size(); ++index) {
            const auto& member = record.members[index];
            if (!seen[index] && member.presence == Presence::required)
                fail(FaultKind::data, "missing field `" + std::string(member.name) + "`", path);
            if (!seen[index] && member.presence == Presence::null_when_absent)
                out.members[std::string(member.name)] = nullptr;
        }
    }

    void read_array_form(const RecordSpec& record, DecodedRecord& out, int level, const std::string& path)
    {
        size_t index = 0;
        for (; index < record.members.size(); ++index) {
            skip_whitespace();
            if (at_end())
                syntax("EOF while parsing a list");
            if (peek() == ']')
                break;
            if (index > 0) {
                if (peek() != ',')
                    syntax("expected `,` or `]`");
                advance();
            }
            read_member(record.members[index], out, level + 1, index_path(path, index));
        }
        skip_whitespace();
        if (at_end())
            syntax("EOF while parsing a list");
        if (index < record.members.size()) {
            // The array ended early: the rest must be members that may be left out.
            advance(); // ']'
            for (size_t rest = index; rest < record.members.size(); ++rest) {
                const auto& member = record.members[rest];
                if (!member.may_omit_in_array)
                    fail(FaultKind::data,
                        "invalid length " + std::to_string(index) + ", expected " + std::string(record.expecting_array),
                        path);
                if (member.presence == Presence::null_when_absent)
                    out.members[std::string(member.name)] = nullptr;
            }
            return;
        }
        char next = peek();
        advance();
        if (next == ']')
            return;
        if (next == ',')
            syntax("trailing characters");
        syntax("expected `,` or `]`");
    }

    // Runs read with faults inside it named by path, unless a deeper read
    // already named them.
    template <class Read>
    void at_path(const std::string& path, Read read)
    {
        try {
            read();
        } catch (Fault& fault) {
            if (fault.path.empty())
                fault.path = path;
            throw;
        }
    }

    void read_member(const MemberSpec& member, DecodedRecord& out, int level, const std::string& path)
    {
        at_path(path, [&] { read_member_value(member, out, level, path); });
    }

    void read_member_value(const MemberSpec& member, DecodedRecord& out, int level, const std::string& path)
    {
        skip_whitespace();
        if (at_end())
            syntax("EOF while parsing a value");
        std::string name(member.name);
        if (peek() == 'n' && member.kind != MemberKind::json_value) {
            (void)read_scalar();
            if (member.presence == Presence::required)
                fail(FaultKind::data, "invalid type: null, expected " + expected_text(member), path);
            return; // an optional member sent as null is not given
        }
        switch (member.kind) {
        case MemberKind::json_value: {
            auto value = build_value(m_scanner, level);
            if (value.is_null() && member.presence == Presence::optional)
                return;
            out.members[name] = std::move(value);
            return;
        }
        case MemberKind::text:
        case MemberKind::path: {
            if (peek() != '"')
                fail(FaultKind::data, "invalid type: " + describe_value_for_fault() + ", expected a string", path);
            auto text = read_string();
            if (member.kind == MemberKind::path) {
                if (auto found = common::first_control_character(text))
                    fail(FaultKind::data, common::control_character_fault(*found), path);
            }
            out.members[name] = std::move(text);
            return;
        }
        case MemberKind::u32: {
            char c = peek();
            if (c != '-' && (c < '0' || c > '9'))
                fail(FaultKind::data, "invalid type: " + describe_value_for_fault() + ", expected u32", path);
            auto number = read_number();
            if (!number.integer)
                fail(FaultKind::data, "invalid type: floating point `" + common::float_number_text(m_scanner.number_value(number))
                        + "`, expected u32", path);
            if (number.negative)
                fail(FaultKind::data, "invalid value: integer `" + number.source + "`, expected u32", path);
            uint64_t value = 0;
            auto [end, error] = std::from_chars(number.source.data(), number.source.data() + number.source.size(), value);
            if (error != std::errc() || value > std::numeric_limits<uint32_t>::max()) {
                if (error == std::errc::result_out_of_range)
                    fail(FaultKind::data, "invalid type: floating point `" + common::float_number_text(m_scanner.number_value(number))
                            + "`, expected u32", path);
                fail(FaultKind::data, "invalid value: integer `" + number.source + "`, expected u32", path);
            }
            out.members[name] = static_cast<uint32_t>(value);
            return;
        }
        case MemberKind::nested: {
            DecodedRecord nested;
            read_record(*member.nested, nested, level, path);
            json object = json::object();
            for (auto& [key, value] : nested.members)
                object[key] = std::move(value);
            out.members[name] = std::move(object);
            return;
        }
        }
    }

    static std::string expected_text(const MemberSpec& member)
    {
        switch (member.kind) {
        case MemberKind::text:
        case MemberKind::path: return "a string";
        case MemberKind::u32: return "u32";
        case MemberKind::nested: return std::string(member.nested->expecting);
        case MemberKind::json_value: return "any valid JSON value";
        }
        return {};
    }

    // Describes the value at the current position for an "invalid type"
    // fault. Scalars are read (a malformed one is a syntax fault first);
    // arrays and objects are named without reading them.
    std::string describe_value_for_fault()
    {
        char c = peek();
        if (c == '[')
            return "sequence";
        if (c == '{')
            return "map";
        auto value = read_scalar();
        if (value.is_null())
            return "null";
        if (value.is_boolean())
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        if (value.is_string())
            return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
        if (value.is_number_float())
            return "floating point `" + common::float_number_text(value.get<double>()) + "`";
        return "integer `" + value.dump() + "`";
    }


    // The scanner's operations under short names, so the reading code above
    // reads like the grammar it follows.
    void skip_whitespace() { m_scanner.skip_whitespace(); }
    bool at_end() const { return m_scanner.at_end(); }
    char peek() const { return m_scanner.peek(); }
    void advance() { m_scanner.advance(); }
    void check_depth(int level) const { m_scanner.check_depth(level); }
    [[noreturn]] void fail(FaultKind kind, std::string message, std::string path = {}) const
    {
        m_scanner.fail(kind, std::move(message), std::move(path));
    }
    [[noreturn]] void syntax(std::string message) const { m_scanner.syntax(std::move(message)); }
    std::string read_key() { return m_scanner.read_key(); }
    std::string read_string() { return m_scanner.read_string(); }
    NumberToken read_number() { return m_scanner.read_number(); }
    json read_scalar() { return m_scanner.read_scalar(); }

    JsonScanner& m_scanner;
};

} // namespace

namespace {

std::optional<common::Error> too_large(std::string_view body)
{
    if (auto passed = common::json_cost_exceeded(body, body_json_limits))
        return common::Error(413, "request body is too large: " + *passed);
    return std::nullopt;
}

} // namespace

common::Result<DecodedRecord> read_json_record(std::string_view body, const RecordSpec& record)
{
    if (auto refused = too_large(body))
        return *refused;
    JsonScanner scanner(body);
    RecordReader reader(scanner);
    DecodedRecord out;
    try {
        reader.read_record(record, out, 1, {});
    } catch (const Fault& fault) {
        return common::Error(fault.kind == FaultKind::syntax ? 400 : 422, format_fault(fault, body));
    } catch (const std::exception& error) {
        return common::Error(400, error.what());
    }
    return out;
}

common::Result<nlohmann::json> read_json_value(std::string_view body)
{
    if (auto refused = too_large(body))
        return *refused;
    JsonScanner scanner(body);
    try {
        return build_value(scanner, 1);
    } catch (const Fault& fault) {
        return common::Error(400, format_fault(fault, body));
    } catch (const std::exception& error) {
        return common::Error(400, error.what());
    }
}

} // namespace hub::http

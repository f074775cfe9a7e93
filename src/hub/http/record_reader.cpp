#include "hub/http/record_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace hub::http {

namespace {

using nlohmann::json;

enum class FaultKind { syntax, data };

// A reading fault. Thrown inside the reader only, caught at its edge: the
// reader is deeply recursive and a fault always ends it.
struct Fault {
    FaultKind kind;
    std::string message;
    size_t position;
    std::string path;
};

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

std::string float_text(double value)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

// A scalar as read from the text, kept with its source form so u32 checks
// and fault descriptions see exactly what the client wrote.
struct Number {
    std::string source;
    bool negative = false;
    bool integer = true;
};

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    size_t position() const { return m_position; }

    [[noreturn]] void fail(FaultKind kind, std::string message, std::string path = {}) const
    {
        throw Fault { kind, std::move(message), m_position, std::move(path) };
    }
    [[noreturn]] void syntax(std::string message) const { fail(FaultKind::syntax, std::move(message)); }

    void skip_whitespace()
    {
        while (m_position < m_text.size()) {
            char c = m_text[m_position];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_position;
        }
    }
    bool at_end() const { return m_position >= m_text.size(); }
    char peek() const { return at_end() ? '\0' : m_text[m_position]; }
    void advance() { ++m_position; }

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

    json build_value(int level)
    {
        skip_whitespace();
        if (at_end())
            syntax("EOF while parsing a value");
        char c = peek();
        if (c == '[') {
            check_depth(level);
            advance();
            json array = json::array();
            skip_whitespace();
            if (peek() == ']') {
                advance();
                return array;
            }
            for (;;) {
                array.push_back(build_value(level + 1));
                skip_whitespace();
                if (at_end())
                    syntax("EOF while parsing a list");
                char next = peek();
                advance();
                if (next == ']')
                    return array;
                if (next != ',')
                    syntax("expected `,` or `]`");
            }
        }
        if (c == '{') {
            check_depth(level);
            advance();
            json object = json::object();
            skip_whitespace();
            if (peek() == '}') {
                advance();
                return object;
            }
            for (;;) {
                auto key = read_key();
                object[key] = build_value(level + 1);
                skip_whitespace();
                if (at_end())
                    syntax("EOF while parsing an object");
                char next = peek();
                advance();
                if (next == '}')
                    return object;
                if (next != ',')
                    syntax("expected `,` or `}`");
            }
        }
        return read_scalar();
    }

    // Skips one well-formed value without building it and without a nesting
    // limit (iterative, so deep nesting cannot exhaust the stack).
    void skip_value()
    {
        std::vector<char> open;
        bool expecting_value = true;
        for (;;) {
            if (expecting_value) {
                skip_whitespace();
                if (at_end())
                    syntax("EOF while parsing a value");
                char c = peek();
                if (c == '[' || c == '{') {
                    advance();
                    skip_whitespace();
                    char closing = c == '[' ? ']' : '}';
                    if (peek() == closing) {
                        advance();
                        expecting_value = false;
                    } else {
                        open.push_back(c);
                        if (c == '{')
                            (void)read_key();
                    }
                    continue;
                }
                (void)read_scalar();
                expecting_value = false;
                continue;
            }
            if (open.empty())
                return;
            skip_whitespace();
            if (at_end())
                syntax(open.back() == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
            char c = peek();
            advance();
            if (c == ',') {
                if (open.back() == '{')
                    (void)read_key();
                expecting_value = true;
            } else if ((c == ']' && open.back() == '[') || (c == '}' && open.back() == '{')) {
                open.pop_back();
            } else {
                syntax(open.back() == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
            }
        }
    }

private:
    void check_depth(int level) const
    {
        if (level >= max_nesting_depth)
            syntax("recursion limit exceeded");
    }

    // Reads a member name and the colon after it.
    std::string read_key()
    {
        skip_whitespace();
        if (at_end())
            syntax("EOF while parsing an object");
        if (peek() != '"')
            syntax("key must be a string");
        auto key = read_string();
        skip_whitespace();
        if (at_end())
            syntax("EOF while parsing an object");
        if (peek() != ':')
            syntax("expected `:`");
        advance();
        return key;
    }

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
                at_path(join_path(path, key), [&] { out.others[key] = build_value(level + 1); });
            } else if (record.others == OtherMembers::read_and_drop) {
                at_path(join_path(path, key), [&] { (void)build_value(level + 1); });
            } else {
                at_path(join_path(path, key), [&] { skip_value(); });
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
            auto value = build_value(level);
            if (value.is_null() && member.presence == Presence::optional)
                return;
            out.members[name] = std::move(value);
            return;
        }
        case MemberKind::text:
            if (peek() != '"')
                fail(FaultKind::data, "invalid type: " + describe_value_for_fault() + ", expected a string", path);
            out.members[name] = read_string();
            return;
        case MemberKind::u32: {
            char c = peek();
            if (c != '-' && (c < '0' || c > '9'))
                fail(FaultKind::data, "invalid type: " + describe_value_for_fault() + ", expected u32", path);
            auto number = read_number();
            if (!number.integer)
                fail(FaultKind::data, "invalid type: floating point `" + float_text(std::strtod(number.source.c_str(), nullptr))
                        + "`, expected u32", path);
            if (number.negative)
                fail(FaultKind::data, "invalid value: integer `" + number.source + "`, expected u32", path);
            uint64_t value = 0;
            auto [end, error] = std::from_chars(number.source.data(), number.source.data() + number.source.size(), value);
            if (error != std::errc() || value > std::numeric_limits<uint32_t>::max()) {
                if (error == std::errc::result_out_of_range)
                    fail(FaultKind::data, "invalid type: floating point `" + float_text(std::strtod(number.source.c_str(), nullptr))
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
        case MemberKind::text: return "a string";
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
            return "floating point `" + float_text(value.get<double>()) + "`";
        return "integer `" + value.dump() + "`";
    }

    json read_scalar()
    {
        char c = peek();
        if (c == '"')
            return read_string();
        if (c == '-' || (c >= '0' && c <= '9')) {
            auto number = read_number();
            if (number.integer) {
                if (number.negative) {
                    int64_t value = 0;
                    auto [end, error] = std::from_chars(number.source.data(), number.source.data() + number.source.size(), value);
                    if (error == std::errc())
                        return value;
                } else {
                    uint64_t value = 0;
                    auto [end, error] = std::from_chars(number.source.data(), number.source.data() + number.source.size(), value);
                    if (error == std::errc())
                        return value;
                }
            }
            double value = std::strtod(number.source.c_str(), nullptr);
            if (!std::isfinite(value))
                syntax("number out of range");
            return value;
        }
        for (std::string_view literal : {"true", "false", "null"}) {
            if (m_text.substr(m_position, literal.size()) == literal) {
                m_position += literal.size();
                if (literal == "true")
                    return true;
                if (literal == "false")
                    return false;
                return nullptr;
            }
            if (literal.front() == c) {
                // Advance over the matching prefix so the position shows where it broke.
                size_t matched = 0;
                while (matched < literal.size() && m_position < m_text.size() && m_text[m_position] == literal[matched]) {
                    ++m_position;
                    ++matched;
                }
                if (at_end())
                    syntax("EOF while parsing a value");
                syntax("expected ident");
            }
        }
        advance(); // so the position names the offending byte
        syntax("expected value");
    }

    Number read_number()
    {
        Number number;
        size_t start = m_position;
        if (peek() == '-') {
            number.negative = true;
            advance();
        }
        if (at_end())
            syntax("EOF while parsing a value");
        if (peek() == '0') {
            advance();
        } else if (peek() >= '1' && peek() <= '9') {
            while (!at_end() && peek() >= '0' && peek() <= '9')
                advance();
        } else {
            syntax("invalid number");
        }
        if (peek() == '.') {
            number.integer = false;
            advance();
            if (at_end() || peek() < '0' || peek() > '9')
                syntax(at_end() ? "EOF while parsing a value" : "invalid number");
            while (!at_end() && peek() >= '0' && peek() <= '9')
                advance();
        }
        if (peek() == 'e' || peek() == 'E') {
            number.integer = false;
            advance();
            if (peek() == '+' || peek() == '-')
                advance();
            if (at_end() || peek() < '0' || peek() > '9')
                syntax(at_end() ? "EOF while parsing a value" : "invalid number");
            while (!at_end() && peek() >= '0' && peek() <= '9')
                advance();
        }
        number.source = std::string(m_text.substr(start, m_position - start));
        return number;
    }

    static unsigned hex_value(char c)
    {
        if (c >= '0' && c <= '9')
            return static_cast<unsigned>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<unsigned>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return static_cast<unsigned>(c - 'A' + 10);
        return 16;
    }

    unsigned read_hex4()
    {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end())
                syntax("EOF while parsing a string");
            unsigned digit = hex_value(peek());
            if (digit > 15)
                syntax("invalid escape");
            value = value * 16 + digit;
            advance();
        }
        return value;
    }

    static void append_utf8(std::string& out, char32_t code_point)
    {
        if (code_point < 0x80) {
            out.push_back(static_cast<char>(code_point));
        } else if (code_point < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
            out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        } else if (code_point < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        }
    }

    // Length of the valid UTF-8 sequence starting at text[0], or 0.
    static size_t utf8_sequence_length(std::string_view text)
    {
        auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
        unsigned char lead = byte(0);
        size_t length = lead < 0x80 ? 1 : (lead >= 0xC2 && lead <= 0xDF) ? 2 : (lead >= 0xE0 && lead <= 0xEF) ? 3
            : (lead >= 0xF0 && lead <= 0xF4) ? 4 : 0;
        if (length == 0 || text.size() < length)
            return 0;
        for (size_t i = 1; i < length; ++i)
            if ((byte(i) & 0xC0) != 0x80)
                return 0;
        if (length == 3 && ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F)))
            return 0;
        if (length == 4 && ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F)))
            return 0;
        return length;
    }

    std::string read_string()
    {
        advance(); // opening quote
        std::string out;
        for (;;) {
            if (at_end())
                syntax("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                advance();
                return out;
            }
            if (c < 0x20)
                syntax("control character (\\u0000-\\u001F) found while parsing a string");
            if (c == '\\') {
                advance();
                if (at_end())
                    syntax("EOF while parsing a string");
                char escape = peek();
                advance();
                switch (escape) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    char32_t unit = read_hex4();
                    if (unit >= 0xDC00 && unit <= 0xDFFF)
                        syntax("lone leading surrogate in hex escape");
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        if (m_text.substr(m_position, 2) != "\\u")
                            syntax("unexpected end of hex escape");
                        m_position += 2;
                        char32_t low = read_hex4();
                        if (low < 0xDC00 || low > 0xDFFF)
                            syntax("lone leading surrogate in hex escape");
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, unit);
                    break;
                }
                default:
                    syntax("invalid escape");
                }
                continue;
            }
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
                advance();
                continue;
            }
            size_t length = utf8_sequence_length(m_text.substr(m_position));
            if (length == 0)
                syntax("invalid unicode code point");
            out.append(m_text.substr(m_position, length));
            m_position += length;
        }
    }

    std::string_view m_text;
    size_t m_position = 0;
};

std::string format_fault(const Fault& fault, std::string_view text)
{
    size_t consumed = std::min(fault.position, text.size());
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < consumed; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    // Columns count the bytes of the line read so far, as the position of
    // the last byte read (0 when nothing of the line was read).
    size_t column = consumed - line_start;
    std::string detail = fault.path.empty() ? std::string() : fault.path + ": ";
    detail += fault.message + " at line " + std::to_string(line) + " column " + std::to_string(column);
    return detail;
}

bool is_token_char(unsigned char c)
{
    static constexpr std::string_view separators = "()<>@,;:\\\"/[]?={} \t";
    return c > 0x20 && c < 0x7F && separators.find(static_cast<char>(c)) == std::string_view::npos;
}

std::string ascii_lower(std::string_view text)
{
    std::string lowered(text);
    for (auto& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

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

bool is_json_content_type(std::optional<std::string_view> value)
{
    if (!value)
        return false;
    for (unsigned char c : *value)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return false;
    auto essence = trim_blanks(value->substr(0, value->find(';')));
    auto slash = essence.find('/');
    if (slash == std::string_view::npos)
        return false;
    auto type = essence.substr(0, slash);
    auto subtype = essence.substr(slash + 1);
    if (type.empty() || subtype.empty())
        return false;
    for (unsigned char c : type)
        if (!is_token_char(c))
            return false;
    for (unsigned char c : subtype)
        if (!is_token_char(c))
            return false;
    if (ascii_lower(type) != "application")
        return false;
    auto lowered = ascii_lower(subtype);
    return lowered == "json" || (lowered.size() > 5 && lowered.ends_with("+json"));
}

common::Result<DecodedRecord> read_json_record(std::string_view body, const RecordSpec& record)
{
    Reader reader(body);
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
    Reader reader(body);
    try {
        return reader.build_value(1);
    } catch (const Fault& fault) {
        return common::Error(400, format_fault(fault, body));
    } catch (const std::exception& error) {
        return common::Error(400, error.what());
    }
}

std::string decode_query_component(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < text.size()
            && std::isxdigit(static_cast<unsigned char>(text[i + 1])) && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            auto hex = [](char h) { return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10; };
            bytes.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    // Invalid UTF-8 becomes U+FFFD, one per invalid byte run start.
    std::string out;
    out.reserve(bytes.size());
    std::string_view rest = bytes;
    while (!rest.empty()) {
        unsigned char lead = static_cast<unsigned char>(rest.front());
        size_t length = lead < 0x80 ? 1 : (lead >= 0xC2 && lead <= 0xDF) ? 2 : (lead >= 0xE0 && lead <= 0xEF) ? 3
            : (lead >= 0xF0 && lead <= 0xF4) ? 4 : 0;
        bool valid = length > 0 && rest.size() >= length;
        for (size_t i = 1; valid && i < length; ++i)
            valid = (static_cast<unsigned char>(rest[i]) & 0xC0) == 0x80;
        if (valid && length == 3) {
            unsigned char second = static_cast<unsigned char>(rest[1]);
            valid = !((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F));
        }
        if (valid && length == 4) {
            unsigned char second = static_cast<unsigned char>(rest[1]);
            valid = !((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F));
        }
        if (valid) {
            out.append(rest.substr(0, length));
            rest.remove_prefix(length);
        } else {
            out.append("\xEF\xBF\xBD");
            // Skip the lead byte and any continuation bytes of the broken sequence.
            rest.remove_prefix(1);
            while (!rest.empty() && length > 1 && (static_cast<unsigned char>(rest.front()) & 0xC0) == 0x80) {
                rest.remove_prefix(1);
                --length;
            }
        }
    }
    return out;
}

common::Result<QueryRecord> read_query(std::string_view query, const QuerySpec& spec)
{
    QueryRecord out;
    std::vector<bool> seen(spec.members.size(), false);
    while (!query.empty()) {
        auto amp = query.find('&');
        auto piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty())
            continue;
        auto equals = piece.find('=');
        auto name = decode_query_component(piece.substr(0, equals));
        auto value = decode_query_component(equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1));
        auto member = std::find_if(spec.members.begin(), spec.members.end(),
            [&](const QueryMemberSpec& candidate) { return candidate.name == name; });
        if (member == spec.members.end())
            continue;
        size_t index = static_cast<size_t>(member - spec.members.begin());
        if (seen[index])
            return common::Error(400, "duplicate field `" + name + "`");
        seen[index] = true;
        if (member->kind == QueryKind::text) {
            out.members[name] = value;
            continue;
        }
        std::string_view digits = value;
        if (digits.empty())
            return common::Error(400, "cannot parse integer from empty string");
        if (digits.front() == '+')
            digits.remove_prefix(1);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return common::Error(400, "invalid digit found in string");
        uint64_t number = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        uint64_t limit = member->kind == QueryKind::u32 ? std::numeric_limits<uint32_t>::max() : std::numeric_limits<uint64_t>::max();
        if (error != std::errc() || number > limit)
            return common::Error(400, "number too large to fit in target type");
        out.members[name] = number;
    }
    for (size_t index = 0; index < spec.members.size(); ++index)
        if (!seen[index] && spec.members[index].required)
            return common::Error(400, "missing field `" + std::string(spec.members[index].name) + "`");
    return out;
}

} // namespace hub::http

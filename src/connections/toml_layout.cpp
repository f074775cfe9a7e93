#include "connections/toml_layout.h"

#include "common/ascii.h"
#include "common/utf8.h"

namespace connections {

namespace {

struct LayoutFault {};

bool is_bare_key_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    TomlLayout scan()
    {
        TomlLayout layout;
        auto first_break = m_text.find('\n');
        layout.line_break = first_break != std::string_view::npos && first_break > 0 && m_text[first_break - 1] == '\r'
            ? "\r\n"
            : "\n";
        TomlPath table;
        if (m_text.starts_with("\xEF\xBB\xBF"))
            m_position = 3;
        while (m_position < m_text.size()) {
            size_t line_begin = m_position;
            skip_blanks();
            if (at_end())
                break;
            char c = peek();
            if (c == '\n' || c == '\r' || c == '#') {
                finish_line();
                continue;
            }
            TomlStatement statement;
            statement.begin = line_begin;
            if (c == '[') {
                bool array = peek(1) == '[';
                m_position += array ? 2 : 1;
                skip_blanks();
                statement.kind = array ? TomlStatement::Kind::array_header : TomlStatement::Kind::header;
                statement.path = parse_key();
                skip_blanks();
                expect(']');
                if (array)
                    expect(']');
                table = statement.path;
            } else {
                statement.kind = TomlStatement::Kind::key_value;
                statement.path = table;
                statement.table_depth = table.size();
                for (auto& part : parse_key())
                    statement.path.push_back(std::move(part));
                skip_blanks();
                expect('=');
                skip_blanks();
                statement.value_begin = m_position;
                skip_value();
                statement.value_end = m_position;
            }
            finish_line();
            statement.end = m_position;
            layout.statements.push_back(std::move(statement));
        }
        return layout;
    }

private:
    bool at_end() const { return m_position >= m_text.size(); }
    char peek(size_t ahead = 0) const
    {
        return m_position + ahead < m_text.size() ? m_text[m_position + ahead] : '\0';
    }
    bool starts_with(std::string_view word) const { return m_text.substr(m_position).starts_with(word); }
    void expect(char c)
    {
        if (peek() != c)
            throw LayoutFault {};
        ++m_position;
    }
    void skip_blanks()
    {
        while (peek() == ' ' || peek() == '\t')
            ++m_position;
    }
    void skip_comment()
    {
        if (peek() != '#')
            return;
        while (!at_end() && peek() != '\n')
            ++m_position;
    }
    // Blanks, a comment and the line break that end a statement's line.
    void finish_line()
    {
        skip_blanks();
        skip_comment();
        if (peek() == '\r')
            ++m_position;
        if (at_end())
            return;
        if (peek() != '\n')
            throw LayoutFault {};
        ++m_position;
    }
    // Blanks, comments and line breaks, as allowed inside arrays.
    void skip_space_and_comments()
    {
        while (!at_end()) {
            char c = peek();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                ++m_position;
            else if (c == '#')
                skip_comment();
            else
                return;
        }
    }

    std::vector<std::string> parse_key()
    {
        std::vector<std::string> parts;
        while (true) {
            parts.push_back(parse_simple_key());
            skip_blanks();
            if (peek() != '.')
                return parts;
            ++m_position;
            skip_blanks();
        }
    }

    std::string parse_simple_key()
    {
        char c = peek();
        if (c == '"')
            return parse_basic_string();
        if (c == '\'')
            return parse_literal_string();
        size_t start = m_position;
        while (is_bare_key_char(peek()))
            ++m_position;
        if (m_position == start)
            throw LayoutFault {};
        return std::string(m_text.substr(start, m_position - start));
    }

    std::string parse_basic_string()
    {
        ++m_position;
        std::string out;
        while (true) {
            if (at_end())
                throw LayoutFault {};
            char c = peek();
            if (c == '"') {
                ++m_position;
                return out;
            }
            if (c != '\\') {
                out += c;
                ++m_position;
                continue;
            }
            char escape = peek(1);
            m_position += 2;
            switch (escape) {
            case 'b': out += '\b'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'f': out += '\f'; break;
            case 'r': out += '\r'; break;
            case 'e': out += '\x1b'; break;
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'u': case 'U': {
                int digits = escape == 'u' ? 4 : 8;
                char32_t value = 0;
                for (int i = 0; i < digits; ++i) {
                    unsigned digit = common::hex_digit_value(peek());
                    if (digit > 15)
                        throw LayoutFault {};
                    value = value * 16 + digit;
                    ++m_position;
                }
                common::append_utf8(out, value);
                break;
            }
            default:
                throw LayoutFault {};
            }
        }
    }

    std::string parse_literal_string()
    {
        ++m_position;
        auto end = m_text.find('\'', m_position);
        if (end == std::string_view::npos)
            throw LayoutFault {};
        std::string out(m_text.substr(m_position, end - m_position));
        m_position = end + 1;
        return out;
    }

    // A closing delimiter of a multi-line string may be followed by one or
    // two more quote characters that belong to the content.
    void skip_multiline(std::string_view delimiter, bool escapes)
    {
        m_position += 3;
        while (true) {
            if (at_end())
                throw LayoutFault {};
            if (escapes && peek() == '\\') {
                m_position += 2;
                continue;
            }
            if (starts_with(delimiter)) {
                m_position += 3;
                for (int extra = 0; extra < 2 && peek() == delimiter[0]; ++extra)
                    ++m_position;
                return;
            }
            ++m_position;
        }
    }

    void skip_value()
    {
        char c = peek();
        if (starts_with("\"\"\"")) {
            skip_multiline("\"\"\"", true);
        } else if (starts_with("'''")) {
            skip_multiline("'''", false);
        } else if (c == '"') {
            (void)parse_basic_string();
        } else if (c == '\'') {
            (void)parse_literal_string();
        } else if (c == '[') {
            ++m_position;
            while (true) {
                skip_space_and_comments();
                if (at_end())
                    throw LayoutFault {};
                if (peek() == ']') {
                    ++m_position;
                    return;
                }
                if (peek() == ',') {
                    ++m_position;
                    continue;
                }
                skip_value();
            }
        } else if (c == '{') {
            ++m_position;
            while (true) {
                skip_space_and_comments();
                if (at_end())
                    throw LayoutFault {};
                if (peek() == '}') {
                    ++m_position;
                    return;
                }
                if (peek() == ',') {
                    ++m_position;
                    continue;
                }
                (void)parse_key();
                skip_blanks();
                expect('=');
                skip_blanks();
                skip_value();
            }
        } else {
            skip_bare_value();
        }
    }

    // Numbers, booleans and dates; a date and a time may be parted by one space.
    void skip_bare_value()
    {
        size_t start = m_position;
        auto bare_end = [&] {
            while (!at_end()) {
                char c = peek();
                if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#' || c == ',' || c == ']' || c == '}')
                    return;
                ++m_position;
            }
        };
        bare_end();
        if (m_position == start)
            throw LayoutFault {};
        std::string_view token = m_text.substr(start, m_position - start);
        bool is_date = token.size() == 10 && token[4] == '-' && token[7] == '-';
        if (is_date && peek() == ' ' && peek(1) >= '0' && peek(1) <= '9' && peek(2) >= '0' && peek(2) <= '9'
            && peek(3) == ':') {
            ++m_position;
            bare_end();
        }
    }

    std::string_view m_text;
    size_t m_position = 0;
};

} // namespace

std::optional<TomlLayout> scan_toml_layout(std::string_view text)
{
    try {
        return Scanner(text).scan();
    } catch (const LayoutFault&) {
        return std::nullopt;
    }
}

std::string toml_key_text(std::string_view key)
{
    bool bare = !key.empty();
    for (char c : key)
        bare = bare && is_bare_key_char(c);
    return bare ? std::string(key) : toml_string_literal(key);
}

} // namespace connections

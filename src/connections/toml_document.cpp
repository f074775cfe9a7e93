#include "connections/toml_document.h"

#include "common/utf8.h"
#include "connections/toml_layout.h"

#include <algorithm>
#include <toml++/toml.h>

namespace connections {

struct TomlDocument::Parsed {
    toml::table root;
    std::optional<TomlLayout> layout;
};

namespace {

const toml::node* find_node(const toml::table& root, const TomlPath& path)
{
    const toml::node* node = &root;
    for (const auto& key : path) {
        const toml::table* table = node->as_table();
        if (!table)
            return nullptr;
        node = table->get(key);
        if (!node)
            return nullptr;
    }
    return node;
}

std::string describe_parse_error(const toml::parse_error& error)
{
    std::string text(error.description());
    const auto& begin = error.source().begin;
    if (begin.line > 0)
        text += " at line " + std::to_string(begin.line) + " column " + std::to_string(begin.column);
    return text;
}

// The text the TOML parser is given: the same document in ASCII alone.
// toml++ 3.3 reaches an "unreachable" branch (undefined behaviour, a jump
// through a bad table in an optimised build) when it asks whether some
// characters beyond ASCII are white space, which it does for quoted keys,
// after a line-ending backslash and while skipping blanks. Such a character
// is legal in a string or a comment, so a project path with a Cyrillic or
// accented name in Codex's file would be enough. Here every string becomes a
// basic string with such characters written as \u escapes (the same value),
// comments get them replaced (their text is never read), and anywhere else
// the document is refused, as TOML refuses it. Lines stay where they were.
common::Result<std::string> ascii_for_parser(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t line = 1;
    size_t line_start = 0;
    size_t i = 0;
    auto at = [&](std::string_view word) { return text.substr(i).starts_with(word); };
    auto fault = [&](std::string_view what) {
        return common::Error(std::string(what) + " at line " + std::to_string(line) + " column "
            + std::to_string(i - line_start + 1));
    };
    // Copies one character of a string's content, escaped when beyond ASCII.
    auto content = [&](bool literal) -> std::optional<common::Error> {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            char c = text[i++];
            if (literal && (c == '\\' || c == '"'))
                out += '\\';
            out += c;
            if (c == '\n') {
                ++line;
                line_start = i;
            }
            return std::nullopt;
        }
        auto sequence = common::decode_utf8_sequence(text.substr(i));
        if (!sequence.valid)
            return fault("invalid UTF-8");
        static constexpr char hex[] = "0123456789ABCDEF";
        bool wide = sequence.code_point > 0xFFFF;
        out += wide ? "\\U" : "\\u";
        for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4)
            out += hex[(sequence.code_point >> shift) & 15];
        i += sequence.length;
        return std::nullopt;
    };
    // A byte order mark is allowed before the document and means nothing.
    if (text.starts_with("\xEF\xBB\xBF"))
        i = line_start = 3;
    constexpr std::string_view basic_delimiter = "\"\"\"";
    constexpr std::string_view literal_delimiter = "'''";
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            out += c;
            ++line;
            line_start = ++i;
        } else if (c == '#') {
            while (i < text.size() && text[i] != '\n') {
                if (static_cast<unsigned char>(text[i]) < 0x80) {
                    out += text[i++];
                    continue;
                }
                auto sequence = common::decode_utf8_sequence(text.substr(i));
                if (!sequence.valid)
                    return fault("invalid UTF-8");
                out += '?';
                i += sequence.length;
            }
        } else if (c == '"' || c == '\'') {
            bool literal = c == '\'';
            std::string_view delimiter = literal ? literal_delimiter : basic_delimiter;
            bool multiline = at(delimiter);
            out += multiline ? basic_delimiter : "\"";
            i += multiline ? 3 : 1;
            bool closed = false;
            while (i < text.size() && !closed) {
                char d = text[i];
                if (!multiline && d == '\n')
                    break; // unterminated: the parser says so
                if (!literal && d == '\\') {
                    out += text[i++];
                    if (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) {
                        out += 'x'; // an escaped character beyond ASCII is no escape TOML knows
                        i += common::decode_utf8_sequence(text.substr(i)).length;
                    } else if (i < text.size()) {
                        if (auto failed = content(false))
                            return *failed;
                    }
                    continue;
                }
                if (d == c && !multiline) {
                    out += '"';
                    ++i;
                    closed = true;
                    continue;
                }
                if (d == c && at(delimiter)) {
                    // Up to two quotes next to the closing delimiter are content.
                    size_t run = 0;
                    while (i + run < text.size() && text[i + run] == c)
                        ++run;
                    if (run > 5)
                        return fault("three quotes inside a multi-line string");
                    for (size_t extra = 3; extra < run; ++extra)
                        out += literal ? "'" : "\\\"";
                    out += basic_delimiter;
                    i += run;
                    closed = true;
                    continue;
                }
                if (auto failed = content(literal))
                    return *failed;
            }
            // No TOML string is directly followed by a quote, and written
            // with double quotes the two would run together into one longer
            // delimiter: `"""` + `'` would read as `""""` and close a string
            // with a quote in it, so a document TOML refuses would be taken
            // with a value it does not hold.
            if (closed && i < text.size() && (text[i] == '"' || text[i] == '\''))
                return fault("unexpected character");
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            return fault("unexpected character");
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

common::Result<std::shared_ptr<const TomlDocument::Parsed>> parse_text(const std::string& text)
{
    auto ascii = ascii_for_parser(text);
    if (!ascii)
        return ascii.error();
    try {
        auto parsed = std::make_shared<TomlDocument::Parsed>();
        parsed->root = toml::parse(*ascii);
        parsed->layout = scan_toml_layout(text);
        return std::shared_ptr<const TomlDocument::Parsed>(std::move(parsed));
    } catch (const toml::parse_error& error) {
        return common::Error(describe_parse_error(error));
    }
}

} // namespace

TomlDocument::TomlDocument()
{
    auto parsed = std::make_shared<Parsed>();
    parsed->layout = TomlLayout {};
    parsed->layout->line_break = "\n";
    m_parsed = std::move(parsed);
}

common::Result<TomlDocument> TomlDocument::parse(std::string text)
{
    auto parsed = parse_text(text);
    if (!parsed)
        return parsed.error();
    TomlDocument document;
    document.m_text = std::move(text);
    document.m_parsed = std::move(*parsed);
    return document;
}

TomlItemKind TomlDocument::kind(const TomlPath& path) const
{
    const toml::node* node = find_node(m_parsed->root, path);
    if (!node)
        return TomlItemKind::missing;
    if (const toml::table* table = node->as_table())
        return table->is_inline() ? TomlItemKind::inline_table : TomlItemKind::table;
    if (const toml::array* array = node->as_array()) {
        // [[name]] makes an array of tables that are not inline; an array
        // value of inline tables is an ordinary value.
        if (!array->empty() && array->is_array_of_tables() && !array->front().as_table()->is_inline())
            return TomlItemKind::array_of_tables;
    }
    return TomlItemKind::value;
}

std::optional<std::string> TomlDocument::string_at(const TomlPath& path) const
{
    const toml::node* node = find_node(m_parsed->root, path);
    if (!node || !node->is_string())
        return std::nullopt;
    return std::string(node->as_string()->get());
}

bool TomlDocument::is_string_array(const TomlPath& path, const std::vector<std::string>& values) const
{
    const toml::node* node = find_node(m_parsed->root, path);
    const toml::array* array = node ? node->as_array() : nullptr;
    if (!array || array->size() != values.size())
        return false;
    for (size_t i = 0; i < values.size(); ++i) {
        const toml::node* element = array->get(i);
        if (!element || !element->is_string() || element->as_string()->get() != values[i])
            return false;
    }
    return true;
}

common::Result<void> TomlDocument::replace_text(std::string text)
{
    auto parsed = parse_text(text);
    if (!parsed)
        return parsed.error();
    m_text = std::move(text);
    m_parsed = std::move(*parsed);
    return {};
}

namespace {

using Kind = TomlStatement::Kind;

const common::Error layout_unknown("the file's layout could not be followed");

bool has_prefix(const TomlPath& path, const TomlPath& prefix)
{
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

bool is_header(const TomlStatement& statement) { return statement.kind != Kind::key_value; }

std::string dotted(const TomlPath& path, size_t from = 0)
{
    std::string text;
    for (size_t i = from; i < path.size(); ++i)
        text += (i > from ? "." : "") + toml_key_text(path[i]);
    return text;
}

// A line holding only blanks and perhaps a comment.
bool line_is_blank_or_comment(std::string_view text, size_t line_begin, size_t line_end)
{
    for (size_t i = line_begin; i < line_end; ++i) {
        char c = text[i];
        if (c == '#')
            return true;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

bool line_is_blank(std::string_view text, size_t line_begin, size_t line_end)
{
    for (size_t i = line_begin; i < line_end; ++i) {
        char c = text[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

// line_begin follows a line break; the line before it starts after the
// line break before that one.
size_t previous_line_begin(std::string_view text, size_t line_begin)
{
    if (line_begin < 2)
        return 0;
    auto before = text.rfind('\n', line_begin - 2);
    return before == std::string_view::npos ? 0 : before + 1;
}

// The comment lines directly above a header belong to it; so does one blank
// line above those, the one a new table is written with.
size_t attached_start(std::string_view text, const TomlStatement& header, size_t floor, bool with_blank_line)
{
    size_t start = header.begin;
    while (start > floor) {
        size_t above = previous_line_begin(text, start);
        if (above < floor || line_is_blank(text, above, start) || !line_is_blank_or_comment(text, above, start))
            break;
        start = above;
    }
    if (with_blank_line && start > floor) {
        size_t above = previous_line_begin(text, start);
        if (above >= floor && line_is_blank(text, above, start))
            start = above;
    }
    return start;
}

struct Range {
    size_t begin;
    size_t end;
};

} // namespace

common::Result<void> TomlDocument::remove(const TomlPath& path)
{
    if (!m_parsed->layout)
        return layout_unknown;
    const auto& statements = m_parsed->layout->statements;
    std::vector<Range> ranges;
    for (size_t i = 0; i < statements.size(); ++i) {
        const auto& statement = statements[i];
        if (!has_prefix(statement.path, path))
            continue;
        if (is_header(statement)) {
            // The header, its keys, and what is attached above it, up to
            // what is attached above the next header.
            size_t floor = i > 0 ? statements[i - 1].end : 0;
            size_t end = m_text.size();
            for (size_t j = i + 1; j < statements.size(); ++j) {
                if (is_header(statements[j])) {
                    end = attached_start(m_text, statements[j], statements[j - 1].end, true);
                    break;
                }
            }
            ranges.push_back({attached_start(m_text, statement, floor, true), end});
        } else if (statement.table_depth < path.size()) {
            ranges.push_back({statement.begin, statement.end});
        }
    }
    if (ranges.empty())
        return {};
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    std::string text;
    size_t copied = 0;
    for (const auto& range : ranges) {
        if (range.begin > copied)
            text.append(m_text, copied, range.begin - copied);
        copied = std::max(copied, range.end);
    }
    text.append(m_text, std::min(copied, m_text.size()));
    return replace_text(std::move(text));
}

common::Result<void> TomlDocument::ensure_table(const TomlPath& path)
{
    if (path.empty() || kind(path) != TomlItemKind::missing)
        return {};
    if (!m_parsed->layout)
        return layout_unknown;
    const auto& layout = *m_parsed->layout;
    TomlPath parent(path.begin(), path.end() - 1);
    // After the tables already under the parent (all of them for a
    // top-level table), else at the end.
    size_t insert_at = m_text.size();
    std::optional<size_t> last_under_parent;
    for (size_t i = 0; i < layout.statements.size(); ++i) {
        if (is_header(layout.statements[i]) && has_prefix(layout.statements[i].path, parent))
            last_under_parent = i;
    }
    if (last_under_parent) {
        for (size_t j = *last_under_parent + 1; j < layout.statements.size(); ++j) {
            if (is_header(layout.statements[j])) {
                insert_at = attached_start(m_text, layout.statements[j], layout.statements[j - 1].end, true);
                break;
            }
        }
    }
    std::string chunk;
    if (insert_at == m_text.size() && !m_text.empty() && m_text.back() != '\n')
        chunk += layout.line_break;
    if (insert_at > 0)
        chunk += layout.line_break;
    chunk += "[" + dotted(path) + "]";
    chunk += layout.line_break;
    std::string text = m_text;
    text.insert(insert_at, chunk);
    return replace_text(std::move(text));
}

common::Result<void> TomlDocument::set_value(const TomlPath& table, std::string_view key, const std::string& value)
{
    if (!m_parsed->layout)
        return layout_unknown;
    TomlPath full = table;
    full.emplace_back(key);
    for (const auto& statement : m_parsed->layout->statements) {
        if (statement.kind == Kind::key_value && statement.path == full) {
            std::string text = m_text;
            text.replace(statement.value_begin, statement.value_end - statement.value_begin, value);
            return replace_text(std::move(text));
        }
    }
    if (kind(full) != TomlItemKind::missing) {
        // The key holds a table of dotted keys or headers: it becomes the value.
        if (auto removed = remove(full); !removed)
            return removed;
    }
    const auto& layout = *m_parsed->layout;
    const auto& statements = layout.statements;
    std::string line_break(layout.line_break);
    auto insert = [&](size_t at, std::string chunk) {
        if (at == m_text.size() && !m_text.empty() && m_text.back() != '\n')
            chunk.insert(0, line_break);
        std::string text = m_text;
        text.insert(at, chunk);
        return replace_text(std::move(text));
    };

    // A table with its own header: after its last key.
    for (size_t i = 0; i < statements.size(); ++i) {
        if (statements[i].kind != Kind::header || statements[i].path != table)
            continue;
        size_t at = statements[i].end;
        for (size_t j = i + 1; j < statements.size() && !is_header(statements[j]); ++j)
            at = statements[j].end;
        return insert(at, toml_key_text(key) + " = " + value + line_break);
    }
    // A table of dotted keys: another dotted key after its last one.
    const TomlStatement* last_dotted = nullptr;
    for (const auto& statement : statements) {
        if (statement.kind == Kind::key_value && statement.table_depth < table.size()
            && has_prefix(statement.path, table))
            last_dotted = &statement;
    }
    if (last_dotted) {
        TomlPath written(full);
        return insert(last_dotted->end,
            dotted(written, last_dotted->table_depth) + " = " + value + line_break);
    }
    // A table that only its sub-tables made: it gets a header of its own
    // just above the first of them.
    for (size_t i = 0; i < statements.size(); ++i) {
        if (!is_header(statements[i]) || !has_prefix(statements[i].path, table))
            continue;
        size_t floor = i > 0 ? statements[i - 1].end : 0;
        size_t at = attached_start(m_text, statements[i], floor, false);
        return insert(at, "[" + dotted(table) + "]" + line_break + toml_key_text(key) + " = " + value + line_break
                + line_break);
    }
    return layout_unknown;
}

common::Result<void> TomlDocument::set_string(const TomlPath& table, std::string_view key, std::string_view value)
{
    return set_value(table, key, toml_string_literal(value));
}

common::Result<void> TomlDocument::set_string_array(const TomlPath& table, std::string_view key,
    const std::vector<std::string>& values)
{
    std::string array = "[";
    for (size_t i = 0; i < values.size(); ++i)
        array += (i ? ", " : "") + toml_string_literal(values[i]);
    array += "]";
    return set_value(table, key, array);
}

std::string toml_string_literal(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 15];
            } else {
                out += c;
            }
        }
    }
    out += "\"";
    return out;
}

} // namespace connections

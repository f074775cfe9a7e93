#include "connections/toml_document.h"

#include <sstream>
#include <toml++/toml.h>

namespace connections {

struct TomlDocument::Parsed {
    toml::table root;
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

common::Result<std::shared_ptr<const TomlDocument::Parsed>> parse_text(const std::string& text)
{
    try {
        auto parsed = std::make_shared<TomlDocument::Parsed>();
        parsed->root = toml::parse(text);
        return std::shared_ptr<const TomlDocument::Parsed>(std::move(parsed));
    } catch (const toml::parse_error& error) {
        return common::Error(describe_parse_error(error));
    }
}

} // namespace

TomlDocument::TomlDocument() : m_parsed(std::make_shared<Parsed>()) {}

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

common::Result<void> TomlDocument::remove(const TomlPath&)
{
    return common::Error("FIXME: TOML edits");
}

common::Result<void> TomlDocument::ensure_table(const TomlPath&)
{
    return common::Error("FIXME: TOML edits");
}

common::Result<void> TomlDocument::set_value(const TomlPath&, std::string_view, const std::string&)
{
    return common::Error("FIXME: TOML edits");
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

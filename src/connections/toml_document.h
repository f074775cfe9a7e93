#pragma once
// An editable TOML document that keeps its text: the parser checks the whole
// document and answers questions about its values, while edits are made to
// the text itself, so comments, blank lines, key order and line endings of
// everything an edit does not touch stay byte for byte as the user left them.

#include "common/result.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace connections {

enum class TomlItemKind {
    missing,
    table,           // defined by header lines, dotted keys or implicitly by sub-tables
    inline_table,    // written in braces
    array_of_tables, // [[double brackets]]
    value,           // anything else: a string, number, array...
};

using TomlPath = std::vector<std::string>;

class TomlDocument {
public:
    TomlDocument(); // the empty document
    // Checks the whole text; the error is the parser's own description.
    [[nodiscard]] static common::Result<TomlDocument> parse(std::string text);

    [[nodiscard]] TomlItemKind kind(const TomlPath& path) const;
    // The item as a string, when it is one.
    [[nodiscard]] std::optional<std::string> string_at(const TomlPath& path) const;
    // True when the item is an array holding exactly these strings.
    [[nodiscard]] bool is_string_array(const TomlPath& path, const std::vector<std::string>& values) const;

    // Removes every line that defines the item or anything below it: its
    // header tables, dotted keys and key/value lines. Items inside inline
    // tables are not edited. Removing a missing item changes nothing.
    [[nodiscard]] common::Result<void> remove(const TomlPath& path);
    // Adds a table with its own header line when the item is missing: after
    // the tables that already live under its parent, else at the end.
    [[nodiscard]] common::Result<void> ensure_table(const TomlPath& path);
    // Sets a key of a (non-inline) table. An existing key keeps its place and
    // only gets the new value; a missing key is added after the table's keys.
    [[nodiscard]] common::Result<void> set_string(const TomlPath& table, std::string_view key, std::string_view value);
    [[nodiscard]] common::Result<void> set_string_array(const TomlPath& table, std::string_view key,
        const std::vector<std::string>& values);

    // The document's text, exactly as read apart from the edits.
    [[nodiscard]] const std::string& text() const { return m_text; }

    struct Parsed; // the parser's view of the text, opaque to callers

private:
    [[nodiscard]] common::Result<void> replace_text(std::string text);
    [[nodiscard]] common::Result<void> set_value(const TomlPath& table, std::string_view key, const std::string& value);

    std::string m_text;
    std::shared_ptr<const Parsed> m_parsed;
};

// A TOML basic string for the text, quotes included.
[[nodiscard]] std::string toml_string_literal(std::string_view text);

} // namespace connections

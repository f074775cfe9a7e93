#pragma once
// Where each statement of a TOML text lies: header lines and key/value lines
// with the full key path they define and the byte range of the value. The
// document editor splices the text at these places; the parser has already
// checked the text, so this scanner only has to find boundaries.

#include "connections/toml_document.h"

#include <optional>
#include <string_view>
#include <vector>

namespace connections {

struct TomlStatement {
    enum class Kind { header, array_header, key_value };
    Kind kind = Kind::key_value;
    TomlPath path;          // a header's table, or a key's full path
    size_t table_depth = 0; // key_value: how much of path is the enclosing table
    size_t begin = 0;       // start of the statement's first line
    size_t end = 0;         // just past the line break of its last line (or the end of the text)
    size_t value_begin = 0; // key_value: the value's bytes
    size_t value_end = 0;
};

struct TomlLayout {
    std::vector<TomlStatement> statements;
    std::string_view line_break; // "\r\n" when the text uses it, else "\n"
};

// Nothing when the text does not follow the shapes the scanner knows.
[[nodiscard]] std::optional<TomlLayout> scan_toml_layout(std::string_view text);

// A key as written in a header or dotted key: bare when it can be, else quoted.
[[nodiscard]] std::string toml_key_text(std::string_view key);

} // namespace connections

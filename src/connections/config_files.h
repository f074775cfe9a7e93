#pragma once
// Reading and writing the clients' configuration files. JSON files are read
// as JSON5 (hand-edited files carry comments) and written back as plain,
// key-sorted, two-space JSON; the Codex TOML file is edited in place so that
// everything outside the program's own table keeps its exact text.

#include "common/result.h"
#include "connections/toml_document.h"

#include <filesystem>
#include <nlohmann/json.hpp>

namespace connections {

// Missing or blank file: an empty object. Errors: "Could not read <path>:
// <why>", "Existing <path> is not valid JSON/JSONC: <why>", "<path> root
// must be an object."
[[nodiscard]] common::Result<nlohmann::json> read_json_config(const std::filesystem::path& path);
// Missing or blank file: an empty document. Errors: "Could not read <path>:
// <why>", "Existing <path> is not valid TOML: <why>".
[[nodiscard]] common::Result<TomlDocument> read_toml_config(const std::filesystem::path& path);

// Creates the parent folders and writes the value as indented JSON with a
// final line feed, atomically, and only when the bytes change. A link is
// written through to the file it names; the file keeps its mode; a file of
// another user is refused ("Could not write <path>: it is owned by another
// user"). When the rewrite changes more than the value's own changes
// (comments, layout, key order, a number or a duplicate member the parsed
// value cannot hold), the old text is first kept beside the file as
// "<name>.bak", or "<name>.bak.1", ".bak.2"... when that name is taken.
// Errors: "Could not create <folder>: <why>", "Could not write <path>: <why>".
[[nodiscard]] common::Result<void> write_json_config(const std::filesystem::path& path, const nlohmann::json& value);
// The same for the TOML document, rendered with its original text.
[[nodiscard]] common::Result<void> write_config_file(const std::filesystem::path& path, const TomlDocument& document);

// The indented JSON text write_json_config writes (final line feed included).
[[nodiscard]] std::string render_json_config(const nlohmann::json& value);

} // namespace connections

#pragma once
// ~/.quillframe/mcp-port: how the adapter finds the Hub, since the Hub binds
// whatever port it can get. Content: the port in decimal and one line feed.

#include "common/port_number.h"
#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace hub::http {

// The port stored in the file (trimmed), or none when it is missing,
// unreadable, not UTF-8 or not a port.
[[nodiscard]] std::optional<uint16_t> read_mcp_port_file(const std::filesystem::path& path);

// Writes the file (temp file and rename) and returns its path. Errors: the
// home folder's text, "failed to create ~/.quillframe: ...", "failed to write
// mcp-port file: ...".
[[nodiscard]] common::Result<std::filesystem::path> publish_mcp_port(uint16_t port);

// Rewrites the file when it does not name port; true when it wrote. Silent on
// failure; does nothing for port 0.
bool republish_mcp_port(uint16_t port);

// Deletes the file at path when it names port or no valid port; a file naming
// another port belongs to a Hub that published since and is left alone.
void remove_mcp_port_file(const std::filesystem::path& path, uint16_t port);

} // namespace hub::http

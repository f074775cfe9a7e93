#pragma once
// Bytes on stdin to MCP messages and replies back to bytes on stdout. Each
// message is either Content-Length framed (LSP style) or one JSON per line,
// and its reply goes out in the same framing.

#include "common/result.h"
#include "mcp/tools/reply_bound.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace mcp {

enum class Framing { header, line };

struct StdioMessage {
    std::string text;
    Framing framing;
};
struct EndOfInput {};
struct FatalInputError {
    std::string text;
};
using ReadOutcome = std::variant<StdioMessage, EndOfInput, FatalInputError>;

// A client that sends more than this in one line or one body is broken or
// hostile; refusing it beats an allocation failure halfway through.
inline constexpr size_t max_message_bytes = 64u * 1024 * 1024;

class StdioReader {
public:
    explicit StdioReader(int fd) : m_fd(fd) {}

    [[nodiscard]] ReadOutcome read_message();

private:
    enum class Fill { data, end, failed };

    Fill fill();
    // Keeps the unread bytes, moved to the front, and appends one read.
    Fill fill_more();
    // Appends bytes up to and including the next LF (or to the end of input)
    // to line; returns false at end of input with nothing read.
    bool read_line(std::string& line, std::string& error);
    ReadOutcome read_header_framed();
    ReadOutcome read_line_framed();

    int m_fd;
    char m_buffer[8192];
    size_t m_position = 0;
    size_t m_filled = 0;
    std::string m_read_error;
};

// Serialises reply compactly (keys in byte order) in framing, as written.
// A reply past max_reply_bytes is replaced by one that names its size and
// the bound: a tool result becomes an error result, anything else the
// JSON-RPC error -32603, each with the request's id.
[[nodiscard]] common::Result<std::string> framed_reply_text(const nlohmann::json& reply, Framing framing);

// Writes framed_reply_text's text.
[[nodiscard]] common::Result<void> write_stdio_message(int fd, const nlohmann::json& reply, Framing framing);

// Parses one message text: trimmed of Unicode white space, one JSON value,
// at most 127 levels deep. On failure returns the reader's description.
[[nodiscard]] common::Result<nlohmann::json> parse_message_text(const std::string& text);

} // namespace mcp

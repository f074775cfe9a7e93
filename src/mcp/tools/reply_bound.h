#pragma once
// How large one message to the MCP client may be, and how large a text is
// as the adapter writes it. Header only: the stdio framing is also built
// alone, for its fuzz target.

#include <cstddef>
#include <string>
#include <string_view>

namespace mcp {

// The most one message written to the client may take, its framing
// included: the official MCP client refuses a message past 10 MiB and drops
// the connection, so an answer past this says so instead.
inline constexpr size_t max_reply_bytes = 8u * 1024 * 1024;

// The bytes a text takes written inside a JSON string as the writer writes
// it: quotes, backslashes and control characters escaped, the rest as it is.
[[nodiscard]] inline size_t json_string_bytes(std::string_view text)
{
    size_t bytes = 0;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\' || byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' || byte == '\t')
            bytes += 2;
        else if (byte < 0x20)
            bytes += 6; // \u00XX
        else
            bytes += 1;
    }
    return bytes;
}

// "the answer is {bytes} bytes as written, more than the 8388608 bytes one
// MCP message may carry"
[[nodiscard]] inline std::string reply_too_large_text(size_t bytes)
{
    return "the answer is " + std::to_string(bytes) + " bytes as written, more than the " + std::to_string(max_reply_bytes)
        + " bytes one MCP message may carry";
}

} // namespace mcp

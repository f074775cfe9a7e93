#include "mcp/stdio_framing.h"

#include "common/ascii.h"
#include "common/atomic_file.h"
#include "common/unicode_trim.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace mcp {

namespace {

constexpr std::string_view header_name = "content-length";
constexpr std::string_view utf8_error = "stream did not contain valid UTF-8";
constexpr std::string_view too_large = "message exceeds the 64 MiB limit";

void strip_line_ending(std::string& line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
}

bool parse_length(std::string_view value, uint64_t& length)
{
    if (!value.empty() && value.front() == '+')
        value.remove_prefix(1);
    if (value.empty())
        return false;
    uint64_t result = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (result > (UINT64_MAX - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    length = result;
    return true;
}

// Counts nesting outside strings; the JSON library itself sets no depth limit.
bool nesting_within(std::string_view text, int limit)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

common::Result<void> write_all(int fd, std::string_view bytes)
{
    auto written = common::write_all(fd, bytes);
    if (!written)
        return common::Error("stdout write error: " + written.error().message);
    return {};
}

} // namespace

StdioReader::Fill StdioReader::fill()
{
    for (;;) {
        ssize_t got = ::read(m_fd, m_buffer, sizeof m_buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            m_read_error = std::strerror(errno);
            return Fill::failed;
        }
        m_position = 0;
        m_filled = static_cast<size_t>(got);
        return got == 0 ? Fill::end : Fill::data;
    }
}

StdioReader::Fill StdioReader::fill_more()
{
    if (m_position > 0) {
        std::memmove(m_buffer, m_buffer + m_position, m_filled - m_position);
        m_filled -= m_position;
        m_position = 0;
    }
    for (;;) {
        ssize_t got = ::read(m_fd, m_buffer + m_filled, sizeof m_buffer - m_filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            m_read_error = std::strerror(errno);
            return Fill::failed;
        }
        m_filled += static_cast<size_t>(got);
        return got == 0 ? Fill::end : Fill::data;
    }
}

bool StdioReader::read_line(std::string& line, std::string& error)
{
    bool read_any = false;
    for (;;) {
        if (m_position == m_filled) {
            Fill result = fill();
            if (result == Fill::failed) {
                error = m_read_error;
                return read_any;
            }
            if (result == Fill::end)
                return read_any;
        }
        const char* start = m_buffer + m_position;
        size_t available = m_filled - m_position;
        const void* newline = std::memchr(start, '\n', available);
        size_t take = newline ? static_cast<size_t>(static_cast<const char*>(newline) - start) + 1 : available;
        if (line.size() + take > max_message_bytes) {
            error = std::string(too_large);
            return true;
        }
        line.append(start, take);
        m_position += take;
        read_any = true;
        if (newline)
            return true;
    }
}

ReadOutcome StdioReader::read_message()
{
    // Skip the blanks between messages (a CR LF after a body included).
    for (;;) {
        if (m_position == m_filled) {
            Fill result = fill();
            if (result == Fill::failed)
                return FatalInputError {"stdin read error: " + m_read_error};
            if (result == Fill::end)
                return EndOfInput {};
        }
        char next = m_buffer[m_position];
        if (next != ' ' && next != '\t' && next != '\n' && next != '\r')
            break;
        ++m_position;
    }
    // A header name cut off by the end of the buffer (a client writing
    // header-framed messages back to back) would otherwise be taken for a
    // JSON line and the message lost; read on until the name is complete or
    // input ends. Anything that cannot become the header name is decided
    // from what is already buffered.
    while (m_filled - m_position < header_name.size()) {
        size_t buffered = m_filled - m_position;
        if (!common::ascii_equals_ignoring_case(std::string_view(m_buffer + m_position, buffered), header_name.substr(0, buffered)))
            break;
        Fill result = fill_more();
        if (result == Fill::failed)
            return FatalInputError {"stdin read error: " + m_read_error};
        if (result == Fill::end)
            break;
    }
    if (m_filled - m_position >= header_name.size()
        && common::ascii_equals_ignoring_case(std::string_view(m_buffer + m_position, header_name.size()), header_name))
        return read_header_framed();
    return read_line_framed();
}

ReadOutcome StdioReader::read_header_framed()
{
    std::optional<uint64_t> length;
    for (;;) {
        std::string line;
        std::string error;
        bool got = read_line(line, error);
        if (!error.empty())
            return FatalInputError {"stdin header read error: " + error};
        if (!got || line.empty() || line.back() != '\n')
            return FatalInputError {"stdin closed while reading Content-Length headers"};
        if (!common::is_valid_utf8(line))
            return FatalInputError {"stdin header read error: " + std::string(utf8_error)};
        strip_line_ending(line);
        if (line.empty())
            break;
        auto colon = line.find(':');
        if (colon == std::string::npos
            || !common::ascii_equals_ignoring_case(std::string_view(line).substr(0, colon), header_name))
            continue;
        auto value = common::trim_unicode_whitespace(std::string_view(line).substr(colon + 1));
        uint64_t parsed = 0;
        if (!parse_length(value, parsed))
            return FatalInputError {"invalid Content-Length: " + std::string(value)};
        length = parsed;
    }
    if (!length)
        return FatalInputError {"Content-Length framing missing Content-Length header"};
    if (*length > max_message_bytes)
        return FatalInputError {"stdin body read error: " + std::string(too_large)};

    std::string body;
    body.reserve(static_cast<size_t>(*length));
    while (body.size() < *length) {
        if (m_position == m_filled) {
            Fill result = fill();
            if (result == Fill::failed)
                return FatalInputError {"stdin body read error: " + m_read_error};
            if (result == Fill::end)
                return FatalInputError {"stdin body read error: early eof"};
        }
        size_t take = std::min(m_filled - m_position, static_cast<size_t>(*length - body.size()));
        body.append(m_buffer + m_position, take);
        m_position += take;
    }
    if (!common::is_valid_utf8(body))
        return FatalInputError {"stdin body utf-8 error: " + std::string(utf8_error)};
    return StdioMessage {std::move(body), Framing::header};
}

ReadOutcome StdioReader::read_line_framed()
{
    for (;;) {
        std::string line;
        std::string error;
        bool got = read_line(line, error);
        if (!error.empty())
            return FatalInputError {"stdin read error: " + error};
        if (!got)
            return EndOfInput {};
        if (!common::is_valid_utf8(line))
            return FatalInputError {"stdin read error: " + std::string(utf8_error)};
        if (common::trim_unicode_whitespace(line).empty())
            continue;
        return StdioMessage {std::move(line), Framing::line};
    }
}

namespace {

common::Result<std::string> framed_text(const nlohmann::json& reply, Framing framing)
{
    std::string text;
    try {
        text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception& error) {
        return common::Error(std::string("serialize error: ") + error.what());
    }
    if (framing == Framing::header)
        return "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
    text.push_back('\n');
    return text;
}

// The answer in place of one too large to write, for the same request.
nlohmann::json bounded_reply(const nlohmann::json& reply, size_t bytes, bool keep_id)
{
    const std::string message = reply_too_large_text(bytes);
    nlohmann::json id = keep_id && reply.is_object() && reply.contains("id") ? reply["id"] : nlohmann::json(nullptr);
    const auto* result = reply.is_object() && reply.contains("result") ? &reply["result"] : nullptr;
    if (result && result->is_object() && result->contains("content")) {
        nlohmann::json item = {{"type", "text"}, {"text", message}};
        return {{"id", std::move(id)}, {"jsonrpc", "2.0"},
            {"result", {{"content", nlohmann::json::array({std::move(item)})}, {"isError", true}}}};
    }
    return {{"id", std::move(id)}, {"jsonrpc", "2.0"}, {"error", {{"code", -32603}, {"message", message}}}};
}

} // namespace

common::Result<std::string> framed_reply_text(const nlohmann::json& reply, Framing framing)
{
    auto text = framed_text(reply, framing);
    if (!text || text->size() <= max_reply_bytes)
        return text;
    const size_t bytes = text->size();
    auto bounded = framed_text(bounded_reply(reply, bytes, true), framing);
    // Only an id of megabytes could still be too large: the answer goes
    // without it rather than not at all.
    if (bounded && bounded->size() > max_reply_bytes)
        bounded = framed_text(bounded_reply(reply, bytes, false), framing);
    return bounded;
}

common::Result<void> write_stdio_message(int fd, const nlohmann::json& reply, Framing framing)
{
    auto text = framed_reply_text(reply, framing);
    if (!text)
        return text.error();
    return write_all(fd, *text);
}

common::Result<nlohmann::json> parse_message_text(const std::string& text)
{
    auto trimmed = common::trim_unicode_whitespace(text);
    // The JSON library skips a byte-order mark silently; on the wire it is
    // not white space, so the message is malformed.
    if (trimmed.substr(0, 3) == "\xEF\xBB\xBF")
        return common::Error("byte-order mark before the JSON value");
    if (!nesting_within(trimmed, 127))
        return common::Error("nesting deeper than 127 levels");
    // Not only parse errors: a number beyond a double's range (1e400) is an
    // out_of_range exception, and one message must never end the adapter.
    try {
        return nlohmann::json::parse(trimmed.begin(), trimmed.end());
    } catch (const nlohmann::json::exception& error) {
        return common::Error(error.what());
    }
}

} // namespace mcp

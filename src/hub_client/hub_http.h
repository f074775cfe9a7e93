#pragma once
// A minimal blocking HTTP/1.1 client for the Hub's loopback API. Beast stays
// inside the .cpp so the rest of the adapter sees plain C++ types.

#include "common/result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mcp {

struct HttpRequest {
    std::string method; // "GET" or "POST"
    uint16_t port = 0;
    std::string target; // path and query, sent unchanged
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body; // sent with its Content-Length when present
};

struct HttpAnswer {
    unsigned status = 0;
    std::string body;
};

enum class HttpFailureKind {
    transport,
    timed_out,     // the limit passed before a connection was made
    not_answering, // the connection was accepted, but no whole answer came within the limit
};

struct HttpFailure {
    HttpFailureKind kind = HttpFailureKind::transport;
    std::string message; // one line, the client's own wording
};

// Sends one request to 127.0.0.1 and reads the whole answer. The limit
// covers everything from connecting to the last byte of the body. An answer
// of any status is a value; only a failure before or while reading it is an
// HttpFailure.
[[nodiscard]] std::variant<HttpAnswer, HttpFailure> send_loopback_request(const HttpRequest& request,
    std::chrono::milliseconds limit);

// The owner (uid) of the server side of the loopback TCP connection between
// server_port and client_port, looked up in the text of /proc/net/tcp or
// /proc/net/tcp6; nothing when the table has no such row.
[[nodiscard]] std::optional<unsigned> loopback_server_uid(std::string_view table, uint16_t server_port,
    uint16_t client_port);

// "404 Not Found", or "599 <unknown status code>" for a code without a
// standard reason phrase.
[[nodiscard]] std::string status_with_reason(unsigned status);

} // namespace mcp

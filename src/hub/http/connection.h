#pragma once
// Serving one accepted connection: HTTP/1.1 with keep-alive, or HTTP/2 for a
// client that opens with the HTTP/2 preface (cleartext) or agrees on "h2"
// through ALPN (TLS). Every request goes through the same router.

#include "hub/http/body_budget.h"
#include "hub/http/connection_registry.h"
#include "hub/http/router.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <memory>

namespace hub::http {

struct ConnectionLimits {
    std::chrono::milliseconds header_timeout;
    std::chrono::milliseconds body_timeout;
    std::chrono::milliseconds idle_timeout;
    // How long an upgraded bridge socket may go without an accepted hello.
    std::chrono::milliseconds bridge_hello_timeout { std::chrono::seconds(10) };
};

// What a connection needs from its server.
struct ConnectionServices {
    const Router& router;
    uint16_t local_port;
    ConnectionLimits limits;
    BodyBudget& body_budget;
    // This connection's entry in the server's registry.
    std::shared_ptr<ConnectionSlot> slot;
};

// The HTTP/2 header-list limit we advertise and enforce per stream, counted
// the way SETTINGS_MAX_HEADER_LIST_SIZE counts (name + value + 32 per field).
inline constexpr size_t max_header_list_bytes = 64 * 1024;

using PlainStream = boost::beast::tcp_stream;
using TlsStream = boost::asio::ssl::stream<boost::beast::tcp_stream>;

// Serves a plain connection, telling HTTP/1.1 and cleartext HTTP/2 apart by
// the first bytes.
boost::asio::awaitable<void> serve_plain_connection(PlainStream stream, ConnectionServices services);

// Serves requests on an already established stream (buffer may hold bytes
// already read).
template <class Stream>
boost::asio::awaitable<void> serve_http1(Stream& stream, boost::beast::flat_buffer& buffer, const ConnectionServices& services);

template <class Stream>
boost::asio::awaitable<void> serve_http2(Stream& stream, boost::beast::flat_buffer& buffer, const ConnectionServices& services);

} // namespace hub::http

#pragma once
// One upgraded bridge WebSocket, from the accepted upgrade to its end: the
// socket's messages go to the endpoint's connection logic, and everything the
// Hub writes on it (replies, remote-call requests pushed from other threads,
// the Close frame) leaves through one queue with one write in flight.

#include "hub/bridge/bridge_state.h"
#include "hub/tokens/bridge_token.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace hub::bridge {

enum class BridgeEndpoint { extension, pptx };

struct BridgeSocketOptions {
    // A socket that has not had a hello accepted by then is closed.
    std::chrono::milliseconds hello_timeout { std::chrono::seconds(10) };
    // The largest message (and so frame) read; a larger one ends the socket.
    std::size_t max_message_bytes = 4 * 1024 * 1024;
    // How long the closing handshake may take.
    std::chrono::milliseconds close_timeout { std::chrono::seconds(5) };
};

// What the server's connection bookkeeping needs to hear from a bridge socket.
struct BridgeSocketHooks {
    // How to close the socket from the server's side (shutdown).
    std::function<void(std::function<void()> closer)> set_closer;
    // A hello was accepted: the connection is now a long-lived peer.
    std::function<void()> accepted;
};

// Completes the upgrade and serves the socket until it ends. Instantiated
// for the plain and the TLS stream of the HTTP server.
template <class NextLayer>
boost::asio::awaitable<void> serve_bridge_socket(NextLayer stream,
    boost::beast::http::request<boost::beast::http::string_body> request, BridgeEndpoint endpoint,
    BrowserBridgeState& state, const BridgeToken& token, BridgeSocketOptions options, BridgeSocketHooks hooks);

} // namespace hub::bridge

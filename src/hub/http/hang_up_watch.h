#pragma once
// Seeing an HTTP/1.1 client hang up while its request is handled, so the
// request ends as a reset HTTP/2 stream's does: its waiting raster leaves the
// queue and nothing is drawn or written for a caller that has gone.
//
// Readiness alone says nothing: the reactor completes a read wait on
// readiness that a read on another thread may have drained already, and a
// connection with nothing to read is a live one. Only the kernel's answer to
// a read that consumes nothing decides.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>

namespace hub::http {

enum class PeerState {
    open,         // nothing to read yet: the client is waiting for its answer
    data_waiting, // bytes wait to be read (a pipelined request): the client is there
    gone,         // end of stream with nothing left to read, or the connection reset
};

// What the bytes on the socket carry. Over TLS a client that closes sends
// its close_notify alert before its end of stream, so bytes waiting say
// nothing about whether it is still there.
enum class Transport { plain, tls };

// Looks at the socket without reading from it and without waiting: a
// non-blocking peek of one byte. Over TLS, bytes waiting with the peer's end
// of stream behind them are a client that has gone (its close_notify, or a
// request it no longer waits for the answer to); over plain TCP they are
// its next request and it is there.
[[nodiscard]] PeerState peek_peer(int native_socket, Transport transport = Transport::plain);

// Waits until the peer hangs up (true) or there is nothing more to watch
// for (false): `stopped` was set and the wait cancelled, or, over plain TCP,
// bytes wait to be read, which belong to the next request and are left for
// it (a read wait would complete at once, over and over, while they are
// there). Over TLS, bytes waiting may be the close_notify of a client whose
// end of stream is still on its way: the watch looks again every
// `tls_recheck` on `recheck` until it comes or the request ends. Reads
// nothing, so a TLS session's state is untouched. Must run on the
// connection's strand, as whoever sets `stopped` and cancels the socket and
// `recheck`.
boost::asio::awaitable<bool> watch_for_hang_up(boost::asio::ip::tcp::socket& socket, const bool& stopped,
    Transport transport, boost::asio::steady_timer& recheck);

inline constexpr std::chrono::milliseconds tls_recheck {25};

} // namespace hub::http

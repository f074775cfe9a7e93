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

namespace hub::http {

enum class PeerState {
    open,         // nothing to read yet: the client is waiting for its answer
    data_waiting, // bytes wait to be read (a pipelined request): the client is there
    gone,         // end of stream with nothing left to read, or the connection reset
};

// Looks at the socket without reading from it and without waiting: a
// non-blocking peek of one byte.
[[nodiscard]] PeerState peek_peer(int native_socket);

// Waits until the peer hangs up (true) or there is nothing more to watch
// for (false): `stopped` was set and the wait cancelled, or bytes wait to be
// read, which belong to the next request and are left for it (a read wait
// would complete at once, over and over, while they are there). Reads
// nothing, so a TLS session's state is untouched. Must run on the
// connection's strand, as whoever sets `stopped` and cancels the socket.
boost::asio::awaitable<bool> watch_for_hang_up(boost::asio::ip::tcp::socket& socket, const bool& stopped);

} // namespace hub::http

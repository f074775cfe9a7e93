#pragma once
// Seeing an HTTP/1.1 client hang up while its request is handled, so the
// request ends as a reset HTTP/2 stream's does: its waiting raster leaves the
// queue and nothing is drawn or written for a caller that has gone.
//
// A peek at the socket cannot tell: a client may send more behind its
// request (a stray line end, its next request, a TLS close_notify) and then
// go, and the end of stream waits behind those bytes. So the watch reads
// what waits, into the buffer the connection's parser reads next (a live
// client's next request is parsed from there as if read later), and takes
// an end of stream or a reset behind it as a client that has gone. Over TLS
// the read goes through the session, which tells a close_notify and a
// truncated stream apart from a request. Readiness alone says nothing (the
// reactor may report readiness another read drained already): only a read
// that does not wait decides.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <cstddef>

namespace hub::http {

// How much the watch reads ahead into the connection's buffer: a client
// that has sent this much more is sending, and the watch ends there rather
// than hold its bytes without bound.
inline constexpr std::size_t hang_up_read_ahead = 64 * 1024;

// Waits until the peer hangs up (true) or there is nothing more to watch
// for (false): `stopped` was set and the socket's waits cancelled, or the
// buffer holds hang_up_read_ahead bytes. Never blocks: each read takes only
// what has arrived. Must run on the connection's strand, as whoever sets
// `stopped` and cancels the socket, and while nothing else reads or writes
// the stream.
template <class Stream>
boost::asio::awaitable<bool> watch_for_hang_up(Stream& stream, boost::beast::flat_buffer& buffer, const bool& stopped);

} // namespace hub::http

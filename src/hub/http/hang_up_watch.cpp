#include "hub/http/hang_up_watch.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <tuple>
#include <poll.h>
#include <sys/socket.h>

namespace hub::http {

namespace asio = boost::asio;

namespace {

// The peer's end of stream (or an error) has arrived, whatever bytes wait
// ahead of it: Linux reports POLLRDHUP even with data unread.
bool peer_finished_sending(int native_socket)
{
    pollfd watched {native_socket, POLLRDHUP, 0};
    for (;;) {
        int ready = ::poll(&watched, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
}

} // namespace

PeerState peek_peer(int native_socket, Transport transport)
{
    char byte = 0;
    for (;;) {
        ssize_t seen = ::recv(native_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (seen > 0) {
            // A TLS client's last records (its close_notify) come just
            // before its end of stream: with that behind them, nobody waits
            // for an answer. Plain bytes are a request, read and answered in
            // turn even from a client that has shut its side down.
            if (transport == Transport::tls && peer_finished_sending(native_socket))
                return PeerState::gone;
            return PeerState::data_waiting;
        }
        if (seen == 0)
            return PeerState::gone;
        switch (errno) {
        case EINTR:
            continue;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        // Short of memory for the moment: nothing learnt, so still there.
        case ENOMEM:
            return PeerState::open;
        default:
            // Reset, timed out, or closed under us: nobody to answer.
            return PeerState::gone;
        }
    }
}

asio::awaitable<bool> watch_for_hang_up(asio::ip::tcp::socket& socket, const bool& stopped, Transport transport,
    asio::steady_timer& recheck)
{
    constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
    bool bytes_waiting = false;
    while (!stopped) {
        // With bytes waiting a read wait completes at once; over TLS the
        // watch then looks again after a pause instead.
        boost::system::error_code error;
        if (bytes_waiting) {
            recheck.expires_after(tls_recheck);
            std::tie(error) = co_await recheck.async_wait(use_tuple);
        } else {
            std::tie(error) = co_await socket.async_wait(asio::ip::tcp::socket::wait_read, use_tuple);
        }
        if (stopped || error == asio::error::operation_aborted)
            co_return false; // the request has ended, or the server is closing the connection
        // The wait's completion is only a hint (it may report readiness that
        // is gone already); the peek decides.
        switch (peek_peer(socket.native_handle(), transport)) {
        case PeerState::gone:
            co_return true;
        case PeerState::data_waiting:
            if (transport == Transport::plain)
                co_return false;
            bytes_waiting = true;
            break;
        case PeerState::open:
            bytes_waiting = false;
            break;
        }
    }
    co_return false;
}

} // namespace hub::http

#include "hub/http/hang_up_watch.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <sys/socket.h>

namespace hub::http {

namespace asio = boost::asio;

PeerState peek_peer(int native_socket)
{
    char byte = 0;
    for (;;) {
        ssize_t seen = ::recv(native_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (seen > 0)
            return PeerState::data_waiting;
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

asio::awaitable<bool> watch_for_hang_up(asio::ip::tcp::socket& socket, const bool& stopped)
{
    constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
    while (!stopped) {
        auto [error] = co_await socket.async_wait(asio::ip::tcp::socket::wait_read, use_tuple);
        if (stopped || error == asio::error::operation_aborted)
            co_return false; // the request has ended, or the server is closing the connection
        // The wait's completion is only a hint (it may report readiness that
        // is gone already); the peek decides.
        switch (peek_peer(socket.native_handle())) {
        case PeerState::gone:
            co_return true;
        case PeerState::data_waiting:
            co_return false;
        case PeerState::open:
            break;
        }
    }
    co_return false;
}

} // namespace hub::http

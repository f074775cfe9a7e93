#include "hub/http/hang_up_watch.h"

#include "hub/http/connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <variant>
#include <tuple>

namespace hub::http {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

// The reactor learns of a socket's readiness by edges: one that came
// between the read that found nothing and the wait that follows it wakes no
// one, and a client that closed in that moment would never be seen. So the
// wait is also ended by this timer, and the read looks again.
constexpr auto look_again_after = std::chrono::milliseconds(250);

enum class Arrived {
    nothing, // nothing to read yet (over TLS: no whole record): the client waits
    bytes,   // bytes were added to the buffer
    end,     // end of stream (a close_notify too, or a stream cut short) or a reset
};

// One read that takes what has arrived and never waits. Over TLS it may
// find a record the session read ahead earlier; the session keeps what
// does not make a whole record yet.
template <class Stream>
Arrived read_arrived(Stream& stream, beast::flat_buffer& buffer)
{
    auto& socket = beast::get_lowest_layer(stream).socket();
    boost::system::error_code error;
    socket.non_blocking(true, error);
    if (error)
        return Arrived::nothing; // nothing learnt: taken for a client that is there
    const auto room = hang_up_read_ahead - std::min(buffer.size(), hang_up_read_ahead);
    const auto count = stream.read_some(buffer.prepare(room), error);
    buffer.commit(count);
    boost::system::error_code ignored;
    socket.non_blocking(false, ignored);
    if (count > 0)
        return Arrived::bytes;
    if (error == asio::error::would_block || error == asio::error::try_again || error == asio::error::interrupted
        || error == asio::error::no_memory || error == asio::error::no_buffer_space)
        return Arrived::nothing;
    return error ? Arrived::end : Arrived::nothing;
}

} // namespace

template <class Stream>
asio::awaitable<bool> watch_for_hang_up(Stream& stream, beast::flat_buffer& buffer, const bool& stopped)
{
    using namespace asio::experimental::awaitable_operators;
    constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
    auto& socket = beast::get_lowest_layer(stream).socket();
    while (!stopped && buffer.size() < hang_up_read_ahead) {
        // What has arrived first: over TLS the session may hold records it
        // read along with the request, which no wait on the socket would
        // report.
        switch (read_arrived(stream, buffer)) {
        case Arrived::end:
            co_return true;
        case Arrived::bytes:
            continue;
        case Arrived::nothing:
            break;
        }
        asio::steady_timer look_again(socket.get_executor(), look_again_after);
        auto woke = co_await (socket.async_wait(asio::ip::tcp::socket::wait_read, use_tuple)
            || look_again.async_wait(use_tuple));
        if (stopped)
            co_return false; // the request has ended, or the server is closing the connection
        if (woke.index() == 1)
            continue;
        auto [error] = std::get<0>(woke);
        if (error == asio::error::operation_aborted)
            co_return false;
        if (error)
            co_return true;
    }
    co_return false;
}

template asio::awaitable<bool> watch_for_hang_up<PlainStream>(PlainStream&, beast::flat_buffer&, const bool&);
template asio::awaitable<bool> watch_for_hang_up<TlsStream>(TlsStream&, beast::flat_buffer&, const bool&);

} // namespace hub::http

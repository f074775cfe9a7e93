#include "hub/http/connection.h"

#include "common/ascii.h"
#include "hub/bridge/bridge_socket.h"
#include "hub/http/hang_up_watch.h"
#include "hub/shell/hub_context.h"
#include "hub/http/hub_host.h"
#include "hub/http/record_reader.h"
#include "hub/http/texts.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <cstring>

namespace hub::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view http2_preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr size_t header_limit = 64 * 1024;

template <class Stream>
void set_deadline(Stream& stream, std::chrono::milliseconds timeout)
{
    beast::get_lowest_layer(stream).expires_after(timeout);
}

HttpRequest to_request(const bhttp::request_parser<bhttp::string_body>& parser, uint16_t local_port)
{
    const auto& message = parser.get();
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message)
        request.headers.emplace_back(common::ascii_lowercase(field.name_string()), std::string(field.value()));
    request.local_port = local_port;
    return request;
}

// After refusing a body we did not read, give the client a moment to take
// the answer before the socket closes: closing with unread bytes makes the
// kernel reset the connection, and the reset can destroy the answer.
template <class Stream>
asio::awaitable<void> linger_close(Stream& stream)
{
    auto& socket = beast::get_lowest_layer(stream).socket();
    boost::system::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    set_deadline(stream, std::chrono::seconds(2));
    static thread_local char sink[16 * 1024];
    size_t drained = 0;
    while (drained < 8 * max_body_bytes) {
        auto [error, count] = co_await beast::get_lowest_layer(stream).async_read_some(asio::buffer(sink), use_tuple);
        if (error)
            break;
        drained += count;
    }
    socket.close(ignored);
}

// Reads the body piece by piece, holding its bytes against the server's
// budget as they arrive. Sets body_state (and body_failure) when the body is
// too long, the budget is spent or the client stops sending.
template <class Stream>
asio::awaitable<void> read_body(Stream& stream, beast::flat_buffer& buffer,
    bhttp::request_parser<bhttp::string_body>& parser, HttpRequest& request, BodyReservation& reservation,
    const ConnectionLimits& limits)
{
    parser.body_limit(max_body_bytes);
    if (beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
        static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
        set_deadline(stream, limits.body_timeout);
        auto [write_error, written] = co_await asio::async_write(stream, asio::buffer(go_on.data(), go_on.size()), use_tuple);
        if (write_error) {
            request.body_state = BodyState::failed;
            request.body_failure = write_error.message();
            co_return;
        }
    }
    set_deadline(stream, limits.body_timeout);
    while (!parser.is_done()) {
        auto [body_error, body_bytes] = co_await bhttp::async_read_some(stream, buffer, parser, use_tuple);
        if (body_error == bhttp::error::body_limit) {
            request.body_state = BodyState::too_large;
            co_return;
        }
        if (body_error) {
            request.body_state = BodyState::failed;
            request.body_failure = body_error.message();
            co_return;
        }
        if (!reservation.grow_to(parser.get().body().size())) {
            request.body_state = BodyState::failed;
            request.body_failure = std::string(text::bodies_in_flight);
            co_return;
        }
    }
}

// Hands the connection over to the bridge for good: the stream moves into the
// WebSocket, which lives until the peer or the server ends it.
template <class Stream>
asio::awaitable<void> upgrade_to_bridge(Stream& stream, bhttp::request<bhttp::string_body> request,
    WebSocketEndpoint endpoint, const ConnectionServices& services)
{
    auto& server = services.router.context();
    auto* hub = server.host.hub_context();
    bridge::BridgeSocketOptions options;
    options.hello_timeout = services.limits.bridge_hello_timeout;
    bridge::BridgeSocketHooks hooks;
    auto slot = services.slot;
    hooks.set_closer = [slot](std::function<void()> closer) { slot->set_closer(std::move(closer)); };
    hooks.accepted = [slot] { slot->set_activity(ConnectionActivity::busy); };
    auto kind = endpoint == WebSocketEndpoint::extension ? bridge::BridgeEndpoint::extension : bridge::BridgeEndpoint::pptx;
    // By-value arguments are built in a statement of their own: g++ 12
    // destroys temporaries of a co_await expression twice (GCC bug 100611,
    // fixed for GCC 13); the split can go once the build uses GCC 13 or newer.
    auto serving = bridge::serve_bridge_socket<Stream>(std::move(stream), std::move(request), kind, hub->state.bridge,
        server.bridge_token, options, std::move(hooks));
    co_await std::move(serving);
}

// Handles a request while watching its client: a client that hangs up ends
// its request as a reset HTTP/2 stream ends its own, through the handler's
// cancellation, so nothing goes on waiting, drawing or writing a file for a
// caller that has gone. Answers nothing (nullopt) for a client that has gone.
// What the watch reads ahead (a live client's next request) stays in
// `buffer` for the parser. The handler, the watch and this coroutine all run
// on the connection's strand, so the socket and the signal are only ever
// touched from one place at a time; the watch has ended before the socket is
// read or written again.
template <class Stream>
asio::awaitable<std::optional<HttpResponse>> handle_while_watching(Stream& stream, beast::flat_buffer& buffer,
    const Router& router, HttpRequest& request)
{
    auto executor = co_await asio::this_coro::executor;
    auto& socket = beast::get_lowest_layer(stream).socket();
    struct Watch {
        explicit Watch(const asio::any_io_executor& executor, HttpRequest request)
            : request(std::move(request))
            , settled(executor, asio::steady_timer::time_point::max())
        {
        }
        HttpRequest request;
        asio::cancellation_signal cancel;
        // Cancelled to wake this coroutine when the handler or the watch ends.
        asio::steady_timer settled;
        HttpResponse response;
        std::exception_ptr failure;
        bool handled = false;
        bool watched = false;
        bool stop_watching = false;
        bool gone = false;
    };
    // Shared with both tasks: each keeps it alive until it has ended.
    auto watch = std::make_shared<Watch>(executor, std::move(request));
    asio::co_spawn(
        executor, [watch, &router]() -> asio::awaitable<HttpResponse> { co_return co_await router.handle(watch->request); },
        asio::bind_cancellation_slot(watch->cancel.slot(), [watch](std::exception_ptr failure, HttpResponse response) {
            watch->handled = true;
            watch->failure = failure;
            watch->response = std::move(response);
            watch->settled.cancel();
        }));
    asio::co_spawn(
        executor,
        [watch, &stream, &buffer]() -> asio::awaitable<void> {
            if (!co_await watch_for_hang_up(stream, buffer, watch->stop_watching))
                co_return;
            watch->gone = true;
            if (!watch->handled)
                watch->cancel.emit(asio::cancellation_type::terminal);
        },
        [watch](std::exception_ptr) {
            watch->watched = true;
            watch->settled.cancel();
        });
    while (!(watch->handled && watch->watched)) {
        if (watch->handled && !watch->stop_watching) {
            watch->stop_watching = true;
            boost::system::error_code ignored;
            socket.cancel(ignored);
        }
        (void)co_await watch->settled.async_wait(use_tuple);
    }
    request = std::move(watch->request);
    if (watch->gone)
        co_return std::nullopt;
    if (watch->failure)
        std::rethrow_exception(watch->failure);
    co_return std::move(watch->response);
}

// Line ends before a request are no request: a client may send one after
// a body, and a server ignores them (RFC 9112, 2.2).
void drop_leading_line_ends(beast::flat_buffer& buffer)
{
    std::string_view held(static_cast<const char*>(buffer.data().data()), buffer.size());
    buffer.consume(std::min(held.find_first_not_of("\r\n"), held.size()));
}

} // namespace

template <class Stream>
asio::awaitable<void> serve_http1(Stream& stream, beast::flat_buffer& buffer, const ConnectionServices& services)
{
    const auto& limits = services.limits;
    auto& slot = *services.slot;
    bool first = true;
    for (;;) {
        if (slot.closing())
            co_return;
        drop_leading_line_ends(buffer);
        // Waiting for a request to begin is what makes a connection idle:
        // the first one to go when the server runs out of room.
        if (buffer.size() == 0) {
            slot.set_activity(ConnectionActivity::idle);
            set_deadline(stream, first ? limits.header_timeout : limits.idle_timeout);
            auto [error, count] = co_await stream.async_read_some(buffer.prepare(4096), use_tuple);
            if (error)
                co_return;
            buffer.commit(count);
        }
        slot.set_activity(ConnectionActivity::receiving);
        first = false;

        bhttp::request_parser<bhttp::string_body> parser;
        parser.header_limit(header_limit);
        // The body limit is applied by hand below so that an oversized body
        // still reaches the checks that come before it (origin, token).
        parser.body_limit(boost::none);
        set_deadline(stream, limits.header_timeout);
        auto [header_error, header_bytes] = co_await bhttp::async_read_header(stream, buffer, parser, use_tuple);
        if (header_error)
            co_return; // closed, timed out or malformed: nothing to answer

        auto request = to_request(parser, services.local_port);
        if (beast::websocket::is_upgrade(parser.get())) {
            // A refused upgrade goes on below and gets the same refusal as
            // any request would.
            auto upgrade = services.router.decide_upgrade(request);
            if (!upgrade.refusal && upgrade.endpoint != WebSocketEndpoint::none) {
                slot.set_activity(ConnectionActivity::receiving);
                auto upgrading = upgrade_to_bridge(stream, parser.release(), upgrade.endpoint, services);
                co_await std::move(upgrading);
                co_return;
            }
        }
        bool keep_alive = parser.get().keep_alive();
        bool unread_body = false;
        std::optional<HttpResponse> early;
        BodyReservation reservation(services.body_budget);
        if (!parser.is_done()) {
            // Everything that can refuse the request from its head does so
            // before a byte of the body is read (and before "100 Continue"
            // invites it): a caller without the token costs no memory.
            early = services.router.answer_from_head(request);
            auto length = parser.content_length();
            if (early) {
                keep_alive = false;
                unread_body = true;
            } else if (length && *length > max_body_bytes) {
                request.body_state = BodyState::too_large;
                keep_alive = false;
                unread_body = true;
            } else {
                co_await read_body(stream, buffer, parser, request, reservation, limits);
                if (request.body_state != BodyState::complete) {
                    keep_alive = false;
                    unread_body = true;
                }
            }
        }
        if (request.body_state == BodyState::complete)
            request.body = std::move(parser.get().body());

        slot.set_activity(ConnectionActivity::busy);
        // (Not a conditional expression: its HttpResponse temporary would be
        // one of a co_await expression, which g++ 12 destroys twice, GCC bug
        // 100611, fixed for GCC 13; fine to fold once the build uses GCC 13.)
        HttpResponse response;
        if (early) {
            response = std::move(*early);
        } else if (!services.router.waits_on_page(request)) {
            // Work of the Hub's own costs next to nothing and needs no page:
            // it is answered, to a client that has half-closed its end too
            // (`nc -N`, a script's shutdown(SHUT_WR)), which still reads.
            auto handling = services.router.handle(request);
            response = co_await std::move(handling);
        } else {
            // Bytes already read behind this request (a next request, a
            // stray line end) do not say the client is still there: the
            // watch reads on behind them. An end of stream ends the request,
            // a half-close's too: TCP cannot tell one from a client that
            // has gone, and a page would otherwise draw for nobody.
            auto handling = handle_while_watching(stream, buffer, services.router, request);
            auto handled = co_await std::move(handling);
            if (!handled)
                co_return; // nobody left to answer
            response = std::move(*handled);
        }
        reservation.release();
        if (slot.closing())
            keep_alive = false;

        bhttp::response<bhttp::string_body> reply;
        reply.version(11);
        reply.result(static_cast<unsigned>(response.status));
        for (auto& [name, value] : response.headers)
            reply.insert(name, value);
        reply.keep_alive(keep_alive);
        reply.set(bhttp::field::content_length, std::to_string(response.body.size()));
        if (request.method != "HEAD")
            reply.body() = std::move(response.body);

        set_deadline(stream, limits.body_timeout);
        bhttp::response_serializer<bhttp::string_body> serializer(reply);
        auto [write_error, written] = co_await bhttp::async_write(stream, serializer, use_tuple);
        if (write_error)
            co_return;
        if (!keep_alive) {
            if (unread_body) {
                co_await linger_close(stream);
            } else {
                boost::system::error_code ignored;
                beast::get_lowest_layer(stream).socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
            }
            co_return;
        }
    }
}

asio::awaitable<void> serve_plain_connection(PlainStream stream, ConnectionServices services)
{
    boost::system::error_code ignored;
    stream.socket().set_option(asio::ip::tcp::no_delay(true), ignored);
    auto* socket = &stream.socket();
    services.slot->set_closer([socket] {
        boost::system::error_code ignored;
        socket->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket->close(ignored);
    });
    beast::flat_buffer buffer;
    // Read until the first bytes either are or cannot be the HTTP/2 preface.
    services.slot->set_activity(ConnectionActivity::idle);
    stream.expires_after(services.limits.header_timeout);
    for (;;) {
        std::string_view seen(static_cast<const char*>(buffer.data().data()), buffer.size());
        size_t compared = std::min(seen.size(), http2_preface.size());
        if (seen.substr(0, compared) != http2_preface.substr(0, compared))
            break; // HTTP/1.1
        if (seen.size() >= http2_preface.size()) {
            co_await serve_http2(stream, buffer, services);
            co_return;
        }
        auto [error, count] = co_await stream.async_read_some(buffer.prepare(4096), use_tuple);
        if (error)
            co_return;
        buffer.commit(count);
        services.slot->set_activity(ConnectionActivity::receiving);
    }
    co_await serve_http1(stream, buffer, services);
}

template asio::awaitable<void> serve_http1<PlainStream>(PlainStream&, beast::flat_buffer&, const ConnectionServices&);
template asio::awaitable<void> serve_http1<TlsStream>(TlsStream&, beast::flat_buffer&, const ConnectionServices&);

} // namespace hub::http

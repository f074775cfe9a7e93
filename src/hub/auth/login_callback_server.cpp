#include "hub/auth/login_callback_server.h"

#include "common/ascii.h"
#include "common/unicode_trim.h"
#include "common/utf8.h"
#include "hub/auth/auth_text.h"
#include "hub/net/peer_owner.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace hub::auth {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// The text up to the first LF, without the LF and a CR directly before it.
std::string_view first_line(std::string_view text)
{
    auto end = text.find('\n');
    if (end == std::string_view::npos)
        return text;
    auto line = text.substr(0, end);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

// The second word of the line, words being separated by runs of Unicode
// white space. The line is valid UTF-8 here.
std::optional<std::string_view> request_target(std::string_view line)
{
    int word = 0;
    size_t start = 0;
    bool in_word = false;
    size_t position = 0;
    while (position <= line.size()) {
        bool at_space = true;
        size_t length = 1;
        if (position < line.size()) {
            auto sequence = common::decode_utf8_sequence(line.substr(position));
            length = sequence.length;
            at_space = common::is_unicode_whitespace(sequence.code_point);
        }
        if (!at_space && !in_word) {
            in_word = true;
            start = position;
        } else if (at_space && in_word) {
            in_word = false;
            if (++word == 2)
                return line.substr(start, position - start);
        }
        position += length;
    }
    return std::nullopt;
}

std::string page_response(std::string_view body)
{
    std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
    response += std::to_string(body.size());
    response += "\r\nConnection: close\r\n\r\n";
    response += body;
    return response;
}

std::string redirect_response(std::string_view location)
{
    std::string response = "HTTP/1.1 302 Found\r\nLocation: ";
    response += location;
    response += "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    return response;
}

// Reads until the request line has ended, the peer stops sending or the
// buffer is full; a request line longer than the buffer is cut there and
// what arrived is parsed as it is. A failed read ends the request with what
// arrived.
asio::awaitable<std::string> read_request_line(tcp::socket& socket)
{
    std::string bytes(callback_request_limit, '\0');
    size_t used = 0;
    while (used < callback_request_limit) {
        auto [error, received]
            = co_await socket.async_read_some(asio::buffer(bytes.data() + used, callback_request_limit - used), use_tuple);
        bool line_ended = std::string_view(bytes.data() + used, received).find('\n') != std::string_view::npos;
        used += received;
        if (line_ended || error)
            break;
    }
    bytes.resize(used);
    co_return bytes;
}

// Writes the whole response unless the peer stops taking bytes or the
// deadline passes; neither is reported (the browser has gone).
asio::awaitable<void> send_response(tcp::socket& socket, std::string response, std::chrono::milliseconds timeout)
{
    asio::steady_timer deadline(socket.get_executor(), timeout);
    (void)co_await (asio::async_write(socket, asio::buffer(response), use_tuple) || deadline.async_wait(use_tuple));
}

void close_connection(tcp::socket& socket, bool shut_down_sending)
{
    boost::system::error_code ignored;
    if (shut_down_sending)
        socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

// One connection from accept4, so no child process ever inherits it; an
// error text when accepting failed for good.
asio::awaitable<common::Result<tcp::socket>> accept_connection(tcp::acceptor& listener)
{
    for (;;) {
        auto [wait_error] = co_await listener.async_wait(tcp::acceptor::wait_read, use_tuple);
        if (wait_error)
            co_return common::Error(std::string(text::loopback_accept_failed) + wait_error.message());
        int descriptor = ::accept4(listener.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0) {
            // Nothing to take after all, or a peer that left before we took
            // it: wait for the next one.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            co_return common::Error(std::string(text::loopback_accept_failed) + std::strerror(errno));
        }
        // Another user's process on this machine could hand us a code of its
        // own or read the page: it is dropped before a byte is read, and the
        // browser's real return is still awaited.
        if (!net::peer_is_same_user(descriptor)) {
            ::close(descriptor);
            continue;
        }
        tcp::socket socket(listener.get_executor());
        boost::system::error_code error;
        socket.assign(tcp::v4(), descriptor, error);
        if (error) {
            ::close(descriptor);
            co_return common::Error(std::string(text::loopback_accept_failed) + error.message());
        }
        co_return std::move(socket);
    }
}

} // namespace

std::string decode_query_value(std::string_view value)
{
    std::string bytes;
    bytes.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < value.size() && common::hex_digit_value(value[i + 1]) <= 15
            && common::hex_digit_value(value[i + 2]) <= 15) {
            bytes += static_cast<char>(common::hex_digit_value(value[i + 1]) * 16 + common::hex_digit_value(value[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return common::replace_invalid_utf8(bytes);
}

CallbackQuery parse_callback_request(std::string_view bytes)
{
    CallbackQuery query;
    std::string text = common::replace_invalid_utf8(bytes);
    auto target = request_target(first_line(text));
    if (!target)
        return query;
    auto mark = target->find('?');
    if (mark == std::string_view::npos)
        return query;
    std::string_view rest = target->substr(mark + 1);
    for (;;) {
        auto amp = rest.find('&');
        std::string_view piece = rest.substr(0, amp);
        auto equals = piece.find('=');
        std::string_view name = piece.substr(0, equals);
        std::string_view value = equals == std::string_view::npos ? std::string_view {} : piece.substr(equals + 1);
        if (name == "code")
            query.code = decode_query_value(value);
        else if (name == "state")
            query.state = decode_query_value(value);
        else if (name == "error")
            query.error = decode_query_value(value);
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return query;
}

asio::awaitable<common::Result<LoginCallback>> serve_login_callback(tcp::acceptor& listener,
    std::string expected_state, std::string base_url, CallbackServerOptions options)
{
    while (!base_url.empty() && base_url.back() == '/')
        base_url.pop_back();
    const std::string success_address = base_url + std::string(text::success_path);

    for (;;) {
        auto accepted = co_await accept_connection(listener);
        if (!accepted)
            co_return accepted.error();
        tcp::socket socket = std::move(*accepted);

        // Connections are served one at a time, so each gets a deadline: a
        // client that never finishes its request line would otherwise keep
        // the browser's return waiting behind it until the sign-in expires.
        asio::steady_timer deadline(socket.get_executor(), options.connection_timeout);
        auto read = co_await (read_request_line(socket) || deadline.async_wait(use_tuple));
        auto cancelled = (co_await asio::this_coro::cancellation_state).cancelled();
        if (cancelled != asio::cancellation_type::none)
            co_return common::Error(std::string(text::loopback_accept_failed) + "cancelled");
        if (read.index() != 0) {
            close_connection(socket, false);
            continue;
        }
        auto query = parse_callback_request(std::get<0>(read));
        if (!query.code && !query.error) {
            // A browser's icon request or a bare visit: not the return.
            co_await send_response(socket, page_response(text::empty_page), options.connection_timeout);
            close_connection(socket, false);
            continue;
        }
        if (!query.state || *query.state != expected_state) {
            co_await send_response(socket, page_response(text::empty_page), options.connection_timeout);
            close_connection(socket, false);
            co_return common::Error(std::string(text::state_mismatch));
        }
        if (query.error) {
            co_await send_response(socket, page_response(text::failure_page), options.connection_timeout);
            close_connection(socket, true);
            co_return LoginCallback {std::move(query.code), std::move(query.error)};
        }
        co_await send_response(socket, redirect_response(success_address), options.connection_timeout);
        close_connection(socket, true);
        co_return LoginCallback {std::move(query.code), std::nullopt};
    }
}

} // namespace hub::auth

#include "mcp/hub_http.h"

#include <algorithm>
#include <iterator>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

namespace mcp {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Answers can carry a whole chart document; the Hub's own request limit is
// far smaller, so this only guards against a runaway peer.
constexpr uint64_t answer_body_limit = 64ull * 1024 * 1024;

constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);

HttpFailure failure_from(const beast::error_code& error)
{
    if (error == beast::error::timeout)
        return {HttpFailureKind::timed_out, "operation timed out"};
    return {HttpFailureKind::transport, error.message()};
}

asio::awaitable<std::variant<HttpAnswer, HttpFailure>> exchange(const HttpRequest& request,
    std::chrono::milliseconds limit)
{
    auto executor = co_await asio::this_coro::executor;
    beast::tcp_stream stream(executor);
    // One deadline for the whole exchange: connect, write and read of the
    // complete body. Beast's stream deadlines only apply to asynchronous
    // operations, so the blocking call below drives them on a private
    // io_context instead of using the synchronous socket calls.
    stream.expires_after(limit);

    asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), request.port);
    auto [connect_error] = co_await stream.async_connect(endpoint, no_throw);
    if (connect_error)
        co_return failure_from(connect_error);

    http::request<http::string_body> message;
    message.method(request.method == "POST" ? http::verb::post : http::verb::get);
    message.target(request.target);
    message.version(11);
    message.set(http::field::host, "127.0.0.1:" + std::to_string(request.port));
    for (const auto& [name, value] : request.headers)
        message.set(name, value);
    if (request.body)
        message.body() = *request.body;
    message.keep_alive(false);
    message.prepare_payload();

    auto [write_error, written] = co_await http::async_write(stream, message, no_throw);
    if (write_error)
        co_return failure_from(write_error);

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(answer_body_limit);
    auto [read_error, read] = co_await http::async_read(stream, buffer, parser, no_throw);
    if (read_error)
        co_return failure_from(read_error);

    beast::error_code ignored;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    auto answer = parser.release();
    co_return HttpAnswer {answer.result_int(), std::move(answer.body())};
}

} // namespace

std::variant<HttpAnswer, HttpFailure> send_loopback_request(const HttpRequest& request,
    std::chrono::milliseconds limit)
{
    for (const auto& [name, value] : request.headers) {
        for (char c : value) {
            auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && byte != '\t') || byte >= 0x7F)
                return HttpFailure {HttpFailureKind::transport, "invalid value for header " + name};
        }
    }
    try {
        asio::io_context context(1);
        std::variant<HttpAnswer, HttpFailure> outcome = HttpFailure {HttpFailureKind::transport, "no answer"};
        asio::co_spawn(context, exchange(request, limit),
            [&outcome](std::exception_ptr error, std::variant<HttpAnswer, HttpFailure> result) {
                if (error) {
                    try {
                        std::rethrow_exception(error);
                    } catch (const std::exception& exception) {
                        outcome = HttpFailure {HttpFailureKind::transport, exception.what()};
                    }
                    return;
                }
                outcome = std::move(result);
            });
        context.run();
        return outcome;
    } catch (const std::exception& exception) {
        return HttpFailure {HttpFailureKind::transport, exception.what()};
    }
}

std::string status_with_reason(unsigned status)
{
    // Only the registered codes have a standard phrase; Beast also names a
    // few vendor codes (444, 499, 599) that must read as unknown here.
    static constexpr unsigned registered[] = {100, 101, 102, 103, 200, 201, 202, 203, 204, 205, 206, 207, 208, 226,
        300, 301, 302, 303, 304, 305, 307, 308, 400, 401, 402, 403, 404, 405, 406, 407, 408, 409, 410, 411, 412, 413,
        414, 415, 416, 417, 418, 421, 422, 423, 424, 426, 428, 429, 431, 451, 500, 501, 502, 503, 504, 505, 506, 507,
        508, 510, 511};
    std::string text = std::to_string(status) + " ";
    if (std::find(std::begin(registered), std::end(registered), status) == std::end(registered)
        || http::int_to_status(status) == http::status::unknown)
        return text + "<unknown status code>";
    return text + std::string(http::obsolete_reason(static_cast<http::status>(status)));
}

} // namespace mcp

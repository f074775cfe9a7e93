#include "hub_client/hub_http.h"

#include "common/atomic_file.h"

#include <algorithm>
#include <charconv>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <cstdio>
#include <iterator>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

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

HttpFailure failure_from(const beast::error_code& error, bool connected)
{
    if (error == beast::error::timeout)
        return {connected ? HttpFailureKind::not_answering : HttpFailureKind::timed_out, "operation timed out"};
    return {HttpFailureKind::transport, error.message()};
}

// Every local user shares loopback: once the Hub is gone, another user's
// program can take its port and would then receive our token and charts.
// So the server side of the connection must belong to us. Where the kernel's
// socket tables cannot be read at all, there is nothing to check against.
std::optional<std::string> foreign_listener_refusal(uint16_t server_port, uint16_t client_port)
{
    bool readable = false;
    // The server's half of a loopback connection can appear a moment after
    // our connect returns; look again briefly before calling it missing.
    for (int attempt = 0; attempt < 20; ++attempt) {
        for (const char* table_path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            auto table = common::read_whole_file(table_path);
            if (!table)
                continue;
            readable = true;
            if (auto uid = loopback_server_uid(*table, server_port, client_port)) {
                if (*uid == static_cast<unsigned>(::geteuid()))
                    return std::nullopt;
                return "port " + std::to_string(server_port) + " is held by another user's program, not this user's Hub";
            }
        }
        if (!readable)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return "could not confirm that port " + std::to_string(server_port) + " belongs to this user's Hub";
}

// One connection to the Hub with its own io_context, so that blocking
// callers can drive its deadlines. Its listener's owner was checked once,
// when it was made: the peer of an open connection cannot change.
struct Connection {
    asio::io_context context {1};
    beast::tcp_stream stream {context};
    beast::flat_buffer buffer;
    uint16_t port = 0;
};

// Idle keep-alive connections, newest last, at most a few: tool calls come one
// at a time, and a connection the Hub has closed meanwhile is found out on use.
class IdleConnections {
public:
    std::unique_ptr<Connection> take(uint16_t port)
    {
        std::scoped_lock lock(m_mutex);
        for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
            if ((*it)->port == port) {
                auto connection = std::move(*it);
                m_idle.erase(std::next(it).base());
                return connection;
            }
        }
        return nullptr;
    }
    void give_back(std::unique_ptr<Connection> connection)
    {
        std::unique_ptr<Connection> oldest;
        std::scoped_lock lock(m_mutex);
        m_idle.push_back(std::move(connection));
        if (m_idle.size() > 4) {
            oldest = std::move(m_idle.front());
            m_idle.erase(m_idle.begin());
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_idle;
};

IdleConnections& idle_connections()
{
    static IdleConnections idle;
    return idle;
}

struct Exchanged {
    std::variant<HttpAnswer, HttpFailure> outcome;
    bool reusable = false;
    // Nothing came back on a reused connection: the Hub closed it while it
    // was idle, before it could read the request, so sending again is safe.
    bool stale = false;
};

asio::awaitable<std::optional<HttpFailure>> connect(Connection& connection, uint16_t port)
{
    asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    auto [connect_error] = co_await connection.stream.async_connect(endpoint, no_throw);
    if (connect_error)
        co_return failure_from(connect_error, false);
    // Not handed to the Hub this adapter may start.
    int descriptor = connection.stream.socket().native_handle();
    ::fcntl(descriptor, F_SETFD, ::fcntl(descriptor, F_GETFD) | FD_CLOEXEC);
    beast::error_code endpoint_error;
    auto local = connection.stream.socket().local_endpoint(endpoint_error);
    if (endpoint_error)
        co_return failure_from(endpoint_error, true);
    if (auto refusal = foreign_listener_refusal(port, local.port()))
        co_return HttpFailure {HttpFailureKind::transport, std::move(*refusal)};
    co_return std::nullopt;
}

asio::awaitable<Exchanged> exchange(Connection& connection, bool reused, const HttpRequest& request)
{
    auto& stream = connection.stream;
    if (!reused) {
        if (auto failure = co_await connect(connection, request.port))
            co_return Exchanged {std::move(*failure)};
    }

    http::request<http::string_body> message;
    message.method(request.method == "POST" ? http::verb::post : http::verb::get);
    message.target(request.target);
    message.version(11);
    message.set(http::field::host, "127.0.0.1:" + std::to_string(request.port));
    for (const auto& [name, value] : request.headers)
        message.set(name, value);
    if (request.body)
        message.body() = *request.body;
    message.keep_alive(true);
    message.prepare_payload();

    auto [write_error, written] = co_await http::async_write(stream, message, no_throw);
    if (write_error)
        co_return Exchanged {failure_from(write_error, true), false, reused && write_error != beast::error::timeout};

    http::response_parser<http::string_body> parser;
    parser.body_limit(answer_body_limit);
    auto [read_error, read] = co_await http::async_read(stream, connection.buffer, parser, no_throw);
    if (read_error) {
        bool nothing_came = read == 0 && !parser.got_some();
        bool closed = read_error == http::error::end_of_stream || read_error == asio::error::eof
            || read_error == asio::error::connection_reset;
        co_return Exchanged {failure_from(read_error, true), false, reused && nothing_came && closed};
    }
    bool reusable = parser.keep_alive() && connection.buffer.size() == 0;
    auto answer = parser.release();
    co_return Exchanged {HttpAnswer {answer.result_int(), std::move(answer.body())}, reusable};
}

// Runs one exchange on the connection's own context within the limit.
Exchanged run_exchange(Connection& connection, bool reused, const HttpRequest& request, std::chrono::milliseconds limit)
{
    // One deadline for the whole exchange: connect, write and read of the
    // complete body. Beast's stream deadlines only apply to asynchronous
    // operations, so the blocking call drives them on the connection's own
    // io_context instead of using the synchronous socket calls.
    connection.stream.expires_after(limit);
    Exchanged result {HttpFailure {HttpFailureKind::transport, "no answer"}};
    asio::co_spawn(connection.context, exchange(connection, reused, request),
        [&result](std::exception_ptr error, Exchanged exchanged) {
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& exception) {
                    result = Exchanged {HttpFailure {HttpFailureKind::transport, exception.what()}};
                }
                return;
            }
            result = std::move(exchanged);
        });
    connection.context.restart();
    connection.context.run();
    return result;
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
        // A kept connection first; one the Hub closed while idle is
        // replaced by a new one (whose owner is checked) and the request
        // sent again.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        if (auto kept = idle_connections().take(request.port)) {
            auto result = run_exchange(*kept, true, request, limit);
            if (!result.stale) {
                if (result.reusable)
                    idle_connections().give_back(std::move(kept));
                return std::move(result.outcome);
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto fresh = std::make_unique<Connection>();
        fresh->port = request.port;
        auto result = run_exchange(*fresh, false, request, std::max(left, std::chrono::milliseconds(1)));
        if (result.reusable)
            idle_connections().give_back(std::move(fresh));
        return std::move(result.outcome);
    } catch (const std::exception& exception) {
        return HttpFailure {HttpFailureKind::transport, exception.what()};
    }
}

std::optional<unsigned> loopback_server_uid(std::string_view table, uint16_t server_port, uint16_t client_port)
{
    // The kernel prints addresses as the raw 32-bit words in host order and
    // ports in upper-case hex; 127.0.0.1 reached over an IPv6 socket shows up
    // as the v4-mapped form in tcp6.
    auto word_text = [](uint32_t network_order) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(network_order));
        return std::string(text);
    };
    std::string v4 = word_text(htonl(INADDR_LOOPBACK));
    std::string v6 = "0000000000000000" + word_text(htonl(0x0000FFFFu)) + v4;
    auto port_text = [](uint16_t port) {
        char text[8];
        std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(port));
        return std::string(text);
    };
    std::string server_suffix = ":" + port_text(server_port);
    std::string client_suffix = ":" + port_text(client_port);

    std::istringstream lines {std::string(table)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        bool local_matches = local == v4 + server_suffix || local == v6 + server_suffix;
        bool remote_matches = remote == v4 + client_suffix || remote == v6 + client_suffix;
        if (!local_matches || !remote_matches)
            continue;
        unsigned value = 0;
        auto [end, error] = std::from_chars(uid.data(), uid.data() + uid.size(), value);
        if (error != std::errc() || end != uid.data() + uid.size())
            continue;
        return value;
    }
    return std::nullopt;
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

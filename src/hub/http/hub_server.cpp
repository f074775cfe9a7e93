#include "hub/http/hub_server.h"

#include "common/debug_log.h"
#include "hub/tokens/bridge_token.h"
#include "hub/http/connection.h"
#include "hub/http/hub_host.h"
#include "hub/http/port_file.h"
#include "hub/http/router.h"
#include "hub/http/texts.h"
#include "hub/http/tls_listener.h"
#include "hub/tokens/token_file.h"
#include "hub/net/peer_owner.h"
#include "hub/runtime/executors.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace hub::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Opens a listening socket that no child process inherits (WebKit's web
// processes are started by this process). Asio opens sockets without
// SOCK_CLOEXEC; setting the flag afterwards would leave a window in which a
// concurrent fork and exec takes the socket along.
common::Result<void> open_listener(tcp::acceptor& acceptor, const tcp::endpoint& endpoint)
{
    int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return common::Error(std::strerror(errno));
    boost::system::error_code error;
    acceptor.assign(endpoint.protocol(), descriptor, error);
    if (error) {
        ::close(descriptor);
        return common::Error(error.message());
    }
    return {};
}

// Accepts with accept4 so every connection is close-on-exec from its first
// moment (Asio's accept does not set the flag). Accept errors (too many open
// files, a connection reset before it was taken) never end the loop; a short
// pause keeps a persistent one from spinning.
template <class OnSocket>
asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, asio::io_context& io, OnSocket on_socket)
{
    asio::steady_timer backoff(io);
    while (acceptor.is_open()) {
        auto [wait_error] = co_await acceptor.async_wait(tcp::acceptor::wait_read, use_tuple);
        if (wait_error == asio::error::operation_aborted || !acceptor.is_open())
            co_return;
        int descriptor = wait_error ? -1 : ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0) {
            if (!wait_error && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED))
                continue;
            backoff.expires_after(std::chrono::milliseconds(50));
            co_await backoff.async_wait(use_tuple);
            continue;
        }
        // Loopback is shared by every user of the machine: a process of
        // another user is dropped before a byte of its request is read, so
        // it reaches no route, no token and no bridge socket.
        if (!net::peer_is_same_user(descriptor)) {
            ::close(descriptor);
            continue;
        }
        tcp::socket socket(asio::make_strand(io));
        boost::system::error_code error;
        socket.assign(tcp::v4(), descriptor, error);
        if (error) {
            ::close(descriptor);
            continue;
        }
        on_socket(std::move(socket));
    }
}

void set_socket_closer(ConnectionSlot& slot, tcp::socket& socket)
{
    slot.set_closer([&socket] {
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    });
}

asio::awaitable<void> serve_plain(tcp::socket socket, ConnectionRegistry& registry, ConnectionServices services)
{
    ConnectionLease lease(registry, services.slot);
    co_await serve_plain_connection(beast::tcp_stream(std::move(socket)), services);
}

asio::awaitable<void> serve_tls(tcp::socket socket, ConnectionRegistry& registry, ConnectionServices services,
    std::shared_ptr<asio::ssl::context> context, std::chrono::milliseconds handshake_timeout)
{
    ConnectionLease lease(registry, services.slot);
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    TlsStream stream(beast::tcp_stream(std::move(socket)), *context);
    set_socket_closer(*services.slot, beast::get_lowest_layer(stream).socket());
    beast::get_lowest_layer(stream).expires_after(handshake_timeout);
    auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, use_tuple);
    if (error)
        co_return;
    const unsigned char* protocol = nullptr;
    unsigned int protocol_length = 0;
    SSL_get0_alpn_selected(stream.native_handle(), &protocol, &protocol_length);
    beast::flat_buffer buffer;
    services.slot->set_activity(ConnectionActivity::idle);
    if (std::string_view(reinterpret_cast<const char*>(protocol), protocol_length) == "h2")
        co_await serve_http2(stream, buffer, services);
    else
        co_await serve_http1(stream, buffer, services);
}

} // namespace

class HubServer::Impl {
public:
    Impl(HubHost& host, Executors* shared, HubServerOptions options)
        : m_options(std::move(options))
        , m_own_executors(shared ? nullptr
                                 : std::make_unique<Executors>(
                                       ExecutorsOptions {m_options.io_threads, m_options.blocking_threads, 1, 1}))
        , m_executors(shared ? *shared : *m_own_executors)
        , m_registry(std::max<size_t>(1, m_options.max_connections))
        , m_body_budget(m_options.max_body_bytes_in_flight)
        , m_context { host, m_executors.blocking(), m_options.blocking_call_limit, m_bridge_token, m_port, {} }
        , m_router(m_context)
        , m_listeners(asio::make_strand(m_executors.io()))
        , m_acceptor(m_listeners)
        , m_tls_acceptor(m_listeners)
        , m_watchdog(m_listeners)
    {
        register_routes(m_router);
    }

    ~Impl()
    {
        // Coroutine frames still waiting use this object: they go now, not
        // when the context does.
        if (stop() == StopOutcome::finished)
            m_executors.shutdown();
    }

    common::Result<uint16_t> start()
    {
        auto bound = bind(m_acceptor, m_options.preferred_port);
        if (!bound) {
            auto fallback = bind(m_acceptor, 0);
            if (!fallback)
                return common::Error(std::string(text::bind_failed) + fallback.error().message);
        }
        boost::system::error_code error;
        auto endpoint = m_acceptor.local_endpoint(error);
        if (error) {
            m_acceptor.close(error);
            return common::Error(std::string(text::port_unknown) + error.message());
        }
        uint16_t port = endpoint.port();

        auto published = publish_mcp_port(port);
        if (!published) {
            m_acceptor.close(error);
            return published.error();
        }
        // A start that fails from here on must not leave the port file
        // naming a port nobody will answer on: adapters would wait on it.
        auto fail_after_publishing = [&](common::Error failure) -> common::Result<uint16_t> {
            m_acceptor.close(error);
            remove_mcp_port_file(*published, port);
            return failure;
        };
        if (auto bridge = bridge::ensure_bridge_token(m_bridge_token); !bridge)
            return fail_after_publishing(bridge.error());
        if (auto token = ensure_mcp_token(); !token)
            return fail_after_publishing(token.error());
        {
            std::scoped_lock lock(m_port_path_mutex);
            m_port_path = *published;
        }
        m_port.store(port);

        if (m_options.start_tls_listener)
            start_tls_listener();

        asio::co_spawn(m_listeners,
            accept_loop(m_acceptor, m_executors.io(), [this, port](tcp::socket socket) {
                auto services = admit(socket, port);
                if (!services)
                    return;
                auto executor = socket.get_executor();
                asio::co_spawn(executor, serve_plain(std::move(socket), m_registry, std::move(*services)), asio::detached);
            }),
            asio::detached);
        m_started = true;
        return port;
    }

    StopOutcome stop()
    {
        std::call_once(m_stopped, [this] {
            auto started = std::chrono::steady_clock::now();
            if (m_started) {
                // On the strand the accept loops and the watchdog run on:
                // the I/O threads would otherwise close an acceptor
                // while a loop is using it.
                asio::post(m_listeners, [this] {
                    boost::system::error_code ignored;
                    m_acceptor.close(ignored);
                    m_tls_acceptor.close(ignored);
                    m_watchdog.cancel();
                });
                // Idle connections go at once; requests being answered get a
                // moment to finish, then their connections are closed too.
                m_registry.begin_stop();
                if (!m_registry.wait_until_empty(started + m_options.stop_grace)) {
                    m_registry.close_all();
                    (void)m_registry.wait_until_empty(started + m_options.stop_grace + std::chrono::milliseconds(200));
                }
            }
            // Whatever still waits (a route on a page, a timer) is dropped
            // with the context; queued blocking calls are dropped too. The
            // server is the last user of the Hub's executors: they stop with
            // it.
            bool joined = m_executors.stop(started + m_options.stop_deadline);
            m_outcome = joined ? StopOutcome::finished : StopOutcome::work_left_running;
        });
        return m_outcome;
    }

    uint16_t port() const { return m_port.load(); }
    void replace_eval_result(nlohmann::json value) { m_context.eval_result.replace(std::move(value)); }
    uint16_t tls_port() const { return m_tls_port.load(); }

    bool republish_port() { return republish_mcp_port(m_port.load()); }

    void start_port_watchdog()
    {
        asio::co_spawn(m_listeners, watchdog_loop(), asio::detached);
    }

    void remove_port_file_on_exit()
    {
        std::optional<std::filesystem::path> path;
        {
            std::scoped_lock lock(m_port_path_mutex);
            path.swap(m_port_path);
        }
        if (path)
            remove_mcp_port_file(*path, m_port.load());
    }

    std::string bridge_token() const { return m_bridge_token.copy(); }

private:
    // A place in the registry for a new connection, or none: then the socket
    // is closed at once (the server is stopping, or every connection is busy).
    std::optional<ConnectionServices> admit(tcp::socket& socket, uint16_t port)
    {
        auto executor = socket.get_executor();
        auto slot = m_registry.admit([executor](std::function<void()> task) { asio::post(executor, std::move(task)); });
        if (!slot) {
            boost::system::error_code ignored;
            socket.close(ignored);
            return std::nullopt;
        }
        return ConnectionServices { m_router, port, connection_limits(), m_body_budget, std::move(slot) };
    }

    static common::Result<void> bind(tcp::acceptor& acceptor, uint16_t port)
    {
        boost::system::error_code error;
        if (acceptor.is_open())
            acceptor.close(error);
        tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
        if (auto opened = open_listener(acceptor, endpoint); !opened)
            return opened;
        if (!error)
            acceptor.set_option(tcp::acceptor::reuse_address(true), error);
        if (!error)
            acceptor.bind(endpoint, error);
        if (!error)
            acceptor.listen(asio::socket_base::max_listen_connections, error);
        if (error) {
            boost::system::error_code ignored;
            acceptor.close(ignored);
            return common::Error(error.message());
        }
        return {};
    }

    ConnectionLimits connection_limits() const
    {
        return { m_options.header_timeout, m_options.body_timeout, m_options.idle_timeout, m_options.bridge_hello_timeout };
    }

    void start_tls_listener()
    {
        auto settings = tls_settings(m_options.tls_port, m_options.tls_home);
        std::error_code missing;
        if (!std::filesystem::exists(settings.certificate, missing) || !std::filesystem::exists(settings.key, missing)) {
            common::mcp_debug_log(std::string(text::tls_cert_missing_prefix) + settings.certificate.string()
                + std::string(text::tls_cert_missing_suffix));
            return;
        }
        auto context = load_tls_context(settings);
        if (!context) {
            common::mcp_debug_log(std::string(text::tls_load_failed) + context.error().message);
            return;
        }
        common::mcp_debug_log(std::string(text::tls_listening) + std::to_string(settings.port));
        auto bound = bind(m_tls_acceptor, settings.port);
        if (!bound) {
            common::mcp_debug_log(std::string(text::tls_stopped) + bound.error().message);
            return;
        }
        boost::system::error_code error;
        uint16_t port = m_tls_acceptor.local_endpoint(error).port();
        m_tls_port.store(error ? 0 : port);
        auto handshake_timeout = m_options.tls_handshake_timeout;
        asio::co_spawn(m_listeners,
            accept_loop(m_tls_acceptor, m_executors.io(), [this, port, handshake_timeout, tls = *context](tcp::socket socket) {
                auto services = admit(socket, port);
                if (!services)
                    return;
                auto executor = socket.get_executor();
                asio::co_spawn(executor,
                    serve_tls(std::move(socket), m_registry, std::move(*services), tls, handshake_timeout),
                    asio::detached);
            }),
            asio::detached);
    }

    asio::awaitable<void> watchdog_loop()
    {
        for (;;) {
            m_watchdog.expires_after(m_options.watchdog_period);
            auto [error] = co_await m_watchdog.async_wait(use_tuple);
            if (error)
                co_return;
            // File work blocks: off the I/O threads, and off the pool that
            // routes' file work may fill when a folder stalls. One rewrite at
            // a time: a stuck one holds back the next, not another thread.
            co_await asio::co_spawn(
                m_executors.upkeep(), [this]() -> asio::awaitable<void> {
                    (void)republish_port();
                    co_return;
                },
                asio::use_awaitable);
        }
    }

    HubServerOptions m_options;
    // Set when the server was given no executors to share. Declared first:
    // the acceptors and timers below are destroyed before the context.
    std::unique_ptr<Executors> m_own_executors;
    Executors& m_executors;
    ConnectionRegistry m_registry;
    BodyBudget m_body_budget;
    bridge::BridgeToken m_bridge_token;
    std::atomic<uint16_t> m_port { 0 };
    std::atomic<uint16_t> m_tls_port { 0 };
    ServerContext m_context;
    Router m_router;
    // Where the acceptors and the watchdog timer are used, and closed.
    asio::strand<asio::io_context::executor_type> m_listeners;
    tcp::acceptor m_acceptor;
    tcp::acceptor m_tls_acceptor;
    asio::steady_timer m_watchdog;
    std::mutex m_port_path_mutex;
    std::optional<std::filesystem::path> m_port_path;
    bool m_started = false;
    std::once_flag m_stopped;
    StopOutcome m_outcome = StopOutcome::finished;
};

HubServer::HubServer(HubHost& host, HubServerOptions options)
    : m_impl(std::make_unique<Impl>(host, nullptr, std::move(options)))
{
}

HubServer::HubServer(HubHost& host, Executors& executors, HubServerOptions options)
    : m_impl(std::make_unique<Impl>(host, &executors, std::move(options)))
{
}

HubServer::~HubServer()
{
    // Threads left running may still use the server's memory: it stays.
    if (m_impl->stop() == StopOutcome::work_left_running)
        (void)m_impl.release();
}

common::Result<uint16_t> HubServer::start() { return m_impl->start(); }
StopOutcome HubServer::stop() { return m_impl->stop(); }
uint16_t HubServer::port() const { return m_impl->port(); }
void HubServer::replace_eval_result(nlohmann::json value) { m_impl->replace_eval_result(std::move(value)); }
uint16_t HubServer::tls_port() const { return m_impl->tls_port(); }
bool HubServer::republish_port() { return m_impl->republish_port(); }
void HubServer::start_port_watchdog() { m_impl->start_port_watchdog(); }
void HubServer::remove_port_file_on_exit() { m_impl->remove_port_file_on_exit(); }
std::string HubServer::bridge_token() const { return m_impl->bridge_token(); }

} // namespace hub::http

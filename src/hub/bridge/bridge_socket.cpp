#include "hub/bridge/bridge_socket.h"

#include "hub/bridge/bridge_link.h"
#include "hub/bridge/bridge_rpc.h"
#include "hub/bridge/extension_connection.h"
#include "hub/bridge/pptx_connection.h"
#include "hub/bridge/wire_protocol.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <deque>

namespace hub::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// How long a socket the Hub ends (no hello in time, one socket too many) gets
// to finish the closing handshake before its connection is cut.
constexpr std::chrono::milliseconds close_grace { 1000 };

template <class NextLayer>
class BridgeSocket : public BridgeLink, public OutboundQueue, public std::enable_shared_from_this<BridgeSocket<NextLayer>> {
public:
    BridgeSocket(NextLayer stream, BrowserBridgeState& state, BridgeEndpoint endpoint, BridgeSocketOptions options)
        : m_ws(std::move(stream))
        , m_state(state)
        , m_endpoint(endpoint)
        , m_options(options)
        , m_hello_timer(m_ws.get_executor())
    {
    }

    asio::awaitable<void> run(beast::http::request<beast::http::string_body> request, const BridgeToken& token,
        BridgeSocketHooks hooks)
    {
        // The WebSocket layer keeps its own time; the TCP stream's timer,
        // set for the HTTP exchange, must not end a quiet but healthy peer.
        beast::get_lowest_layer(m_ws).expires_never();
        websocket::stream_base::timeout timeouts {};
        timeouts.handshake_timeout = m_options.close_timeout;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        m_ws.set_option(timeouts);
        m_ws.read_message_max(m_options.max_message_bytes);
        m_ws.auto_fragment(false);
        if (hooks.set_closer) {
            auto* socket = &beast::get_lowest_layer(m_ws).socket();
            hooks.set_closer([socket] {
                boost::system::error_code ignored;
                socket->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
                socket->close(ignored);
            });
        }
        auto [accept_error] = co_await m_ws.async_accept(request, use_tuple);
        if (accept_error) {
            m_ended = true;
            co_return;
        }
        if (m_endpoint == BridgeEndpoint::extension) {
            ExtensionConnection logic(m_state, token, *this);
            co_await serve(logic, hooks);
        } else {
            PptxConnection logic(m_state, token, *this);
            co_await serve(logic, hooks);
        }
    }

    void send(const nlohmann::json& message) override { enqueue(Outgoing { serialize_bridge_message(message), false }); }

    void close() override { enqueue(Outgoing { {}, true }); }

    std::shared_ptr<BridgePeer> peer() override
    {
        if (!m_peer) {
            auto kind = m_endpoint == BridgeEndpoint::extension ? PeerKind::extension : PeerKind::presentation;
            std::weak_ptr<OutboundQueue> queue = this->shared_from_this();
            m_peer = make_rpc_peer(m_state.sessions, kind, std::move(queue), m_ws.get_executor());
        }
        return m_peer;
    }

    bool push(nlohmann::json message) override
    {
        if (m_ended.load())
            return false;
        auto text = serialize_bridge_message(message);
        asio::post(m_ws.get_executor(), [self = this->shared_from_this(), text = std::move(text)]() mutable {
            self->enqueue(Outgoing { std::move(text), false });
        });
        return true;
    }

private:
    struct Outgoing {
        std::string text;
        bool close = false;
    };

    template <class Logic>
    asio::awaitable<void> serve(Logic& logic, BridgeSocketHooks& hooks)
    {
        auto kind = m_endpoint == BridgeEndpoint::extension ? PeerKind::extension : PeerKind::presentation;
        std::optional<std::string> active;
        {
            auto& slot = kind == PeerKind::extension ? m_state.sessions.active_connection_id
                                                      : m_state.sessions.pptx_connection_id;
            if (auto guard = slot.lock())
                active = *guard;
        }
        std::weak_ptr<BridgeSocket> weak = this->shared_from_this();
        auto executor = m_ws.get_executor();
        auto ticket = m_state.sockets.join(kind, logic.connection_id(),
            [weak, executor] {
                asio::post(executor, [weak] {
                    if (auto self = weak.lock())
                        self->end_soon("closing the oldest inactive socket: too many bridge sockets are open");
                });
            },
            active);
        arm_hello_deadline(logic);
        beast::flat_buffer buffer;
        bool reported_accepted = false;
        for (;;) {
            auto [error, bytes] = co_await m_ws.async_read(buffer, use_tuple);
            if (error)
                break;
            // Binary messages carry nothing of this protocol.
            if (m_ws.got_text())
                logic.on_text(beast::buffers_to_string(buffer.data()));
            buffer.consume(buffer.size());
            if (logic.accepted() && !reported_accepted) {
                reported_accepted = true;
                m_hello_timer.cancel();
                if (hooks.accepted)
                    hooks.accepted();
            }
        }
        m_ended = true;
        m_state.sockets.leave(ticket);
        m_hello_timer.cancel();
        m_queue.clear();
        logic.on_end();
        // A write still in flight keeps this object (and the stream) alive
        // until it fails on the ended socket.
        if (hooks.set_closer)
            hooks.set_closer({});
    }

    // The hello deadline bounds the whole life of a socket that has not
    // proved itself, writes included: a peer that stops reading would
    // otherwise hold a Pong or the Close frame (and the socket) for as long
    // as TCP keeps retrying.
    template <class Logic>
    void arm_hello_deadline(Logic& logic)
    {
        m_hello_timer.expires_after(m_options.hello_timeout);
        m_hello_timer.async_wait([this, self = this->shared_from_this(), &logic](boost::system::error_code error) {
            if (error || m_ended.load() || logic.accepted())
                return;
            end_soon("closing a socket that sent no accepted hello in time");
        });
    }

    // Sends a Close frame and cuts the connection if the closing handshake
    // has not ended it within a short grace.
    void end_soon(std::string_view reason)
    {
        if (m_ended.load())
            return;
        bridge_log(reason);
        if (m_writing) {
            // A write is stuck on a peer that does not read: a Close frame
            // would only queue behind it.
            cut();
            return;
        }
        close();
        m_hello_timer.expires_after(std::min(m_options.close_timeout, close_grace));
        m_hello_timer.async_wait([this, self = this->shared_from_this()](boost::system::error_code error) {
            if (!error && !m_ended.load())
                cut();
        });
    }

    // Ends the connection without the closing handshake, and without
    // leaving the kernel to deliver what is queued to a peer that does not
    // read: the connection is reset.
    void cut()
    {
        boost::system::error_code ignored;
        auto& socket = beast::get_lowest_layer(m_ws).socket();
        socket.set_option(asio::socket_base::linger(true, 0), ignored);
        socket.close(ignored);
    }

    void enqueue(Outgoing item)
    {
        if (m_ended.load() || m_close_queued)
            return;
        if (item.close)
            m_close_queued = true;
        m_queue.push_back(std::move(item));
        if (!m_writing) {
            m_writing = true;
            asio::co_spawn(m_ws.get_executor(), drain(this->shared_from_this()), asio::detached);
        }
    }

    static asio::awaitable<void> drain(std::shared_ptr<BridgeSocket> self)
    {
        while (!self->m_queue.empty()) {
            auto item = std::move(self->m_queue.front());
            self->m_queue.pop_front();
            if (item.close) {
                websocket::close_reason no_status(websocket::close_code::none);
                auto closed = co_await self->m_ws.async_close(no_status, use_tuple);
                (void)closed; // the reading side sees how the socket ended
                self->m_queue.clear();
                break;
            }
            self->m_ws.text(true);
            auto [error, written] = co_await self->m_ws.async_write(asio::buffer(item.text), use_tuple);
            if (error) {
                // The reading side learns of the broken socket by itself.
                self->m_queue.clear();
                break;
            }
        }
        self->m_writing = false;
    }

    websocket::stream<NextLayer> m_ws;
    BrowserBridgeState& m_state;
    BridgeEndpoint m_endpoint;
    BridgeSocketOptions m_options;
    asio::steady_timer m_hello_timer;
    std::shared_ptr<BridgePeer> m_peer;
    // Touched only on the socket's strand, except m_ended.
    std::deque<Outgoing> m_queue;
    bool m_writing = false;
    bool m_close_queued = false;
    std::atomic<bool> m_ended { false };
};

} // namespace

template <class NextLayer>
asio::awaitable<void> serve_bridge_socket(NextLayer stream, beast::http::request<beast::http::string_body> request,
    BridgeEndpoint endpoint, BrowserBridgeState& state, const BridgeToken& token, BridgeSocketOptions options,
    BridgeSocketHooks hooks)
{
    auto socket = std::make_shared<BridgeSocket<NextLayer>>(std::move(stream), state, endpoint, options);
    auto running = socket->run(std::move(request), token, std::move(hooks));
    co_await std::move(running);
}

template asio::awaitable<void> serve_bridge_socket<beast::tcp_stream>(beast::tcp_stream,
    beast::http::request<beast::http::string_body>, BridgeEndpoint, BrowserBridgeState&, const BridgeToken&,
    BridgeSocketOptions, BridgeSocketHooks);
template asio::awaitable<void> serve_bridge_socket<asio::ssl::stream<beast::tcp_stream>>(asio::ssl::stream<beast::tcp_stream>,
    beast::http::request<beast::http::string_body>, BridgeEndpoint, BrowserBridgeState&, const BridgeToken&,
    BridgeSocketOptions, BridgeSocketHooks);

} // namespace hub::bridge

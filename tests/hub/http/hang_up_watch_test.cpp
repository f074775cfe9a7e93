// Telling a client that has hung up from one that is waiting, on real
// loopback TCP connections: end of stream and resets are seen, bytes of a
// next request are never read, and a live idle client is never taken for
// gone, also when its read wait completes on readiness drained already.

#include "hub/http/hang_up_watch.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace hub::http {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Both ends of one loopback connection: `server` as the Hub holds it.
struct Connection {
    explicit Connection(asio::io_context& io) : server(io), client(io)
    {
        tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
        client.connect(acceptor.local_endpoint());
        acceptor.accept(server);
    }
    void send(std::string_view bytes) { asio::write(client, asio::buffer(bytes.data(), bytes.size())); }
    // Lets the kernel deliver what the client did before the server looks.
    static void settle() { std::this_thread::sleep_for(50ms); }
    tcp::socket server;
    tcp::socket client;
};

TEST(HangUpWatch, APeekSeesEndOfStreamAndResetsAndReadsNothing)
{
    asio::io_context io;
    {
        Connection connection(io);
        EXPECT_EQ(peek_peer(connection.server.native_handle()), PeerState::open) << "a live idle client";
        connection.send("GET / HTTP/1.1\r\n");
        Connection::settle();
        EXPECT_EQ(peek_peer(connection.server.native_handle()), PeerState::data_waiting);
        EXPECT_EQ(peek_peer(connection.server.native_handle()), PeerState::data_waiting);
        EXPECT_EQ(connection.server.available(), 16u) << "the peek consumed bytes";
        // Read by someone else: readiness with nothing left is a live client.
        char drained[16];
        asio::read(connection.server, asio::buffer(drained));
        EXPECT_EQ(peek_peer(connection.server.native_handle()), PeerState::open);
        // Bytes ahead of the end of stream still come first.
        connection.send("x");
        connection.client.shutdown(tcp::socket::shutdown_send);
        Connection::settle();
        EXPECT_EQ(peek_peer(connection.server.native_handle()), PeerState::data_waiting);
        char last;
        asio::read(connection.server, asio::buffer(&last, 1));
        EXPECT_EQ(peek_peer(connection.server.native_handle()), PeerState::gone);
    }
    {
        Connection connection(io);
        connection.client.close();
        Connection::settle();
        EXPECT_EQ(peek_peer(connection.server.native_handle()), PeerState::gone) << "closed";
    }
    {
        Connection connection(io);
        // Closing with a zero linger resets the connection.
        connection.client.set_option(asio::socket_base::linger(true, 0));
        connection.client.close();
        Connection::settle();
        EXPECT_EQ(peek_peer(connection.server.native_handle()), PeerState::gone) << "reset";
    }
}

// Runs the watch on a strand of two threads, as the server does; `ended`
// is set once it ends, `gone` to what it said.
class Watching {
public:
    Watching(asio::io_context& io, tcp::socket& socket, Transport transport = Transport::plain)
        : m_io(io), m_strand(asio::make_strand(io)), m_socket(socket), m_recheck(m_strand)
    {
        m_io.restart();
        asio::co_spawn(m_strand, watch_for_hang_up(socket, m_stopped, transport, m_recheck), [this](std::exception_ptr, bool gone) {
            m_gone = gone;
            m_ended = true;
        });
        for (auto& thread : m_threads)
            thread = std::thread([this] { m_io.run(); });
    }
    ~Watching()
    {
        m_io.stop();
        for (auto& thread : m_threads)
            thread.join();
    }
    bool gone() const { return m_gone; }
    bool ends_within(std::chrono::milliseconds limit) const
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!m_ended && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return m_ended;
    }
    // What the server does once the request has ended.
    void stop()
    {
        asio::post(m_strand, [this] {
            m_stopped = true;
            boost::system::error_code ignored;
            m_socket.cancel(ignored);
            m_recheck.cancel();
        });
    }

private:
    asio::io_context& m_io;
    asio::strand<asio::io_context::executor_type> m_strand;
    tcp::socket& m_socket;
    asio::steady_timer m_recheck;
    bool m_stopped = false;
    std::atomic<bool> m_gone {false};
    std::atomic<bool> m_ended {false};
    std::thread m_threads[2];
};

TEST(HangUpWatch, TheWatchEndsWhenTheClientHangsUpAndNotWhileItWaits)
{
    asio::io_context io;
    Connection connection(io);
    Watching watching(io, connection.server);
    EXPECT_FALSE(watching.ends_within(200ms)) << "a live idle client was taken for gone";
    connection.client.shutdown(tcp::socket::shutdown_send);
    EXPECT_TRUE(watching.ends_within(10s)) << "the hang-up was not seen";
    EXPECT_TRUE(watching.gone());
}

TEST(HangUpWatch, ReadinessThatIsGoneByThePeekIsNoHangUp)
{
    asio::io_context io;
    Connection connection(io);
    // Each byte wakes a watch; most are drained here before it looks, as a
    // read on another thread would, and the watch finds nothing to read. It
    // may stop at a byte it saw, or go on waiting; it never says gone.
    for (int round = 0; round < 200; ++round) {
        Watching watching(io, connection.server);
        connection.send("x");
        pollfd readable {connection.server.native_handle(), POLLIN, 0};
        ASSERT_EQ(::poll(&readable, 1, 10'000), 1);
        char byte;
        ASSERT_EQ(::recv(connection.server.native_handle(), &byte, 1, MSG_DONTWAIT), 1);
        watching.stop();
        ASSERT_TRUE(watching.ends_within(10s)) << "stopping did not end the watch";
        ASSERT_FALSE(watching.gone()) << "a live client was taken for gone in round " << round;
    }
}

TEST(HangUpWatch, BytesOfTheNextRequestAreLeftUnreadAndEndTheWatch)
{
    asio::io_context io;
    Connection connection(io);
    connection.send("GET /next HTTP/1.1\r\n\r\n");
    // Even a hang-up behind them: the client asked before it went, and its
    // request is read and answered in turn.
    connection.client.shutdown(tcp::socket::shutdown_send);
    Connection::settle();
    Watching watching(io, connection.server);
    EXPECT_TRUE(watching.ends_within(10s));
    EXPECT_FALSE(watching.gone());
    EXPECT_EQ(connection.server.available(), 22u) << "the watch consumed the next request's bytes";
}

// Over TLS the bytes waiting may be a client's close_notify: with its end of
// stream behind them the client has gone; without it, it is there (its next
// request waits). Over plain TCP bytes always come first.
TEST(HangUpWatch, OverTlsBytesFollowedByEndOfStreamAreAClientThatHasGone)
{
    struct Case {
        const char* name;
        bool end_of_stream;
        Transport transport;
        PeerState want;
    };
    const Case cases[] = {
        {"tls, bytes then end of stream", true, Transport::tls, PeerState::gone},
        {"tls, bytes only", false, Transport::tls, PeerState::data_waiting},
        {"plain, bytes then end of stream", true, Transport::plain, PeerState::data_waiting},
        {"plain, bytes only", false, Transport::plain, PeerState::data_waiting},
    };
    asio::io_context io;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connection connection(io);
        connection.send("\x15\x03\x03");
        if (c.end_of_stream)
            connection.client.shutdown(tcp::socket::shutdown_send);
        Connection::settle();
        EXPECT_EQ(peek_peer(connection.server.native_handle(), c.transport), c.want);
        EXPECT_EQ(connection.server.available(), 3u) << "the peek consumed bytes";
    }
}

TEST(HangUpWatch, OverTlsTheWatchGoesOnPastBytesWaitingUntilTheEndOfStreamComes)
{
    asio::io_context io;
    Connection connection(io);
    Watching watching(io, connection.server, Transport::tls);
    connection.send("\x15\x03\x03");
    EXPECT_FALSE(watching.ends_within(200ms)) << "a live client with bytes waiting was taken for gone";
    connection.client.shutdown(tcp::socket::shutdown_send);
    EXPECT_TRUE(watching.ends_within(10s)) << "the end of stream behind the alert was not seen";
    EXPECT_TRUE(watching.gone());
    EXPECT_EQ(connection.server.available(), 3u);

    // Stopped while it looks again and again: it ends, and says not gone.
    Connection live(io);
    Watching stopped(io, live.server, Transport::tls);
    live.send("GET /next HTTP/1.1\r\n");
    EXPECT_FALSE(stopped.ends_within(100ms));
    stopped.stop();
    EXPECT_TRUE(stopped.ends_within(10s));
    EXPECT_FALSE(stopped.gone());
}

} // namespace
} // namespace hub::http

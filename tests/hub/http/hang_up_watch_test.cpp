// Telling a client that has hung up from one that is waiting, on real
// loopback TCP connections: end of stream and resets are seen, also behind
// bytes the client sent after its request, which are read into the
// connection's buffer and kept there for its parser; a live client is never
// taken for gone, also when its read wait completes on readiness drained
// already, and the watch reads no more ahead than its limit.

#include "hub/http/connection.h"
#include "hub/http/hang_up_watch.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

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
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// Both ends of one loopback connection: `server` as the Hub holds it.
struct Connection {
    explicit Connection(asio::io_context& io) : server(io), client(io)
    {
        tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
        client.connect(acceptor.local_endpoint());
        acceptor.accept(server.socket());
    }
    void send(std::string_view bytes) { asio::write(client, asio::buffer(bytes.data(), bytes.size())); }
    void reset()
    {
        client.set_option(asio::socket_base::linger(true, 0));
        client.close();
    }
    PlainStream server;
    tcp::socket client;
};

// Runs the watch on a strand of two threads, as the server does; `ended`
// is set once it ends, `gone` to what it said.
class Watching {
public:
    Watching(asio::io_context& io, PlainStream& stream, beast::flat_buffer& buffer)
        : m_io(io), m_strand(asio::make_strand(io)), m_stream(stream)
    {
        m_io.restart();
        asio::co_spawn(m_strand, watch_for_hang_up(stream, buffer, m_stopped), [this](std::exception_ptr, bool gone) {
            m_gone = gone;
            m_ended = true;
        });
        for (auto& thread : m_threads)
            thread = std::thread([this] { m_io.run(); });
    }
    ~Watching()
    {
        stop();
        (void)ends_within(10s);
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
            m_stream.socket().cancel(ignored);
        });
    }
private:
    asio::io_context& m_io;
    asio::strand<asio::io_context::executor_type> m_strand;
    PlainStream& m_stream;
    bool m_stopped = false;
    std::atomic<bool> m_gone {false};
    std::atomic<bool> m_ended {false};
    std::thread m_threads[2];
};

TEST(HangUpWatch, AnEndOfStreamOrAResetIsSeenBehindWhateverWasSentBeforeIt)
{
    const std::string next = "GET /next HTTP/1.1\r\n\r\n";
    const struct {
        const char* name;
        std::string already_read; // in the buffer as the watch starts
        std::string behind;       // sent while it watches
        bool reset;
    } cases[] = {
        {"closes", "", "", false},
        {"resets", "", "", true},
        {"a line end, then closes", "", "\r\n", false},
        {"a line end read with the request, then closes", "\r\n", "", false},
        {"its next request, then closes", "", next, false},
        {"its next request read with this one, then closes", next, "", false},
        {"half its next request, then resets", "", next.substr(0, 7), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        Connection connection(io);
        beast::flat_buffer buffer;
        asio::buffer_copy(buffer.prepare(c.already_read.size()), asio::buffer(c.already_read));
        buffer.commit(c.already_read.size());
        Watching watching(io, connection.server, buffer);
        EXPECT_FALSE(watching.ends_within(100ms)) << "a live client was taken for gone";
        if (!c.behind.empty())
            connection.send(c.behind);
        if (c.reset)
            connection.reset();
        else
            connection.client.shutdown(tcp::socket::shutdown_send);
        ASSERT_TRUE(watching.ends_within(10s)) << "the hang-up was not seen";
        EXPECT_TRUE(watching.gone());
    }
}

TEST(HangUpWatch, ALiveClientsNextRequestIsReadIntoTheBufferAndNeverTakenForGone)
{
    asio::io_context io;
    Connection connection(io);
    beast::flat_buffer buffer;
    Watching watching(io, connection.server, buffer);
    connection.send("GET /next HTTP/1.1\r\n");
    connection.send("Host: x\r\n\r\n");
    EXPECT_FALSE(watching.ends_within(200ms)) << "a live client with its next request sent was taken for gone";
    watching.stop();
    ASSERT_TRUE(watching.ends_within(10s)) << "stopping did not end the watch";
    EXPECT_FALSE(watching.gone());
    // The watch has ended: the buffer is the test's again.
    EXPECT_EQ(beast::buffers_to_string(buffer.data()), "GET /next HTTP/1.1\r\nHost: x\r\n\r\n") << "bytes read ahead were lost";
}

TEST(HangUpWatch, TheWatchReadsNoMoreAheadThanItsLimit)
{
    asio::io_context io;
    Connection connection(io);
    beast::flat_buffer buffer;
    Watching watching(io, connection.server, buffer);
    connection.send(std::string(hang_up_read_ahead + 4096, 'x'));
    connection.client.shutdown(tcp::socket::shutdown_send);
    ASSERT_TRUE(watching.ends_within(10s));
    EXPECT_FALSE(watching.gone()) << "a hang-up was seen past the limit";
    EXPECT_EQ(buffer.size(), hang_up_read_ahead);
}

TEST(HangUpWatch, ReadinessThatIsGoneByTheReadIsNoHangUp)
{
    asio::io_context io;
    Connection connection(io);
    beast::flat_buffer buffer;
    // Each byte wakes a watch; most are drained here before it looks, as a
    // read on another thread would, and the watch finds nothing to read. It
    // may read a byte itself, or go on waiting; it never says gone.
    for (int round = 0; round < 200; ++round) {
        Watching watching(io, connection.server, buffer);
        connection.send("x");
        pollfd readable {connection.server.socket().native_handle(), POLLIN, 0};
        (void)::poll(&readable, 1, 100);
        char byte;
        (void)::recv(connection.server.socket().native_handle(), &byte, 1, MSG_DONTWAIT);
        watching.stop();
        ASSERT_TRUE(watching.ends_within(10s)) << "stopping did not end the watch";
        ASSERT_FALSE(watching.gone()) << "a live client was taken for gone in round " << round;
    }
}

} // namespace
} // namespace hub::http

// The TLS listener and HTTP/2, driven by curl as a real client.

#include "hub/http/server_fixture.h"
#include "hub/http/texts.h"
#include "hub/http/tls_listener.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <future>
#include <sys/socket.h>
#include <thread>

namespace hub::http::test {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// An HTTP/1.1 client over TLS, as the presentation add-in's: its reads give
// up after ten seconds.
class TlsConnection {
public:
    explicit TlsConnection(uint16_t port) : m_context(asio::ssl::context::tls_client), m_stream(m_io, m_context)
    {
        m_context.set_verify_mode(asio::ssl::verify_none);
        m_stream.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), port});
        timeval limit {10, 0};
        ::setsockopt(m_stream.lowest_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // No ALPN: the server falls back to HTTP/1.1.
        m_stream.handshake(asio::ssl::stream_base::client);
    }
    void send(std::string_view bytes) { asio::write(m_stream, asio::buffer(bytes.data(), bytes.size())); }
    // Reads until `marker` has arrived `times` times in all, the peer closes
    // or the read times out.
    const std::string& read_until_count(std::string_view marker, int times)
    {
        for (;;) {
            if (count(m_received, marker) >= times)
                return m_received;
            char chunk[4096];
            boost::system::error_code error;
            size_t read = m_stream.read_some(asio::buffer(chunk), error);
            if (error)
                return m_received;
            m_received.append(chunk, read);
        }
    }
    // Closes as a TLS client does: its close_notify alert, then its end of
    // the connection, without waiting for the server's alert.
    void close_politely()
    {
        // What the server sent after the handshake (TLS 1.3 session tickets)
        // is taken off the socket first: a socket closed with bytes unread
        // resets the connection instead of ending it.
        char unread[4096];
        while (::recv(m_stream.lowest_layer().native_handle(), unread, sizeof unread, MSG_DONTWAIT) > 0) {
        }
        // The alert is written as the shutdown starts; the server's own
        // alert is not waited for.
        m_stream.async_shutdown([](boost::system::error_code) {});
        m_io.poll();
        boost::system::error_code ignored;
        m_stream.lowest_layer().close(ignored);
    }
    // Closes without a close_notify: the connection just ends.
    void close_abruptly()
    {
        char unread[4096];
        while (::recv(m_stream.lowest_layer().native_handle(), unread, sizeof unread, MSG_DONTWAIT) > 0) {
        }
        boost::system::error_code ignored;
        m_stream.lowest_layer().close(ignored);
    }
    static int count(const std::string& text, std::string_view what)
    {
        int found = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++found;
        return found;
    }

private:
    asio::io_context m_io;
    asio::ssl::context m_context;
    asio::ssl::stream<asio::ip::tcp::socket> m_stream;
    std::string m_received;
};

std::string eval_request(uint16_t port, const std::string& token, std::string_view window_label)
{
    std::string body = R"({"window_label":")" + std::string(window_label) + R"(","script":")" + std::string(20 * 1024, 'x') + R"("})";
    return "POST /mcp/eval HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nx-quillframe-token: " + token
        + "\r\ncontent-type: application/json\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class TlsServerTest : public ServerTest {
protected:
    std::filesystem::path cert_folder() const { return m_home.path() / ".office-addin-dev-certs"; }

    void make_certificate()
    {
        std::filesystem::create_directories(cert_folder());
        auto command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout '"
            + (cert_folder() / "localhost.key").string() + "' -out '" + (cert_folder() / "localhost.crt").string()
            + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    HubServerOptions tls_options()
    {
        auto options = quick_options();
        options.start_tls_listener = true;
        options.tls_port = 0;
        return options;
    }

    std::string curl(const std::string& arguments)
    {
        return run_command("curl -s --max-time 10 -o - -w '\\n%{http_code} %{http_version}' " + arguments);
    }
};

TEST_F(TlsServerTest, ServesTheSameRouterOverTls)
{
    make_certificate();
    auto port = start(tls_options());
    auto tls_port = m_server->tls_port();
    ASSERT_NE(tls_port, 0);
    ASSERT_NE(tls_port, port);

    auto expected = R"({"port":)" + std::to_string(port) + "}";
    auto url = "https://127.0.0.1:" + std::to_string(tls_port) + "/mcp/port";
    EXPECT_EQ(curl("-k --http1.1 '" + url + "'"), expected + "\n200 1.1");
    EXPECT_EQ(curl("-k --http2 '" + url + "'"), expected + "\n200 2") << "ALPN agrees on h2";
    // Two streams on one HTTP/2 connection.
    EXPECT_EQ(curl("-k --http2 '" + url + "' '" + url + "'"), expected + "\n200 2" + expected + "\n200 2");
    // The same layers run: no token, no entry.
    EXPECT_EQ(curl("-k 'https://127.0.0.1:" + std::to_string(tls_port) + "/mcp/windows'"), "\n401 2");
}

// A TLS client that goes while its request waits on a route ends that
// request, however it goes and whatever it sent behind the request, or its
// held handler would keep its body's share of the budget, which has room
// for one, and the next request would be refused.
TEST_F(TlsServerTest, ATlsClientThatClosesEndsItsRequest)
{
    make_certificate();
    auto options = tls_options();
    options.max_body_bytes_in_flight = 30 * 1024;
    start(options);
    auto tls_port = m_server->tls_port();
    ASSERT_NE(tls_port, 0);
    test_support::ScopedEnv dev_tools("QUILLFRAME_DEV_TOOLS", "1");
    const std::string next = "GET /mcp/port HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(tls_port) + "\r\n\r\n";
    const struct {
        const char* name;
        std::string behind;
        bool close_notify;
    } cases[] = {
        {"closes with its close_notify", "", true},
        {"closes without a close_notify", "", false},
        {"sends a line end, then closes with its close_notify", "\r\n", true},
        {"sends its next request, then closes without a close_notify", next, false},
        {"closes with its close_notify (the last one's request ended)", "", true},
    };
    const char* before = "none";
    size_t round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        // The server sees the previous client go, but this request may reach it first.
        auto connection = m_host.send_until_held<TlsConnection>(round, [&] {
            auto sent = std::make_unique<TlsConnection>(tls_port);
            sent->send(eval_request(tls_port, mcp_token(), "held"));
            return sent;
        });
        ASSERT_EQ(m_host.held_count(), round) << "the request before, of a client that " << before
                                              << ", was not ended: this one never reached its handler";
        if (!c.behind.empty())
            connection->send(c.behind);
        if (c.close_notify)
            connection->close_politely();
        else
            connection->close_abruptly();
        before = c.name;
    }
    m_host.release_held();
    EXPECT_EQ(get("/mcp/port").status, 200);
}

// Over TLS as over plain TCP, requests whose clients stay are answered,
// every one, also while the next request's records wait unread behind the
// one being handled.
TEST_F(TlsServerTest, LiveKeepAliveRequestsOverTlsAreNeverTakenForGone)
{
    make_certificate();
    auto options = tls_options();
    options.io_threads = 2;
    start(options);
    auto tls_port = m_server->tls_port();
    ASSERT_NE(tls_port, 0);
    test_support::ScopedEnv dev_tools("QUILLFRAME_DEV_TOOLS", "1");
    const auto request = eval_request(tls_port, mcp_token(), "chart-1");
    constexpr int connections = 8;
    constexpr int requests_each = 60;
    std::vector<std::future<int>> clients;
    for (int client = 0; client < connections; ++client) {
        clients.push_back(std::async(std::launch::async, [&, client] {
            TlsConnection connection(tls_port);
            int sent = 0;
            std::string received;
            while (sent < requests_each) {
                // Every fifth time two requests go in one write: the second
                // waits, unread, while the first is handled.
                bool pair = (sent + client) % 5 == 0 && sent + 2 <= requests_each;
                connection.send(pair ? request + request : request);
                sent += pair ? 2 : 1;
                received = connection.read_until_count(R"({"ok":true})", sent);
                if (TlsConnection::count(received, R"({"ok":true})") < sent)
                    break; // dropped: the connection closed or the read timed out
            }
            return TlsConnection::count(received, "HTTP/1.1 200 OK");
        }));
    }
    int answered = 0;
    for (auto& client : clients)
        answered += client.get();
    EXPECT_EQ(answered, connections * requests_each);
}

TEST_F(TlsServerTest, NoListenerWithoutAKeyOrWithTwoKeys)
{
    make_certificate();
    auto key = cert_folder() / "localhost.key";
    auto key_text = common::read_whole_file(key).value_or("");

    std::filesystem::remove(key);
    auto missing = tls_settings(0, m_home.path());
    EXPECT_EQ(missing.certificate, cert_folder() / "localhost.crt");
    start(tls_options());
    EXPECT_EQ(m_server->tls_port(), 0);
    EXPECT_EQ(get("/mcp/port").status, 200) << "the plain listener is unaffected";
    m_server->stop();
    m_server.reset();

    ASSERT_TRUE(common::write_file_atomically(key, key_text + key_text, 0600));
    auto loaded = load_tls_context(tls_settings(0, m_home.path()));
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message.find("exactly one private key"), std::string::npos);
    start(tls_options());
    EXPECT_EQ(m_server->tls_port(), 0);
}

TEST(TlsSettings, PortAndHomeFromTheEnvironment)
{
    const std::pair<const char*, uint16_t> ports[] = {
        { nullptr, 5848 }, { "+6000", 6000 }, { "0", 0 }, { " 6000", 5848 }, { "70000", 5848 }, { "", 5848 }, { "-1", 5848 },
    };
    for (const auto& [value, want] : ports) {
        SCOPED_TRACE(value ? value : "(unset)");
        test_support::ScopedEnv port("QUILLFRAME_PPTX_TLS_PORT", value);
        EXPECT_EQ(tls_settings(std::nullopt, std::filesystem::path("/h")).port, want);
    }
    test_support::ScopedEnv home("HOME", nullptr);
    test_support::ScopedEnv profile("USERPROFILE", "/profile");
    EXPECT_EQ(tls_settings(5848, std::nullopt).certificate, "/profile/.office-addin-dev-certs/localhost.crt");
}

TEST_F(ServerTest, CleartextHttp2WithPriorKnowledge)
{
    auto port = start();
    auto base = "http://127.0.0.1:" + std::to_string(port);
    auto run = [&](const std::string& arguments) {
        return run_command("curl -s --max-time 10 --http2-prior-knowledge -w '\\n%{http_code} %{http_version}' " + arguments);
    };
    EXPECT_EQ(run("'" + base + "/mcp/port'"), R"({"port":)" + std::to_string(port) + "}\n200 2");
    EXPECT_EQ(run("'" + base + "/mcp/windows'"), "\n401 2");
    EXPECT_EQ(run("-H 'x-quillframe-token: " + mcp_token() + "' -H 'content-type: text/plain' --data '{}' '" + base + "/mcp/op'"),
        std::string(text::unsupported_content_type) + "\n415 2");
    EXPECT_EQ(run("-H 'x-quillframe-token: " + mcp_token() + "' -H 'content-type: application/json' --data '{\"op\":\"x\"}' '"
                  + base + "/mcp/op'"),
        "Failed to deserialize the JSON body into the target type: missing field `window_label` at line 1 column 10\n422 2");
    EXPECT_EQ(run("-H 'Host: evil.example' '" + base + "/mcp/port'"), "\n403 2");
}

} // namespace
} // namespace hub::http::test

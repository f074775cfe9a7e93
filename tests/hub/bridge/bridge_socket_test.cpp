// The bridge sockets on the real server, with a Beast WebSocket client: the
// upgrade with its checks, the hello deadline, control frames, the size
// limit, and the tray's counts following connects and disconnects.

#include "hub/http/chart_route_fixture.h"
#include "hub/bridge/wire_protocol.h"
#include "hub/shell/tray.h"

#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hub::http::test {
namespace {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using nlohmann::json;

// A blocking client for one socket; every read has a deadline.
class SocketClient {
public:
    SocketClient(uint16_t port, const std::string& path, std::optional<std::string> origin = std::nullopt)
        : m_ws(m_io)
    {
        auto& tcp = beast::get_lowest_layer(m_ws);
        tcp.expires_after(std::chrono::seconds(10));
        tcp.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        if (origin) {
            m_ws.set_option(websocket::stream_base::decorator(
                [origin](websocket::request_type& request) { request.set(beast::http::field::origin, *origin); }));
        }
        m_ws.handshake(m_response, "127.0.0.1:" + std::to_string(port), path, m_error);
    }
    [[nodiscard]] bool open() const { return !m_error; }
    [[nodiscard]] unsigned status() const { return m_response.result_int(); }

    void send(std::string_view type, const json& payload)
    {
        m_ws.text(true);
        m_ws.write(boost::asio::buffer(bridge::serialize_bridge_message(bridge::bridge_message(type, payload))));
    }
    // The next message, or null once the socket has closed.
    json read()
    {
        beast::get_lowest_layer(m_ws).expires_after(std::chrono::seconds(10));
        beast::flat_buffer buffer;
        beast::error_code error;
        m_ws.read(buffer, error);
        if (error)
            return nullptr;
        return json::parse(beast::buffers_to_string(buffer.data()));
    }
    websocket::stream<beast::tcp_stream>& stream() { return m_ws; }
    void close()
    {
        beast::error_code ignored;
        m_ws.close(websocket::close_code::normal, ignored);
    }

private:
    boost::asio::io_context m_io;
    websocket::stream<beast::tcp_stream> m_ws;
    websocket::response_type m_response;
    beast::error_code m_error;
};

class BridgeSockets : public ChartRouteTest {
protected:
    BridgeSockets()
        : ChartRouteTest(test_support::FakeDesktop::UiThread::own)
    {
    }
    void adjust_options(HubOptions& options) override { options.server.bridge_hello_timeout = std::chrono::milliseconds(300); }

    uint16_t port() { return m_app->server()->port(); }
    std::string token() { return m_app->server()->bridge_token(); }
    json hello() { return { { "token", token() }, { "bridgeId", "profile" }, { "protocolVersion", 4 } }; }

    template <class Condition>
    bool eventually(Condition condition)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    std::string tray_line(size_t index)
    {
        // The refresh's updates are posted to the fake's UI thread and
        // waited for, so the record holds them on return.
        refresh_tray_status(hub());
        return std::get<platform::MenuItem>(desktop.tray.state()->menu[index]).label;
    }
};

TEST_F(BridgeSockets, TheTrayFollowsTheExtensionAndTheAddInComingAndGoing)
{
    ASSERT_TRUE(build_background_tray(hub()));
    EXPECT_EQ(tray_line(6), "Google Slides not connected");
    EXPECT_EQ(tray_line(7), "PowerPoint not connected");

    SocketClient extension(port(), "/mcp/browser/ws");
    ASSERT_TRUE(extension.open());
    extension.send("hello", hello());
    ASSERT_EQ(extension.read()["type"], "hello_ok");
    auto request = extension.read();
    ASSERT_EQ(request["type"], "reconcile_request");
    json tabs = json::array({ { { "tabId", 1 }, { "presentationId", "a" } }, { { "tabId", 2 }, { "presentationId", "b" } } });
    extension.send("reconcile_snapshot",
        { { "hubEpoch", request["payload"]["hubEpoch"] }, { "nonce", request["payload"]["nonce"] }, { "complete", true },
            { "tabs", tabs } });
    ASSERT_EQ(extension.read()["type"], "reconcile_ack");
    EXPECT_EQ(tray_line(6), slides_status_text(2, true).text);

    SocketClient addin(port(), "/mcp/pptx/ws");
    addin.send("hello", hello());
    ASSERT_EQ(addin.read()["type"], "hello_ok");
    addin.send("session_register", { { "sessionId", "s" }, { "presentationId", "deck" } });
    ASSERT_EQ(addin.read()["payload"]["chartRef"], "pptx:s");
    EXPECT_EQ(tray_line(7), pptx_status_text(1, true).text);

    extension.close();
    addin.close();
    ASSERT_TRUE(eventually([&] { return !state().bridge.extension_connected && !state().bridge.pptx_connected; }));
    EXPECT_EQ(tray_line(6), "Google Slides not connected");
    EXPECT_EQ(tray_line(7), "PowerPoint not connected");
}

TEST_F(BridgeSockets, ASocketWithoutAnAcceptedHelloIsClosedAtTheDeadline)
{
    SocketClient silent(port(), "/mcp/browser/ws");
    ASSERT_TRUE(silent.open());
    EXPECT_EQ(silent.read(), nullptr);
    EXPECT_EQ(silent.stream().reason().code, websocket::close_code::none);

    SocketClient wrong(port(), "/mcp/pptx/ws");
    wrong.send("hello", { { "token", "nope" }, { "bridgeId", "x" }, { "protocolVersion", 4 } });
    EXPECT_EQ(wrong.read(), nullptr) << "a wrong token gets a Close frame and no message";
}

// A peer that never says hello and stops reading while it pings: the Hub's
// Pongs back up and every write it starts waits on the peer. The hello
// deadline still ends the connection (the client sees it reset).
TEST_F(BridgeSockets, ASocketThatStopsReadingDoesNotOutliveTheHelloDeadline)
{
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    int small = 4096;
    ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    std::string upgrade = "GET /mcp/browser/ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port())
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\n\r\n";
    ASSERT_EQ(::send(client, upgrade.data(), upgrade.size(), MSG_NOSIGNAL), static_cast<ssize_t>(upgrade.size()));
    std::string head;
    char byte = 0;
    while (!head.ends_with("\r\n\r\n") && ::recv(client, &byte, 1, 0) == 1)
        head += byte;
    ASSERT_TRUE(head.starts_with("HTTP/1.1 101")) << head;

    // Masked Ping frames with the largest control payload (a zero mask
    // leaves the payload as it is); sent until the Hub stops taking them.
    std::string ping = std::string("\x89\xfd", 2) + std::string(4, '\0') + std::string(125, 'p');
    std::string burst;
    for (int i = 0; i < 1000; ++i)
        burst += ping;
    timeval short_wait { 0, 200'000 };
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &short_wait, sizeof(short_wait));
    for (size_t sent = 0; sent < 256u * 1024 * 1024;) {
        auto written = ::send(client, burst.data(), burst.size(), MSG_NOSIGNAL);
        if (written <= 0)
            break;
        sent += static_cast<size_t>(written);
    }

    // Without reading a byte: the connection must end (reset) by itself.
    bool ended = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd wait { client, 0, 0 };
        ended = ::poll(&wait, 1, 100) == 1 && (wait.revents & (POLLERR | POLLHUP));
    }
    ::close(client);
    EXPECT_TRUE(ended) << "the silent socket is still open";
    EXPECT_EQ(get("/mcp/port").status, 200);
}

TEST_F(BridgeSockets, PingsAreAnsweredAndOversizedOrBrokenMessagesNeverStopTheHub)
{
    SocketClient client(port(), "/mcp/browser/ws");
    std::string pong;
    client.stream().control_callback([&](websocket::frame_type kind, beast::string_view payload) {
        if (kind == websocket::frame_type::pong)
            pong = std::string(payload);
    });
    client.stream().ping("abc");
    client.send("hello", hello());
    ASSERT_EQ(client.read()["type"], "hello_ok");
    EXPECT_EQ(pong, "abc");
    (void)client.read();
    client.stream().write(boost::asio::buffer(std::string("{not json")));
    client.stream().binary(true);
    client.stream().write(boost::asio::buffer(std::string("\x01\x02")));
    client.send("session_register", { { "sessionId", "s" }, { "hubEpoch", "stale" } });
    client.stream().text(true);
    client.stream().write(boost::asio::buffer(std::string(5 * 1024 * 1024, ' ')));
    EXPECT_EQ(client.read(), nullptr) << "a message over the limit ends that socket";
    EXPECT_TRUE(eventually([&] { return !state().bridge.extension_connected; }));
    EXPECT_EQ(get("/mcp/port").status, 200);
}

TEST_F(BridgeSockets, UpgradesKeepTheHostAndOriginChecks)
{
    SocketClient foreign(port(), "/mcp/browser/ws", "https://evil.example");
    EXPECT_FALSE(foreign.open());
    EXPECT_EQ(foreign.status(), 403u);
    SocketClient unknown(port(), "/mcp/other/ws");
    EXPECT_FALSE(unknown.open()) << "no upgrade on a path that is no bridge socket";
    auto plain = get("/mcp/browser/ws");
    EXPECT_EQ(plain.status, 426);
}

} // namespace
} // namespace hub::http::test

namespace hub::http::test {
namespace {

TEST_F(BridgeSockets, AnExportIsAnsweredByItsUploadOnly)
{
    SocketClient extension(port(), "/mcp/browser/ws");
    extension.send("hello", hello());
    auto hello_ok = extension.read();
    auto request = extension.read();
    std::string epoch = hello_ok["payload"]["hubEpoch"];
    extension.send("reconcile_snapshot",
        { { "hubEpoch", epoch }, { "nonce", request["payload"]["nonce"] }, { "complete", true } });
    ASSERT_EQ(extension.read()["type"], "reconcile_ack");
    extension.send("session_register", { { "hubEpoch", epoch }, { "sessionId", "s" }, { "tabId", 3 } });
    ASSERT_EQ(extension.read()["type"], "session_register_ack");

    auto exported = std::async(std::launch::async, [&] { return post("/mcp/export_png", json { { "window_label", "ce:s" } }); });
    auto call = extension.read();
    ASSERT_EQ(call["type"], "export_png");
    std::string request_id = call["payload"]["requestId"];
    auto upload = [&](const std::string& id, const std::string& target) {
        Call upload_call { "POST", target,
            { { "x-quillframe-bridge-token", token() }, { "x-quillframe-hub-epoch", epoch },
                { "x-quillframe-request-id", id }, { "x-quillframe-width", "+640" }, { "x-quillframe-height", "-1" } },
            chart_png(std::nullopt) };
        return send(port(), upload_call);
    };
    auto other = upload("someone-else", "/mcp/browser/export_upload");
    EXPECT_EQ(other.status, 404);
    EXPECT_EQ(other.body, "unknown or completed CE export request");
    extension.send("export_png_result", { { "requestId", request_id }, { "ok", true } });
    auto stored = upload(request_id, "/mcp/pptx/export_upload");
    ASSERT_EQ(stored.status, 200) << stored.body;
    auto reply = exported.get();
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto body = json::parse(reply.body);
    EXPECT_EQ(body["png_path"], json::parse(stored.body)["png_path"]);
    EXPECT_EQ(body["width"], 640);
    EXPECT_EQ(body["height"], nullptr);
    EXPECT_EQ(upload(request_id, "/mcp/browser/export_upload").status, 404) << "an upload completes its call once";
    EXPECT_TRUE(state().bridge.sessions.pending_rpcs.lock()->empty());
}

} // namespace
} // namespace hub::http::test

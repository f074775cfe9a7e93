// What keeps the server serving under hostile clients on loopback: refusals
// from the request head before any body, the connection cap, the body
// budget, the HTTP/2 header-list limit and idle rule, and the token files'
// owner and link checks.

#include "common/paths.h"
#include "hub/http/connection_registry.h"
#include "hub/http/server_fixture.h"
#include "hub/http/texts.h"
#include "hub/tokens/token_file.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <future>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace hub::http::test {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A raw client socket whose reads give up after ten seconds.
class RawConnection {
public:
    explicit RawConnection(uint16_t port) : m_socket(m_io)
    {
        m_socket.connect({ asio::ip::make_address("127.0.0.1"), port });
        timeval limit { 10, 0 };
        ::setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    void send(std::string_view bytes) { asio::write(m_socket, asio::buffer(bytes.data(), bytes.size())); }
    // Reads until `marker` has arrived `times` times in all, the peer closes
    // or the read times out.
    const std::string& read_until_count(std::string_view marker, int times)
    {
        for (;;) {
            int seen = 0;
            for (auto at = m_received.find(marker); at != std::string::npos; at = m_received.find(marker, at + marker.size()))
                ++seen;
            if (seen >= times)
                return m_received;
            char chunk[4096];
            boost::system::error_code error;
            size_t count = m_socket.read_some(asio::buffer(chunk), error);
            if (error)
                return m_received;
            m_received.append(chunk, count);
        }
    }
    // Reads until `marker` has arrived, the peer closes or the read times out.
    std::string read_until(std::string_view marker)
    {
        while (m_received.find(marker) == std::string::npos) {
            char chunk[4096];
            boost::system::error_code error;
            size_t count = m_socket.read_some(asio::buffer(chunk), error);
            if (error)
                break;
            m_received.append(chunk, count);
        }
        return m_received;
    }
    // Hangs up: the client's end closes, with nothing left unread.
    void hang_up()
    {
        boost::system::error_code ignored;
        m_socket.close(ignored);
    }
    // Stops sending and goes on reading, as `nc -N` does after its request.
    void half_close()
    {
        boost::system::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
    }
    // Resets the connection: a close with a zero linger.
    void reset()
    {
        boost::system::error_code ignored;
        m_socket.set_option(asio::socket_base::linger(true, 0), ignored);
        m_socket.close(ignored);
    }
    // True when the peer closed the connection (not a time-out).
    bool closed_by_peer()
    {
        for (;;) {
            char chunk[4096];
            boost::system::error_code error;
            m_socket.read_some(asio::buffer(chunk), error);
            if (error)
                return error == asio::error::eof || error == asio::error::connection_reset;
        }
    }

private:
    asio::io_context m_io;
    tcp::socket m_socket;
    std::string m_received;
};

std::string head(uint16_t port, std::string_view lines)
{
    return "POST /mcp/eval HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + std::string(lines) + "\r\n";
}

TEST_F(ServerTest, RequestsAreRefusedFromTheirHeadBeforeAnyBodyIsRead)
{
    // Long enough that an answer given only after the body time-out would
    // miss the client's ten-second wait.
    auto options = quick_options();
    options.body_timeout = std::chrono::seconds(60);
    auto port = start(options);
    auto token = mcp_token();
    struct Case {
        const char* name;
        std::string lines;
        std::string want_status_line;
    };
    const Case cases[] = {
        { "no token", "content-type: application/json\r\ncontent-length: 2000000\r\n", "HTTP/1.1 401 Unauthorized" },
        { "no token, asks to continue", "content-type: application/json\r\ncontent-length: 10\r\nexpect: 100-continue\r\n",
            "HTTP/1.1 401 Unauthorized" },
        { "foreign host", "host: evil.example\r\ncontent-length: 10\r\n", "HTTP/1.1 403 Forbidden" },
        { "wrong content type", "x-quillframe-token: " + token + "\r\ncontent-type: text/plain\r\ncontent-length: 10\r\n",
            "HTTP/1.1 415 Unsupported Media Type" },
        { "no token, chunked", "content-type: application/json\r\ntransfer-encoding: chunked\r\n", "HTTP/1.1 401 Unauthorized" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection client(port);
        std::string request = head(port, c.lines);
        if (c.lines.starts_with("host:"))
            request = "POST /mcp/eval HTTP/1.1\r\n" + c.lines + "\r\n";
        client.send(request); // the head only: the answer must not wait for the body
        auto received = client.read_until("\r\n\r\n");
        EXPECT_EQ(received.substr(0, received.find("\r\n")), c.want_status_line);
    }

    // With the token, "100 Continue" invites the body and the route answers.
    test_support::ScopedEnv dev_tools("QUILLFRAME_DEV_TOOLS", "1");
    RawConnection client(port);
    std::string body = R"({"window_label":"chart-1","script":"1"})";
    client.send(head(port, "x-quillframe-token: " + token + "\r\ncontent-type: application/json\r\ncontent-length: "
        + std::to_string(body.size()) + "\r\nexpect: 100-continue\r\n"));
    EXPECT_EQ(client.read_until("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    client.send(body);
    auto answer = client.read_until(R"({"ok":true})");
    EXPECT_NE(answer.find("HTTP/1.1 200 OK"), std::string::npos) << answer;
}

TEST_F(ServerTest, BodiesBeyondTheServersBudgetAreRefused)
{
    auto options = quick_options();
    options.max_body_bytes_in_flight = 1000;
    start(options);
    test_support::ScopedEnv dev_tools("QUILLFRAME_DEV_TOOLS", "1");
    auto small = post_json("/mcp/eval", R"({"window_label":"chart-1","script":"1"})");
    EXPECT_EQ(small.status, 200);
    auto large = post_json("/mcp/eval", R"({"window_label":"chart-1","script":")" + std::string(2000, 'x') + "\"}");
    EXPECT_EQ(large.status, 400);
    EXPECT_EQ(large.body, std::string(text::body_buffer_failed) + std::string(text::bodies_in_flight));
    EXPECT_EQ(post_json("/mcp/eval", R"({"window_label":"chart-1","script":"2"})").status, 200)
        << "the refused body's share was given back";
}

TEST_F(ServerTest, AtTheConnectionCapIdleConnectionsMakeRoomForANewRequest)
{
    auto options = quick_options();
    options.max_connections = 8;
    auto port = start(options);
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 20; ++i)
        idle.push_back(std::make_unique<RawConnection>(port));
    auto reply = get("/mcp/port");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"port":)" + std::to_string(port) + "}");
    EXPECT_TRUE(idle.front()->closed_by_peer()) << "the oldest idle connection was shed";
}

TEST_F(ServerTest, ConnectionsBusyWithARouteAreNeverShed)
{
    auto options = quick_options();
    options.max_connections = 2;
    auto port = start(options);
    test_support::ScopedEnv dev_tools("QUILLFRAME_DEV_TOOLS", "1");
    std::string body = R"({"window_label":"held","script":"1"})";
    auto busy_request = head(port, "x-quillframe-token: " + mcp_token() + "\r\ncontent-type: application/json\r\ncontent-length: "
        + std::to_string(body.size()) + "\r\n") + body;
    RawConnection first(port), second(port);
    first.send(busy_request);
    second.send(busy_request);
    ASSERT_EQ(m_host.await_held(2), 2u);

    // No room: the newcomer is closed, the busy ones keep their requests.
    RawConnection third(port);
    third.send("GET /mcp/port HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    EXPECT_TRUE(third.closed_by_peer());
    m_host.release_held();
    EXPECT_NE(first.read_until(R"({"ok":true})").find(R"({"ok":true})"), std::string::npos);
    EXPECT_NE(second.read_until(R"({"ok":true})").find(R"({"ok":true})"), std::string::npos);
}

// One HTTP/2 frame: length, type, flags, stream id, payload.
std::string http2_frame(uint8_t type, uint8_t flags, uint32_t stream, std::string_view payload)
{
    std::string frame;
    for (int shift : { 16, 8, 0 })
        frame += static_cast<char>((payload.size() >> shift) & 0xff);
    frame += static_cast<char>(type);
    frame += static_cast<char>(flags);
    for (int shift : { 24, 16, 8, 0 })
        frame += static_cast<char>((stream >> shift) & 0xff);
    return frame + std::string(payload);
}

// A header block of literal fields (no indexing, no Huffman), each name and
// value shorter than 127 bytes.
std::string header_block(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string block;
    for (const auto& [name, value] : fields) {
        block += '\0';
        block += static_cast<char>(name.size());
        block += name;
        block += static_cast<char>(value.size());
        block += value;
    }
    return block;
}

// A client that resets its streams must not leave their handlers running:
// each held request keeps its body's share of the server's budget, so with
// handlers piling up the third request would already be refused.
TEST_F(ServerTest, AResetHttp2StreamStopsItsHandler)
{
    auto options = quick_options();
    options.max_body_bytes_in_flight = 50 * 1024;
    auto port = start(options);
    test_support::ScopedEnv dev_tools("QUILLFRAME_DEV_TOOLS", "1");
    std::string body = R"({"window_label":"held","script":")" + std::string(20 * 1024, 'x') + R"("})";
    RawConnection connection(port);
    connection.send(std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + http2_frame(0x4, 0, 0, ""));
    for (uint32_t round = 1; round <= 5; ++round) {
        uint32_t stream = round * 2 - 1;
        auto headers = header_block({ { ":method", "POST" }, { ":scheme", "http" }, { ":path", "/mcp/eval" },
            { ":authority", "127.0.0.1:" + std::to_string(port) }, { "content-type", "application/json" },
            { "x-quillframe-token", mcp_token() } });
        std::string frames = http2_frame(0x1, 0x4, stream, headers);
        for (size_t offset = 0; offset < body.size(); offset += 16384) {
            bool last = offset + 16384 >= body.size();
            frames += http2_frame(0x0, last ? 0x1 : 0x0, stream, std::string_view(body).substr(offset, 16384));
        }
        connection.send(frames);
        ASSERT_EQ(m_host.await_held(round), round) << "the request of round " << round << " never reached its handler";
        // RST_STREAM with CANCEL.
        connection.send(http2_frame(0x3, 0, stream, std::string("\0\0\0\x08", 4)));
    }
    m_host.release_held();
    EXPECT_EQ(get("/mcp/port").status, 200);
}

// The same for HTTP/1.1: a client that hangs up while its request waits on
// a route ends that request, or its held handler would keep its body's share
// of the budget, which has room for one, and the next request would be
// refused. Bytes it sent behind its request (a stray line end, its next
// request), with it or later, hide nothing: the end of stream or the reset
// behind them is seen.
TEST_F(ServerTest, AnHttp1ClientThatHangsUpEndsItsRequest)
{
    auto options = quick_options();
    options.max_body_bytes_in_flight = 30 * 1024;
    auto port = start(options);
    test_support::ScopedEnv dev_tools("QUILLFRAME_DEV_TOOLS", "1");
    std::string body = R"({"window_label":"held","script":")" + std::string(20 * 1024, 'x') + R"("})";
    auto request = head(port, "x-quillframe-token: " + mcp_token() + "\r\ncontent-type: application/json\r\ncontent-length: "
        + std::to_string(body.size()) + "\r\n") + body;
    const std::string next = "GET /mcp/port HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    enum class Sent { with_request, later };
    const struct {
        const char* name;
        std::string behind;
        Sent sent;
        bool reset;
    } cases[] = {
        {"closes", "", Sent::later, false},
        {"resets", "", Sent::later, true},
        {"sends a line end with its body, then closes", "\r\n", Sent::with_request, false},
        {"sends a line end later, then closes", "\r\n", Sent::later, false},
        {"sends its next request with it, then closes", next, Sent::with_request, false},
        {"sends its next request later, then closes", next, Sent::later, false},
        {"sends its next request later, then resets", next, Sent::later, true},
        {"closes (the last one's request ended)", "", Sent::later, false},
    };
    const char* before = "none";
    size_t round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        // The server sees the previous client go, but this request may reach it first.
        auto connection = m_host.send_until_held<RawConnection>(round, [&] {
            auto sent = std::make_unique<RawConnection>(port);
            sent->send(c.sent == Sent::with_request ? request + c.behind : request);
            return sent;
        });
        ASSERT_EQ(m_host.held_count(), round) << "the request before, of a client that " << before
                                              << ", was not ended: this one never reached its handler";
        if (c.sent == Sent::later && !c.behind.empty())
            connection->send(c.behind);
        if (c.reset)
            connection->reset();
        else
            connection->hang_up();
        before = c.name;
    }
    m_host.release_held();
    EXPECT_EQ(get("/mcp/port").status, 200);
}

// A client that half-closes after its request still reads: the Hub's own
// work is answered to it, while work that waits on a page ends with the end
// of stream, as a client that has gone would end it.
TEST_F(ServerTest, AHalfClosedClientIsAnsweredUnlessItsWorkWaitsOnAPage)
{
    auto port = start(quick_options());
    test_support::ScopedEnv dev_tools("QUILLFRAME_DEV_TOOLS", "1");
    auto token = mcp_token();
    std::string body = R"({"window_label":"held","script":"1"})";
    const struct {
        const char* name;
        std::string request;
        bool answered;
    } cases[] = {
        {"GET /mcp/port", "GET /mcp/port HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n", true},
        {"GET /mcp/eval_result", "GET /mcp/eval_result HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                + "\r\nx-quillframe-token: " + token + "\r\n\r\n", true},
        {"POST /mcp/eval, held by its page", head(port, "x-quillframe-token: " + token
                + "\r\ncontent-type: application/json\r\ncontent-length: " + std::to_string(body.size()) + "\r\n") + body,
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(port);
        connection.send(c.request);
        connection.half_close();
        if (!c.answered) {
            ASSERT_EQ(m_host.await_held(1), 1u);
            // Ended by the end of stream: the connection closes unanswered,
            // and a page's late answer finds nobody to write to.
            EXPECT_TRUE(connection.closed_by_peer());
            m_host.release_held();
            EXPECT_EQ(connection.read_until("\r\n"), "");
            continue;
        }
        auto received = connection.read_until("\r\n\r\n");
        EXPECT_EQ(received.substr(0, received.find("\r\n")), "HTTP/1.1 200 OK");
    }
}

// A live client's bytes read while its request is handled are its own: a
// line end after its body is passed over, and a request sent behind, whole
// or in parts, is answered in turn.
TEST_F(ServerTest, BytesALiveClientSendsBehindItsRequestAreServedInTurn)
{
    auto port = start(quick_options());
    test_support::ScopedEnv dev_tools("QUILLFRAME_DEV_TOOLS", "1");
    std::string body = R"({"window_label":"held","script":"1"})";
    auto held = head(port, "x-quillframe-token: " + mcp_token() + "\r\ncontent-type: application/json\r\ncontent-length: "
        + std::to_string(body.size()) + "\r\n") + body;
    const std::string next = "GET /mcp/port HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    RawConnection connection(port);
    connection.send(held + "\r\n" + next.substr(0, 10));
    ASSERT_EQ(m_host.await_held(1), 1u);
    connection.send(next.substr(10) + "\r\n" + next);
    m_host.release_held();
    auto received = connection.read_until_count("HTTP/1.1 200 OK", 3);
    size_t answers = 0;
    for (auto at = received.find("HTTP/1.1 200 OK"); at != std::string::npos; at = received.find("HTTP/1.1 200 OK", at + 1))
        ++answers;
    EXPECT_EQ(answers, 3u) << received;
}

// Requests whose clients stay are answered, every one: a read wait that
// completes on readiness drained already, or bytes of the next request
// waiting, never make a live client look gone. Many keep-alive connections
// on the server's two I/O threads, each sending its next request the moment
// its answer has come, some two at once.
TEST_F(ServerTest, LiveKeepAliveRequestsAreNeverTakenForGone)
{
    auto options = quick_options();
    options.io_threads = 2;
    auto port = start(options);
    test_support::ScopedEnv dev_tools("QUILLFRAME_DEV_TOOLS", "1");
    std::string body = R"({"window_label":"chart-1","script":"1"})";
    auto request = head(port, "x-quillframe-token: " + mcp_token() + "\r\ncontent-type: application/json\r\ncontent-length: "
        + std::to_string(body.size()) + "\r\n") + body;
    constexpr int connections = 16;
    constexpr int requests_each = 100;
    constexpr std::string_view answer = "HTTP/1.1 200 OK";
    auto count = [](const std::string& text, std::string_view what) {
        int found = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++found;
        return found;
    };
    std::vector<std::future<int>> clients;
    for (int client = 0; client < connections; ++client) {
        clients.push_back(std::async(std::launch::async, [&, client] {
            RawConnection connection(port);
            int sent = 0;
            std::string received;
            while (sent < requests_each) {
                // Every seventh time two requests go in one write: the second
                // waits, unread, while the first is handled.
                bool pair = (sent + client) % 7 == 0 && sent + 2 <= requests_each;
                connection.send(pair ? request + request : request);
                sent += pair ? 2 : 1;
                received = connection.read_until_count(R"({"ok":true})", sent);
                if (count(received, R"({"ok":true})") < sent)
                    break; // dropped: the connection closed or the read timed out
            }
            return count(received, answer);
        }));
    }
    int answered = 0;
    for (auto& client : clients)
        answered += client.get();
    EXPECT_EQ(answered, connections * requests_each);
}

TEST(ConnectionRegistry, ShedsIdleThenReceivingAndNeverBusy)
{
    ConnectionRegistry registry(3);
    std::vector<std::string> closed;
    auto admit = [&](std::string name, ConnectionActivity activity) {
        auto slot = registry.admit([](std::function<void()> task) { task(); });
        if (slot) {
            slot->set_activity(activity);
            slot->set_closer([&closed, name] { closed.push_back(name); });
        }
        return slot;
    };
    auto receiving = admit("receiving", ConnectionActivity::receiving);
    auto idle = admit("idle", ConnectionActivity::idle);
    auto busy = admit("busy", ConnectionActivity::busy);
    ASSERT_TRUE(admit("fourth", ConnectionActivity::busy));
    EXPECT_EQ(closed, std::vector<std::string>({ "idle" }));
    EXPECT_TRUE(idle->closing());
    ASSERT_TRUE(admit("fifth", ConnectionActivity::busy));
    EXPECT_EQ(closed, std::vector<std::string>({ "idle", "receiving" }));
    EXPECT_FALSE(admit("sixth", ConnectionActivity::idle)) << "every open connection is busy";
    EXPECT_FALSE(busy->closing());

    registry.begin_stop();
    EXPECT_TRUE(busy->closing()) << "told to close after its answer";
    EXPECT_EQ(closed.size(), 2u) << "busy connections are not cut at once";
    EXPECT_FALSE(admit("late", ConnectionActivity::idle));
    registry.close_all();
    EXPECT_EQ(closed.size(), 5u);
}

// An HTTP/2 client (curl) on its own thread; returns its output.
std::future<std::string> curl_http2_async(std::string arguments)
{
    return std::async(std::launch::async, [arguments] {
        return run_command("curl -s --max-time 20 --http2-prior-knowledge -w '\\n%{http_code} %{http_version}' " + arguments);
    });
}

TEST_F(ServerTest, Http2StreamsWaitingOnARouteOutliveTheIdleTimeOut)
{
    auto options = quick_options();
    options.idle_timeout = 300ms;
    auto port = start(options);
    test_support::ScopedEnv dev_tools("QUILLFRAME_DEV_TOOLS", "1");
    auto waiting = curl_http2_async("-H 'x-quillframe-token: " + mcp_token()
        + "' -H 'content-type: application/json' --data '{\"window_label\":\"held\",\"script\":\"1\"}' 'http://127.0.0.1:"
        + std::to_string(port) + "/mcp/eval'");
    ASSERT_EQ(m_host.await_held(1), 1u);

    // A connection opened later, with no stream, is closed for idleness; the
    // earlier one, silent as long but with a stream in a route, stays.
    RawConnection clock(port);
    clock.send(std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + std::string("\0\0\0\4\0\0\0\0\0", 9));
    ASSERT_TRUE(clock.closed_by_peer());
    m_host.release_held();
    EXPECT_EQ(waiting.get(), "{\"ok\":true}\n200 2");
}

TEST_F(ServerTest, Http2HeaderListsPastTheAdvertisedLimitResetTheStream)
{
    auto port = start();
    auto url = "'http://127.0.0.1:" + std::to_string(port) + "/mcp/port'";
    auto expected = R"({"port":)" + std::to_string(port) + "}";
    // Many fields, each well under any per-field limit, adding up past the
    // list limit: the decoded size is what counts.
    auto fields = [](size_t count) {
        std::string arguments;
        for (size_t i = 0; i < count; ++i)
            arguments += "-H 'x-fill-" + std::to_string(i) + ": " + std::string(4000, 'a') + "' ";
        return arguments;
    };
    EXPECT_EQ(curl_http2_async(fields(15) + url).get(), expected + "\n200 2");
    auto refused = curl_http2_async(fields(20) + url).get();
    EXPECT_EQ(refused.substr(refused.rfind('\n') + 1, 3), "000") << "reset, not answered: " << refused.substr(0, 200);
    EXPECT_EQ(curl_http2_async(url).get(), expected + "\n200 2") << "other connections are unaffected";
}

uid_t nobody_uid()
{
    const passwd* entry = ::getpwnam("nobody");
    return entry ? entry->pw_uid : 65534;
}

mode_t mode_bits(const std::filesystem::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

class TokenFileTest : public ServerTest {
public:
    std::filesystem::path folder() const { return m_home.path() / ".quillframe"; }
    std::filesystem::path elsewhere() const { return m_home.path() / "elsewhere"; }
};

TEST_F(TokenFileTest, LinksAndOtherUsersFilesAreRefusedAndLeftAlone)
{
    const std::string link_refusal = "failed to read mcp-token: " + std::string(text::token_is_link);
    const std::string folder_link_refusal = "failed to create ~/.quillframe: " + std::string(common::state_dir_is_link_text);
    struct Case {
        const char* name;
        bool needs_root;
        std::function<void(TokenFileTest&)> arrange;
        std::string want;
    };
    const Case cases[] = {
        { "linked token file", false,
            [](TokenFileTest& t) {
                std::filesystem::create_directories(t.folder());
                ASSERT_TRUE(common::write_file_atomically(t.elsewhere(), "planted-token\n", 0644));
                std::filesystem::create_symlink(t.elsewhere(), t.folder() / "mcp-token");
            },
            link_refusal },
        { "linked state folder", false,
            [](TokenFileTest& t) {
                std::filesystem::create_directories(t.elsewhere());
                std::filesystem::permissions(t.elsewhere(), std::filesystem::perms(0755));
                std::filesystem::create_directory_symlink(t.elsewhere(), t.folder());
            },
            folder_link_refusal },
        { "token file of another user", true,
            [](TokenFileTest& t) {
                std::filesystem::create_directories(t.folder());
                ASSERT_TRUE(common::write_file_atomically(t.folder() / "mcp-token", "planted-token\n", 0644));
                ASSERT_EQ(::chown((t.folder() / "mcp-token").c_str(), nobody_uid(), static_cast<gid_t>(-1)), 0);
            },
            "failed to read mcp-token: " + std::string(text::token_foreign) + " (uid " + std::to_string(nobody_uid()) + ")" },
        { "state folder of another user", true,
            [](TokenFileTest& t) {
                std::filesystem::create_directories(t.folder());
                std::filesystem::permissions(t.folder(), std::filesystem::perms(0755));
                ASSERT_EQ(::chown(t.folder().c_str(), nobody_uid(), static_cast<gid_t>(-1)), 0);
            },
            "failed to create ~/.quillframe: " + std::string(common::state_dir_foreign_text) + " (uid "
                + std::to_string(nobody_uid()) + ")" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0)
            continue; // only root can give a file away
        std::filesystem::remove_all(folder());
        std::filesystem::remove_all(elsewhere());
        c.arrange(*this);
        auto token = ensure_mcp_token();
        ASSERT_FALSE(token);
        EXPECT_EQ(token.error().message, c.want);
        if (std::filesystem::exists(elsewhere())) {
            EXPECT_EQ(mode_bits(elsewhere()), std::filesystem::is_directory(elsewhere()) ? 0755u : 0644u)
                << "nothing is tightened through a link";
        }
        HubServer refused(m_host, quick_options());
        auto started = refused.start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().message.substr(0, c.want.find(':')), c.want.substr(0, c.want.find(':')));
    }
}

TEST_F(TokenFileTest, ChangesToTheTokenFileTakeEffectOnTheNextRequest)
{
    auto port = start();
    auto old_token = mcp_token();
    Call call { "GET", "/mcp/windows", { { "x-quillframe-token", old_token } } };
    EXPECT_EQ(send(port, call).status, 501);

    ASSERT_TRUE(common::write_file_atomically(folder() / "mcp-token", "replaced\n", 0600));
    EXPECT_EQ(send(port, call).status, 401);
    call.headers = { { "x-quillframe-token", "replaced" } };
    EXPECT_EQ(send(port, call).status, 501);

    ASSERT_TRUE(common::write_file_atomically(folder() / "mcp-token", "", 0600));
    EXPECT_EQ(send(port, call).status, 500) << "an emptied file is an error until repaired";
    EXPECT_EQ(send(port, call).status, 500);

    std::filesystem::remove(folder() / "mcp-token");
    EXPECT_EQ(send(port, call).status, 401) << "a deleted file is made anew";
    call.headers = { { "x-quillframe-token", mcp_token() } };
    EXPECT_NE(mcp_token(), "replaced");
    EXPECT_EQ(send(port, call).status, 501);
}

} // namespace
} // namespace hub::http::test

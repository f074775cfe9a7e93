/*
 * Tests the adapter's HTTP client for the Hub. It covers reading the port and token files, sending
 * requests with the token header, and turning refusals and transport failures into error texts
 * with hints and a diagnostics block. It also covers per-route time limits, reuse of one
 * connection, the opt-in debug line and the check of who owns the listening socket. Most tests run
 * against a loopback FakeHub whose handler picks each answer and records each request. They use
 * the fixture's private HOME, so the port and token files start absent, and pass the fixture's
 * HubClient, which holds the limits, to every call.
 */
#include "hub_client/hub_client.h"
#include "hub_client/hub_errors.h"
#include "hub_client/hub_http.h"

#include "fake_hub.h"
#include "hub_test_fixture.h"

#include <gtest/gtest.h>

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

using nlohmann::json;
using test_support::FakeAnswer;
using test_support::FakeHub;
using test_support::FakeRequest;
using test_support::ScopedEnv;

namespace {

// Gives these tests the fixture's temporary HOME, cleared environment and shared HubClient.
class HubRequests : public test_support::HubClientTest {};

// Builds the diagnostics block expected after a refusal: port file path, port as read, token
// state, then the fixed install and auto-launch lines. For a fake on port 5847 with no token file,
// port is "5847" and the token is "absent".
std::string expected_block(const std::filesystem::path& port_file, const std::string& port, const char* token)
{
    return "\ndiagnostics:\n  port_file: " + port_file.string() + "\n  port: " + port + "\n  mcp_token: " + token
        + "\n  install: not found — searched /usr/local/bin/quillframe, /opt/quillframe/quillframe"
          "\n  autolaunch: enabled — the adapter starts Hub itself on the first call that needs it"
          "\n  note: no manual launch or file hunting needed — report this block instead.";
}

} // namespace

TEST(HubPortFile, AcceptsOnlyAPortNumber)
{
    // Each case pairs raw file text with the port expected, or nullopt when parsing must reject
    // it.
    struct Case { std::string_view text; std::optional<uint16_t> port; };
    // Accepted: an optional leading plus and values from 1 up to 65535. Rejected: zero, a sign
    // alone or a negative, 65536, two numbers, empty text, a value wider than any integer type,
    // and trailing letters.
    const Case cases[] = {
        {"+5847\n", 5847}, {" 5847 ", 5847}, {"65535", 65535}, {"0", std::nullopt}, {"-1", std::nullopt},
        {"+", std::nullopt}, {"65536", std::nullopt}, {"5847 5848", std::nullopt}, {"", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"58a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The test trims spaces and newlines itself, as read_mcp_port does with a padded file in
        // the next test, so parse_mcp_port sees only the inner text, for example "+5847" from
        // "+5847\n".
        std::string_view trimmed = c.text;
        while (!trimmed.empty() && (trimmed.front() == ' ')) trimmed.remove_prefix(1);
        while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\n')) trimmed.remove_suffix(1);
        EXPECT_EQ(mcp::parse_mcp_port(trimmed), c.port);
    }
}

TEST_F(HubRequests, ReadsPortAndTokenFilesAfreshEveryTime)
{
    // The fresh HOME has no port file yet, so the read yields nullopt.
    EXPECT_EQ(mcp::read_mcp_port(), std::nullopt);
    write_state_file("mcp-port", " +5847\n");
    EXPECT_EQ(mcp::read_mcp_port(), 5847);
    // Rewriting the file between reads shows nothing is cached: each read returns the latest
    // content.
    write_state_file("mcp-port", "6000");
    EXPECT_EQ(mcp::read_mcp_port(), 6000);
    // A token of only whitespace counts as absent, and a real token loses its trailing newline.
    write_state_file("mcp-token", "  \n");
    EXPECT_EQ(mcp::read_mcp_token(), std::nullopt);
    write_state_file("mcp-token", "abc123\n");
    EXPECT_EQ(mcp::read_mcp_token(), "abc123");
}

TEST_F(HubRequests, SendsTheTokenAndBodyAndReturnsTheJson)
{
    // Every request gets a 200 with the same small JSON body, so only what the client sent differs
    // between the two calls.
    FakeHub hub([](const FakeRequest&) { return FakeAnswer {200, R"({"ok":true})"}; });
    write_state_file("mcp-token", "secret-token\n");
    // The body check below expects args before op, so the JSON is serialized with sorted keys.
    auto reply = mcp::hub_post(m_hub, hub.port(), "/mcp/op", json {{"op", "edit"}, {"args", {{"a", 1}}}});
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(*reply, json({{"ok", true}}));

    // A blank token file means no token, so the GET that follows must carry no token header at
    // all.
    write_state_file("mcp-token", " ");
    auto second = mcp::hub_get(m_hub, hub.port(), "/mcp/get?window_label=chart-1");
    ASSERT_TRUE(second);

    // Requests are listed in arrival order: index 0 is the POST, index 1 the GET.
    auto requests = hub.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].headers["x-quillframe-token"], "secret-token");
    EXPECT_EQ(requests[0].headers["content-type"], "application/json");
    EXPECT_EQ(requests[0].body, R"({"args":{"a":1},"op":"edit"})");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/mcp/get?window_label=chart-1");
    EXPECT_EQ(requests[1].headers.count("x-quillframe-token"), 0u);
}

TEST_F(HubRequests, MapsRefusalsToTextsWithHintsAndDiagnostics)
{
    // The handler takes the status from the last path segment and the body from an x-body header,
    // so one fake can answer any status with any text.
    FakeHub hub([](const FakeRequest& request) {
        unsigned status = static_cast<unsigned>(std::stoi(request.target.substr(request.target.rfind('/') + 1)));
        std::string body = request.headers.count("x-body") ? request.headers.at("x-body") : "";
        return FakeAnswer {status, body, "text/plain"};
    });
    // With the port published, the diagnostics block shows its number instead of the absent text.
    publish_port(hub.port());
    auto block = expected_block(state_dir() / "mcp-port", std::to_string(hub.port()), "absent");
    const std::string sign_in = R"({"error":"not_authenticated","message":"Sign in"})";
    struct Case { std::string path; std::string body; std::string expected; };
    // Only 404, 401 and 403 get a hint and the diagnostics block. A body naming not_authenticated
    // swaps the token hint for the sign-in hint, on both 401 and 403. Other statuses, including
    // 5xx, 3xx and an unknown 599, give only status, reason phrase, path and body, with spaces
    // kept.
    const std::vector<Case> cases = {
        {"/s/404", "no route", "HTTP 404 Not Found from /s/404: no route" + std::string(mcp::text::route_missing_hint) + block},
        {"/s/401", "", "HTTP 401 Unauthorized from /s/401: " + std::string(mcp::text::token_hint) + block},
        {"/s/401", sign_in, "HTTP 401 Unauthorized from /s/401: " + sign_in + std::string(mcp::text::sign_in_hint) + block},
        {"/s/403", sign_in, "HTTP 403 Forbidden from /s/403: " + sign_in + std::string(mcp::text::sign_in_hint) + block},
        {"/s/500", " chart op failed ", "HTTP 500 Internal Server Error from /s/500:  chart op failed "},
        {"/s/408", "", "HTTP 408 Request Timeout from /s/408: "},
        {"/s/402", "", "HTTP 402 Payment Required from /s/402: "},
        {"/s/302", "", "HTTP 302 Found from /s/302: "},
        {"/s/599", "x", "HTTP 599 <unknown status code> from /s/599: x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.body);
        // substr(3) drops "/s/" so stoi reads the status, for example 404 from "/s/404".
        auto reply = mcp::map_hub_response(std::stoi(c.path.substr(3)), c.body, c.path);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().message, c.expected);
    }
    // The same through the wire, so the reason phrase is ours, not the peer's.
    auto over_wire = mcp::hub_get(m_hub, hub.port(), "/s/404");
    ASSERT_FALSE(over_wire);
    // The fake got no x-body header here, so the body is empty and the text runs straight from the
    // colon into the hint.
    EXPECT_EQ(over_wire.error().message,
        "HTTP 404 Not Found from /s/404: " + std::string(mcp::text::route_missing_hint) + block);
}

TEST_F(HubRequests, TwoHundredNeedsAJsonBody)
{
    // Even a 200 is an error when its body is not valid JSON; an empty body fails.
    auto empty = mcp::map_hub_response(200, "", "/mcp/x");
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().message.starts_with("invalid JSON from /mcp/x: ")) << empty.error().message;
    // The literal null is valid JSON, so it comes back as a null value rather than an error.
    auto null_body = mcp::map_hub_response(200, "null", "/mcp/x");
    ASSERT_TRUE(null_body);
    EXPECT_TRUE(null_body->is_null());
}

TEST_F(HubRequests, TransportFailuresSayWhatHappened)
{
    // The port comes from a FakeHub destroyed at the end of the block, so nothing listens on it
    // and connect is refused.
    uint16_t closed_port;
    {
        FakeHub gone([](const FakeRequest&) { return FakeAnswer {}; });
        closed_port = gone.port();
    }
    auto refused = mcp::hub_get(m_hub, closed_port, "/mcp/windows");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "request to /mcp/windows failed: Connection refused");

    // A control byte cannot go into a header, so the call fails before anything is sent, as the
    // empty request list at the end checks.
    write_state_file("mcp-token", "bad\x01token");
    FakeHub hub([](const FakeRequest&) { return FakeAnswer {}; });
    auto bad_token = mcp::hub_get(m_hub, hub.port(), "/mcp/windows");
    ASSERT_FALSE(bad_token);
    EXPECT_TRUE(bad_token.error().message.starts_with("request to /mcp/windows failed: ")) << bad_token.error().message;
    EXPECT_EQ(bad_token.error().message.find("token\x01"), std::string::npos); // the secret is not echoed
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(HubRequests, AStuckHubIsNamedWithItsPortAfterTheRoutesOwnLimit)
{
    // The fake accepts the connection but never replies, so only the client's time limit ends each
    // call.
    FakeHub stuck([](const FakeRequest&) {
        FakeAnswer never;
        never.never_answer = true;
        return never;
    });
    // Short limits keep the test fast. Plain reads use request_limit and chart routes use
    // chart_request_limit, so the two texts below differ.
    m_hub.request_limit = std::chrono::milliseconds(200);
    m_hub.chart_request_limit = std::chrono::milliseconds(300);
    // The shared middle of every timeout text, naming the port that accepted the connection.
    std::string accepted = "the Hub on port " + std::to_string(stuck.port()) + " accepted the connection but did not answer within ";

    // A plain read keeps the short limit and has nothing in flight to warn about.
    auto read = mcp::hub_get(m_hub, stuck.port(), "/mcp/get?window_label=chart-1");
    ASSERT_FALSE(read);
    // Timeouts carry their own error code, so callers can tell them apart from other failures.
    EXPECT_EQ(read.error().code, mcp::hub_request_timed_out);
    EXPECT_EQ(read.error().message, "request to /mcp/get?window_label=chart-1 failed: " + accepted + "200ms");

    // A chart operation gets the long limit, and may still land after we gave up.
    auto change = mcp::hub_post(m_hub, stuck.port(), "/mcp/op", json::object());
    ASSERT_FALSE(change);
    // Only the chart route gets request_timed_out_note appended after its 300ms limit.
    EXPECT_EQ(change.error().message,
        "request to /mcp/op failed: " + accepted + "300ms" + std::string(mcp::text::request_timed_out_note));

    // A limit passed to the call overrides both fields, giving 250ms here for wait_ready.
    auto given = mcp::hub_get(m_hub, stuck.port(), "/mcp/wait_ready?window_label=x", std::chrono::milliseconds(250));
    ASSERT_FALSE(given);
    EXPECT_EQ(given.error().message, "request to /mcp/wait_ready?window_label=x failed: " + accepted + "250ms");
}

TEST_F(HubRequests, KeepsOneConnectionAndReplacesOneTheHubClosed)
{
    // The handler reads this on each request, so setting it changes only the answers after that
    // point.
    std::atomic<bool> close_idle = false;
    FakeHub hub([&close_idle](const FakeRequest&) {
        FakeAnswer answer;
        answer.keep_alive = true;
        answer.closed_when_idle = close_idle;
        return answer;
    });
    // Three keep-alive requests in a row must share one connection, as the count of 1 below
    // checks.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(mcp::hub_get(m_hub, hub.port(), "/mcp/windows"));
    EXPECT_EQ(hub.connections(), 1);
    EXPECT_EQ(hub.requests().size(), 3u);

    // The Hub closes the connection after answering: the next request finds
    // it closed, goes out once on a new connection, and is answered.
    close_idle = true;
    ASSERT_TRUE(mcp::hub_get(m_hub, hub.port(), "/mcp/windows"));
    ASSERT_TRUE(mcp::hub_post(m_hub, hub.port(), "/mcp/op", json::object()));
    // Two connections and five requests in total: the request that found the old connection closed
    // went out once, on the new connection, and was not also counted on the old one.
    EXPECT_EQ(hub.connections(), 2);
    EXPECT_EQ(hub.requests().size(), 5u);
}

// The defaults are 60s and 150s. Chart routes match by path with any query ignored, as wait_ready
// shows. Near misses such as /mcp/op/x and /mcp/opx keep the short limit, and so does /mcp/get
// with its query.
TEST(HubRequestLimits, OnlyTheRoutesThatWaitForAChartGetTheLongLimit)
{
    mcp::HubClient hub;
    EXPECT_EQ(hub.request_limit, std::chrono::seconds(60));
    EXPECT_EQ(hub.chart_request_limit, std::chrono::seconds(150));
    for (std::string_view path : {"/mcp/op", "/mcp/export_png", "/mcp/export_svg", "/mcp/save", "/mcp/place_chart",
             "/mcp/create_async", "/mcp/close", "/mcp/wait_ready?window_label=a&timeout_ms=1"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(mcp::request_limit_for(hub, path), std::chrono::seconds(150));
    }
    for (std::string_view path : {"/mcp/get?window_label=a", "/mcp/windows", "/mcp/sessions", "/mcp/pptx/sessions",
             "/mcp/presentations", "/mcp/save_as", "/mcp/port", "/mcp/op/x", "/mcp/opx"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(mcp::request_limit_for(hub, path), std::chrono::seconds(60));
    }
}

TEST_F(HubRequests, DebugLineOnlyWhenSwitchedOnAndWithoutTheQuery)
{
    FakeHub hub([](const FakeRequest&) { return FakeAnswer {}; });
    testing::internal::CaptureStderr();
    (void)mcp::hub_get(m_hub, hub.port(), "/mcp/get?window_label=secret");
    // The fixture unsets the debug variable, so a request writes nothing at all to stderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // An upper-case TRUE switches the debug line on here, while the discovery tests show the
    // no-autolaunch switch ignores TRUE; the two variables are read differently.
    ScopedEnv debug("QUILLFRAME_MCP_DEBUG", "TRUE");
    testing::internal::CaptureStderr();
    (void)mcp::hub_get(m_hub, hub.port(), "/mcp/get?window_label=secret");
    std::string line = testing::internal::GetCapturedStderr();
    // The line gives the method and the path with its query dropped, then the elapsed time ending
    // in ms, so the query value never reaches stderr.
    EXPECT_TRUE(line.starts_with("[mcp-adapter] GET /mcp/get — ")) << line;
    EXPECT_TRUE(line.ends_with("ms\n")) << line;
    EXPECT_EQ(line.find("secret"), std::string::npos);
}

// loopback_server_uid scans a kernel TCP table for the row whose local port is the server's and
// whose remote port is the client's, and returns that row's uid. The listener row, with remote
// port 0, and the client's own row, with the ports swapped, must not match, so the first case
// yields 1234 from the third row.
TEST(HubPeerOwner, FindsTheServerSideRowOfTheConnection)
{
    // Server port 5847 (16D7), client port 40000 (9C40); rows as the kernel
    // prints them on this (little-endian) machine.
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:16D7 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1 0\n"
        "   1: 0100007F:9C40 0100007F:16D7 01 00000000:00000000 00:00000000 00000000  1000        0 2 1 0\n"
        "   2: 0100007F:16D7 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1234        0 3 1 0\n";
    // An IPv6-width table with the same two ports, as a dual-stack listener produces; its one row
    // carries uid 77.
    const std::string table6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0000000000000000FFFF00000100007F:16D7 0000000000000000FFFF00000100007F:9C40 01 00000000:00000000 "
        "00:00000000 00000000   77        0 3 1 0\n";
    struct Case { const char* name; const std::string& table; uint16_t server, client; std::optional<unsigned> uid; };
    const Case cases[] = {
        {"accepted row, not the listener or the client's row", table, 5847, 40000, 1234u},
        {"other connection", table, 5847, 40001, std::nullopt},
        {"dual-stack listener", table6, 5847, 40000, 77u},
        {"empty table", std::string(), 5847, 40000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mcp::loopback_server_uid(c.table, c.server, c.client), c.uid);
    }
}

TEST_F(HubRequests, RefusesAPortHeldByAnotherUser)
{
    // Changing the file-system uid needs root, so without it the test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a socket owned by another user";
    // A socket's owner is the file-system uid of the thread that creates it
    // (for an accepted one, of the thread that accepts it).
    ::setfsuid(65534);
    // Created under uid 65534, the socket is listed as that user's. The uid is set back to 0 at
    // once so the rest of the test runs as root.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setfsuid(0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The zeroed address asked for port 0, so the kernel picks a free port, which getsockname
    // reads back.
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    uint16_t port = ntohs(address.sin_port);
    // The server thread accepts under uid 65534 too, so the accepted connection's row carries that
    // uid. It answers with a valid 200 and {}, so the expected error cannot come from the reply.
    std::thread server([listener] {
        ::setfsuid(65534);
        int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0)
            return;
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        (void)!::write(connection, answer, sizeof answer - 1);
        char sink[4096];
        // Reads until the peer closes the connection or the read fails.
        while (::read(connection, sink, sizeof sink) > 0) {
        }
        ::close(connection);
    });

    write_state_file("mcp-token", "secret-token");
    auto result = mcp::hub_get(m_hub, port, "/mcp/windows");
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    // The shutdown just before wakes an accept that never received a connection, so this join
    // cannot hang.
    server.join();
    ASSERT_FALSE(result);
    // The text names the port and says another user's program holds it.
    EXPECT_EQ(result.error().message, "request to /mcp/windows failed: port " + std::to_string(port)
            + " is held by another user's program, not this user's Hub");
}

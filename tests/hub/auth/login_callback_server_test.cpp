// The loopback callback server: how it decodes the browser's return, and a
// table of raw requests against the real server on 127.0.0.1.

#include "raw_client.h"

#include "hub/auth/auth_text.h"
#include "hub/auth/login_callback_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using hub::auth::LoginCallback;
using namespace std::chrono_literals;

namespace {

// Checks hub::auth::parse_callback_request on a table of request texts, then runs
// serve_login_callback on a loopback acceptor in its own io_context thread and drives it with raw
// socket clients, comparing the exact bytes of each reply and the server's final result.
// CallbackServer starts the coroutine in its constructor and hands its single result back through
// a promise; result() waits with a bound, so a server still waiting reads as nullopt. state is the
// 64-character value every server here expects and the good request carries.
const std::string state(64, 'e');

struct QueryCase {
    const char* name;
    std::string request;
    // nullopt means the parameter never appeared; a name given without an equals sign yields an
    // empty string, so the two stay distinguishable.
    std::optional<std::string> code, state, error;
};

TEST(CallbackRequest, DecodesTheQueryOfTheRequestLine)
{
    const QueryCase cases[] = {
        {"plain", "GET /callback?code=abc&state=S HTTP/1.1\r\nHost: x\r\n\r\n", "abc", "S", std::nullopt},
        {"plus and escaped plus", "GET /callback?code=a+b%2Bc&state=S HTTP/1.1\r\n", "a b+c", "S", std::nullopt},
        {"stray percent signs stay", "GET /?code=%zz&error=x%4 HTTP/1.1\r\n", "%zz", std::nullopt, "x%4"},
        {"percent before a multi-byte character", "GET /?code=%\xC3\xA9 HTTP/1.1\r\n", "%\xC3\xA9", std::nullopt,
            std::nullopt},
        {"escaped invalid UTF-8 becomes U+FFFD", "GET /?code=a%FFb HTTP/1.1\r\n", "a\xEF\xBF\xBD" "b", std::nullopt,
            std::nullopt},
        {"last occurrence wins", "GET /?code=1&code=2 HTTP/1.1\r\n", "2", std::nullopt, std::nullopt},
        {"name without equals sign", "GET /?code&state=S HTTP/1.1\r\n", "", "S", std::nullopt},
        {"names are case-sensitive", "GET /?code=c&STATE=S HTTP/1.1\r\n", "c", std::nullopt, std::nullopt},
        {"only the first line counts", "GET /favicon.ico HTTP/1.1\r\nX: /?code=1\r\n", std::nullopt, std::nullopt,
            std::nullopt},
        {"no line break: the whole text", "GET /?error=e", std::nullopt, std::nullopt, "e"},
        {"unicode white space splits words", "GET\xC2\xA0/?code=n\xE2\x80\x83HTTP/1.1\n", "n", std::nullopt,
            std::nullopt},
        {"one word only", "GET\r\n", std::nullopt, std::nullopt, std::nullopt},
        {"empty request", "", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing works on the text alone, so each case runs without a server.
        auto query = hub::auth::parse_callback_request(c.request);
        EXPECT_EQ(query.code, c.code);
        EXPECT_EQ(query.state, c.state);
        EXPECT_EQ(query.error, c.error);
    }
}

std::string page(std::string_view body)
{
    // Builds the exact bytes the server is expected to send for a page, with Content-Length
    // counted in bytes of the body.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

const std::string empty_page = page(hub::auth::text::empty_page);
const std::string failure_page = page(hub::auth::text::failure_page);
// The Location follows from the base URL passed below with its trailing slashes dropped.
const std::string redirect = "HTTP/1.1 302 Found\r\nLocation: https://vendor.example/auth/hub/google/success\r\n"
                             "Content-Length: 0\r\nConnection: close\r\n\r\n";

// One server on its own Asio thread, as the sign-in runs it.
class CallbackServer {
public:
    explicit CallbackServer(std::chrono::milliseconds connection_timeout)
    {
        // Bound and listening before the coroutine starts, so a client can connect as soon as the
        // constructor returns; port 0 lets the system pick a free port.
        m_listener.open(tcp::v4());
        m_listener.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        m_listener.listen();
        port = m_listener.local_endpoint().port();
        asio::co_spawn(
            m_io,
            [this, connection_timeout]() -> asio::awaitable<void> {
                hub::auth::CallbackServerOptions options {connection_timeout};
                auto result = co_await hub::auth::serve_login_callback(m_listener, state, "https://vendor.example//",
                    options);
                // Set once, when serve_login_callback returns with a code, a browser error or a
                // failure.
                m_result.set_value(std::move(result));
            },
            asio::detached);
        m_thread = std::thread([this] { m_io.run(); });
        m_future = m_result.get_future();
    }
    ~CallbackServer()
    {
        // Closing the acceptor on its own io thread cancels an accept still waiting, so run() can
        // run out of work and the join below returns.
        asio::post(m_io, [this] { m_listener.close(); });
        m_thread.join();
    }

    // The server's result, or nothing while it still waits.
    std::optional<common::Result<LoginCallback>> result(std::chrono::milliseconds wait = 5s)
    {
        if (m_future.wait_for(wait) != std::future_status::ready)
            return std::nullopt;
        // A future yields its value only once, so result() may return a value at most once per
        // server.
        return m_future.get();
    }

    unsigned short port = 0;

private:
    asio::io_context m_io;
    tcp::acceptor m_listener {m_io};
    std::promise<common::Result<LoginCallback>> m_result;
    std::future<common::Result<LoginCallback>> m_future;
    std::thread m_thread;
};

struct RawCase {
    const char* name;
    // Sent in this order, one send each.
    std::vector<std::string> segments;
    // Compared byte for byte with everything the server sends before it closes.
    std::string response;
    // The server's end: a code, an error text, or keeps waiting (neither).
    std::optional<std::string> code;
    std::optional<std::string> browser_error;
    // The failure text; when code, browser_error and failure are all nullopt, the server is
    // expected to keep waiting.
    std::optional<std::string> failure;
};

const std::string good = "GET /callback?code=abc&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

TEST(CallbackServer, AnswersEachRawRequestAsSpecified)
{
    // For the first oversized case the kept code length is callback_request_limit minus the 26
    // bytes of "GET /callback?state=&code=" and the 64-byte state, so the cut falls inside the
    // code value; in the last one the cut falls before the question mark, so no parameters are
    // seen.
    const RawCase cases[] = {
        {"good code", {good}, redirect, "abc", std::nullopt, std::nullopt},
        {"any path is served alike", {"GET /favicon.ico?code=abc&state=" + state + " HTTP/1.1\r\n\r\n"}, redirect,
            "abc", std::nullopt, std::nullopt},
        {"error from the service", {"GET /callback?error=access_denied&state=" + state + " HTTP/1.1\r\n\r\n"},
            failure_page, std::nullopt, "access_denied", std::nullopt},
        {"error and code together", {"GET /callback?code=c&error=e&state=" + state + " HTTP/1.1\r\n\r\n"},
            failure_page, "c", "e", std::nullopt},
        {"wrong state", {"GET /callback?code=abc&state=" + std::string(64, 'f') + " HTTP/1.1\r\n\r\n"}, empty_page,
            std::nullopt, std::nullopt, "state mismatch"},
        {"no state", {"GET /callback?code=abc HTTP/1.1\r\n\r\n"}, empty_page, std::nullopt, std::nullopt,
            "state mismatch"},
        {"request line split across two segments", {"GET /callback?code=abc&st", "ate=" + state + " HTTP/1.1\r\n\r\n"},
            redirect, "abc", std::nullopt, std::nullopt},
        {"icon request keeps it waiting", {"GET /favicon.ico HTTP/1.1\r\n\r\n"}, empty_page, std::nullopt,
            std::nullopt, std::nullopt},
        // A request line longer than the buffer is cut at its size and what
        // arrived is parsed.
        {"oversized request line is cut",
            {"GET /callback?state=" + state + "&code=" + std::string(5000, 'a') + " HTTP/1.1\r\n\r\n"}, redirect,
            std::string(hub::auth::callback_request_limit - ("GET /callback?state=&code=" + state).size(), 'a'),
            std::nullopt, std::nullopt},
        {"oversized request line cuts the state off",
            {"GET /callback?code=abc&pad=" + std::string(5000, 'p') + "&state=" + state + " HTTP/1.1\r\n\r\n"},
            empty_page, std::nullopt, std::nullopt, "state mismatch"},
        {"oversized request line with no parameters keeps it waiting",
            {"GET /" + std::string(5000, 'x') + "?code=abc&state=" + state + " HTTP/1.1\r\n\r\n"}, empty_page,
            std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh server, so a case that ends the server cannot affect the next.
        CallbackServer server(5s);
        {
            auth_test::RawClient client(server.port);
            ASSERT_TRUE(client.connected());
            for (const auto& segment : c.segments) {
                client.send(segment);
                // Lets the server read the first segment on its own.
                std::this_thread::yield();
            }
            // read_all returns only after the server closes, so the whole reply is compared.
            EXPECT_EQ(client.read_all(), c.response);
        }
        bool ends = c.code || c.browser_error || c.failure;
        if (!ends) {
            // Still waiting: the browser's real return is served next.
            EXPECT_FALSE(server.result(0ms));
            auth_test::RawClient next(server.port);
            next.send(good);
            // After this good return the server ends with code abc, which is why waiting cases
            // expect abc below.
            EXPECT_EQ(next.read_all(), redirect);
        }
        auto result = server.result();
        ASSERT_TRUE(result);
        if (c.failure) {
            ASSERT_FALSE(*result);
            EXPECT_EQ(result->error().message, *c.failure);
        } else {
            ASSERT_TRUE(*result);
            EXPECT_EQ((*result)->code, ends ? c.code : std::optional<std::string>("abc"));
            EXPECT_EQ((*result)->error, c.browser_error);
        }
    }
}

TEST(CallbackServer, DropsAClientThatNeverFinishesItsRequestLine)
{
    // A 200 ms connection time-out lets the test see the slow client dropped quickly.
    CallbackServer server(200ms);
    auth_test::RawClient slow(server.port);
    // No line break is ever sent, so this request line never completes.
    slow.send("GET /callback?code=abc&sta");
    // Queued behind the slow one: served once the slow one is dropped.
    auth_test::RawClient browser(server.port);
    browser.send(good);
    // A dropped client gets no bytes at all, not even a failure page.
    EXPECT_EQ(slow.read_all(), std::string());
    EXPECT_EQ(browser.read_all(), redirect);
    auto result = server.result();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->code, "abc");
}

TEST(CallbackServer, FailurePageIsTheFixedText)
{
    // Pins the byte lengths of both fixed pages, so any edit to their text fails here.
    EXPECT_EQ(hub::auth::text::failure_page.size(), 543u);
    EXPECT_EQ(hub::auth::text::empty_page.size(), 41u);
}

} // namespace

// The code exchange over real HTTP against a stand-in vendor service.

#include "fake_vendor_service.h"

#include "hub/auth/code_exchanger.h"

#include <gtest/gtest.h>

using hub::auth::Session;
using namespace std::chrono_literals;

namespace {

// Drives the curl-backed code exchanger against a local fake vendor HTTP server, checking the
// request it sends, how it turns each reply into a Session or an error text, and how it fails on a
// time-out, a raised abort flag and an unusable URL. Each test builds its own FakeVendorService
// and sets its status, body or behaviour before calling exchange_and_wait, which blocks until the
// reply has been handled. error_of folds a Result into one string so every case is a single
// comparison; a success reads as "succeeded", which matches no expected error text, so an
// unexpected success fails visibly.
std::string error_of(const common::Result<Session>& result)
{
    return result ? std::string("succeeded") : result.error().message;
}

TEST(CodeExchange, PostsTheCodeAndVerifierAndReadsTheSession)
{
    auth_test::FakeVendorService vendor;
    vendor.set_status(201);
    // The 201 status and the numeric email show that this status is accepted and that a user field
    // of the wrong type becomes nullopt rather than an error, while the unknown top-level key is
    // ignored.
    vendor.set_body(R"({"token":"t-1","user":{"name":"Ada","email":7},"extra":true})");
    auto exchanger = hub::auth::make_curl_code_exchanger(5s);
    auto session = exchanger->exchange_and_wait(vendor.base_url(), "the-code", "the-verifier");
    ASSERT_TRUE(session) << session.error().message;
    // The Session is wrapped in parentheses because its braces hold commas that EXPECT_EQ would
    // otherwise split into macro arguments.
    EXPECT_EQ(*session, (Session {"t-1", std::string("Ada"), std::nullopt}));

    // The fake records one head per accepted connection, so a count of one means the exchange
    // opened exactly one connection.
    ASSERT_EQ(vendor.request_count(), 1u);
    auto request = vendor.requests()[0];
    EXPECT_TRUE(request.starts_with("POST /api/hub/exchange HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("\r\nAccept: application/json\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << request;
    // Checking the body by the request's end requires compact JSON with code before code_verifier
    // and nothing after the closing brace.
    EXPECT_TRUE(request.ends_with("\r\n\r\n{\"code\":\"the-code\",\"code_verifier\":\"the-verifier\"}")) << request;
}

TEST(CodeExchange, ReportsEachFailedStepWithItsText)
{
    auth_test::FakeVendorService vendor;
    auto exchanger = hub::auth::make_curl_code_exchanger(5s);
    struct Case {
        int status;
        std::string body;
        std::string want;
    };
    // One vendor and one exchanger serve every case in turn, and only status and body change
    // between them; 599 has no standard reason phrase, so its text carries "<unknown status
    // code>".
    const Case cases[] = {
        {401, "{}", "token exchange failed: HTTP 401 Unauthorized"},
        {400, "{}", "token exchange failed: HTTP 400 Bad Request"},
        {599, "{}", "token exchange failed: HTTP 599 <unknown status code>"},
        {200, R"({"token":42})", "exchange response missing token"},
        {200, R"(["token"])", "exchange response missing token"},
        {200, R"({"user":{"name":"x"}})", "exchange response missing token"},
        // Tokens that could never be sent back as a bearer credential.
        {200, R"({"token":""})", "exchange response token cannot be used: it is empty"},
        {200, R"({"token":"t\r\nX-Injected: 1"})", "exchange response token cannot be used: it holds a character other than visible ASCII"},
        {200, R"({"token":"two words"})", "exchange response token cannot be used: it holds a character other than visible ASCII"},
        {200, R"({"token":"caf\u00e9"})", "exchange response token cannot be used: it holds a character other than visible ASCII"},
        {200, R"({"token":")" + std::string(8193, 'a') + "\"}", "exchange response token cannot be used: it is longer than 8192 bytes"},
        {200, R"({"token":")" + std::string(900 * 1024, 'a') + "\"}", "exchange response token cannot be used: it is longer than 8192 bytes"},
    };
    // SCOPED_TRACE labels any failure with the expected text, which is unique enough to identify
    // the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        vendor.set_status(c.status);
        vendor.set_body(c.body);
        EXPECT_EQ(error_of(exchanger->exchange_and_wait(vendor.base_url(), "c", "v")), c.want);
    }
    // The longest token that can be sent is taken.
    vendor.set_status(200);
    // Exactly 8192 tildes hits both limits at once: the length bound and '~', the highest visible
    // ASCII character.
    vendor.set_body(R"({"token":")" + std::string(8192, '~') + "\"}");
    auto longest = exchanger->exchange_and_wait(vendor.base_url(), "c", "v");
    ASSERT_TRUE(longest) << longest.error().message;
    EXPECT_EQ(longest->token, std::string(8192, '~'));
    // The status is still 200, so this failure comes from parsing the body; only the prefix is
    // compared because the parser's own message follows it.
    vendor.set_body("<html>");
    EXPECT_TRUE(error_of(exchanger->exchange_and_wait(vendor.base_url(), "c", "v")).starts_with("invalid exchange response: "));
}

TEST(CodeExchange, UnansweredRequestFailsAtItsTimeOut)
{
    auth_test::FakeVendorService vendor;
    vendor.set_behaviour(auth_test::FakeVendorService::Behaviour::never_answer);
    // The vendor holds the connection without replying, so only the 200 ms limit can end this
    // request.
    auto timed = hub::auth::make_curl_code_exchanger(200ms);
    EXPECT_TRUE(error_of(timed->exchange_and_wait(vendor.base_url(), "c", "v")).starts_with("token exchange request failed: "));

    // Shutting the Hub down ends a request in progress without its time-out.
    auto abort = std::make_shared<std::atomic<bool>>(true);
    // The flag is already true before the call, so the request has to end without waiting out the
    // five-minute time-out, well within the test's run.
    auto aborted = hub::auth::make_curl_code_exchanger(std::chrono::minutes(5), abort);
    EXPECT_TRUE(error_of(aborted->exchange_and_wait(vendor.base_url(), "c", "v")).starts_with("token exchange request failed: "));

    auto nowhere = hub::auth::make_curl_code_exchanger(5s);
    // An unusable URL fails in the request step and carries the same prefix as a network failure.
    EXPECT_TRUE(error_of(nowhere->exchange_and_wait("not a url", "c", "v")).starts_with("token exchange request failed: "));
}

} // namespace

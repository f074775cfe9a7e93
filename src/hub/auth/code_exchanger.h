#pragma once
// Trades the one-time code from the browser's return for a session token:
// POST {base}/api/hub/exchange with the code and the PKCE verifier.

#include "common/completion.h"
#include "common/result.h"
#include "hub/auth/session_record.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace hub::net {
class WebClient;
}

namespace hub::auth {

class CodeExchanger {
public:
    virtual ~CodeExchanger() = default;
    // Returns at once; `done` gets, once and from any thread, the session
    // from the reply or the exact error text of the failed step ("token
    // exchange request failed: ...", "token exchange failed: HTTP ...",
    // "invalid exchange response: ...", "exchange response missing token").
    virtual void exchange(std::string_view base_url, const std::string& code, const std::string& verifier,
        common::Completion<common::Result<Session>> done) = 0;

    // The same, waited for, at most `limit`: for tests and tools on a thread
    // of their own.
    [[nodiscard]] common::Result<Session> exchange_and_wait(std::string_view base_url, const std::string& code,
        const std::string& verifier, std::chrono::milliseconds limit = std::chrono::seconds(60));
};

// "401 Unauthorized"; "<unknown status code>" after the number when the
// code has no standard reason phrase.
[[nodiscard]] std::string status_with_reason(int status);

// Reads the exchange reply's body: "token" must be a string that can be sent
// back as a bearer credential ("exchange response token cannot be used: "
// and why otherwise); "user"."name" and "user"."email" are taken when they
// are strings.
[[nodiscard]] common::Result<Session> parse_exchange_reply(std::string_view body);

// libcurl, a fresh handle per request on `client`'s multi handle (null: a
// client of the exchanger's own), TLS verification on, no redirects (they
// would carry the verifier elsewhere), `timeout` on the whole request.
// Setting `abort` makes a request in progress end at once (Hub shutdown).
// The client must outlive the exchanger.
[[nodiscard]] std::shared_ptr<CodeExchanger> make_curl_code_exchanger(std::chrono::milliseconds timeout,
    std::shared_ptr<std::atomic<bool>> abort = nullptr, net::WebClient* client = nullptr);

} // namespace hub::auth

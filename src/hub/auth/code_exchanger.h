#pragma once
// Trades the one-time code from the browser's return for a session token:
// POST {base}/api/hub/exchange with the code and the PKCE verifier.

#include "common/result.h"
#include "hub/auth/session_record.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace hub::auth {

class CodeExchanger {
public:
    virtual ~CodeExchanger() = default;
    // The session from the reply, or the exact error text of the failed step
    // ("token exchange request failed: ...", "token exchange failed: HTTP ...",
    // "invalid exchange response: ...", "exchange response missing token").
    [[nodiscard]] virtual common::Result<Session> exchange(std::string_view base_url, const std::string& code,
        const std::string& verifier) = 0;
};

// "401 Unauthorized"; "<unknown status code>" after the number when the
// code has no standard reason phrase.
[[nodiscard]] std::string status_with_reason(int status);

// Reads the exchange reply's body: "token" must be a string; "user"."name"
// and "user"."email" are taken when they are strings.
[[nodiscard]] common::Result<Session> parse_exchange_reply(std::string_view body);

// libcurl, a fresh handle per request, TLS verification on, no redirects
// (they would carry the verifier elsewhere), `timeout` on the whole request.
// Setting `abort` makes a request in progress end at once (Hub shutdown).
[[nodiscard]] std::shared_ptr<CodeExchanger> make_curl_code_exchanger(std::chrono::milliseconds timeout,
    std::shared_ptr<std::atomic<bool>> abort = nullptr);

} // namespace hub::auth

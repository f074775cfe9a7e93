#pragma once
// Asks the vendor's web service whether a session token is still valid.
// Only the status of the answer matters; its body is never read.

#include "common/completion.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace hub::net {
class WebClient;
}

namespace hub::auth {

struct TokenCheckOutcome {
    // False when no answer came (no connection, time-out, a bad address, a
    // failed secure connection); error then says why, without the token.
    bool answered = false;
    int status = 0;
    std::string error;
};

class TokenValidator {
public:
    virtual ~TokenValidator() = default;
    // GET {base_url}/api/validate-token with the token as a bearer
    // credential. Returns at once; `done` gets the outcome once, from any
    // thread, and must not block there.
    virtual void check_token(std::string_view base_url, const std::string& token,
        common::Completion<TokenCheckOutcome> done) = 0;
};

// libcurl, a fresh handle per request on `client`'s multi handle (null: a
// client of the validator's own), TLS verification on, no redirects, the
// given limit on the whole request. The client must outlive the validator.
[[nodiscard]] std::shared_ptr<TokenValidator> make_curl_token_validator(std::chrono::milliseconds timeout,
    net::WebClient* client = nullptr);

} // namespace hub::auth

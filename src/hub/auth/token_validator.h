#pragma once
// Asks the vendor's web service whether a session token is still valid.
// Only the status of the answer matters; its body is never read.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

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
    // GET {base_url}/api/validate-token with the token as a bearer credential.
    [[nodiscard]] virtual TokenCheckOutcome check_token(std::string_view base_url, const std::string& token) = 0;
};

// libcurl, a fresh handle per request, TLS verification on, no redirects,
// the given limit on the whole request.
[[nodiscard]] std::shared_ptr<TokenValidator> make_curl_token_validator(std::chrono::milliseconds timeout);

} // namespace hub::auth

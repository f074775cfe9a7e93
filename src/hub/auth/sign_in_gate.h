#pragma once
// The check that guards the Hub's chart routes: a request may run only with a
// signed-in session whose token the vendor's web service has not refused.
//
// The gate prefers availability: an unreachable service, a time-out or an
// unexpected status lets the request pass, so a user who is offline can keep
// working with charts. It refuses only without a session or after the service
// (or the page, within the last five minutes) said the token is not valid.

#include "hub/auth/token_validator.h"

#include <chrono>
#include <memory>
#include <string>

namespace hub::auth {

class SessionState;

struct GateDecision {
    bool pass = false;
    // On a refusal: 401, the content type the chart routes answer with, and
    // the exact not_authenticated JSON body. Unused on a pass.
    int status = 0;
    std::string content_type;
    std::string body;
};

class SignInGate {
public:
    virtual ~SignInGate() = default;
    // Blocking: the first call of a process may read the credential store (up
    // to about 5 s) and any call may make one request to the web service (up
    // to the validation time-out). Call it off the server's I/O threads.
    [[nodiscard]] virtual GateDecision check_chart_request() = 0;
};

struct GateOptions {
    // Sends the token check; the default is the libcurl client.
    std::shared_ptr<TokenValidator> validator;
    // The whole validation request, connection included.
    std::chrono::milliseconds validation_timeout { 12000 };
};

// The gate over the process's session state. The state must outlive the gate.
[[nodiscard]] std::unique_ptr<SignInGate> make_sign_in_gate(SessionState& state, GateOptions options = {});

} // namespace hub::auth

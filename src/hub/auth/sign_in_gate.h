#pragma once
// The check that guards the Hub's chart routes: a request may run only with a
// signed-in session whose token the vendor's web service has not refused.
//
// The gate prefers availability: an unreachable service, a time-out or an
// unexpected status lets the request pass, so a user who is offline can keep
// working with charts. It refuses only without a session, after the service
// (or the page, within the last five minutes) said the token is not valid, or
// when the token cannot be sent at all (see unsendable_token_reason), which
// it treats as a refused token.

#include "common/completion.h"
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
    // Reads the session's stores once per process without holding the
    // caller's thread: `done` is called once they have been read (or the
    // gate went), after which check_chart_request never waits on the
    // credential store.
    virtual void when_ready(common::Completion<bool> done) { done(true); }
    // Returns at once; `done` gets the decision once, from any thread. A
    // call may send one request to the web service and then answers when it
    // does (within the validation time-out); concurrent calls each send their
    // own, side by side. Call it once when_ready answered: before, it may
    // read the credential store on the calling thread.
    virtual void check_chart_request(common::Completion<GateDecision> done) = 0;

    // The same, waited for, at most `limit`: for tests and tools on a thread
    // of their own, never on the server's threads.
    [[nodiscard]] GateDecision check_chart_request_and_wait(
        std::chrono::milliseconds limit = std::chrono::seconds(60));
};

struct GateOptions {
    // Sends the token check; the default is the libcurl client on
    // `web_client` (or on a client of its own when that is null).
    std::shared_ptr<TokenValidator> validator;
    // The whole validation request, connection included.
    std::chrono::milliseconds validation_timeout { 12000 };
    net::WebClient* web_client = nullptr;
};

// The gate over the process's session state. The state must outlive the gate.
[[nodiscard]] std::unique_ptr<SignInGate> make_sign_in_gate(SessionState& state, GateOptions options = {});

} // namespace hub::auth

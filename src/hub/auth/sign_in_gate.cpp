#include "hub/auth/sign_in_gate.h"

#include "common/completion_wait.h"
#include "hub/auth/auth_text.h"
#include "config/hub_base_url.h"
#include "hub/auth/session_state.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace hub::auth {

namespace {

GateDecision refuse(std::string_view message)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["error"] = text::not_authenticated;
    body["message"] = message;
    return GateDecision { false, 401, std::string(text::refusal_content_type), body.dump() };
}

GateDecision pass()
{
    return GateDecision { true, 0, {}, {} };
}

class SessionSignInGate final : public SignInGate {
public:
    SessionSignInGate(SessionState& state, std::shared_ptr<TokenValidator> validator)
        : m_state(state)
        , m_validator(std::move(validator))
    {
    }

    void when_ready(common::Completion<bool> done) override
    {
        auto shared = common::share(std::move(done));
        m_state.load_session_then(common::Completion<common::Result<std::optional<Session>>>(
            [shared](const common::Result<std::optional<Session>>&) { (*shared)(true); }, std::optional<Session>()));
    }

    void check_chart_request(common::Completion<GateDecision> done) override
    {
        check(Round::first, common::share(std::move(done)));
    }

private:
    // A second round only when a newer session replaced the one checked.
    enum class Round { first, again };

    void check(Round round, common::SharedCompletion<GateDecision> done)
    {
        auto session = m_state.load_session();
        if (!session) {
            (*done)(refuse(text::no_session_message));
            return;
        }
        if (unsendable_token_reason(session->token)) {
            // Every check of such a token would fail before it left, which
            // would read as offline and pass for ever: it is refused instead.
            sign_out_and_refuse(round, std::move(done), session->token);
            return;
        }
        switch (m_state.cached_session_validation_for(session->token)) {
        case CachedValidation::valid:
            (*done)(pass());
            return;
        case CachedValidation::invalid:
            (*done)(refuse(text::rejected_message));
            return;
        case CachedValidation::unknown:
            break;
        }

        // Each check that finds nothing cached sends its own request; they
        // wait side by side on the web client, none holding a thread. The
        // answer is recorded for the token it was about, never for a session
        // signed in since. Dropped unanswered (the Hub stops), it counts as
        // no answer.
        std::string token = session->token;
        m_validator->check_token(hub_base_url(), token,
            common::Completion<TokenCheckOutcome>(
                [this, round, done, token](TokenCheckOutcome outcome) mutable {
                    judge(round, std::move(done), std::move(token), std::move(outcome));
                },
                TokenCheckOutcome {false, 0, "the request was abandoned"}));
    }

    // On the thread that delivered the outcome (the web client's): quick
    // state updates only; signing out goes to the session thread.
    void judge(Round round, common::SharedCompletion<GateDecision> done, std::string token, TokenCheckOutcome outcome)
    {
        if (!outcome.answered) {
            // Availability first: a user who is offline keeps working.
            m_state.storage().log(std::string(text::log_validation_offline) + outcome.error);
            m_state.record_session_validation_for(token, true);
            (*done)(pass());
            return;
        }
        if (outcome.status >= 200 && outcome.status <= 299) {
            m_state.record_session_validation_for(token, true);
            (*done)(pass());
            return;
        }
        if (outcome.status == 401 || outcome.status == 403) {
            sign_out_and_refuse(round, std::move(done), token);
            return;
        }
        // Not a statement about the token (a missing route, a server fault):
        // nothing is cached, so the next request asks again.
        (*done)(pass());
    }

    // The token was refused: the session goes (if it is still the one with
    // this token) and the request is refused as for a revoked session.
    void sign_out_and_refuse(Round round, common::SharedCompletion<GateDecision> done, const std::string& token)
    {
        // Dropped unanswered (the state is going), it counts as signed out.
        m_state.clear_session_if_token_then(token,
            common::Completion<bool>(
                [this, round, done](bool signed_out) {
                    if (signed_out || round == Round::again) {
                        (*done)(refuse(text::rejected_message));
                        return;
                    }
                    // A sign-in stored a new session while the old token
                    // was being checked: judge the request by the new one.
                    check(Round::again, done);
                },
                true));
    }

    SessionState& m_state;
    std::shared_ptr<TokenValidator> m_validator;
};

} // namespace

GateDecision SignInGate::check_chart_request_and_wait(std::chrono::milliseconds limit)
{
    return common::wait_for_answer<GateDecision>(
        [this](common::Completion<GateDecision> done) { check_chart_request(std::move(done)); }, limit,
        GateDecision {false, 500, "text/plain; charset=utf-8", std::string(text::gate_wait_timed_out)});
}

std::unique_ptr<SignInGate> make_sign_in_gate(SessionState& state, GateOptions options)
{
    auto validator = options.validator ? std::move(options.validator)
                                       : make_curl_token_validator(options.validation_timeout, options.web_client);
    return std::make_unique<SessionSignInGate>(state, std::move(validator));
}

} // namespace hub::auth

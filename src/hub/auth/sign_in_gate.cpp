#include "hub/auth/sign_in_gate.h"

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

    GateDecision check_chart_request() override
    {
        // A second round only when a newer session replaced the one checked.
        for (int round = 0;; ++round) {
            if (auto decision = check_once(round == 0))
                return *decision;
        }
    }

private:
    // Nothing when the service refused a token that is no longer held.
    std::optional<GateDecision> check_once(bool first_round)
    {
        auto session = m_state.load_session();
        if (!session)
            return refuse(text::no_session_message);
        switch (m_state.cached_session_validation_for(session->token)) {
        case CachedValidation::valid:
            return pass();
        case CachedValidation::invalid:
            return refuse(text::rejected_message);
        case CachedValidation::unknown:
            break;
        }

        // The server runs one check at a time on an executor of its own, so
        // requests that arrive meanwhile find this answer cached instead of
        // each asking again; the answer is recorded for the token it was
        // about, never for a session signed in since.
        auto outcome = m_validator->check_token(hub_base_url(), session->token);
        if (!outcome.answered) {
            // Availability first: a user who is offline keeps working.
            m_state.storage().log(std::string(text::log_validation_offline) + outcome.error);
            m_state.record_session_validation_for(session->token, true);
            return pass();
        }
        if (outcome.status >= 200 && outcome.status <= 299) {
            m_state.record_session_validation_for(session->token, true);
            return pass();
        }
        if (outcome.status == 401 || outcome.status == 403) {
            if (m_state.clear_session_if_token(session->token) || !first_round)
                return refuse(text::rejected_message);
            // A sign-in stored a new session while the old token was being
            // checked: judge the request by the new one.
            return std::nullopt;
        }
        // Not a statement about the token (a missing route, a server fault):
        // nothing is cached, so the next request asks again.
        return pass();
    }

    SessionState& m_state;
    std::shared_ptr<TokenValidator> m_validator;
};

} // namespace

std::unique_ptr<SignInGate> make_sign_in_gate(SessionState& state, GateOptions options)
{
    auto validator = options.validator ? std::move(options.validator)
                                       : make_curl_token_validator(options.validation_timeout);
    return std::make_unique<SessionSignInGate>(state, std::move(validator));
}

} // namespace hub::auth

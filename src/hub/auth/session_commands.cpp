/*
 * Turns SessionState calls into page replies: only the token and status commands return data, and
 * a missing session yields null rather than an error.
 */
#include "hub/auth/session_commands.h"

#include "hub/auth/session_state.h"

namespace hub::auth {

nlohmann::ordered_json hub_session_token(SessionState& state)
{
    auto session = state.load_session();
    if (!session)
        return nullptr;
    return session->token;
}

nlohmann::ordered_json hub_session_status(SessionState& state)
{
    return state.session_status_json();
}

nlohmann::ordered_json hub_clear_session(SessionState& state)
{
    state.clear_session();
    return nullptr;
}

nlohmann::ordered_json set_hub_authenticated(SessionState& state, bool authenticated)
{
    state.record_session_validation(authenticated);
    return nullptr;
}

} // namespace hub::auth

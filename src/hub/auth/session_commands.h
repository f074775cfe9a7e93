#pragma once
// The page commands about the session, as plain functions the shell's command
// dispatch calls. Each reply is the JSON the page receives. The first three
// may wait on the credential store: the dispatch runs them on the session
// thread (SessionState's *_then forms), never on the UI thread or a worker.

#include <nlohmann/json.hpp>

namespace hub::auth {

class SessionState;

// The token exactly as held, or null without a session.
[[nodiscard]] nlohmann::ordered_json hub_session_token(SessionState& state);
// {"degraded","devAuthBypass","email","name","signedIn"}.
[[nodiscard]] nlohmann::ordered_json hub_session_status(SessionState& state);
// Signs out; null.
[[nodiscard]] nlohmann::ordered_json hub_clear_session(SessionState& state);
// The page's own statement about the token's validity; the session itself is
// not touched. null.
[[nodiscard]] nlohmann::ordered_json set_hub_authenticated(SessionState& state, bool authenticated);

} // namespace hub::auth

#pragma once
// The signed-in session with the vendor's web service, and its JSON forms.

#include "common/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace hub::auth {

struct Session {
    std::string token; // bearer token, used exactly as stored
    std::optional<std::string> name;
    std::optional<std::string> email;

    friend bool operator==(const Session&, const Session&) = default;
};

// A record counts as a session only if its token is not blank.
[[nodiscard]] bool has_usable_token(const Session& session);

// One line without whitespace, absent fields left out: the credential secret.
[[nodiscard]] common::Result<std::string> session_to_compact_json(const Session& session);
// Two-space indented, one key per line, no final newline: session.json.
[[nodiscard]] common::Result<std::string> session_to_pretty_json(const Session& session);
// Compact, absent fields written as null: the sign-in command's reply.
[[nodiscard]] common::Result<std::string> session_to_sign_in_reply_json(const Session& session);

// Reads a stored record (session.json or the credential secret). Refuses
// anything but one object with a string token; a repeated token, name or
// email key is refused too, since which copy wins would be a guess. Other
// keys are ignored. The token is not checked for blankness here.
[[nodiscard]] common::Result<Session> parse_stored_session(std::string_view text);

} // namespace hub::auth

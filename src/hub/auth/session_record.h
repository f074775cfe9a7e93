#pragma once
// The signed-in session with the vendor's web service, and its JSON forms.

#include "common/result.h"

#include <cstddef>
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

// The longest token the Hub keeps or sends.
inline constexpr std::size_t max_token_bytes = 8192;
// Why the token cannot travel as a bearer credential (empty, longer than
// max_token_bytes, or a byte outside visible ASCII 0x21-0x7E, which would
// break or extend the request's header), or nothing when it can.
[[nodiscard]] std::optional<std::string_view> unsendable_token_reason(std::string_view token);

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

#pragma once
// The bridge token: the secret the browser extension and the presentation
// add-in present. It lives in ~/.quillframe/browser-bridge-token and is held
// in memory from the server's start on.

#include "common/result.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace hub::bridge {

class BridgeToken {
public:
    // The token, or the empty text before it was loaded.
    [[nodiscard]] std::string copy() const
    {
        std::scoped_lock lock(m_mutex);
        return m_token;
    }
    void replace(std::string token)
    {
        std::scoped_lock lock(m_mutex);
        m_token = std::move(token);
    }

private:
    mutable std::mutex m_mutex;
    std::string m_token;
};

// Reads ~/.quillframe/browser-bridge-token (trimmed), creating it with a new
// UUID when missing, and stores it in token. Errors: the home folder's text,
// "failed to create ~/.quillframe: ...", "failed to read browser-bridge-token:
// ...", "failed to write browser-bridge-token: ...", "browser-bridge-token is
// empty".
[[nodiscard]] common::Result<std::string> ensure_bridge_token(BridgeToken& token);

// True when `presented` equals the loaded token byte for byte (compared in
// constant time). An empty token, loaded or presented, never matches: a Hub
// whose token could not be loaded must not let an empty hello token in.
[[nodiscard]] bool bridge_token_matches(const BridgeToken& token, std::string_view presented);

// Checks the x-quillframe-bridge-token header value (none when absent).
// Errors: 500 "bridge token unavailable" when no token is loaded, 401
// "invalid bridge token" for a missing, unusable or different value.
[[nodiscard]] common::Result<void> check_bridge_token_header(const BridgeToken& token,
    std::optional<std::string_view> header_value);

} // namespace hub::bridge

namespace hub::http::text {
inline constexpr std::string_view bridge_token_unavailable = "bridge token unavailable";
inline constexpr std::string_view invalid_bridge_token = "invalid bridge token";
} // namespace hub::http::text

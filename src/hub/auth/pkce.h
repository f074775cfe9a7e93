#pragma once
// The values a browser sign-in is made of: the PKCE verifier and its S256
// challenge, the state that ties the browser's return to this sign-in, and
// the query encoding of the sign-in address.

#include <string>
#include <string_view>

namespace hub::auth {

struct PkceValues {
    // 64 lower-case hex digits; leaves the program only in the code exchange.
    std::string verifier;
    // base64url (no padding) of SHA-256 over the verifier: 43 characters.
    std::string challenge;
    // 64 lower-case hex digits, checked by the callback server.
    std::string state;
};

// Fresh random values, made in the order verifier, challenge, state.
[[nodiscard]] PkceValues make_pkce_values();

// Two random version-4 UUIDs, each as 32 hex digits without hyphens.
[[nodiscard]] std::string two_uuid_hex();
[[nodiscard]] std::string pkce_challenge(std::string_view verifier);

// Keeps ASCII letters, digits and "-._~"; every other byte becomes "%XX"
// with upper-case hex digits.
[[nodiscard]] std::string encode_query_value(std::string_view text);

} // namespace hub::auth

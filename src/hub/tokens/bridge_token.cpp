/*
 * Loads the bridge token file into the shared in-memory holder and checks presented tokens against
 * it in constant time; an empty expected token never matches.
 */
#include "hub/tokens/bridge_token.h"

#include "hub/tokens/token_file.h"

namespace hub::bridge {

common::Result<std::string> ensure_bridge_token(BridgeToken& token)
{
    auto loaded = http::ensure_token_file("browser-bridge-token");
    if (!loaded)
        return loaded.error();
    token.replace(*loaded);
    return *loaded;
}

bool bridge_token_matches(const BridgeToken& token, std::string_view presented)
{
    auto expected = token.copy();
    return !expected.empty() && http::secrets_equal(presented, expected);
}

common::Result<void> check_bridge_token_header(const BridgeToken& token, std::optional<std::string_view> header_value)
{
    auto expected = token.copy();
    if (expected.empty())
        return common::Error(500, std::string(http::text::bridge_token_unavailable));
    std::string_view presented = header_value.value_or(std::string_view());
    // Any byte outside printable ASCII other than tab empties the value, so a header holding "\n"
    // fails the comparison with 401, the same as a missing one.
    for (unsigned char c : presented) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) {
            presented = {};
            break;
        }
    }
    if (!http::secrets_equal(presented, expected))
        return common::Error(401, std::string(http::text::invalid_bridge_token));
    return {};
}

} // namespace hub::bridge

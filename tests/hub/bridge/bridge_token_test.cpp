// The bridge token as the extension's file routes and the WebSocket hello
// compare it.

#include "hub/tokens/bridge_token.h"

#include <gtest/gtest.h>

namespace hub::bridge {
namespace {

// The loaded token; the cases vary it by one character, by length, by trailing space and by letter
// case.
const std::string loaded = "5f0c8e0a-3b1d-4c2e-9a7f-1d2e3f4a5b6c";

// One request: the token the Hub holds, the header the client sends, and the expected outcome.
struct HeaderCase {
    const char* name;
    std::string token; // what the Hub holds ("" = none loaded)
    std::optional<std::string> header;
    int want_status; // 0: accepted
    const char* want_text;
};

// Only an exact byte match is accepted, and only for visible ASCII plus tab; a non-ASCII or
// control byte fails even when both sides hold it. When no token is loaded the answer is 500,
// whatever the header says.
TEST(BridgeTokenHeader, AcceptsOnlyTheExactVisibleAsciiToken)
{
    const HeaderCase cases[] = {
        { "exact", loaded, loaded, 0, "" },
        { "missing", loaded, std::nullopt, 401, "invalid bridge token" },
        { "empty", loaded, "", 401, "invalid bridge token" },
        { "wrong", loaded, "5f0c8e0a-3b1d-4c2e-9a7f-1d2e3f4a5b6d", 401, "invalid bridge token" },
        { "cut short", loaded, loaded.substr(1), 401, "invalid bridge token" },
        { "trailing space", loaded, loaded + " ", 401, "invalid bridge token" },
        { "upper case", loaded, "5F0C8E0A-3B1D-4C2E-9A7F-1D2E3F4A5B6C", 401, "invalid bridge token" },
        { "non-ascii byte", "caf\xC3\xA9", "caf\xC3\xA9", 401, "invalid bridge token" },
        { "control byte", std::string("a\x01z"), std::string("a\x01z"), 401, "invalid bridge token" },
        { "tab counts as visible", "a\tz", "a\tz", 0, "" },
        { "no token loaded, none sent", "", std::nullopt, 500, "bridge token unavailable" },
        { "no token loaded, empty sent", "", "", 500, "bridge token unavailable" },
        { "no token loaded, some sent", "", loaded, 500, "bridge token unavailable" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeToken token;
        // Replacing with "" leaves no token loaded, which gives the 500 rows below.
        token.replace(c.token);
        std::optional<std::string_view> header;
        if (c.header)
            header = *c.header;
        // Returns success or an error carrying an HTTP-style code and a message; only the error
        // case is inspected.
        auto checked = check_bridge_token_header(token, header);
        if (c.want_status == 0) {
            EXPECT_TRUE(checked);
            continue;
        }
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().code, c.want_status);
        EXPECT_EQ(checked.error().message, c.want_text);
    }
}

// With no token loaded, no input matches, not even an empty one; a loaded token is compared
// without trimming, so a trailing newline fails.
TEST(BridgeTokenMatch, AnEmptyTokenNeverMatches)
{
    BridgeToken token;
    EXPECT_FALSE(bridge_token_matches(token, ""));
    EXPECT_FALSE(bridge_token_matches(token, loaded));
    token.replace(loaded);
    EXPECT_TRUE(bridge_token_matches(token, loaded));
    EXPECT_FALSE(bridge_token_matches(token, ""));
    EXPECT_FALSE(bridge_token_matches(token, loaded + "\n")) << "no trimming";
}

} // namespace
} // namespace hub::bridge

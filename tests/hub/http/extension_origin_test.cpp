/*
 * Checks hub::http::is_allowed_extension_origin against a table of origins. Four distinct
 * extension ids pass under the exact lower-case scheme and its double slash. The id is matched
 * without regard to case, and a path or query after a slash is allowed. An upper-case scheme, a
 * longer or shorter id, an unknown or empty id, and a web origin all fail.
 */
#include "hub/http/request_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ExtensionOrigin, OnlyTheFourExtensionIdsUnderTheExactSchemePass)
{
    const std::string first = "hagpmebkcondlifjpabcmeglohdnkfij";
    struct Case { std::string origin; bool want; };
    const Case cases[] = {
        {"chrome-extension://" + first, true},
        {"chrome-extension://" + first + "/", true},
        {"chrome-extension://" + first + "/popup.html?x=1", true},
        {"chrome-extension://HAGPMEBKCONDLIFJPABCMEGLOHDNKFIJ", true},
        {"chrome-extension://pmdkealcojbnifhgkpbdaemclofnjhgi", true},
        {"chrome-extension://eofcjhpklmdagbinekjpfcdhaoglmbni", true},
        {"chrome-extension://ngbkdpiafcmejolhgbnpedkcamfjoilh", true},
        {"CHROME-EXTENSION://" + first, false},
        {"chrome-extension://" + first + "a", false},
        {"chrome-extension://" + first.substr(1), false},
        {"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"chrome-extension://", false},
        {"chrome-extension:/" + first, false},
        {"", false},
        {"https://app.quillframe.com", false},
    };
    for (const auto& c : cases) {
        // Each failing expectation is reported with the origin that caused it.
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(hub::http::is_allowed_extension_origin(c.origin), c.want);
    }
}

} // namespace

// The values a sign-in is built from and the shape of its address.

#include "hub/auth/hub_login.h"
#include "hub/auth/pkce.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// The first check pins pkce_challenge to a known verifier and challenge pair. The rest check fresh
// values from make_pkce_values: the verifier and the state are each 64 lowercase hex characters
// and differ. The challenge equals pkce_challenge of the verifier, with 43 URL-safe base64
// characters and no padding, which is the unpadded length of a 32-byte digest.
TEST(Pkce, ChallengeIsTheS256OfTheVerifier)
{
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(hub::auth::pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
        "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    auto values = hub::auth::make_pkce_values();
    const std::regex hex64("[0-9a-f]{64}");
    EXPECT_TRUE(std::regex_match(values.verifier, hex64)) << values.verifier;
    EXPECT_TRUE(std::regex_match(values.state, hex64)) << values.state;
    EXPECT_NE(values.verifier, values.state);
    EXPECT_EQ(values.challenge, hub::auth::pkce_challenge(values.verifier));
    EXPECT_TRUE(std::regex_match(values.challenge, std::regex("[A-Za-z0-9_-]{43}"))) << values.challenge;
}

// Unreserved characters pass through unchanged. Every other byte becomes %XX with uppercase hex,
// one byte at a time: ':' and '/', a space as %20 rather than '+', '+' itself, a control byte and
// bytes above 0x7F.
TEST(Pkce, QueryEncodingKeepsOnlyUnreservedBytes)
{
    EXPECT_EQ(hub::auth::encode_query_value("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(hub::auth::encode_query_value("http://127.0.0.1:1/x"), "http%3A%2F%2F127.0.0.1%3A1%2Fx");
    EXPECT_EQ(hub::auth::encode_query_value(std::string("\x01 +\xC3\xA9", 5)), "%01%20%2B%C3%A9");
}

TEST(SignInAddress, HasTheRedirectStateAndChallengeOnly)
{
    EXPECT_EQ(hub::auth::sign_in_address("https://v.example", "/auth/hub/sso", 51234, "s1", "c_-"),
        "https://v.example/auth/hub/sso?redirect_uri=http%3A%2F%2F127.0.0.1%3A51234%2Fcallback&state=s1"
        "&code_challenge=c_-");
}

// An empty method defaults to the google path. Matching is case-sensitive, so "Google" is refused
// with an error whose message repeats the method exactly as given.
TEST(SignInAddress, MethodsMapToTheirPaths)
{
    EXPECT_EQ(*hub::auth::hub_login_path("google"), "/auth/hub/google");
    EXPECT_EQ(*hub::auth::hub_login_path(""), "/auth/hub/google");
    EXPECT_EQ(*hub::auth::hub_login_path("password"), "/auth/hub/password");
    EXPECT_EQ(*hub::auth::hub_login_path("sso"), "/auth/hub/sso");
    auto refused = hub::auth::hub_login_path("Google");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "unsupported hub login method: Google");
}

TEST(SignInAddress, OnlyHttpsOrLoopbackHttpIsAccepted)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://app.quillframe.com", true},
        {"https://app.quillframe.com:8443/base", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost", true},
        {"http://LOCALHOST:1/x", true},
        {"http://[::1]:9", true},
        {"http://app.quillframe.com", false},
        {"http://127.0.0.1.evil.example", false},
        {"http://127.0.0.1@evil.example", false},
        {"https://user@app.quillframe.com", false},
        {"HTTPS://app.quillframe.com", false},
        {"ftp://127.0.0.1", false},
        {"https://", false},
        {"https://app.quillframe.com\r\nX: y", false},
        {" https://app.quillframe.com", false},
        {"", false},
    };
    for (const auto& [base, accepted] : cases) {
        SCOPED_TRACE(base);
        EXPECT_EQ(hub::auth::is_acceptable_login_base(base), accepted);
    }
}

} // namespace

/*
 * Checks how a session is written to and read from JSON, when its token counts as usable, and how
 * the hub base address is chosen. The writers emit token, name, then email; the compact and pretty
 * forms leave absent fields out, while the sign-in reply writes a missing name as null. The reader
 * accepts only one JSON object with a string token and refuses repeated known keys. The base
 * address is taken from QUILLFRAME_URL, then QUILLFRAME_HUB_URL, then a built-in address chosen by
 * QUILLFRAME_ENV, trimmed and without trailing slashes.
 */
#include "config/hub_base_url.h"
#include "hub/auth/session_record.h"
#include "test_support/scoped_env.h"

#include <gtest/gtest.h>

#include <optional>

using hub::auth::Session;

namespace {

TEST(SessionRecord, WritesItsThreeJsonFormsInFieldOrder)
{
    Session full { "t\"1", "Ann \xC3\x85", "a@x.io" };
    EXPECT_EQ(*session_to_compact_json(full), R"({"token":"t\"1","name":"Ann )" "\xC3\x85" R"(","email":"a@x.io"})");
    EXPECT_EQ(*session_to_pretty_json(full),
        "{\n  \"token\": \"t\\\"1\",\n  \"name\": \"Ann \xC3\x85\",\n  \"email\": \"a@x.io\"\n}");
    // With every field present, the sign-in reply is identical to the compact form.
    EXPECT_EQ(*session_to_sign_in_reply_json(full), *session_to_compact_json(full));

    Session bare { "tok", std::nullopt, "e@x.io" };
    EXPECT_EQ(*session_to_compact_json(bare), R"({"token":"tok","email":"e@x.io"})");
    EXPECT_EQ(*session_to_pretty_json(bare), "{\n  \"token\": \"tok\",\n  \"email\": \"e@x.io\"\n}");
    // Only the sign-in reply keeps the missing name, as an explicit null.
    EXPECT_EQ(*session_to_sign_in_reply_json(bare), R"({"token":"tok","name":null,"email":"e@x.io"})");
}

// Text that is not valid UTF-8 makes encoding fail with an error; nothing is replaced or dropped.
TEST(SessionRecord, RefusesToEncodeTextThatIsNotUtf8)
{
    // Altering the token to make it encodable would store a different token.
    auto encoded = session_to_compact_json(Session { "bad\xFF", std::nullopt, std::nullopt });
    EXPECT_FALSE(encoded);
}

struct ReadCase {
    const char* name;
    std::string text;
    std::optional<Session> want; // nothing: a reading error
};

TEST(SessionRecord, ReadsStoredRecordsStrictly)
{
    // Whitespace around the value is allowed, but a byte-order mark, trailing text, a second value
    // or a non-object is refused. The token is kept exactly as stored, even when blank. A repeated
    // token or name fails, while a repeated unknown key is ignored. A null name reads as absent,
    // but a null or non-string token fails.
    const ReadCase cases[] = {
        { "all fields", R"({"token":"t","name":"n","email":"e"})", Session { "t", "n", "e" } },
        { "surrounding JSON whitespace", " \t\r\n{\"token\":\"t\"}\n\n", Session { "t", std::nullopt, std::nullopt } },
        { "null name", R"({"token":"t","name":null})", Session { "t", std::nullopt, std::nullopt } },
        { "extra key ignored", R"({"token":"t","plan":{"token":"x"},"email":"e"})", Session { "t", std::nullopt, "e" } },
        { "token kept as stored", R"({"token":"  t  "})", Session { "  t  ", std::nullopt, std::nullopt } },
        { "blank token is still a record", R"({"token":"   "})", Session { "   ", std::nullopt, std::nullopt } },
        { "repeated token", R"({"token":"a","token":"b"})", std::nullopt },
        { "repeated name", R"({"token":"a","name":"x","name":null})", std::nullopt },
        { "repeated unknown key is fine", R"({"token":"a","x":1,"x":2})", Session { "a", std::nullopt, std::nullopt } },
        { "missing token", R"({"name":"n"})", std::nullopt },
        { "null token", R"({"token":null})", std::nullopt },
        { "number token", R"({"token":5})", std::nullopt },
        { "name of wrong type", R"({"token":"t","name":1})", std::nullopt },
        { "not an object", R"(["token"])", std::nullopt },
        { "trailing text", R"({"token":"t"} x)", std::nullopt },
        { "two values", R"({"token":"t"}{})", std::nullopt },
        { "byte-order mark", "\xEF\xBB\xBF{\"token\":\"t\"}", std::nullopt },
        { "not JSON", "token=t", std::nullopt },
        { "empty", "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = hub::auth::parse_stored_session(c.text);
        // An ASSERT ends the whole test at the first case whose success differs, so *read is
        // dereferenced only when both sides hold a session.
        ASSERT_EQ(read.has_value(), c.want.has_value());
        if (c.want) {
            EXPECT_EQ(*read, *c.want);
        }
    }
}

// A token is blank when it is empty or made only of the bytes in the third case (spaces, a tab and
// a two-byte sequence). Spaces around other characters still leave it usable.
TEST(SessionRecord, CountsOnlyNonBlankTokens)
{
    EXPECT_TRUE(has_usable_token(Session { " t ", std::nullopt, std::nullopt }));
    EXPECT_FALSE(has_usable_token(Session { "", std::nullopt, std::nullopt }));
    EXPECT_FALSE(has_usable_token(Session { " \t\xC2\xA0", std::nullopt, std::nullopt }));
}

struct UrlCase {
    const char* name;
    const char* url;
    const char* hub_url;
    const char* environment;
    std::string want;
};

TEST(HubBaseUrl, PrefersOverridesThenTheBuildsEnvironment)
{
    const std::string production(hub::auth::config::production_base_url);
    const std::string acceptance(hub::auth::config::acceptance_base_url);
    // Overrides win over the environment, as "second override" shows with acceptance set. An
    // override that is empty, or empty after trimming and slash removal like "/", falls through to
    // the next source. The environment name is trimmed and matched regardless of case, and
    // malformed override text is returned unchanged.
    const UrlCase cases[] = {
        { "built-in production", nullptr, nullptr, nullptr, production },
        { "built-in acceptance", nullptr, nullptr, " Acceptance ", acceptance },
        { "override trimmed, every trailing slash removed", " http://127.0.0.1:9/x/// ", nullptr, nullptr,
            "http://127.0.0.1:9/x" },
        { "slash only falls through", "/", "https://hub.example", nullptr, "https://hub.example" },
        { "empty falls through to built-in", "", nullptr, nullptr, production },
        { "second override", nullptr, "https://b.example/", "acceptance", "https://b.example" },
        { "malformed used as is", "not a url", nullptr, nullptr, "not a url" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedEnv url("QUILLFRAME_URL", c.url);
        test_support::ScopedEnv hub_url("QUILLFRAME_HUB_URL", c.hub_url);
        test_support::ScopedEnv environment("QUILLFRAME_ENV", c.environment);
        // QUILLFRAME_HUB_ENV is unset in every case so a value from the outer environment cannot
        // change the result.
        test_support::ScopedEnv hub_environment("QUILLFRAME_HUB_ENV", nullptr);
        EXPECT_EQ(hub::auth::hub_base_url(), c.want);
    }
    // The built-in addresses follow the same form the overrides are normalised to: https and no
    // trailing slash.
    EXPECT_TRUE(production.starts_with("https://") && !production.ends_with("/"));
    EXPECT_TRUE(acceptance.starts_with("https://") && !acceptance.ends_with("/"));
}

} // namespace

// The updater's pure parts: version precedence, the minisign check and the
// version it vouches for, the feed document and its addresses, and reading a
// package.

#include "hub/updater/minisign.h"
#include "hub/updater/semantic_version.h"
#include "hub/updater/update_feed.h"
#include "hub/updater/update_package.h"
#include "hub/updater/updater.h"
#include "hub/updater/updater_texts.h"
#include "hub/updater/update_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace hub::updater;

// The list follows the rules the comparer must keep. A pre-release ranks below its release
// ("1.0.0-rc.1" < "1.0.0"). Numeric parts and identifiers compare as numbers ("1.8.9" < "1.8.19",
// "beta.2" < "beta.11"). A numeric identifier ranks below an alphanumeric one ("alpha.1" <
// "alpha.beta"), and a longer identifier list wins over its prefix ("alpha" < "alpha.1"). The last
// entry checks that the largest 64-bit unsigned major still parses.
TEST(SemanticVersion, OrdersByTheSemanticVersioningRules)
{
    // Each version is lower than the next.
    const char* ascending[] = {"0.9.99", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
        "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.8.9", "1.8.19", "1.9.0", "1.10.0", "2.0.0",
        "18446744073709551615.0.0"};
    // Each adjacent pair is compared in both directions, so a comparer that answered less for
    // every pair, or swapped the sign, fails. The loop stops one short so the last entry is read
    // only as the higher side.
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        auto lower = parse_semantic_version(ascending[i]);
        auto higher = parse_semantic_version(ascending[i + 1]);
        ASSERT_TRUE(lower && higher);
        EXPECT_EQ(compare_versions(*lower, *higher), std::strong_ordering::less);
        EXPECT_EQ(compare_versions(*higher, *lower), std::strong_ordering::greater);
    }
    // The leading "v" is accepted and dropped, as text() shows. The build metadata after "+" is
    // kept in the text, but compare_versions ignores it.
    auto built = parse_semantic_version("v1.8.19+linux.5");
    ASSERT_TRUE(built);
    EXPECT_EQ(compare_versions(*built, *parse_semantic_version("1.8.19")), std::strong_ordering::equal)
        << "build metadata never orders";
    EXPECT_EQ(built->text(), "1.8.19+linux.5");
}

TEST(SemanticVersion, RefusesWhatIsNotAVersion)
{
    // Each text breaks one rule: too few or too many parts, or a leading zero in a part or in a
    // numeric pre-release identifier ("01.8.19", "1.8.19-01"). Others have an empty identifier
    // after "-", after "+" or between dots, or a non-numeric part. Others have surrounding space,
    // a leading "-", or an underscore. The last has a major one above the 64-bit unsigned maximum,
    // which must be refused rather than wrapped.
    for (const char* text : {"", "1", "1.8", "1.8.19.1", "01.8.19", "1.08.19", "1.8.19-", "1.8.19-01", "1.8.19-a..b",
             "1.8.19+", "1.8.x", " 1.8.19", "1.8.19 ", "-1.8.19", "1.8.19-beta_1", "18446744073709551616.0.0"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_semantic_version(text));
    }
}

class Minisign : public ::testing::Test {
protected:
    update_test::SigningKey key;
    std::string message = "the package's bytes \x01\x02\x00 and more";

    // The key is parsed first, then the signature, then the bytes are verified, and the first
    // error is returned. So an empty key reports the key's error even when the signature is fine.
    common::Result<void> check(const std::string& public_key, const std::string& signature, std::string_view bytes)
    {
        auto parsed_key = parse_minisign_public_key(public_key);
        if (!parsed_key)
            return parsed_key.error();
        auto parsed_signature = parse_minisign_signature(signature);
        if (!parsed_signature)
            return parsed_signature.error();
        return verify_minisign(*parsed_key, *parsed_signature, bytes);
    }
};

TEST_F(Minisign, AcceptsBothSignatureKindsFromTheRightKey)
{
    // Both signature kinds must verify. signature_text with false gives the kind the cases below
    // call pure, and true gives the other.
    EXPECT_EQ(key.public_key_text().size(), 152u) << "the configured key's length";
    EXPECT_TRUE(check(key.public_key_text(), key.signature_text(message, true), message));
    EXPECT_TRUE(check(key.public_key_text(), key.signature_text(message, false), message));
}

TEST_F(Minisign, RefusesEveryWayASignatureCanFail)
{
    // Each case changes one thing from a valid key, signature and message, and expects its own
    // text, so the failures stay told apart. The impostor shares the key id, so the key-id check
    // passes and only verification catches it: it gets signature_mismatch, while "another key"
    // gets other_key.
    update_test::SigningKey other;
    update_test::SigningKey impostor; // claims the right key id, holds another key
    impostor.set_key_id(key.key_id());
    std::string tampered = message;
    tampered[3] ^= 1;

    // A trusted comment changed after signing.
    auto comment_swapped = [&] {
        // The decoded signature file is edited so the first four characters of the "file:" field
        // become "FILE", then re-encoded. Only the trusted comment changes, and this must still be
        // refused as bad_signature_text.
        auto file = decode_base64(key.signature_text(message));
        std::string text(file->begin(), file->end());
        auto at = text.find("file:quillframe");
        text.replace(at, 4, "FILE");
        return update_test::base64(text);
    }();

    struct Case {
        const char* name;
        std::string public_key, signature, bytes;
        std::string_view want;
    };
    const Case cases[] = {
        {"tampered package", key.public_key_text(), key.signature_text(message), tampered, text::signature_mismatch},
        {"tampered pure package", key.public_key_text(), key.signature_text(message, false), tampered,
            text::signature_mismatch},
        {"another key", key.public_key_text(), other.signature_text(message), message, text::other_key},
        {"same key id, another key", key.public_key_text(), impostor.signature_text(message), message,
            text::signature_mismatch},
        {"trusted comment changed", key.public_key_text(), comment_swapped, message, text::bad_signature_text},
        {"signature not base64", key.public_key_text(), "!!!", message, text::bad_signature_text},
        {"signature of three lines", key.public_key_text(), update_test::base64("a\nb\nc\n"), message,
            text::bad_signature_text},
        {"no key in this build", "", key.signature_text(message), message, text::no_public_key},
        {"damaged key", key.public_key_text().substr(0, 100), key.signature_text(message), message,
            text::bad_public_key},
    };
    // ASSERT_FALSE ends the case before error() would be read from a success.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check(c.public_key, c.signature, c.bytes);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message, c.want);
    }
}

TEST(SignedVersion, ReadsTheOneVersionTheTrustedCommentNames)
{
    struct Case {
        const char* comment;
        const char* want; // nullptr: refused
    };
    // The version is taken only from a "version:" field that starts the comment or follows
    // whitespace, holds a full semantic version, and appears once. "file:version:1.9.0" is
    // embedded in another field and is refused. A repeated field is refused even with the same
    // value. A leading "v" is dropped, so "v2.0.0-beta.1+linux" yields "2.0.0-beta.1+linux".
    const Case cases[] = {
        {"timestamp:1765000000\tfile:quillframe.tar.gz\tversion:1.9.0", "1.9.0"},
        {"version:v2.0.0-beta.1+linux file:quillframe.tar.gz", "2.0.0-beta.1+linux"},
        {"timestamp:1765000000\tfile:quillframe.tar.gz", nullptr},
        {"", nullptr},
        {"version:", nullptr},
        {"version:1.9", nullptr},
        {"file:version:1.9.0", nullptr},
        {"version:1.9.0 version:1.9.0", nullptr},
        {"version:1.9.0\tversion:1.8.0", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        auto version = signed_version(c.comment);
        if (!c.want) {
            ASSERT_FALSE(version);
            EXPECT_EQ(version.error().message, text::unsigned_version);
            continue;
        }
        ASSERT_TRUE(version) << version.error().message;
        EXPECT_EQ(version->text(), c.want);
    }
}

TEST(UpdateFeed, FillsTheAddressesAndKeepsThemOnTheService)
{
    // fill_endpoint puts "linux" for {{target}}, the given architecture for {{arch}} and the given
    // version for {{current_version}}. An unknown placeholder such as {{bundle_type}} is left as
    // written.
    EXPECT_EQ(fill_endpoint("https://a.example/downloads/hub/latest-{{target}}-{{arch}}.json", "aarch64", "1.8.19"),
        "https://a.example/downloads/hub/latest-linux-aarch64.json");
    EXPECT_EQ(fill_endpoint("https://a.example/{{current_version}}/{{bundle_type}}", "x86_64", "1.8.19"),
        "https://a.example/1.8.19/{{bundle_type}}");
    EXPECT_EQ(rebase_on_service("https://app.quillframe.com/downloads/hub/latest.json", "https://app.quillframe.com",
                  "https://127.0.0.1:9443"),
        "https://127.0.0.1:9443/downloads/hub/latest.json");
    // A host that merely begins with the service's host text is a different origin, so matching on
    // the text's prefix would wrongly rewrite it.
    EXPECT_EQ(rebase_on_service("https://app.quillframe.com.evil.example/x", "https://app.quillframe.com",
                  "https://127.0.0.1:9443"),
        "https://app.quillframe.com.evil.example/x")
        << "only the service's own origin is replaced";
    // The scheme is compared regardless of case, plain http and file addresses are refused, and
    // the error names the refused address.
    EXPECT_TRUE(require_https("HTTPS://a.example/x"));
    auto plain = require_https("http://a.example/x");
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message, "update addresses must use https: http://a.example/x");
    EXPECT_FALSE(require_https("file:///etc/passwd"));
}

TEST(UpdateFeed, ReadsOurPlatformsReleaseAndRefusesBadDocuments)
{
    // Only the entry named by the second argument is read, so the windows entry's http url is
    // never checked. version_text keeps the "v" as written, while version holds the parsed
    // numbers.
    auto release = parse_update_feed(R"({"version": "v1.9.0", "notes": "Faster charts", "pub_date": "2026-12-01T10:00:00Z",
        "platforms": {"windows-x86_64": {"url": "http://elsewhere", "signature": "x"},
                      "linux-x86_64": {"url": "https://cdn.example/q.tar.gz", "signature": "c2ln"}}})",
        "linux-x86_64");
    ASSERT_TRUE(release) << release.error().message;
    EXPECT_EQ(release->version_text, "v1.9.0");
    EXPECT_EQ(release->version.minor, 9u);
    EXPECT_EQ(release->notes, "Faster charts");
    EXPECT_EQ(release->pub_date, "2026-12-01T10:00:00Z");
    EXPECT_EQ(release->url, "https://cdn.example/q.tar.gz");
    EXPECT_EQ(release->signature, "c2ln");

    // Every refusal carries this prefix except the plain-http one, whose message from
    // require_https is passed on unchanged. The version is checked before the platforms, and
    // notes, when present, must be text.
    const std::string prefix = "the update feed could not be read: ";
    struct Case {
        const char* name;
        const char* document;
        std::string want;
    };
    const Case cases[] = {
        {"not JSON", "<html>", prefix + "it is not a JSON object"},
        {"an array", "[]", prefix + "it is not a JSON object"},
        {"no version", R"({"platforms": {}})", prefix + "its version is missing or not a semantic version"},
        {"bad version", R"({"version": "1.9"})", prefix + "its version is missing or not a semantic version"},
        {"notes not text", R"({"version": "1.9.0", "notes": 5})", prefix + "its field is not text: notes"},
        {"no platforms", R"({"version": "1.9.0"})", prefix + "it offers no package for linux-x86_64"},
        {"other platforms only", R"({"version": "1.9.0", "platforms": {"darwin-aarch64": {}}})",
            prefix + "it offers no package for linux-x86_64"},
        {"no signature", R"({"version": "1.9.0", "platforms": {"linux-x86_64": {"url": "https://a/b"}}})",
            prefix + "its package for linux-x86_64 has no url or no signature"},
        {"plain http package", R"({"version": "1.9.0", "platforms": {"linux-x86_64": {"url": "http://a/b", "signature": "s"}}})",
            "update addresses must use https: http://a/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_update_feed(c.document, "linux-x86_64");
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message, c.want);
    }
}

TEST(UpdatePackage, ReadsExactlyTheProgramsTwoFiles)
{
    // The executable comes first and the library second, each with the content it was packed with.
    auto files = read_update_package(update_test::package("new executable", "new library"));
    ASSERT_TRUE(files) << files.error().message;
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0].name, "quillframe");
    EXPECT_EQ((*files)[0].content, "new executable");
    EXPECT_EQ((*files)[1].name, "libquillframe-hub.so");
    EXPECT_EQ((*files)[1].content, "new library");

    using update_test::gzip;
    using update_test::tar_archive;
    // whole is an uncompressed tar archive; the cases wrap it in gzip, cut it, or vary its
    // entries.
    const std::string whole = tar_archive({{"quillframe", "x"}, {"libquillframe-hub.so", "y"}});
    struct Case {
        const char* name;
        std::string archive;
        const char* want;
    };
    // "./quillframe" normalises to the same name as "quillframe", so it counts as a duplicate.
    // "../quillframe" is refused as a file the program lacks. Type flags '2' and '5' make a link
    // and a folder. Keeping 612 bytes leaves the 512-byte header and 100 of the 2000 content
    // bytes. Dropping the last 1024 bytes removes two 512-byte blocks from the archive's end.
    const Case cases[] = {
        {"not gzip", whole, "it is not one whole gzip stream"},
        {"gzip cut short", gzip(whole).substr(0, 40), "it is not one whole gzip stream"},
        {"a path outside the folder", gzip(tar_archive({{"../quillframe", "x"}, {"libquillframe-hub.so", "y"}})),
            "it holds a file the program does not have: ../quillframe"},
        {"another file", gzip(tar_archive({{"quillframe", "x"}, {"libquillframe-hub.so", "y"}, {"evil.sh", "z"}})),
            "it holds a file the program does not have: evil.sh"},
        {"a link", gzip(tar_archive({{"quillframe", "", '2'}, {"libquillframe-hub.so", "y"}})),
            "it holds an entry that is not a plain file: quillframe"},
        {"a folder", gzip(tar_archive({{"lib/", "", '5'}})), "it holds an entry that is not a plain file: lib/"},
        {"a file twice", gzip(tar_archive({{"quillframe", "x"}, {"./quillframe", "x"}})),
            "it holds a file twice: quillframe"},
        {"the library missing", gzip(tar_archive({{"quillframe", "x"}})), "it lacks the file libquillframe-hub.so"},
        {"an entry cut short",
            gzip(tar_archive({{"quillframe", std::string(2000, 'x')}, {"libquillframe-hub.so", "y"}}).substr(0, 612)),
            "an entry is cut short: quillframe"},
        {"no end blocks", gzip(whole.substr(0, whole.size() - 1024)), "the archive is cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_update_package(c.archive);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, c.want);
    }
    // The first byte lies in the first header's name field, so the header is reported damaged
    // rather than as holding an unknown file.
    std::string damaged = whole;
    damaged[0] = 'Q';
    auto read = read_update_package(gzip(damaged));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "an entry's header is damaged");
}

} // namespace

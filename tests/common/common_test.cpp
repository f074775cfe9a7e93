#include "common/atomic_file.h"
#include "common/env.h"
#include "common/paths.h"
#include "common/random.h"
#include "common/running_executable.h"
#include "common/unicode_trim.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sys/stat.h>

namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

TEST(UnicodeTrim, RemovesWhiteSpaceOfEveryKindAtBothEnds)
{
    struct Case { const char* name; std::string input; std::string want; };
    const Case cases[] = {
        {"ascii blanks", " \t path \r\n", "path"},
        {"no-break space and ideographic space", "\xC2\xA0x\xE3\x80\x80", "x"},
        {"form feed and vertical tab", "\f\vx\v", "x"},
        {"inner blanks kept", " a b ", "a b"},
        {"only white space", " \xE2\x80\x83 ", ""},
        {"zero width space is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
        {"byte order mark is not white space", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        {"invalid byte kept", " \xFFx ", "\xFFx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(common::trim_unicode_whitespace(c.input), c.want);
    }
}

TEST(Utf8, RejectsOverlongSurrogatesAndTruncatedSequences)
{
    EXPECT_TRUE(common::is_valid_utf8("h\xC3\xA9llo \xE2\x86\x92 \xF0\x9F\x98\x80"));
    for (std::string bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x86", "\xF5\x80\x80\x80", "\x80"})
        EXPECT_FALSE(common::is_valid_utf8(bad)) << bad;
}

TEST(EnvSwitches, EachSwitchAcceptsOnlyItsOwnValues)
{
    struct Case { const char* value; bool mode; bool debug; bool silent; bool no_autolaunch; };
    const Case cases[] = {
        {"1", true, true, true, true},
        {"yes", true, false, true, false},
        {"YES", true, false, true, false},
        {"Yes", false, false, true, false},
        {"true", true, true, true, true},
        {"TRUE", true, true, true, false},
        {"True", false, true, true, false},
        {"TrUe", false, true, true, false},
        {" 1", false, false, true, false},
        {"1 ", false, false, true, false},
        {"on", false, false, false, false},
        {"", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("value '") + c.value + "'");
        ScopedEnv mode("QUILLFRAME_MCP_MODE", c.value);
        ScopedEnv debug("QUILLFRAME_MCP_DEBUG", c.value);
        ScopedEnv silent("QUILLFRAME_SILENT_BOOT", c.value);
        ScopedEnv autolaunch("QUILLFRAME_MCP_NO_AUTOLAUNCH", c.value);
        EXPECT_EQ(common::mcp_mode_env_on(), c.mode);
        EXPECT_EQ(common::mcp_debug_env_on(), c.debug);
        EXPECT_EQ(common::silent_boot_env_on(), c.silent);
        EXPECT_EQ(common::no_autolaunch_env_on(), c.no_autolaunch);
    }
    ScopedEnv unset("QUILLFRAME_MCP_MODE", nullptr);
    EXPECT_FALSE(common::mcp_mode_env_on());
}

TEST(EnvSwitches, AcceptanceBuildReadsTheFirstSetVariable)
{
    struct Case { const char* env; const char* hub_env; bool want; };
    const Case cases[] = {
        {" Acceptance ", nullptr, true},
        {nullptr, "ACCEPTANCE", true},
        {"production", "acceptance", false},
        {"", "acceptance", false},
        {nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        ScopedEnv env("QUILLFRAME_ENV", c.env);
        ScopedEnv hub_env("QUILLFRAME_HUB_ENV", c.hub_env);
        EXPECT_EQ(common::is_acceptance_build(), c.want) << (c.env ? c.env : "(unset)");
    }
}

TEST(HomeDir, SkipsBlankValuesAndTrims)
{
    {
        ScopedEnv home("HOME", "   ");
        ScopedEnv profile("USERPROFILE", "/users/ada");
        EXPECT_EQ(common::home_dir().value(), "/users/ada");
    }
    {
        ScopedEnv home("HOME", " \t/home/ada ");
        EXPECT_EQ(common::home_dir().value(), "/home/ada");
    }
    ScopedEnv home("HOME", nullptr);
    ScopedEnv profile("USERPROFILE", nullptr);
    auto missing = common::home_dir();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "neither HOME nor USERPROFILE is set");
}

TEST(StateDir, IsCreatedPrivate)
{
    TempDir home;
    ScopedEnv env("HOME", home.path().c_str());
    auto folder = common::ensure_state_dir();
    ASSERT_TRUE(folder);
    struct stat info {};
    ASSERT_EQ(::stat(folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFiles)
{
    TempDir folder;
    auto path = folder.path() / "config.json";
    ASSERT_TRUE(common::write_file_atomically(path, "old"));
    ASSERT_TRUE(common::write_file_atomically(path, "new", 0600));
    EXPECT_EQ(common::read_whole_file(path).value(), "new");
    struct stat info {};
    ::stat(path.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    EXPECT_FALSE(common::write_file_atomically(folder.path() / "missing" / "x", "data"));
}

TEST(AtomicFile, ExclusiveCreateNeverOverwrites)
{
    TempDir folder;
    auto path = folder.path() / "mcp-token";
    EXPECT_EQ(common::create_file_exclusively(path, "first").value(), common::CreateOutcome::created);
    EXPECT_EQ(common::create_file_exclusively(path, "second").value(), common::CreateOutcome::already_existed);
    EXPECT_EQ(common::read_whole_file(path).value(), "first");
    struct stat info {};
    ::stat(path.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(RunningExecutable, DropsTheMarkTheKernelAddsToAReplacedFile)
{
    struct Case { const char* name; std::string_view link, want; };
    const Case cases[] = {
        {"replaced by the updater", "/opt/quillframe/quillframe (deleted)", "/opt/quillframe/quillframe"},
        {"in place", "/opt/quillframe/quillframe", "/opt/quillframe/quillframe"},
        {"only the last mark", "/x/a (deleted) (deleted)", "/x/a (deleted)"},
        {"mark inside the path", "/x (deleted)/quillframe", "/x (deleted)/quillframe"},
        {"without its blank", "/x/a(deleted)", "/x/a(deleted)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(common::without_deleted_suffix(c.link), c.want);
    }
    auto self = common::running_executable_path();
    ASSERT_TRUE(self);
    EXPECT_TRUE(std::filesystem::exists(*self));
}

TEST(Uuid, IsVersionFourLowerCaseAndUnique)
{
    std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto id = common::uuid_v4();
        EXPECT_TRUE(std::regex_match(id, shape)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

} // namespace

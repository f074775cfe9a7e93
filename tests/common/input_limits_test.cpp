// Text from outside before it reaches the file system or a JSON parser: the
// control-character check of paths, the cost meter of JSON texts, and
// writes over links and other users' files.

#include "common/atomic_file.h"
#include "common/json_limits.h"
#include "common/path_text.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::TempDir;

TEST(PathText, RefusesControlCharactersAnywhere)
{
    struct Case {
        const char* name;
        std::string path;
        std::string want; // empty: accepted
    };
    const Case cases[] = {
        {"plain", "/tmp/x/chart.png", ""},
        {"non-ASCII", "/tmp/Übersicht — 図.png", ""},
        {"NUL before the extension", std::string("/tmp/x/bashrc\0.png", 18), "file_path contains a control character (U+0000)"},
        {"line feed", "/tmp/a\nb.png", "file_path contains a control character (U+000A)"},
        {"tab", "/tmp/a\tb.png", "file_path contains a control character (U+0009)"},
        {"DEL", "/tmp/a\x7f.png", "file_path contains a control character (U+007F)"},
        {"C1 in UTF-8", "/tmp/a\xc2\x85.png", "file_path contains a control character (U+0085)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = common::check_path_text(c.path, "file_path");
        EXPECT_EQ(checked ? std::string() : checked.error().message, c.want);
    }
}

TEST(JsonLimits, NamesTheFirstLimitATextPasses)
{
    const common::JsonLimits limits {.max_bytes = 64, .max_values = 5, .max_depth = 3, .max_text_bytes = 4};
    struct Case {
        const char* name;
        std::string text;
        std::string want; // empty: within the limits
    };
    const Case cases[] = {
        {"five values", "[1,22,true,null]", ""},
        {"six values", "[1,2,3,4,5]", "more than 5 values"},
        {"member names count", R"({"a":1,"b":2,"c":3})", "more than 5 values"},
        {"a number is one value however long", "[123456789,-1.5e+300]", ""},
        {"three levels", "[[[]]]", ""},
        {"four levels", "[[[[]]]]", "nested deeper than 3 levels"},
        {"closing brackets free a level", "[[],[],[]]", ""},
        {"a text of four bytes", R"(["abcd"])", ""},
        {"a text of five bytes", R"(["abcde"])", "a text longer than 4 bytes"},
        {"escaped quote stays in the text", R"(["ab\"cd"])", "a text longer than 4 bytes"},
        {"brackets inside a text are text", R"(["[[[["])", ""},
        {"bytes", std::string(65, ' '), "more than 64 bytes"},
        // The meter does not validate: a broken text is measured the same.
        {"unclosed", "[[[[", "nested deeper than 3 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(common::json_cost_exceeded(c.text, limits).value_or(""), c.want);
    }

    // Fed in pieces, the meter counts across them as in one text.
    common::JsonCostMeter meter(limits);
    EXPECT_TRUE(meter.feed("[\"ab"));
    EXPECT_FALSE(meter.feed("cde\"]"));
    EXPECT_EQ(meter.passed_limit(), "a text longer than 4 bytes");
    EXPECT_EQ(common::byte_count_text(64u << 20), "64 MiB");
}

mode_t mode_of(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(AtomicFile, ReplaceWritesThroughLinksAndKeepsTheMode)
{
    TempDir folder;
    auto target = folder.path() / "charts" / "target.png";
    std::filesystem::create_directories(target.parent_path());
    ASSERT_TRUE(common::write_file_atomically(target, "old"));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // A chain of links, the first one relative.
    auto middle = folder.path() / "middle.png";
    std::filesystem::create_symlink(target, middle);
    auto link = folder.path() / "link.png";
    std::filesystem::create_symlink("middle.png", link);

    auto written = common::replace_file_contents(link, "new");
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, target);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_symlink(middle));
    EXPECT_EQ(common::read_whole_file(target), "new");
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);

    // A dangling link: the file is created where it points.
    auto dangling = folder.path() / "dangling.png";
    std::filesystem::create_symlink("charts/new.png", dangling);
    ASSERT_TRUE(common::replace_file_contents(dangling, "made"));
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(common::read_whole_file(folder.path() / "charts" / "new.png"), "made");

    // A loop of links is an error, not a hang.
    std::filesystem::create_symlink("loop-b", folder.path() / "loop-a");
    std::filesystem::create_symlink("loop-a", folder.path() / "loop-b");
    EXPECT_FALSE(common::replace_file_contents(folder.path() / "loop-a", "x"));
}

TEST(AtomicFile, AWriteNoLongerWantedWhenItsContentIsOnDiskLeavesThePathAsItWas)
{
    TempDir folder;
    auto target = folder.path() / "chart.png";
    ASSERT_TRUE(common::write_file_atomically(target, "old"));
    auto link = folder.path() / "link.png";
    std::filesystem::create_symlink("chart.png", link);
    auto entries = [&] { return std::distance(std::filesystem::directory_iterator(folder.path()), {}); };

    // Asked once, after the whole content went to its temporary file.
    int asked = 0;
    bool wanted = false;
    const common::StillWanted still_wanted = [&] {
        ++asked;
        EXPECT_EQ(entries(), 3) << "asked before the temporary file was written";
        return wanted;
    };
    auto replaced = common::replace_file_contents(link, "new", 0666, common::ModeRule::umask_applies,
        common::ForeignOwner::keep, still_wanted);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().code, common::no_longer_wanted_code);
    EXPECT_EQ(replaced.error().message, "no longer wanted");
    auto placed = common::place_file_atomically(folder.path() / "new.png", "new", common::NameTaken::number_new_name,
        0666, common::ModeRule::umask_applies, still_wanted);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().code, common::no_longer_wanted_code);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(common::read_whole_file(target), "old");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(entries(), 2) << "a temporary file was left behind";

    wanted = true;
    ASSERT_TRUE(common::replace_file_contents(link, "new", 0666, common::ModeRule::umask_applies,
        common::ForeignOwner::keep, still_wanted));
    EXPECT_EQ(common::read_whole_file(target), "new");
}

TEST(AtomicFile, ReplaceKeepsAnotherUsersFileTheirsOrRefusesIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    TempDir folder;
    auto path = folder.path() / "shared.png";
    ASSERT_TRUE(common::write_file_atomically(path, "old"));
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);

    auto refused = common::replace_file_contents(path, "new", 0666, common::ModeRule::umask_applies,
        common::ForeignOwner::refuse);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "it is owned by another user");
    EXPECT_EQ(common::read_whole_file(path), "old");

    ASSERT_TRUE(common::replace_file_contents(path, "new"));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(common::read_whole_file(path), "new");
}

} // namespace

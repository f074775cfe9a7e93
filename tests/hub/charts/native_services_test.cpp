// The small native services behind page commands: drag-out files in one
// private folder per window, removed when the window closes, the clipboard
// through the desktop, and
// the colour chooser behind the picker's Pick… button.

#include "common/atomic_file.h"
#include "hub/charts/clipboard_commands.h"
#include "hub/charts/drag_out.h"
#include "hub/charts/png_fixtures.h"
#include "hub/shell_fixture.h"
#include "test_support/wait_until.h"

#include <sys/stat.h>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string base64(const test_support::Bytes& bytes)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t chunk = bytes[i] << 16;
        if (i + 1 < bytes.size())
            chunk |= bytes[i + 1] << 8;
        if (i + 2 < bytes.size())
            chunk |= bytes[i + 2];
        out += digits[(chunk >> 18) & 63];
        out += digits[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[chunk & 63] : '=';
    }
    return out;
}

std::string file_text(const fs::path& path)
{
    auto text = common::read_whole_file(path);
    return text.value_or("<missing>");
}

TEST(DragOut, FileNamesKeepOnlyAPngNamesFinalComponent)
{
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "chart.png"},
        {"   ", "chart.png"},
        {"chart.jpg", "chart.png"},
        {"Q3 Sales.PNG", "Q3 Sales.PNG"},
        {" report.png ", "report.png"},
        {"C:\\Windows\\evil.png", "evil.png"},
        {"../../etc/evil.png", "evil.png"},
        {"folder/", "chart.png"},
        {".png", "chart.png"},
        {"..", "chart.png"},
        {"bad\xff.png", "chart.png"},
    };
    for (const auto& [given, want] : cases) {
        SCOPED_TRACE(given.value_or("(absent)"));
        EXPECT_EQ(hub::charts::drag_out_file_name(given), want);
    }
}

// Window "chart-a" gets one folder under the temp root, created with owner-only permissions,
// holding the chart under its given name and the drag image as drag-preview.png.
TEST(DragOut, EachWindowKeepsOnePrivateFolderUntilItIsRemoved)
{
    test_support::TempDir temp;
    hub::charts::DragOutFolders folders;
    test_support::Bytes png = test_support::png_with({});
    test_support::Bytes icon = test_support::png_with({test_support::png_chunk("tEXt", test_support::bytes_of("x"))});
    std::string png_text(png.begin(), png.end());
    std::string icon_text(icon.begin(), icon.end());

    // The first call passes a data URL with the image/png prefix; the loop below passes bare
    // base64 for the same bytes.
    auto first = hub::charts::prepare_drag_out_files("data:image/png;base64," + base64(png), "Sales.png",
        base64(icon), temp.path(), folders, "chart-a");
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->file_path.filename(), "Sales.png");
    EXPECT_EQ(first->icon_path.filename(), "drag-preview.png");
    EXPECT_EQ(file_text(first->file_path), png_text);
    EXPECT_EQ(file_text(first->icon_path), icon_text);
    struct stat info {};
    ASSERT_EQ(::stat(first->file_path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Bare base64 gives the same file; an icon that is empty or absent
    // gives a drag image equal to the chart.
    std::optional<fs::path> chart_b_folder;
    // Both iterations use window "chart-b", so the second pass checks that the folder made by the
    // first is reused rather than a new one.
    for (std::optional<std::string> no_icon : {std::optional<std::string>(""), std::optional<std::string>()}) {
        auto other = hub::charts::prepare_drag_out_files(base64(png), std::nullopt, no_icon, temp.path(), folders,
            "chart-b");
        ASSERT_TRUE(other) << other.error().message;
        EXPECT_NE(other->file_path.parent_path(), first->file_path.parent_path()) << "a folder per window";
        if (chart_b_folder) {
            EXPECT_EQ(other->file_path.parent_path(), *chart_b_folder) << "the window's folder is used again";
        }
        chart_b_folder = other->file_path.parent_path();
        EXPECT_EQ(file_text(other->file_path), png_text);
        EXPECT_EQ(file_text(other->icon_path), png_text);
    }
    // A new revision of chart-a replaces its files in the same folder.
    auto again = hub::charts::prepare_drag_out_files(base64(icon), "Sales.png", std::nullopt, temp.path(), folders,
        "chart-a");
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->file_path, first->file_path);
    EXPECT_EQ(file_text(first->file_path), icon_text);
    // Two entries in the root, one folder each for chart-a and chart-b, show that reuse and
    // replacement made no extra folders.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);

    folders.remove_for_window("chart-a");
    EXPECT_FALSE(fs::exists(first->file_path.parent_path())) << "chart-a closed";
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
    folders.remove_all();
    EXPECT_TRUE(fs::is_empty(temp.path())) << "the Hub's exit removes the rest";
}

// Each refusal must return an error whose message begins with the listed prefix.
TEST(DragOut, RefusalsHaveTheirTexts)
{
    test_support::TempDir temp;
    hub::charts::DragOutFolders folders;
    auto png = base64(test_support::png_with({}));
    // In the second case the data-URL prefix is in capitals, so it is not stripped and its ':' ';'
    // ',' characters reach the base64 decoder. "no bytes" keeps the exact prefix with nothing
    // after it. The last case points at a root that does not exist, and the folder cannot be made
    // there.
    const struct {
        const char* name;
        std::string png;
        std::optional<std::string> icon;
        fs::path root;
        std::string want_prefix;
    } cases[] = {
        {"not base64", "%%%", std::nullopt, temp.path(), "invalid png base64: "},
        {"the prefix in another case", "DATA:IMAGE/PNG;BASE64," + png, std::nullopt, temp.path(),
            "invalid png base64: "},
        {"no bytes", "data:image/png;base64,", std::nullopt, temp.path(), "png payload is empty"},
        {"bad icon", png, "!!", temp.path(), "invalid png base64: "},
        {"no temp folder", png, std::nullopt, temp.path() / "missing", "failed to create temp dir: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A window of its own per case: a window keeps the folder it was given.
        auto made = hub::charts::prepare_drag_out_files(c.png, std::nullopt, c.icon, c.root, folders, c.name);
        ASSERT_FALSE(made);
        EXPECT_TRUE(made.error().message.starts_with(c.want_prefix)) << made.error().message;
    }
    folders.remove_all();
    // The bad-icon case fails after its chart data decodes. The root is still empty once
    // remove_all runs, so any folder made along the way is either dropped at refusal or tracked by
    // `folders`.
    EXPECT_TRUE(fs::is_empty(temp.path())) << "a folder made before a refusal is removed too";
}

// Each test starts a fresh app with the given arguments and opens one window, whose id every
// command call below is addressed to.
class NativeServices : public test_support::ShellTest {
protected:
    void SetUp() override
    {
        make_app({"quillframe", "--silent-boot"});
        chart = open_window();
    }
    std::string chart;
};

TEST_F(NativeServices, ClipboardTextGoesThroughTheDesktop)
{
    // The text mixes a tab, CRLF, quotes, a dollar sign and a non-ASCII letter; it must reach the
    // desktop clipboard and come back unchanged.
    ASSERT_TRUE(call(chart, "clipboard_write_text", {{"text", "a\tb\r\nc 'quoted' $x é"}})->ok());
    EXPECT_EQ(desktop.clipboard.text(), "a\tb\r\nc 'quoted' $x é");
    EXPECT_EQ(call(chart, "clipboard_read_text")->value(), json("a\tb\r\nc 'quoted' $x é"));

    // Every trailing \r and \n is dropped on read, mixed or repeated, while the blank line inside
    // the text is kept.
    desktop.clipboard.set_text("rows\n\nend\r\n\n\r");
    EXPECT_EQ(call(chart, "clipboard_read_text")->value(), json("rows\n\nend")) << "only the trailing breaks go";
    desktop.clipboard.set_text("");
    EXPECT_EQ(call(chart, "clipboard_read_text")->value(), json(""));
    // Bytes that are not valid UTF-8 give a failed call whose value is the error text, not a
    // string from the clipboard.
    desktop.clipboard.set_text("bad \xff");
    auto refused = call(chart, "clipboard_read_text");
    EXPECT_FALSE(refused->ok());
    EXPECT_TRUE(refused->value().get<std::string>().starts_with("clipboard text is not valid UTF-8: "));
}

// Only one answer is queued, so the second call finds the dialog cancelled and gets JSON null.
TEST_F(NativeServices, TheColourChooserAnswersAHexOrNull)
{
    desktop.dialogs.queue_color_answer("#1A2B3C");
    EXPECT_EQ(call(chart, "pick_native_color", {{"initialHex", "#abcdef"}})->value(), json("#1A2B3C"));
    EXPECT_EQ(call(chart, "pick_native_color", {{"initialHex", nullptr}})->value(), json(nullptr)) << "cancelled";
    // The dialog is opened for both calls: a null initialHex reaches it as an absent initial
    // colour, not as an empty string.
    EXPECT_EQ(desktop.dialogs.color_dialog_initials(),
        (std::vector<std::optional<std::string>> {std::string("#abcdef"), std::nullopt}));
}

TEST_F(NativeServices, DragFilesOutliveTheDragAndLeaveWithTheWindow)
{
    // Each call sends a fresh minimal PNG with an explicit null icon, which the command accepts.
    auto prepare = [&] {
        return call(chart, "prepare_drag_export_files",
            {{"pngBase64", base64(test_support::png_with({}))}, {"fileName", "q.png"}, {"iconPngBase64", nullptr}});
    };
    auto prepared = prepare();
    ASSERT_TRUE(prepared->ok()) << prepared->value();
    fs::path file = prepared->value()["filePath"].get<std::string>();
    EXPECT_EQ(file.filename(), "q.png");
    EXPECT_EQ(fs::path(prepared->value()["iconPath"].get<std::string>()).parent_path(), file.parent_path());
    ASSERT_TRUE(fs::exists(file));
    // The drop target may read the file after the drag has ended.
    EXPECT_TRUE(fs::exists(file));
    // Preparing again for the same window must yield the same file path, because the window's
    // folder and file name are reused.
    EXPECT_EQ(prepare()->value()["filePath"], json(file.string())) << "one folder per window";

    // The close request is queued as a UI task, so the tasks must run before the window is gone.
    desktop.windows.user_requests_close(chart);
    desktop.ui.run_ui_tasks();
    ASSERT_FALSE(desktop.windows.window(chart));
    // Folder removal after close may not be immediate, so the test polls for up to ten seconds
    // rather than checking once.
    EXPECT_TRUE(test_support::wait_until([&] { return !fs::exists(file.parent_path()); }, std::chrono::seconds(10)));
}

} // namespace

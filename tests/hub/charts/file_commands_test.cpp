// Storing and opening chart files: the base64 and extension rules, atomic
// placement, default export names, and the page commands through the real
// dispatch on the fake desktop, in a temporary HOME.

#include "hub/charts/chart_files.h"
#include "hub/charts/chart_texts.h"
#include "hub/charts/file_commands.h"
#include "hub/charts/png_fixtures.h"
#include "hub/runtime/reply_channel.h"
#include "hub/shell_fixture.h"

#include <fstream>
#include <regex>
#include <sys/stat.h>

using nlohmann::json;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

std::string base64(const Bytes& bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t index = 0;
    for (; index + 2 < bytes.size(); index += 3) {
        std::uint32_t triple = (bytes[index] << 16) | (bytes[index + 1] << 8) | bytes[index + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            out += alphabet[(triple >> shift) & 63];
    }
    if (index + 1 == bytes.size()) {
        std::uint32_t value = bytes[index] << 16;
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
        out += "==";
    } else if (index + 2 == bytes.size()) {
        std::uint32_t value = (bytes[index] << 16) | (bytes[index + 1] << 8);
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
        out += alphabet[(value >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string read_file(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

const std::string kDocumentJson = R"({"canvas":{"height":400,"width":600},"chartType":"bar","title":"Q3"})";

Bytes chart_png() { return png_with({png_chunk("prIv", chart_payload_v1(kDocumentJson))}); }
Bytes plain_png() { return png_with({}); }

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<fs::path> files_in(const fs::path& folder)
{
    std::vector<fs::path> names;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PngBase64, AcceptsStandardBase64OnlyAndSaysWhy)
{
    auto png = chart_png();
    auto bare = base64(png);
    for (const std::string& form : {bare, "data:image/png;base64," + bare, "  " + bare + "\n", "\t" + bare + " \r\n"}) {
        auto decoded = hub::charts::decode_png_base64(form);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, png);
    }
    struct Case {
        const char* text;
        const char* want;
    };
    const Case refused[] = {
        {"QQ", "invalid png base64: missing padding (length 2 is not a multiple of 4)"},
        {"QQ=", "invalid png base64: invalid padding"},
        {"QQ==QQ==", "invalid png base64: invalid symbol 61 at offset 2"},
        {"QU JD", "invalid png base64: invalid symbol 32 at offset 2"},
        {"QUJD\nQUJD", "invalid png base64: invalid symbol 10 at offset 4"},
        {"QR==", "invalid png base64: non-zero trailing bits at offset 1"},
        {"QUJ-", "invalid png base64: invalid symbol 45 at offset 3"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        auto decoded = hub::charts::decode_png_base64(c.text);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().message, c.want);
    }
}

TEST(ChartFiles, ExtensionsAreAddedUnlessPresentInAnyCase)
{
    struct Case {
        const char* path;
        const char* want;
    };
    const Case cases[] = {
        {"/charts/q3", "/charts/q3.png"},
        {"/charts/report.Png", "/charts/report.Png"},
        {"/charts/chart.PNG", "/charts/chart.PNG"},
        {"/charts/chart.jpg", "/charts/chart.jpg.png"},
        {"/charts/.png", "/charts/.png.png"},
        {"/charts.d/q3", "/charts.d/q3.png"},
        {"/charts/a.b.png", "/charts/a.b.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hub::charts::with_extension(c.path, "png").string(), c.want) << c.path;
    EXPECT_EQ(hub::charts::with_extension("out.SVG", "svg").string(), "out.SVG");
    EXPECT_EQ(hub::charts::with_extension("out", "svg").string(), "out.svg");
}

TEST(ChartFiles, WritesOnlyCheckedChartPngsIntoExistingFolders)
{
    TempDir folder;
    auto png = chart_png();
    auto written = hub::charts::write_chart_png("data:image/png;base64," + base64(png), folder.path() / "q3");
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, (folder.path() / "q3.png").string());
    EXPECT_EQ(read_file(*written), as_text(png));

    // Replacing keeps no temporary file behind.
    auto again = hub::charts::write_chart_png(base64(png), folder.path() / "q3.png");
    ASSERT_TRUE(again);
    EXPECT_EQ(files_in(folder.path()), std::vector<fs::path> {"q3.png"});

    struct Refusal {
        const char* name;
        std::string text;
        fs::path target;
        std::string want;
    };
    const Refusal refusals[] = {
        {"no chart chunk", base64(plain_png()), folder.path() / "plain.png",
            "png is missing Quillframe data (prIv chunk)"},
        {"not a png", base64(bytes_of("hello")), folder.path() / "hello.png", "invalid png signature"},
        {"no padding", base64(png).substr(0, base64(png).find('=')), folder.path() / "x.png",
            "invalid png base64: missing padding (length " + std::to_string(base64(png).find('=')) +
                " is not a multiple of 4)"},
        {"missing folder", base64(png), folder.path() / "nope" / "q3.png",
            "failed to write png: No such file or directory"},
        {"target is a folder", base64(png), folder.path() / "sub.png", "failed to write png: Is a directory"},
    };
    fs::create_directory(folder.path() / "sub.png");
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        auto refused = hub::charts::write_chart_png(c.text, c.target);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, c.want);
    }
    EXPECT_EQ(files_in(folder.path()), (std::vector<fs::path> {"q3.png", "sub.png"}));
    EXPECT_FALSE(fs::exists(folder.path() / "nope"));
}

TEST(ChartFiles, NumberedNamesNeverReplaceAnEarlierExport)
{
    TempDir folder;
    auto target = folder.path() / "chart-export-20260311-142305-027.svg";
    std::vector<std::string> written;
    for (const char* svg : {"<svg>1</svg>", "<svg>2</svg>", "<svg>3</svg>"}) {
        auto path = hub::charts::write_svg_export(svg, target, common::NameTaken::number_new_name);
        ASSERT_TRUE(path) << path.error().message;
        written.push_back(fs::path(*path).filename().string());
    }
    EXPECT_EQ(written, (std::vector<std::string> {"chart-export-20260311-142305-027.svg",
                           "chart-export-20260311-142305-027-2.svg", "chart-export-20260311-142305-027-3.svg"}));
    EXPECT_EQ(read_file(folder.path() / written[0]), "<svg>1</svg>");
    EXPECT_EQ(read_file(folder.path() / written[2]), "<svg>3</svg>");
    EXPECT_EQ(files_in(folder.path()).size(), 3u);
}

TEST(ChartFiles, AWriteNoLongerWantedAtItsRenameWritesNothingAndKeepsTheFileThere)
{
    TempDir folder;
    auto png = chart_png();
    std::ofstream(folder.path() / "mine.png") << "the user's own";
    std::ofstream(folder.path() / "mine.svg") << "the user's own";
    // Asked once the whole content waits under its temporary name.
    const common::StillWanted gone_by_then = [&] {
        auto names = files_in(folder.path());
        EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const fs::path& name) {
            return name.string().find(".tmp-") != std::string::npos;
        })) << "asked before the content was written";
        return false;
    };
    struct Case {
        const char* name;
        std::function<common::Result<std::string>()> write;
    };
    const Case cases[] = {
        {"png over a file", [&] { return hub::charts::write_chart_png(base64(png), folder.path() / "mine.png",
                                      common::NameTaken::replace, gone_by_then); }},
        {"new png", [&] { return hub::charts::write_chart_png(base64(png), folder.path() / "new.png",
                              common::NameTaken::replace, gone_by_then); }},
        {"numbered png", [&] { return hub::charts::write_chart_png(base64(png), folder.path() / "mine.png",
                                   common::NameTaken::number_new_name, gone_by_then); }},
        {"svg over a file", [&] { return hub::charts::write_svg_export("<svg/>", folder.path() / "mine.svg",
                                      common::NameTaken::replace, gone_by_then); }},
        {"numbered svg", [&] { return hub::charts::write_svg_export("<svg/>", folder.path() / "new.svg",
                                   common::NameTaken::number_new_name, gone_by_then); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto refused = c.write();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, hub::charts::text::request_ended);
        EXPECT_EQ(files_in(folder.path()), (std::vector<fs::path> {"mine.png", "mine.svg"}));
    }
    EXPECT_EQ(read_file(folder.path() / "mine.png"), "the user's own");
    EXPECT_EQ(read_file(folder.path() / "mine.svg"), "the user's own");
}

TEST(ChartFiles, ExportNamesUseUtcToTheMillisecond)
{
    using namespace std::chrono;
    auto time = sys_days(year(2026) / 3 / 11) + hours(14) + minutes(23) + seconds(5) + milliseconds(27);
    EXPECT_EQ(hub::charts::export_time_stamp(time), "20260311-142305-027");
    EXPECT_EQ(hub::charts::export_time_stamp(sys_days(year(2026) / 1 / 2) + microseconds(999)), "20260102-000000-000");

    TempDir home;
    ScopedEnv home_env("HOME", home.path().c_str());
    auto path = hub::charts::export_file_path("png", time);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, home.path() / ".quillframe" / "exports" / "chart-export-20260311-142305-027.png");
    EXPECT_TRUE(fs::is_directory(path->parent_path()));
    EXPECT_EQ(fs::status(home.path() / ".quillframe").permissions() & fs::perms::all, fs::perms::owner_all);

    // A file where the folder should be.
    std::ofstream(home.path() / ".quillframe" / "blocked");
    ScopedEnv blocked_home("HOME", (home.path() / ".quillframe" / "blocked").c_str());
    auto refused = hub::charts::export_file_path("svg", time);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("failed to create export directory: ")) << refused.error().message;
}

class FileCommands : public ShellTest {
protected:
    void SetUp() override
    {
        make_app();
        chart = open_window();
    }
    fs::path exports() const { return home() / ".quillframe" / "exports"; }
    std::string chart;
};

TEST_F(FileCommands, SaveWritesTheGivenPathAndCompletesTheMcpWait)
{
    auto waiter = hub::make_reply_channel<hub::McpSaveOutcome>();
    (*hub().state.pending_mcp_requests.lock())[chart] = std::move(waiter.sender);

    auto target = home() / "q3";
    auto reply = call(chart, "save_chart", {{"pngBase64", base64(chart_png())}, {"filePath", "  " + target.string() + " "}});
    ASSERT_TRUE(reply->ok()) << reply->value();
    EXPECT_EQ(reply->value(), json(target.string() + ".png"));
    EXPECT_EQ(read_file(target.string() + ".png"), as_text(chart_png()));
    EXPECT_TRUE(desktop.dialogs.file_dialogs().empty());

    auto outcome = waiter.receiver.wait_for(std::chrono::seconds(0));
    ASSERT_EQ(outcome.end, hub::ReplyEnd::answered);
    auto saved = *outcome.value;
    EXPECT_EQ(saved.png_path, target.string() + ".png");
    EXPECT_FALSE(saved.json_path);
    EXPECT_FALSE(saved.cancelled);
    EXPECT_TRUE(hub().state.pending_mcp_requests.lock()->empty());

    // A second save only refreshes the record.
    auto second = call(chart, "save_chart", {{"pngBase64", base64(chart_png())}, {"filePath", (home() / "b.png").string()}});
    ASSERT_TRUE(second->ok());
    EXPECT_EQ(hub().state.mcp_results.lock()->at(chart).png_path, (home() / "b.png").string());
}

TEST_F(FileCommands, SaveAsksWhereWhenNoPathIsGivenAndCancelChangesNothing)
{
    for (json file_path : {json(nullptr), json("   ")}) {
        desktop.dialogs.queue_file_answer(std::nullopt);
        auto cancelled = call(chart, "save_chart", {{"pngBase64", base64(chart_png())}, {"filePath", file_path}});
        EXPECT_TRUE(cancelled->ok());
        EXPECT_EQ(cancelled->value(), json(nullptr));
    }
    auto dialogs = desktop.dialogs.file_dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_TRUE(dialogs[0].save);
    EXPECT_EQ(dialogs[0].options.filter->name, "Quillframe PNG");
    EXPECT_EQ(dialogs[0].options.filter->extensions, std::vector<std::string> {"png"});
    EXPECT_EQ(dialogs[0].options.suggested_name, "Untitled.png");
    EXPECT_FALSE(hub().state.mcp_results.lock()->contains(chart));

    // Save as always asks, even for a window with a path.
    desktop.dialogs.queue_file_answer(home() / "chosen");
    auto saved = call(chart, "save_chart_as", {{"pngBase64", base64(chart_png())}});
    EXPECT_EQ(saved->value(), json((home() / "chosen.png").string()));
    EXPECT_EQ(desktop.dialogs.file_dialogs().size(), 3u);

    // A refused PNG after the dialog is the command's error.
    desktop.dialogs.queue_file_answer(home() / "plain.png");
    auto refused = call(chart, "save_chart_as", {{"pngBase64", base64(plain_png())}});
    EXPECT_FALSE(refused->ok());
    EXPECT_EQ(refused->value(), json("png is missing Quillframe data (prIv chunk)"));
    EXPECT_FALSE(fs::exists(home() / "plain.png"));
}

TEST_F(FileCommands, ExportsGoToTheExportFolderUnlessAPathIsGiven)
{
    auto png = call(chart, "export_chart_png", {{"pngBase64", base64(chart_png())}, {"filePath", nullptr}});
    ASSERT_TRUE(png->ok()) << png->value();
    std::regex export_name(R"(chart-export-\d{8}-\d{6}-\d{3}(-\d+)?\.png)");
    fs::path png_path = png->value().get<std::string>();
    EXPECT_EQ(png_path.parent_path(), exports());
    EXPECT_TRUE(std::regex_match(png_path.filename().string(), export_name)) << png_path;

    auto svg = call(chart, "export_chart_svg", {{"svgData", ""}, {"filePath", nullptr}});
    ASSERT_TRUE(svg->ok()) << svg->value();
    fs::path svg_path = svg->value().get<std::string>();
    EXPECT_EQ(svg_path.parent_path(), exports());
    EXPECT_TRUE(svg_path.string().ends_with(".svg"));
    EXPECT_EQ(fs::file_size(svg_path), 0u);

    auto named = call(chart, "export_chart_svg", {{"svgData", " <svg/>\n"}, {"filePath", (home() / "out.SVG").string()}});
    EXPECT_EQ(named->value(), json((home() / "out.SVG").string()));
    EXPECT_EQ(read_file(home() / "out.SVG"), " <svg/>\n");

    auto plain = call(chart, "export_chart_png", {{"pngBase64", base64(plain_png())}, {"filePath", nullptr}});
    EXPECT_EQ(plain->value(), json("png is missing Quillframe data (prIv chunk)"));
    auto nowhere = call(chart, "export_chart_svg", {{"svgData", "<svg/>"}, {"filePath", (home() / "no" / "x").string()}});
    EXPECT_EQ(nowhere->value(), json("failed to write svg export: No such file or directory"));
    EXPECT_EQ(files_in(exports()).size(), 2u);
    EXPECT_TRUE(hub().state.mcp_results.lock()->empty());
}

TEST_F(FileCommands, WritesForARequestAreRefusedOnceItHasEndedSvgIncludedAndTheFileThereIsKept)
{
    auto target = home() / "mine";
    std::ofstream(target.string() + ".png") << "the user's own";
    std::ofstream(target.string() + ".svg") << "the user's own";
    struct Case {
        const char* command;
        json args;
        std::string written;
    };
    const Case cases[] = {
        {"export_chart_png", {{"pngBase64", base64(chart_png())}, {"filePath", target.string()}}, target.string() + ".png"},
        {"export_chart_svg", {{"svgData", "<svg/>"}, {"filePath", target.string()}}, target.string() + ".svg"},
        {"save_chart", {{"pngBase64", base64(chart_png())}, {"filePath", target.string()}}, target.string() + ".png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // A request never opened or closed already: its caller has its answer, or has gone.
        auto args = c.args;
        args["requestId"] = "ended";
        auto refused = call(chart, c.command, args);
        EXPECT_FALSE(refused->ok());
        EXPECT_EQ(refused->value(), json(hub::charts::text::request_ended));
        EXPECT_EQ(read_file(c.written), "the user's own");

        // While its request is open the write lands.
        auto open = hub().state.raster_budget.open_request("open");
        args["requestId"] = "open";
        auto written = call(chart, c.command, args);
        ASSERT_TRUE(written->ok()) << written->value();
        EXPECT_EQ(written->value(), json(c.written));
        EXPECT_NE(read_file(c.written), "the user's own");
        std::ofstream(c.written) << "the user's own";
    }
    for (const auto& name : files_in(home()))
        EXPECT_EQ(name.string().find(".tmp-"), std::string::npos) << "a temporary file was left behind: " << name;
}

TEST_F(FileCommands, PathsWithAControlCharacterAreRefusedAndTheFileTheyHideIsUnchanged)
{
    auto victim = home() / "bashrc";
    std::ofstream(victim) << "export PATH=/usr/bin\n";
    const std::string hidden = victim.string() + std::string(1, '\0');
    struct Case {
        const char* command;
        json args;
        std::string want;
    };
    const Case cases[] = {
        {"save_chart", {{"pngBase64", base64(chart_png())}, {"filePath", hidden + ".png"}},
            "filePath contains a control character (U+0000)"},
        {"export_chart_png", {{"pngBase64", base64(chart_png())}, {"filePath", hidden + ".png"}},
            "filePath contains a control character (U+0000)"},
        {"export_chart_svg", {{"svgData", "<svg/>"}, {"filePath", hidden + ".svg"}},
            "filePath contains a control character (U+0000)"},
        {"export_chart_svg", {{"svgData", "<svg/>"}, {"filePath", victim.string() + "\n.svg"}},
            "filePath contains a control character (U+000A)"},
        {"open_chart_dropped_path", {{"path", hidden + ".png"}}, "path contains a control character (U+0000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto reply = call(chart, c.command, c.args);
        EXPECT_FALSE(reply->ok());
        EXPECT_EQ(reply->value(), json(c.want));
    }
    EXPECT_EQ(read_file(victim), "export PATH=/usr/bin\n");
    EXPECT_TRUE(desktop.dialogs.file_dialogs().empty());
}

TEST_F(FileCommands, SaveOverALinkWritesTheChartItNamesAndKeepsItsMode)
{
    auto target = home() / "target.png";
    std::ofstream(target) << "an older chart";
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    auto link = home() / "link.png";
    fs::create_symlink(target, link);

    auto reply = call(chart, "save_chart", {{"pngBase64", base64(chart_png())}, {"filePath", link.string()}});
    ASSERT_TRUE(reply->ok()) << reply->value();
    EXPECT_EQ(reply->value(), json(link.string()));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(target), as_text(chart_png()));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, fs::perms(0640));
}

TEST_F(FileCommands, OpenLoadsChartFilesIntoThisOrANewWindow)
{
    auto chart_file = home() / "Sales.png";
    auto plain_file = home() / "photo.png";
    std::ofstream(chart_file, std::ios::binary) << as_text(chart_png());
    std::ofstream(plain_file, std::ios::binary) << as_text(plain_png());

    desktop.dialogs.queue_file_answer(chart_file);
    auto opened = call(chart, "open_chart_file");
    EXPECT_EQ(opened->value(), json({{"chartData", json::parse(kDocumentJson)}, {"filePath", chart_file.string()}}));
    // The dialog answers on the UI thread; the file (up to 256 MiB, inflated
    // to 64 MiB) is read and answered from elsewhere, never freezing it.
    EXPECT_FALSE(opened->answered_on_ui_thread()) << "the chart file was read on the UI thread";
    EXPECT_FALSE(desktop.dialogs.file_dialogs().back().save);
    for (std::optional<fs::path> answer : {std::optional<fs::path>(plain_file), std::optional<fs::path>()}) {
        desktop.dialogs.queue_file_answer(answer);
        EXPECT_EQ(call(chart, "open_chart_file")->value(), json(nullptr));
    }
    desktop.dialogs.queue_file_answer(home() / "missing.png");
    auto missing = call(chart, "open_chart_file");
    EXPECT_EQ(missing->value(), json("failed to read png file: No such file or directory"));
    EXPECT_FALSE(missing->answered_on_ui_thread());

    auto windows_before = desktop.windows.window_labels().size();
    desktop.dialogs.queue_file_answer(chart_file);
    auto new_window = call(chart, "open_chart_in_new_window");
    ASSERT_TRUE(new_window->ok()) << new_window->value();
    auto label = new_window->value().get<std::string>();
    EXPECT_TRUE(label.starts_with("chart-"));
    auto payload = hub().state.boot_payloads.lock()->at(label);
    EXPECT_EQ(payload["initialCd"], json::parse(kDocumentJson));
    EXPECT_EQ(payload["initialFilePath"], json(chart_file.string()));
    desktop.dialogs.queue_file_answer(plain_file);
    EXPECT_EQ(call(chart, "open_chart_in_new_window")->value(), json(nullptr));
    EXPECT_EQ(desktop.windows.window_labels().size(), windows_before + 1);
}

TEST_F(FileCommands, DroppedFilesAndBytesOpenOnlyChartPngs)
{
    auto chart_file = home() / "Dropped.png";
    std::ofstream(chart_file, std::ios::binary) << as_text(chart_png());
    auto windows_before = desktop.windows.window_labels().size();

    auto dropped = call(chart, "open_chart_dropped_path", {{"path", chart_file.string()}});
    EXPECT_EQ(dropped->value(), json(true));
    auto from_bytes = call(chart, "open_chart_from_bytes", {{"bytes", chart_png()}});
    EXPECT_EQ(from_bytes->value(), json(true));
    auto labels = desktop.windows.window_labels();
    ASSERT_EQ(labels.size(), windows_before + 2);
    {
        auto payloads = hub().state.boot_payloads.lock();
        EXPECT_EQ(payloads->at(labels[labels.size() - 2])["initialFilePath"], json(chart_file.string()));
        EXPECT_EQ(payloads->at(labels.back())["initialFilePath"], json(nullptr));
        EXPECT_EQ(payloads->at(labels.back())["initialCd"], json::parse(kDocumentJson));
    }

    EXPECT_EQ(call(chart, "open_chart_from_bytes", {{"bytes", plain_png()}})->value(), json(false));
    EXPECT_EQ(call(chart, "open_chart_from_bytes", {{"bytes", json::array()}})->value(), json("invalid png signature"));
    EXPECT_EQ(call(chart, "open_chart_dropped_path", {{"path", (home() / "none.png").string()}})->value(),
        json("failed to read png file: No such file or directory"));
    EXPECT_EQ(desktop.windows.window_labels().size(), windows_before + 2);
}

} // namespace

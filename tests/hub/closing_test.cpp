// Closing windows and quitting on the fake desktop: which close requests ask,
// the page's save answers (and their absence) in both flows, and the menu
// ids: channels for the focused page, the Open… dialog and the information
// dialogs.

#include "hub/charts/png_fixtures.h"
#include "hub/closing.h"
#include "hub/menu_events.h"
#include "hub/shell_fixture.h"

#include <fstream>

namespace {

using hub::platform::DialogAnswer;
using nlohmann::json;
using namespace std::chrono_literals;

// Sent to one window's page when it must save before closing; the helpers below filter on it.
constexpr const char* save_event = "quillframe:request-save-before-close";

class Closing : public test_support::ShellTest {
protected:
    // Both save waits are cut to 200ms so a page that never answers gives up quickly.
    void SetUp() override
    {
        hub::HubLimits limits;
        limits.close_save = 200ms;
        limits.quit_save = 200ms;
        make_app({"quillframe", "--silent-boot"}, 0ms, limits);
    }

    std::string dirty_window()
    {
        auto label = open_window();
        // Marking the window dirty with a file path through the page command makes a close treat
        // it as unsaved.
        EXPECT_TRUE(call(label, "patch_window_state", {{"filePath", "/tmp/a.png"}, {"isDirty", true}})->ok());
        return label;
    }

    // Save requests sent so far, in order, by window.
    std::vector<std::string> save_requests() const
    {
        std::vector<std::string> labels;
        for (const auto& event : desktop.windows.emitted_events()) {
            if (event.event == save_event) {
                // Each save request must name exactly one window and carry a null payload; an
                // unnamed one is recorded as an empty label after the failure.
                EXPECT_TRUE(event.label) << "a save request goes to one window only";
                EXPECT_TRUE(event.payload.is_null());
                labels.push_back(event.label.value_or(""));
            }
        }
        return labels;
    }

    // The fake page answers every save request with what `answers` gives
    // its window (no entry: it never answers).
    void page_answers(std::map<std::string, bool> answers)
    {
        // Answers by posting a UI task that invokes report_close_save_result from that window as
        // its page would; windows left out of the map never answer.
        desktop.windows.set_event_hook([this, answers](const test_support::FakeWindows::EmittedEvent& event) {
            if (event.event != save_event || !event.label)
                return;
            auto answer = answers.find(*event.label);
            if (answer == answers.end())
                return;
            desktop.ui.post_ui([this, label = *event.label, saved = answer->second] {
                (void)desktop.windows.invoke(label, "report_close_save_result", {{"saved", saved}});
            });
        });
    }

    // Runs UI tasks until the condition holds or 5 seconds pass.
    bool settled(const std::function<bool()>& condition) { return desktop.ui.run_ui_until(condition, 5s); }
};

TEST_F(Closing, OnlyWindowsWithUnsavedOrUnknownStateAsk)
{
    auto clean = open_window();
    desktop.windows.user_requests_close(clean);
    desktop.ui.run_ui_tasks();
    EXPECT_FALSE(desktop.windows.window(clean)) << "a clean window closes without a dialog";
    EXPECT_TRUE(desktop.dialogs.message_dialogs().empty());

    auto unknown = open_window();
    // Removing the window's state makes it unknown, and an unknown state asks with a yes/no/cancel
    // dialog parented on that window; Cancel keeps it open.
    hub().state.window_states.lock()->erase(unknown);
    desktop.windows.user_requests_close(unknown);
    desktop.ui.run_ui_tasks();
    EXPECT_TRUE(desktop.windows.window(unknown)) << "a window whose state is unknown counts as dirty";
    ASSERT_EQ(desktop.dialogs.message_dialogs().size(), 1u);
    auto dialog = desktop.dialogs.message_dialogs()[0].options;
    EXPECT_EQ(dialog.title, "Save changes before closing?");
    EXPECT_EQ(dialog.text, "Your chart has unsaved changes.");
    EXPECT_EQ(dialog.buttons, hub::platform::MessageButtons::yes_no_cancel);
    EXPECT_EQ(dialog.parent_label, unknown);
    ASSERT_TRUE(desktop.dialogs.answer_message_dialog(DialogAnswer::cancel));

    // A label in the force-close set lets one close through, not two.
    auto dirty = dirty_window();
    // An entry in the force-close set is used up by one request: the first is allowed, and the
    // second is prevented and asks, bringing the dialog count to two.
    hub().state.force_close_windows.lock()->insert(dirty);
    EXPECT_EQ(hub::close_chart_window_requested(hub(), dirty), hub::platform::CloseDecision::allow);
    EXPECT_EQ(hub::close_chart_window_requested(hub(), dirty), hub::platform::CloseDecision::prevent);
    desktop.ui.run_ui_tasks();
    EXPECT_EQ(desktop.dialogs.message_dialogs().size(), 2u) << "the second request asks";

    // While quitting, a close is allowed without asking; dirty_chart_windows counts both the dirty
    // window and the one with unknown state.
    hub().state.quitting.store(true);
    EXPECT_EQ(hub::close_chart_window_requested(hub(), dirty), hub::platform::CloseDecision::allow);
    EXPECT_EQ(hub::dirty_chart_windows(hub()).size(), 2u) << "the unknown one counts as unsaved too";
}

TEST_F(Closing, TheCloseDialogsAnswersDecideTheWindowsFate)
{
    auto no = dirty_window();
    auto cancel = dirty_window();
    auto refused = dirty_window();
    auto saves = dirty_window();
    auto silent = dirty_window();
    // Five dirty windows, each close answered in order by its queued dialog answer: No closes at
    // once, Cancel keeps the window, and Yes sends a save request that the page answers true,
    // false or never.
    page_answers({{refused, false}, {saves, true}});
    const std::pair<std::string, DialogAnswer> closes[] = {
        {no, DialogAnswer::no}, {cancel, DialogAnswer::cancel}, {refused, DialogAnswer::yes},
        {saves, DialogAnswer::yes}, {silent, DialogAnswer::yes}};
    for (const auto& [label, answer] : closes) {
        desktop.dialogs.queue_message_answer(answer);
        desktop.windows.user_requests_close(label);
    }
    ASSERT_TRUE(settled([&] { return !desktop.windows.window(saves); }));
    // The page that never answers is given up at the limit; its window stays.
    ASSERT_TRUE(settled([&] {
        auto destroyed = desktop.windows.destroyed_windows();
        // Waits until the No window has been destroyed exactly once and the three Yes windows have
        // each been asked to save.
        return std::count(destroyed.begin(), destroyed.end(), no) == 1 && save_requests().size() == 3;
    }));
    EXPECT_EQ(save_requests(), (std::vector<std::string> {refused, saves, silent}))
        << "No and Cancel never ask the page";
    EXPECT_FALSE(desktop.windows.window(no));
    EXPECT_TRUE(desktop.windows.window(cancel));
    EXPECT_TRUE(desktop.windows.window(refused)) << "a failed save keeps the window";
    EXPECT_TRUE(desktop.windows.window(silent));
    // The refused window's state entry is still there after its failed save.
    EXPECT_TRUE(hub().state.window_states.lock()->at(refused));

    // A late answer still closes the window.
    ASSERT_TRUE(call(silent, "report_close_save_result", {{"saved", true}})->ok());
    EXPECT_FALSE(desktop.windows.window(silent));
}

TEST_F(Closing, QuitAsksOnceThenSavesEachWindowInLabelOrder)
{
    std::vector<std::string> labels {dirty_window(), dirty_window(), dirty_window()};
    open_window(); // clean: neither counted nor asked
    // Saves run in label order, so the labels are sorted to know which window each answer goes to:
    // the first saves, the second fails, and the third would succeed.
    std::sort(labels.begin(), labels.end());
    page_answers({{labels[0], true}, {labels[1], false}, {labels[2], true}});
    desktop.dialogs.queue_message_answer(DialogAnswer::yes);
    desktop.menus.click_menu_item("quit_app");
    // Quit asks once, naming three charts because the clean window is not counted; after the
    // second save fails the flow stops, focuses that window, does not exit and clears quitting.
    ASSERT_TRUE(settled([&] { return save_requests().size() == 2 && !desktop.windows.window(labels[0]); }));
    desktop.ui.run_ui_tasks();
    ASSERT_EQ(desktop.dialogs.message_dialogs().size(), 1u);
    EXPECT_EQ(desktop.dialogs.message_dialogs()[0].options.title, "Save changes before quitting?");
    EXPECT_EQ(desktop.dialogs.message_dialogs()[0].options.text, "You have 3 charts with unsaved changes.");
    EXPECT_EQ(save_requests(), (std::vector<std::string> {labels[0], labels[1]}))
        << "the third is never asked once the second failed";
    EXPECT_TRUE(desktop.windows.window(labels[1])->focused);
    EXPECT_FALSE(desktop.ui.exit_code());
    EXPECT_FALSE(hub().state.quitting.load());
}

TEST_F(Closing, QuitEndsWithoutExitingWhenTheWindowItWaitsOnGoesAway)
{
    auto label = dirty_window();
    // The page reacts to its save request by destroying its own window instead of answering.
    desktop.windows.set_event_hook([this](const test_support::FakeWindows::EmittedEvent& event) {
        if (event.event == save_event && event.label)
            desktop.ui.post_ui([this, label = *event.label] { (void)desktop.windows.destroy_window(label); });
    });
    desktop.dialogs.queue_message_answer(DialogAnswer::yes);
    desktop.menus.click_menu_item("quit_app");
    ASSERT_TRUE(settled([&] { return !desktop.windows.window(label); }));
    desktop.ui.run_ui_tasks();
    EXPECT_EQ(desktop.dialogs.message_dialogs()[0].options.text, "You have 1 chart with unsaved changes.");
    EXPECT_FALSE(desktop.ui.exit_code()) << "a window gone mid-quit ends the flow";
}

TEST_F(Closing, QuitAnswersOtherThanYes)
{
    auto label = dirty_window();
    // Cancel leaves everything in place; No then exits with code 0, sends no save requests and
    // closes every window.
    desktop.dialogs.queue_message_answer(DialogAnswer::cancel);
    desktop.menus.click_menu_item("quit_app");
    desktop.ui.run_ui_tasks();
    EXPECT_FALSE(desktop.ui.exit_code());
    EXPECT_TRUE(desktop.windows.window(label));

    desktop.dialogs.queue_message_answer(DialogAnswer::no);
    desktop.menus.click_menu_item("quit_app");
    ASSERT_TRUE(settled([&] { return desktop.ui.exit_code().has_value(); }));
    EXPECT_EQ(desktop.ui.exit_code(), 0);
    EXPECT_TRUE(save_requests().empty()) << "No discards without asking the pages";
    EXPECT_TRUE(desktop.windows.window_labels().empty());
}

TEST_F(Closing, MenuChannelsGoToTheFocusedWindowElseTheFirst)
{
    auto first = open_window();
    auto second = open_window();
    desktop.windows.user_focuses(second);
    // Each menu id calls __quillframeMenuAction on the focused window with its channel string as
    // the only argument.
    const std::pair<const char*, const char*> channels[] = {
        {"save_chart", "menu:save"}, {"save_chart_as", "menu:save-as"}, {"undo_action", "menu:undo"},
        {"redo_action", "menu:redo"}, {"zoom_in", "menu:zoom-in"}, {"zoom_out", "menu:zoom-out"},
        {"zoom_reset", "menu:zoom-reset"}, {"toggle_spreadsheet", "menu:toggle-spreadsheet"}};
    for (const auto& [id, channel] : channels) {
        SCOPED_TRACE(id);
        desktop.menus.click_menu_item(id);
        auto calls = desktop.windows.page_function_calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().label, second);
        EXPECT_EQ(calls.back().function_name, "__quillframeMenuAction");
        EXPECT_EQ(calls.back().arguments, json::array({channel}));
    }
    // With nothing focused, the channel goes to the first window.
    desktop.windows.user_blurs(second);
    desktop.menus.click_menu_item("undo_action");
    EXPECT_EQ(desktop.windows.page_function_calls().back().label, first) << "nothing focused: the first window";

    auto calls_before = desktop.windows.page_function_calls().size();
    // Ids the menu does not route, including a case variant and the empty string, cause no page
    // call and no event.
    for (const char* ignored : {"tray_status_header", "tray_mcp_status", "Save_chart", "qfct", ""})
        desktop.menus.click_menu_item(ignored);
    EXPECT_EQ(desktop.windows.page_function_calls().size(), calls_before);
    EXPECT_TRUE(desktop.windows.emitted_events().empty());

    // A null file path with isDirty true still counts as unsaved, so close_window asks exactly as
    // the close button does.
    ASSERT_TRUE(call(first, "patch_window_state", {{"filePath", nullptr}, {"isDirty", true}})->ok());
    desktop.menus.click_menu_item("close_window");
    desktop.ui.run_ui_tasks();
    ASSERT_EQ(desktop.dialogs.message_dialogs().size(), 1u) << "closing from the menu asks like the close button";
    EXPECT_EQ(desktop.dialogs.message_dialogs()[0].options.title, "Save changes before closing?");
}

TEST_F(Closing, OpenFromTheTrayOpensOnlyChartFiles)
{
    auto chart_file = home() / "Sales.png";
    auto plain_file = home() / "photo.png";
    auto write = [](const std::filesystem::path& path, const test_support::Bytes& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    };
    const char* document = R"({"chartType":"bar","canvas":{"width":600,"height":400}})";
    // The chart file carries the document in a chunk built by chart_payload_v1; the plain file has
    // no extra chunks.
    write(chart_file, test_support::png_with({test_support::png_chunk("prIv", test_support::chart_payload_v1(document))}));
    write(plain_file, test_support::png_with({}));

    // A plain PNG, a cancelled dialog and a missing path each open nothing and show no message;
    // only the chart file queued after them opens a window.
    for (std::optional<std::filesystem::path> answer : {std::optional<std::filesystem::path>(plain_file),
             std::optional<std::filesystem::path>(), std::optional<std::filesystem::path>(home() / "missing.png")}) {
        desktop.dialogs.queue_file_answer(answer);
        desktop.menus.click_menu_item("open_chart");
    }
    desktop.dialogs.queue_file_answer(chart_file);
    desktop.menus.click_menu_item("open_chart");
    ASSERT_TRUE(settled([&] { return desktop.windows.window_labels().size() == 1; }));
    auto dialogs = desktop.dialogs.file_dialogs();
    // One open dialog per click, filtered to PNG and parented on no window.
    ASSERT_EQ(dialogs.size(), 4u);
    EXPECT_FALSE(dialogs[0].save);
    EXPECT_EQ(dialogs[0].options.filter->name, "Quillframe PNG");
    EXPECT_EQ(dialogs[0].options.filter->extensions, std::vector<std::string> {"png"});
    EXPECT_FALSE(dialogs[0].options.parent_label);
    auto label = desktop.windows.window_labels().front();
    // The new window's boot payload holds the parsed document and the chosen file's path.
    auto payload = hub().state.boot_payloads.lock()->at(label);
    EXPECT_EQ(payload["initialCd"], json::parse(document));
    EXPECT_EQ(payload["initialFilePath"], chart_file.string());
    EXPECT_TRUE(desktop.dialogs.message_dialogs().empty()) << "nothing is shown for files that open nothing";
}

TEST_F(Closing, InformationDialogsTellWhatTheyCan)
{
    auto label = open_window();
    // Both items answer with OK-only dialogs; the doctor dialog is parented on the open window and
    // its text names a command path starting with "/".
    desktop.menus.click_menu_item("run_mcp_doctor");
    desktop.menus.click_menu_item("install_cli_symlink");
    desktop.ui.run_ui_tasks();
    auto dialogs = desktop.dialogs.message_dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].options.title, "MCP Doctor");
    EXPECT_TRUE(dialogs[0].options.text.starts_with(
        "Run this in Terminal for a fast, read-only MCP status check (does not launch Hub):\n\n/"));
    EXPECT_TRUE(dialogs[0].options.text.find(" --mcp-status\n\nAlias: --mcp-doctor.") != std::string::npos);
    EXPECT_EQ(dialogs[0].options.buttons, hub::platform::MessageButtons::ok);
    EXPECT_EQ(dialogs[0].options.parent_label, label);
    // The symlink item reports the helper's failure text as shown here.
    EXPECT_EQ(dialogs[1].options.title, "Install CLI Symlink");
    EXPECT_EQ(dialogs[1].options.text,
        "Could not install symlink:\nCLI symlink helper is only available on macOS/Linux.");
}

} // namespace

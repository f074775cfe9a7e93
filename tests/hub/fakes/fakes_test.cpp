// The fakes behave like the real desktop where Hub tests rely on it:
// commands are answered once through the registered handler, close requests
// can be refused, dialogs answer later. Each is used alone, over a FakeUi.

#include "hub/fakes/fake_dialogs.h"
#include "hub/fakes/fake_ui.h"
#include "hub/fakes/fake_windows.h"

#include <gtest/gtest.h>

namespace {

using namespace hub::platform;
using nlohmann::json;
using test_support::FakeDialogs;
using test_support::FakeUi;
using test_support::FakeWindows;

TEST(DesktopFake, CommandsGoThroughTheRegisteredHandler)
{
    FakeUi ui;
    FakeWindows windows(ui);
    ASSERT_TRUE(windows.create_window({.label = "chart-1", .page = "index.html"}));
    // Commands named "later" resolve from a task posted to the UI loop, so the reply stays
    // unanswered until UI tasks run; "echo" resolves at once; every other name returns not_found.
    windows.set_command_handler([&](PageCommand command, CommandResponder responder) {
        if (command.name == "later") {
            ui.post_ui([responder] { responder.resolve("done later"); });
            return CommandHandling::handled;
        }
        if (command.name != "echo")
            return CommandHandling::not_found;
        responder.resolve(json{{"label", command.window_label}, {"origin", command.origin},
                               {"args", std::get<json>(command.arguments)}});
        return CommandHandling::handled;
    });

    // wait_for_reply runs UI tasks until the reply is answered or the default five-second deadline
    // passes.
    auto echo = windows.invoke("chart-1", "echo", {{"x", 1}});
    ASSERT_TRUE(windows.wait_for_reply(*echo));
    EXPECT_TRUE(echo->ok());
    // invoke was given no page URI, and the handler sees this origin.
    EXPECT_EQ(echo->value(), (json{{"label", "chart-1"}, {"origin", "quillframe://app"}, {"args", {{"x", 1}}}}));

    // The match is case-sensitive, so "Echo" gets not_found; the test reads the rejection without
    // waiting, so the fake has already answered it, exactly once, by the time invoke returns.
    auto unknown = windows.invoke("chart-1", "Echo", json::object());
    EXPECT_FALSE(unknown->ok());
    EXPECT_EQ(unknown->value(), "Command Echo not found");
    EXPECT_EQ(unknown->answer_count(), 1);

    auto later = windows.invoke("chart-1", "later", json::object());
    // The posted resolve has not run yet, since no UI task has been run since invoke.
    EXPECT_FALSE(later->answered());
    ASSERT_TRUE(windows.wait_for_reply(*later));
    EXPECT_EQ(later->value(), "done later");
}

TEST(DesktopFake, CloseRequestsAndDialogsFollowTheHandlers)
{
    FakeUi ui;
    FakeWindows windows(ui);
    ASSERT_TRUE(windows.create_window({.label = "chart-1", .page = "index.html"}));
    std::vector<std::string> destroyed;
    windows.set_close_requested_handler([](const std::string&) { return CloseDecision::prevent; });
    windows.set_window_destroyed_handler([&](const std::string& label) { destroyed.push_back(label); });
    // The close handler returns prevent, so the window survives the user's close request.
    windows.user_requests_close("chart-1");
    EXPECT_TRUE(windows.window_exists("chart-1"));
    // destroy_window does not go through the close handler, and it reports the label to the
    // destroyed handler.
    ASSERT_TRUE(windows.destroy_window("chart-1"));
    EXPECT_EQ(destroyed, std::vector<std::string>{"chart-1"});
    // Once destroyed, operations on the label fail with this message.
    EXPECT_EQ(windows.show_window("chart-1").error().message, "window not found: chart-1");

    FakeDialogs dialogs(ui);
    std::optional<DialogAnswer> answer;
    dialogs.show_message_dialog({"Save changes before quitting?", "You have 2 charts with unsaved changes.",
                                 MessageLevel::info, MessageButtons::yes_no_cancel, std::nullopt},
                                [&](DialogAnswer given) { answer = given; });
    // The dialog's callback runs only when the test answers it.
    EXPECT_FALSE(answer);
    ASSERT_TRUE(dialogs.answer_message_dialog(DialogAnswer::no));
    EXPECT_EQ(answer, DialogAnswer::no);
    // With no dialog left open, a second answer is refused.
    EXPECT_FALSE(dialogs.answer_message_dialog(DialogAnswer::yes));
}

} // namespace

#pragma once
// Dialogs without a display: each one shown is recorded; it is answered by
// the test (answer_message_dialog) or by an answer queued beforehand. Like
// the real ones, dialogs answer later on the UI thread, never inside the call.

#include "hub/fakes/fake_ui.h"
#include "hub/platform/dialogs.h"

#include <deque>
#include <mutex>
#include <utility>

namespace test_support {

class FakeDialogs final : public hub::platform::Dialogs {
public:
    struct MessageDialog {
        hub::platform::MessageDialogOptions options;
        std::function<void(hub::platform::DialogAnswer)> done;  // reset once answered
    };
    struct FileDialog {
        bool save = false;
        hub::platform::FileDialogOptions options;
        hub::platform::FileDialogCallback done;  // reset once answered
    };

    explicit FakeDialogs(FakeUi& ui);

    // Answers the oldest unanswered message dialog; false when none.
    bool answer_message_dialog(hub::platform::DialogAnswer answer);
    // Scripted answers used, in order, by later dialogs.
    void queue_message_answer(hub::platform::DialogAnswer answer);
    void queue_file_answer(std::optional<std::filesystem::path> path);
    // What the next colour dialogs answer, in order (none queued: cancelled).
    void queue_color_answer(std::optional<std::string> colour);

    [[nodiscard]] std::vector<MessageDialog> message_dialogs() const;
    [[nodiscard]] std::vector<FileDialog> file_dialogs() const;
    // The initial colours the colour dialogs were opened with.
    [[nodiscard]] std::vector<std::optional<std::string>> color_dialog_initials() const;

    // ---- Dialogs ----
    void show_message_dialog(hub::platform::MessageDialogOptions options,
                             std::function<void(hub::platform::DialogAnswer)> done) override;
    void show_open_file_dialog(hub::platform::FileDialogOptions options,
                               hub::platform::FileDialogCallback done) override;
    void show_save_file_dialog(hub::platform::FileDialogOptions options,
                               hub::platform::FileDialogCallback done) override;
    void show_color_dialog(std::optional<std::string> initial, std::optional<std::string> parent_label,
                           std::function<void(std::optional<std::string>)> done) override;

private:
    void show_file_dialog(bool save, hub::platform::FileDialogOptions options, hub::platform::FileDialogCallback done);

    FakeUi& m_ui;
    mutable std::mutex m_mutex;
    std::vector<MessageDialog> m_message_dialogs;
    std::vector<FileDialog> m_file_dialogs;
    std::deque<hub::platform::DialogAnswer> m_queued_message_answers;
    std::deque<std::optional<std::filesystem::path>> m_queued_file_answers;
    std::deque<std::optional<std::string>> m_queued_colors;
    std::vector<std::optional<std::string>> m_color_initials;
};

} // namespace test_support

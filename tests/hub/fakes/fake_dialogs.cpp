/*
 * Records every message, file and colour dialog the Hub opens, and settles each one from a
 * per-kind queue of scripted answers. With nothing queued, message and file dialogs keep their
 * callback in the record, and a message dialog can be answered later by answer_message_dialog.
 * Scripted answers reach their callback through FakeUi::post_ui, never inside the show call. One
 * mutex guards the records and queues, and it is released before any callback runs.
 */
#include "hub/fakes/fake_dialogs.h"

namespace test_support {

using namespace hub::platform;

FakeDialogs::FakeDialogs(FakeUi& ui) : m_ui(ui) {}

bool FakeDialogs::answer_message_dialog(DialogAnswer answer)
{
    // Runs on the UI thread, where a real answer arrives. Returns false when every recorded dialog
    // was already answered or was settled from the queue.
    return m_ui.on_ui([&]() -> bool {
        // The first dialog still waiting, so each one is answered once.
        std::function<void(DialogAnswer)> done;
        {
            std::scoped_lock lock(m_mutex);
            for (auto& dialog : m_message_dialogs) {
                if (dialog.done) {
                    // std::exchange empties the stored callback, so each call moves on to the next
                    // waiting dialog. With two pending dialogs, the first call answers dialog 0,
                    // the second answers dialog 1, and a third returns false.
                    done = std::exchange(dialog.done, nullptr);
                    break;
                }
            }
        }
        if (!done)
            return false;
        // Called after the lock is dropped, so the callback may show another dialog without
        // deadlocking on m_mutex.
        done(answer);
        return true;
    });
}

void FakeDialogs::queue_message_answer(DialogAnswer answer)
{
    std::scoped_lock lock(m_mutex);
    m_queued_message_answers.push_back(answer);
}

void FakeDialogs::queue_file_answer(std::optional<std::filesystem::path> path)
{
    std::scoped_lock lock(m_mutex);
    m_queued_file_answers.push_back(std::move(path));
}

void FakeDialogs::queue_color_answer(std::optional<std::string> colour)
{
    std::scoped_lock lock(m_mutex);
    m_queued_colors.push_back(std::move(colour));
}

std::vector<FakeDialogs::MessageDialog> FakeDialogs::message_dialogs() const
{
    std::scoped_lock lock(m_mutex);
    return m_message_dialogs;
}

std::vector<FakeDialogs::FileDialog> FakeDialogs::file_dialogs() const
{
    std::scoped_lock lock(m_mutex);
    return m_file_dialogs;
}

std::vector<std::optional<std::string>> FakeDialogs::color_dialog_initials() const
{
    std::scoped_lock lock(m_mutex);
    return m_color_initials;
}

void FakeDialogs::show_message_dialog(MessageDialogOptions options, std::function<void(DialogAnswer)> done)
{
    std::optional<DialogAnswer> scripted;
    {
        std::scoped_lock lock(m_mutex);
        if (!m_queued_message_answers.empty()) {
            scripted = m_queued_message_answers.front();
            m_queued_message_answers.pop_front();
            // Scripted dialogs are recorded with a null callback, so answer_message_dialog skips
            // them.
            m_message_dialogs.push_back(MessageDialog{std::move(options), nullptr});
        } else {
            m_message_dialogs.push_back(MessageDialog{std::move(options), std::move(done)});
        }
    }
    // done is moved only in the else branch, so it is still intact whenever scripted holds an
    // answer.
    if (scripted && done)
        m_ui.post_ui([done = std::move(done), answer = *scripted] { done(answer); });
}

void FakeDialogs::show_file_dialog(bool save, FileDialogOptions options, FileDialogCallback done)
{
    // The outer optional says whether an answer was queued; the inner one holds the queued path,
    // or nullopt for a cancelled dialog.
    std::optional<std::optional<std::filesystem::path>> scripted;
    {
        std::scoped_lock lock(m_mutex);
        if (!m_queued_file_answers.empty()) {
            scripted = m_queued_file_answers.front();
            m_queued_file_answers.pop_front();
            m_file_dialogs.push_back(FileDialog{save, std::move(options), nullptr});
        } else {
            m_file_dialogs.push_back(FileDialog{save, std::move(options), std::move(done)});
        }
    }
    if (scripted && done)
        m_ui.post_ui([done = std::move(done), path = std::move(*scripted)]() mutable { done(std::move(path)); });
}

void FakeDialogs::show_open_file_dialog(FileDialogOptions options, FileDialogCallback done)
{
    show_file_dialog(false, std::move(options), std::move(done));
}

void FakeDialogs::show_save_file_dialog(FileDialogOptions options, FileDialogCallback done)
{
    show_file_dialog(true, std::move(options), std::move(done));
}

void FakeDialogs::show_color_dialog(std::optional<std::string> initial, std::optional<std::string>,
                                    std::function<void(std::optional<std::string>)> done)
{
    std::optional<std::string> answer;
    {
        std::scoped_lock lock(m_mutex);
        // Every colour dialog records its initial colour, whether or not an answer is queued.
        m_color_initials.push_back(std::move(initial));
        if (!m_queued_colors.empty()) {
            answer = std::move(m_queued_colors.front());
            m_queued_colors.pop_front();
        }
    }
    // With nothing queued, answer stays nullopt and the dialog reports a cancel; colour dialogs
    // are never kept pending.
    if (done)
        m_ui.post_ui([done = std::move(done), answer = std::move(answer)] { done(answer); });
}

} // namespace test_support

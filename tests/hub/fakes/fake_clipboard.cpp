/*
 * Keeps the clipboard text in one mutex-guarded string that tests and the UI thread can both
 * reach. Reads answer later through FakeUi::post_ui; writes go through FakeUi::on_ui.
 */
#include "hub/fakes/fake_clipboard.h"

namespace test_support {

FakeClipboard::FakeClipboard(FakeUi& ui) : m_ui(ui) {}

void FakeClipboard::set_text(std::string text)
{
    std::scoped_lock lock(m_mutex);
    m_text = std::move(text);
}

std::string FakeClipboard::text() const
{
    std::scoped_lock lock(m_mutex);
    // Returns a copy, so the caller holds nothing that refers into the guarded string.
    return m_text;
}

void FakeClipboard::read_clipboard_text(std::function<void(common::Result<std::string>)> done)
{
    // Answers later, on the UI thread, as the system clipboard does.
    if (done)
        m_ui.post_ui([done = std::move(done), current = text()] { done(current); });
}

common::Result<void> FakeClipboard::write_clipboard_text(const std::string& text)
{
    return m_ui.on_ui([&]() -> common::Result<void> {
        set_text(text);
        return {};
    });
}

} // namespace test_support

/*
 * Declares the clipboard fake behind the platform Clipboard interface: tests set and read the
 * string directly, and the Hub reaches it only through the two overrides.
 */
#pragma once
// The clipboard as one string.

#include "hub/fakes/fake_ui.h"
#include "hub/platform/clipboard.h"

#include <mutex>

namespace test_support {

class FakeClipboard final : public hub::platform::Clipboard {
public:
    explicit FakeClipboard(FakeUi& ui);

    void set_text(std::string text);
    [[nodiscard]] std::string text() const;

    // ---- Clipboard ----
    void read_clipboard_text(std::function<void(common::Result<std::string>)> done) override;
    common::Result<void> write_clipboard_text(const std::string& text) override;

private:
    FakeUi& m_ui;
    // Mutable so that the const text() can lock it.
    mutable std::mutex m_mutex;
    std::string m_text;
};

} // namespace test_support

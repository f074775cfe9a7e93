#pragma once
// Menus without a display: context menus popped up over a window are
// recorded; a test clicks an item as the user would.

#include "hub/fakes/fake_failures.h"
#include "hub/fakes/fake_ui.h"
#include "hub/fakes/fake_windows.h"
#include "hub/platform/menus.h"

#include <mutex>

namespace test_support {

class FakeMenus final : public hub::platform::Menus {
public:
    struct MenuPopup {
        std::string label;
        std::vector<hub::platform::MenuNode> items;
        hub::platform::LogicalPosition position;
    };

    // Popups need a live window of `windows`.
    FakeMenus(FakeUi& ui, FakeWindows& windows);

    // A click on a tray or context menu item, on the UI thread.
    void click_menu_item(const std::string& item_id);
    // Makes "popup_menu" fail with `message`.
    void set_failure(const std::string& operation, std::string message);
    [[nodiscard]] std::vector<MenuPopup> menu_popups() const;

    // ---- Menus ----
    void set_menu_event_handler(hub::platform::MenuEventHandler handler) override;
    common::Result<void> popup_menu(const std::string& label, const std::vector<hub::platform::MenuNode>& items,
                                    hub::platform::LogicalPosition position) override;

private:
    FakeUi& m_ui;
    FakeWindows& m_windows;
    FakeFailures m_failures;
    mutable std::mutex m_mutex;
    std::vector<MenuPopup> m_popups;
    hub::platform::MenuEventHandler m_menu_handler;
};

} // namespace test_support

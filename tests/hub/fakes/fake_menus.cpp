/*
 * Records context-menu popups and passes test clicks to the handler the Hub installed, both on the
 * UI thread. A popup first checks for a scripted failure, then checks that the window exists in
 * FakeWindows, and only then records the popup.
 */
#include "hub/fakes/fake_menus.h"

namespace test_support {

using namespace hub::platform;

FakeMenus::FakeMenus(FakeUi& ui, FakeWindows& windows) : m_ui(ui), m_windows(windows) {}

void FakeMenus::click_menu_item(const std::string& item_id)
{
    m_ui.on_ui([&]() -> void {
        MenuEventHandler handler;
        {
            std::scoped_lock lock(m_mutex);
            // The handler is copied under the lock and called outside it, so it can replace itself
            // or pop up a menu.
            handler = m_menu_handler;
        }
        if (handler)
            handler(item_id);
    });
}

void FakeMenus::set_failure(const std::string& operation, std::string message)
{
    m_failures.set(operation, std::move(message));
}

std::vector<FakeMenus::MenuPopup> FakeMenus::menu_popups() const
{
    std::scoped_lock lock(m_mutex);
    return m_popups;
}

void FakeMenus::set_menu_event_handler(MenuEventHandler handler)
{
    std::scoped_lock lock(m_mutex);
    m_menu_handler = std::move(handler);
}

common::Result<void> FakeMenus::popup_menu(const std::string& label, const std::vector<MenuNode>& items,
                                           LogicalPosition position)
{
    return m_ui.on_ui([&]() -> common::Result<void> {
        // A scripted failure wins even when the window exists, and nothing is recorded.
        if (auto error = m_failures.find("popup_menu"))
            return *error;
        if (!m_windows.window_exists(label))
            return common::Error(std::string(text::window_not_found) + label);
        std::scoped_lock lock(m_mutex);
        m_popups.push_back(MenuPopup{label, items, position});
        return {};
    });
}

} // namespace test_support

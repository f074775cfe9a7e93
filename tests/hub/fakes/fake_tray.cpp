/*
 * Keeps the last TrayOptions given to create_tray and edits its menu in place when the Hub updates
 * an item, all on the UI thread. A second create_tray replaces the whole tray and undoes earlier
 * updates.
 */
#include "hub/fakes/fake_tray.h"

namespace test_support {

using namespace hub::platform;

namespace {

// Depth-first search through the menu and its submenus. It stops at the first match, so duplicate
// ids update only the earliest one in menu order; it returns false when no item or check item has
// the id.
bool update_item(std::vector<MenuNode>& nodes, const std::string& id, const std::string& text,
                 const std::optional<RgbaImage>& icon)
{
    for (auto& node : nodes) {
        if (auto* item = std::get_if<MenuItem>(&node); item && item->id == id) {
            item->label = text;
            // A plain item keeps its old icon when none is given; a check item takes only the new
            // label.
            if (icon)
                item->icon = icon;
            return true;
        }
        if (auto* check = std::get_if<MenuCheckItem>(&node); check && check->id == id) {
            check->label = text;
            return true;
        }
        if (auto* submenu = std::get_if<MenuSubmenu>(&node); submenu && update_item(submenu->items, id, text, icon))
            return true;
    }
    return false;
}

} // namespace

FakeTray::FakeTray(FakeUi& ui) : m_ui(ui) {}

std::optional<TrayOptions> FakeTray::state() const
{
    std::scoped_lock lock(m_mutex);
    return m_tray;
}

common::Result<void> FakeTray::create_tray(const TrayOptions& options)
{
    return m_ui.on_ui([&]() -> common::Result<void> {
        std::scoped_lock lock(m_mutex);
        m_tray = options;
        return {};
    });
}

common::Result<void> FakeTray::update_tray_item(const std::string& item_id, const std::string& text,
                                                std::optional<RgbaImage> icon)
{
    return m_ui.on_ui([&]() -> common::Result<void> {
        std::scoped_lock lock(m_mutex);
        // Updates before create_tray fail instead of building a tray.
        if (!m_tray)
            return common::Error("no tray icon");
        if (!update_item(m_tray->menu, item_id, text, icon))
            return common::Error("no tray menu item " + item_id);
        return {};
    });
}

} // namespace test_support

#pragma once
// Native menus: the items of tray and context menus, context menus popped up
// over a window, and the one handler told of every click.

#include "common/result.h"
#include "hub/platform/types.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace hub::platform {

struct MenuItem {
    std::string id;
    std::string label;
    bool enabled = true;
    std::optional<std::string> accelerator{};
    std::optional<RgbaImage> icon{};
};
struct MenuCheckItem {
    std::string id;
    std::string label;
    bool enabled = true;
    bool checked = false;
};
struct MenuSeparator {};
struct MenuSubmenu;
using MenuNode = std::variant<MenuItem, MenuCheckItem, MenuSeparator, MenuSubmenu>;
struct MenuSubmenu {
    std::string label;
    bool enabled = true;
    std::vector<MenuNode> items;
};

// Runs on the UI thread with the clicked item's id (tray and context menus alike).
using MenuEventHandler = std::function<void(const std::string& item_id)>;

class Menus {
public:
    virtual ~Menus() = default;

    virtual void set_menu_event_handler(MenuEventHandler handler) = 0;
    // Pops a menu up at a logical position of the window's content area.
    [[nodiscard]] virtual common::Result<void> popup_menu(const std::string& label, const std::vector<MenuNode>& items,
                                                          LogicalPosition position) = 0;
};

} // namespace hub::platform

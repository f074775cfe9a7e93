#pragma once
// The tray icon and its menu; clicks on its items reach the menu event
// handler (hub/platform/menus.h).

#include "common/result.h"
#include "hub/platform/menus.h"
#include "hub/platform/types.h"

#include <optional>
#include <string>
#include <vector>

namespace hub::platform {

struct TrayOptions {
    std::string id;
    std::string tooltip;
    RgbaImage icon;
    std::vector<MenuNode> menu;
};

class Tray {
public:
    virtual ~Tray() = default;

    // Fails only when the tray object itself cannot be made; with no tray host
    // (CI, Xvfb) it still succeeds and keeps its state.
    [[nodiscard]] virtual common::Result<void> create_tray(const TrayOptions& options) = 0;
    // Changes the text and, when given, the icon of a tray menu item.
    [[nodiscard]] virtual common::Result<void> update_tray_item(const std::string& item_id, const std::string& text,
                                                                std::optional<RgbaImage> icon) = 0;
};

} // namespace hub::platform

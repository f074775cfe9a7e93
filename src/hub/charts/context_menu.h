#pragma once
// Native context menus that chart pages ask for: the page sends the whole
// menu tree, this side builds platform menu items from it, remembers which
// window asked and pops the menu up there. A click comes back as a menu
// event carrying the item's id and goes to that window's page alone; the
// page keeps the handlers. Icons arrive as RGBA pixels the first time each
// key is used and are kept for the life of the process.

#include "common/result.h"
#include "hub/shell/command_dispatch.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace hub::charts {

struct ContextMenuIcon {
    std::string key;
    std::optional<std::string> rgba; // base64 of the pixels, sent with a key's first use
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct ContextMenuItem {
    std::string id;
    std::string label;
    bool enabled = true;
    std::optional<std::string> accelerator;
    std::optional<ContextMenuIcon> icon;
};
struct ContextMenuCheck {
    std::string id;
    std::string label;
    bool enabled = true;
    bool checked = false;
};
struct ContextMenuSeparator {};
struct ContextMenuSubmenu;
using ContextMenuNode = std::variant<ContextMenuItem, ContextMenuCheck, ContextMenuSeparator, ContextMenuSubmenu>;
struct ContextMenuSubmenu {
    std::string label;
    bool enabled = true;
    std::vector<ContextMenuNode> items;
};

struct ContextMenuRequest {
    double x = 0;
    double y = 0;
    std::vector<ContextMenuNode> items;
};

// Decodes the page's request; the error is the reason alone, in the words the
// argument reader uses ("missing field `label`").
[[nodiscard]] common::Result<ContextMenuRequest> parse_context_menu_request(const nlohmann::json& value);

// The platform menu for the nodes, taking icon pixels into the cache and
// reading them back from it. Fails with the prefix of the failing node.
[[nodiscard]] common::Result<std::vector<platform::MenuNode>> build_native_context_menu(AppState& state,
    const std::vector<ContextMenuNode>& nodes);

// Strict standard base64 ("=" padding required).
[[nodiscard]] common::Result<std::vector<std::uint8_t>> decode_icon_base64(std::string_view text);

// A menu event whose id starts with "qfctx-": the click goes to the page of
// the window that opened the menu last; with that window gone it is dropped.
[[nodiscard]] bool is_context_menu_id(std::string_view item_id);
void forward_context_menu_click(HubContext& hub, const std::string& item_id);

namespace commands {
common::Result<nlohmann::json> show_context_menu(CommandCall& call);
} // namespace commands

} // namespace hub::charts

/*
 * Turns a page's JSON request into a native popup menu and sends its clicks back to the page that
 * asked. parse_context_menu_request walks the item tree through parse_nodes and parse_node,
 * counting submenu depth. build_native_context_menu maps each parsed node to a platform menu node
 * and takes icon bytes from the icon cache shared in AppState. show_context_menu records the
 * calling window in context_menu_owner before popping the menu up, and forward_context_menu_click
 * reads that single shared value, so each new menu replaces the previous owner.
 */
#include "hub/charts/context_menu.h"

#include "common/ascii.h"
#include "common/debug_log.h"
#include "hub/charts/popover_texts.h"
#include "hub/charts/record_fields.h"

namespace hub::charts {

namespace {

// Depth is 0 for the request's top list and grows by one per submenu, so a submenu found inside 16
// nested submenus is refused.
constexpr int max_menu_depth = 16;

// All four fields are read before reads.failure is checked, and that failure is what the caller
// gets; rgba may be absent, in which case the pixels come from the cache by key alone.
common::Result<ContextMenuIcon> parse_icon(const nlohmann::json& value)
{
    if (!value.is_object())
        return invalid_type(value, "struct MenuIcon");
    RecordFields fields(value);
    ContextMenuIcon icon;
    FieldReads reads;
    reads(icon.key, fields.text("key"));
    reads(icon.rgba, fields.optional_text("rgba"));
    reads(icon.width, fields.u32("width"));
    reads(icon.height, fields.u32("height"));
    if (reads.failure)
        return *reads.failure;
    return icon;
}

// Declared ahead because parse_node and parse_nodes call each other for submenus.
common::Result<std::vector<ContextMenuNode>> parse_nodes(const nlohmann::json& value, int depth);

// Dispatches on "kind"; absent "enabled" means true and absent "checked" means false, and an
// "icon" that is missing or null leaves the item without one.
common::Result<ContextMenuNode> parse_node(const nlohmann::json& value, int depth)
{
    if (!value.is_object())
        return invalid_type(value, "internally tagged enum ContextMenuNode");
    RecordFields fields(value);
    auto kind = fields.text("kind");
    if (!kind)
        return kind.error();
    // A separator takes no other field, so any extra ones are ignored.
    if (*kind == "separator")
        return ContextMenuNode(ContextMenuSeparator {});
    if (*kind == "item") {
        ContextMenuItem item;
        FieldReads reads;
        reads(item.id, fields.text("id"));
        reads(item.label, fields.text("label"));
        reads(item.enabled, fields.boolean_or("enabled", true));
        reads(item.accelerator, fields.optional_text("accelerator"));
        if (reads.failure)
            return *reads.failure;
        if (const auto* icon = fields.find("icon"); icon && !icon->is_null()) {
            auto parsed = parse_icon(*icon);
            if (!parsed)
                return parsed.error();
            item.icon = std::move(*parsed);
        }
        return ContextMenuNode(std::move(item));
    }
    if (*kind == "check") {
        ContextMenuCheck check;
        FieldReads reads;
        reads(check.id, fields.text("id"));
        reads(check.label, fields.text("label"));
        reads(check.enabled, fields.boolean_or("enabled", true));
        reads(check.checked, fields.boolean_or("checked", false));
        if (reads.failure)
            return *reads.failure;
        return ContextMenuNode(std::move(check));
    }
    if (*kind == "submenu") {
        ContextMenuSubmenu submenu;
        FieldReads reads;
        reads(submenu.label, fields.text("label"));
        reads(submenu.enabled, fields.boolean_or("enabled", true));
        if (reads.failure)
            return *reads.failure;
        // A missing "items" is reported before the depth check, so it wins even at the depth
        // limit.
        const auto* items = fields.find("items");
        if (!items)
            return missing_field("items");
        // A page never nests this deep; a request that does is refused
        // before it can exhaust the stack.
        if (depth >= max_menu_depth)
            return common::Error("submenus nested deeper than " + std::to_string(max_menu_depth) + " levels");
        auto children = parse_nodes(*items, depth + 1);
        if (!children)
            return children.error();
        submenu.items = std::move(*children);
        return ContextMenuNode(std::move(submenu));
    }
    // Any other kind fails the whole request, since parse_nodes and its callers hand the error
    // straight up.
    return common::Error("unknown variant `" + *kind + "`, expected one of `item`, `check`, `separator`, `submenu`");
}

// Stops at the first bad element and keeps nodes in input order.
common::Result<std::vector<ContextMenuNode>> parse_nodes(const nlohmann::json& value, int depth)
{
    if (!value.is_array())
        return invalid_type(value, "a sequence");
    std::vector<ContextMenuNode> nodes;
    nodes.reserve(value.size());
    for (const auto& element : value) {
        auto node = parse_node(element, depth);
        if (!node)
            return node.error();
        nodes.push_back(std::move(*node));
    }
    return nodes;
}

// The icon bytes for an item: new pixels go into the cache first, then the
// key is read back, so a bad upload keeps the good image cached before it.
std::optional<std::vector<std::uint8_t>> icon_pixels(AppState& state, const ContextMenuIcon& icon, bool& lock_failed)
{
    // When the lock cannot be taken no pixels are returned, and the caller shows the item without
    // an image.
    auto cache = state.context_menu_icons.lock();
    if (!cache) {
        lock_failed = true;
        return std::nullopt;
    }
    // A failed decode is only logged: the lookup below then yields the bytes cached earlier under
    // this key, or nothing.
    if (icon.rgba) {
        auto decoded = decode_icon_base64(*icon.rgba);
        if (!decoded)
            common::write_stderr_line(std::string(text::icon_decode_failed_log) + icon.key + ": "
                + decoded.error().message);
        else
            (*cache)[icon.key] = std::move(*decoded);
    }
    auto found = cache->find(icon.key);
    if (found == cache->end())
        return std::nullopt;
    // The bytes are copied out of the cache, so the entry stays for later menus using the same
    // key.
    return found->second;
}

platform::MenuNode plain_item(const ContextMenuItem& item)
{
    return platform::MenuItem {item.id, item.label, item.enabled, item.accelerator, std::nullopt};
}

} // namespace

// The length must be a multiple of four: "QQ==" passes, while "QQ=" fails with "invalid length 3".
// At most two trailing '=' are stripped, so "QQ==" leaves the body "QQ" for the symbol check.
common::Result<std::vector<std::uint8_t>> decode_icon_base64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return common::Error("invalid length " + std::to_string(text.size()));
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::string_view body = text.substr(0, text.size() - padding);
    if (auto bad = common::first_non_base64_symbol(body))
        return common::Error("invalid symbol " + std::to_string(static_cast<unsigned char>(body[*bad]))
            + " at offset " + std::to_string(*bad));
    auto bytes = common::decode_base64_symbols(body);
    // A decoder failure is reported at the body's last symbol; for the body "QQ" that is offset 1.
    if (!bytes)
        return common::Error("invalid last symbol at offset " + std::to_string(body.size() - 1));
    return std::move(*bytes);
}

// Both coordinates are required numbers, and the top-level items are parsed at depth 0.
common::Result<ContextMenuRequest> parse_context_menu_request(const nlohmann::json& value)
{
    if (!value.is_object())
        return invalid_type(value, "struct ContextMenuRequest");
    RecordFields fields(value);
    ContextMenuRequest request;
    FieldReads reads;
    reads(request.x, fields.number("x"));
    reads(request.y, fields.number("y"));
    if (reads.failure)
        return *reads.failure;
    const auto* items = fields.find("items");
    if (!items)
        return missing_field("items");
    auto nodes = parse_nodes(*items, 0);
    if (!nodes)
        return nodes.error();
    request.items = std::move(*nodes);
    return request;
}

// Recurses into submenus in order. An icon whose pixels are not found gives a plain item, while
// pixels that do not match the stated size fail the whole menu.
common::Result<std::vector<platform::MenuNode>> build_native_context_menu(AppState& state,
    const std::vector<ContextMenuNode>& nodes)
{
    std::vector<platform::MenuNode> built;
    built.reserve(nodes.size());
    for (const auto& node : nodes) {
        if (const auto* item = std::get_if<ContextMenuItem>(&node)) {
            if (!item->icon) {
                built.push_back(plain_item(*item));
                continue;
            }
            bool lock_failed = false;
            auto pixels = icon_pixels(state, *item->icon, lock_failed);
            if (!pixels) {
                built.push_back(plain_item(*item));
                continue;
            }
            // Checked in 64 bits before the pixels are handed on: a page's
            // width and height must describe exactly the bytes it sent.
            const std::uint64_t expected = std::uint64_t {item->icon->width} * item->icon->height * 4;
            // Zero width or height is refused even though zero bytes would then match the product.
            if (item->icon->width == 0 || item->icon->height == 0 || pixels->size() != expected)
                return common::Error(std::string(text::create_icon_item_failed) + "icon " + item->icon->key + " has "
                    + std::to_string(pixels->size()) + " bytes for " + std::to_string(item->icon->width) + " x "
                    + std::to_string(item->icon->height) + " pixels");
            platform::RgbaImage image {std::move(*pixels), item->icon->width, item->icon->height};
            built.push_back(platform::MenuItem {item->id, item->label, item->enabled, item->accelerator, std::move(image)});
        } else if (const auto* check = std::get_if<ContextMenuCheck>(&node)) {
            built.push_back(platform::MenuCheckItem {check->id, check->label, check->enabled, check->checked});
        } else if (std::holds_alternative<ContextMenuSeparator>(node)) {
            built.push_back(platform::MenuSeparator {});
        } else {
            // Item, check and separator are handled above, so std::get takes the remaining
            // alternative to be a submenu.
            const auto& submenu = std::get<ContextMenuSubmenu>(node);
            auto children = build_native_context_menu(state, submenu.items);
            if (!children)
                return children.error();
            built.push_back(platform::MenuSubmenu {submenu.label, submenu.enabled, std::move(*children)});
        }
    }
    return built;
}

// The prefix tells this menu's click ids apart from other menu ids.
bool is_context_menu_id(std::string_view item_id) { return item_id.starts_with(text::context_menu_id_prefix); }

void forward_context_menu_click(HubContext& hub, const std::string& item_id)
{
    std::optional<std::string> owner;
    // If the lock cannot be taken, owner stays empty and the click is dropped.
    if (auto guard = hub.state.context_menu_owner.lock())
        owner = *guard;
    // Only the page that opened the menu hears its click: another page could
    // hold a menu of its own whose ids look the same.
    if (!owner || !hub.desktop.window_exists(*owner))
        return;
    // The page gets the clicked item's id; a failed emit is ignored.
    nlohmann::json payload = {{"id", item_id}};
    (void)hub.desktop.emit_to(*owner, std::string(text::context_menu_click_event), payload);
}

namespace commands {

// Parses, refuses an empty top list, records the owner, builds, then pops the menu up at the
// request's x and y in the calling window. The owner is recorded before building, so it changes
// even when building or showing then fails.
common::Result<nlohmann::json> show_context_menu(CommandCall& call)
{
    auto request = parse_context_menu_request(call.args.json("request"));
    if (!request)
        return common::Error("invalid args `request` for command `show_context_menu`: " + request.error().message);
    // Only the top list must be non-empty; an empty submenu passes parsing.
    if (request->items.empty())
        return common::Error(std::string(text::context_menu_no_items));
    if (auto owner = call.hub.state.context_menu_owner.lock())
        *owner = call.command.window_label;
    auto menu = build_native_context_menu(call.hub.state, request->items);
    if (!menu)
        return menu.error();
    auto shown = call.hub.desktop.popup_menu(call.command.window_label, *menu, {request->x, request->y});
    if (!shown)
        return common::Error(std::string(text::show_context_menu_failed) + shown.error().message);
    return nlohmann::json(nullptr);
}

} // namespace commands

} // namespace hub::charts

/*
 * Turns the Hub's menu description, a tree of variant nodes, into GTK menu widgets. `build_menu`
 * makes a root menu and `append_nodes` fills it, with `make_item` building each node and recursing
 * into submenus. Items that have an id keep a copy of it as object data and share one activate
 * handler, which forwards the id to the desktop; when `items_by_id` is given, each id is also
 * mapped to its widget. The only failure source is turning an icon into an image, and a failure
 * stops the build and destroys the menu built so far. `pixbuf_from_rgba` checks and wraps raw RGBA
 * bytes, and `set_menu_item_icon` later replaces an image item's icon.
 */
#include "desktop/menus.h"

#include "common/ascii.h"
#include "desktop/gtk_desktop.h"

#include <algorithm>
#include <cctype>

namespace desktop {

using hub::platform::MenuCheckItem;
using hub::platform::MenuItem;
using hub::platform::MenuNode;
using hub::platform::MenuSeparator;
using hub::platform::MenuSubmenu;
using hub::platform::RgbaImage;

namespace {

// The single object-data key under which every menu item stores its id, written by `attach_id` and
// read by the activate handler.
constexpr const char* item_id_key = "quillframe-menu-id";

// One handler for all items. It reads the id back from the item itself and ignores items that have
// no id stored.
void on_item_activate(GtkMenuItem* item, gpointer data)
{
    auto* desktop = static_cast<GtkDesktop*>(data);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), item_id_key));
    if (id)
        desktop->menu_item_activated(id);
}

// The id copy is freed with `g_free` when the widget is finalized. The desktop is passed as raw
// user data, so it must outlive the menu. If two items share an id, the map keeps the one built
// last.
void attach_id(GtkDesktop& desktop, GtkWidget* item, const std::string& id,
               std::map<std::string, GtkWidget*>* items_by_id)
{
    g_object_set_data_full(G_OBJECT(item), item_id_key, g_strdup(id.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), &desktop);
    if (items_by_id)
        (*items_by_id)[id] = item;
}

// "CmdOrCtrl+Shift+S" -> "<Primary><Shift>s"; the menu only displays it.
void show_accelerator(GtkWidget* item, const std::string& accelerator)
{
    // Splits the text on '+'. Modifier names are matched without regard to case, and any other
    // part becomes the key, lowercased only when it is a single character, so "Ctrl+F5" becomes
    // "<Primary>F5". If several non-modifier parts appear, the last one wins.
    std::string gtk_form;
    std::string key;
    std::size_t start = 0;
    while (start <= accelerator.size()) {
        auto end = accelerator.find('+', start);
        std::string part = accelerator.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string lower = common::ascii_lowercase(part);
        if (lower == "cmdorctrl" || lower == "commandorcontrol" || lower == "ctrl" || lower == "control"
            || lower == "cmd" || lower == "command")
            gtk_form += "<Primary>";
        else if (lower == "shift")
            gtk_form += "<Shift>";
        else if (lower == "alt" || lower == "option")
            gtk_form += "<Alt>";
        else if (lower == "super" || lower == "meta")
            gtk_form += "<Super>";
        else
            key = part.size() == 1 ? lower : part;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    guint key_value = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse((gtk_form + key).c_str(), &key_value, &modifiers);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    // The shortcut is shown only when GTK could parse a key and the item's child is an accelerator
    // label; otherwise the item is left without one and nothing fails.
    if (key_value != 0 && child && GTK_IS_ACCEL_LABEL(child))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key_value, modifiers);
}

// Forward declaration, because `make_item` and `append_nodes` call each other for submenus.
common::Result<void> append_nodes(GtkDesktop& desktop, GtkMenuShell* menu, const std::vector<MenuNode>& nodes,
                                  std::map<std::string, GtkWidget*>* items_by_id);

// Picks the widget by the node's alternative. Anything that is not an item, check item or
// separator is taken as a submenu. Separators and submenu headers get no id and no activate
// handler.
common::Result<GtkWidget*> make_item(GtkDesktop& desktop, const MenuNode& node,
                                     std::map<std::string, GtkWidget*>* items_by_id)
{
    if (const auto* item = std::get_if<MenuItem>(&node)) {
        GtkWidget* widget = nullptr;
        if (item->icon) {
            // A bad icon returns an error before any widget exists, so nothing is left to clean up
            // for this item.
            auto pixbuf = pixbuf_from_rgba(*item->icon);
            if (!pixbuf)
                return pixbuf.error();
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            // Image menu items are what the tray host's menu bridge shows icons for.
            widget = gtk_image_menu_item_new_with_label(item->label.c_str());
            gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(widget), gtk_image_new_from_pixbuf(pixbuf->get()));
            gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(widget), TRUE);
            G_GNUC_END_IGNORE_DEPRECATIONS
        } else {
            widget = gtk_menu_item_new_with_label(item->label.c_str());
        }
        gtk_widget_set_sensitive(widget, item->enabled);
        if (item->accelerator)
            show_accelerator(widget, *item->accelerator);
        attach_id(desktop, widget, item->id, items_by_id);
        return widget;
    }
    if (const auto* check = std::get_if<MenuCheckItem>(&node)) {
        GtkWidget* widget = gtk_check_menu_item_new_with_label(check->label.c_str());
        // Set before the click handler is connected, so it is not reported as a click.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), check->checked);
        gtk_widget_set_sensitive(widget, check->enabled);
        attach_id(desktop, widget, check->id, items_by_id);
        return widget;
    }
    if (std::holds_alternative<MenuSeparator>(node))
        return gtk_separator_menu_item_new();
    const auto& submenu = std::get<MenuSubmenu>(node);
    GtkWidget* child_menu = gtk_menu_new();
    auto built = append_nodes(desktop, GTK_MENU_SHELL(child_menu), submenu.items, items_by_id);
    if (!built) {
        // The child menu is still floating and attached to nothing, so it is sunk to take
        // ownership. Destroying and unreferencing it then frees it along with the items already
        // appended to it.
        g_object_ref_sink(child_menu);
        gtk_widget_destroy(child_menu);
        g_object_unref(child_menu);
        return built.error();
    }
    GtkWidget* widget = gtk_menu_item_new_with_label(submenu.label.c_str());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), child_menu);
    gtk_widget_set_sensitive(widget, submenu.enabled);
    return widget;
}

// Stops at the first failing node and leaves items already appended in the menu; the caller
// destroys the whole menu. Each item is shown on its own, because showing the menu later does not
// show its children.
common::Result<void> append_nodes(GtkDesktop& desktop, GtkMenuShell* menu, const std::vector<MenuNode>& nodes,
                                  std::map<std::string, GtkWidget*>* items_by_id)
{
    for (const auto& node : nodes) {
        auto item = make_item(desktop, node, items_by_id);
        if (!item)
            return item.error();
        gtk_widget_show(item.value());
        gtk_menu_shell_append(menu, item.value());
    }
    return {};
}

} // namespace

// Accepts only widths and heights from 1 to 4096 and a pixel buffer of exactly width×height×4
// bytes. For example, a 16x16 icon needs 1024 bytes and gets a row stride of 64. `g_bytes_new`
// copies the pixels and the pixbuf holds its own reference to the bytes, so the local reference is
// dropped.
common::Result<GObjectPtr<GdkPixbuf>> pixbuf_from_rgba(const RgbaImage& image)
{
    const std::size_t expected = static_cast<std::size_t>(image.width) * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096)
        return common::Error("icon size " + std::to_string(image.width) + "x" + std::to_string(image.height)
                             + " is not usable");
    if (image.pixels.size() != expected)
        return common::Error("icon has " + std::to_string(image.pixels.size()) + " bytes, expected "
                             + std::to_string(expected));
    GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
    auto pixbuf = adopt_object(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                         static_cast<int>(image.width),
                                                         static_cast<int>(image.height),
                                                         static_cast<int>(image.width * 4)));
    g_bytes_unref(bytes);
    if (!pixbuf)
        return common::Error("icon could not be made into an image");
    return pixbuf;
}

common::Result<GObjectPtr<GtkWidget>> build_menu(GtkDesktop& desktop, const std::vector<MenuNode>& nodes,
                                                 std::map<std::string, GtkWidget*>* items_by_id)
{
    // Sinking the floating menu makes the result an owned reference. On failure the menu is
    // destroyed and that reference is then released when `menu` goes out of scope.
    auto menu = ref_sink_object(gtk_menu_new());
    auto built = append_nodes(desktop, GTK_MENU_SHELL(menu.get()), nodes, items_by_id);
    if (!built) {
        gtk_widget_destroy(menu.get());
        return built.error();
    }
    return menu;
}

// Silently does nothing for items that are not image items or for an icon that fails the checks.
// An item built without an icon is a plain menu item, so it cannot gain an icon here.
void set_menu_item_icon(GtkWidget* item, const RgbaImage& icon)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!GTK_IS_IMAGE_MENU_ITEM(item))
        return;
    auto pixbuf = pixbuf_from_rgba(icon);
    if (!pixbuf)
        return;
    gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item), gtk_image_new_from_pixbuf(pixbuf->get()));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

} // namespace desktop

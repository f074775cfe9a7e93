#pragma once
// Native GTK menus built from the Hub's menu description; a click reports the
// item's id to the desktop's menu listener.

#include "desktop/gobject_ptr.h"
#include "hub/platform/menus.h"

#include <gtk/gtk.h>

#include <map>

namespace desktop {

class GtkDesktop;

[[nodiscard]] common::Result<GObjectPtr<GdkPixbuf>> pixbuf_from_rgba(const hub::platform::RgbaImage& image);

// A new menu (owned reference). `items_by_id`, when given, receives every
// item with an id, for later updates.
[[nodiscard]] common::Result<GObjectPtr<GtkWidget>> build_menu(GtkDesktop& desktop,
                                                               const std::vector<hub::platform::MenuNode>& nodes,
                                                               std::map<std::string, GtkWidget*>* items_by_id = nullptr);

// Sets an item's icon (image items only).
void set_menu_item_icon(GtkWidget* item, const hub::platform::RgbaImage& icon);

} // namespace desktop

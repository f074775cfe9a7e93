/*
 * Shows a tray indicator with a menu, built by `create` from tray options. The menu widgets are
 * kept by id so `update_item` can relabel them, and `items` reports the menu's current order. The
 * icon pixels are written as a PNG into a private temporary folder, and the destructor deletes
 * that folder.
 */
#include "desktop/tray.h"

#include "desktop/gtk_desktop.h"
#include "desktop/menus.h"

#include <libayatana-appindicator/app-indicator.h>

namespace desktop {

namespace {

constexpr const char* icon_name = "quillframe-tray";

} // namespace

common::Result<std::unique_ptr<Tray>> Tray::create(GtkDesktop& desktop, const hub::platform::TrayOptions& options)
{
    // If any later step returns an error, this pointer deletes the Tray and its destructor cleans
    // up what was made so far.
    std::unique_ptr<Tray> tray(new Tray());
    tray->m_id = options.id;
    tray->m_tooltip = options.tooltip;

    // `build_menu` fills `m_items`, which `update_item` uses later to look up items by id.
    auto menu = build_menu(desktop, options.menu, &tray->m_items);
    if (!menu)
        return menu.error();
    tray->m_menu = std::move(menu.value());

    auto pixbuf = pixbuf_from_rgba(options.icon);
    if (!pixbuf)
        return pixbuf.error();
    // The indicator takes icons by name from a theme folder, so the pixels go
    // to a private folder first.
    GError* raw_error = nullptr;
    // GLib replaces the XXXXXX with a unique suffix and creates the folder.
    GCharPtr folder(g_dir_make_tmp("quillframe-tray-XXXXXX", &raw_error));
    GErrorPtr error(raw_error);
    if (!folder)
        return common::Error(error ? error->message : "cannot make the tray icon folder");
    // Stored before the PNG is written, so a failure from here on still has the folder removed by
    // the destructor.
    tray->m_icon_folder = folder.get();
    const std::string icon_file = (tray->m_icon_folder / (std::string(icon_name) + ".png")).string();
    // The file name is the icon name plus .png, so the indicator can find it by name in
    // `m_icon_folder`.
    if (!gdk_pixbuf_save(pixbuf->get(), icon_file.c_str(), "png", &raw_error, nullptr)) {
        error.reset(raw_error);
        return common::Error(error ? error->message : "cannot write the tray icon");
    }

    // `app_indicator_new_with_path` is deprecated, and the guard keeps the warning quiet.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    AppIndicator* indicator =
        app_indicator_new_with_path(options.id.c_str(), icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                    tray->m_icon_folder.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!indicator)
        return common::Error("the tray indicator could not be created");
    tray->m_indicator = adopt_object(indicator);
    app_indicator_set_title(indicator, options.tooltip.c_str());
    app_indicator_set_icon_full(indicator, icon_name, options.tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(tray->m_menu.get()));
    // The indicator stays hidden until it is set active.
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return tray;
}

Tray::~Tray()
{
    // Set passive first so the icon is withdrawn before the indicator is released.
    if (m_indicator)
        app_indicator_set_status(m_indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
    m_indicator.reset();
    if (!m_icon_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_icon_folder, ignored);
    }
}

common::Result<void> Tray::update_item(const std::string& item_id, const std::string& text,
                                       const std::optional<hub::platform::RgbaImage>& icon)
{
    auto found = m_items.find(item_id);
    if (found == m_items.end())
        return common::Error("no tray menu item " + item_id);
    gtk_menu_item_set_label(GTK_MENU_ITEM(found->second), text.c_str());
    // Without an icon, only the label changes and the current icon stays.
    if (icon)
        set_menu_item_icon(found->second, *icon);
    return {};
}

std::vector<std::pair<std::string, std::string>> Tray::items() const
{
    std::vector<std::pair<std::string, std::string>> result;
    GList* children = gtk_container_get_children(GTK_CONTAINER(m_menu.get()));
    for (GList* entry = children; entry; entry = entry->next) {
        auto* widget = GTK_WIDGET(entry->data);
        // A separator has no id or label and is reported as ("", "-").
        if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
            result.emplace_back("", "-");
            continue;
        }
        const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "quillframe-menu-id"));
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
        result.emplace_back(id ? id : "", label ? label : "");
    }
    // This frees only the list; the child widgets still belong to the menu.
    g_list_free(children);
    return result;
}

} // namespace desktop

#pragma once
// The tray icon: an Ayatana AppIndicator (the library falls back to an XEmbed
// status icon by itself when no StatusNotifier host runs). With no tray host
// at all (CI, Xvfb) it is still built and keeps its menu.

#include "desktop/gobject_ptr.h"
#include "hub/platform/tray.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <map>

struct _AppIndicator;

namespace desktop {

class GtkDesktop;

class Tray {
public:
    [[nodiscard]] static common::Result<std::unique_ptr<Tray>> create(GtkDesktop& desktop,
                                                                      const hub::platform::TrayOptions& options);
    ~Tray();

    [[nodiscard]] common::Result<void> update_item(const std::string& item_id, const std::string& text,
                                                   const std::optional<hub::platform::RgbaImage>& icon);

    [[nodiscard]] const std::string& id() const { return m_id; }
    [[nodiscard]] const std::string& tooltip() const { return m_tooltip; }
    [[nodiscard]] bool has_indicator() const { return m_indicator != nullptr; }
    // id -> label in menu order.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> items() const;

private:
    Tray() = default;

    std::string m_id;
    std::string m_tooltip;
    std::filesystem::path m_icon_folder;
    GObjectPtr<_AppIndicator> m_indicator;
    GObjectPtr<GtkWidget> m_menu;
    std::map<std::string, GtkWidget*> m_items;
};

} // namespace desktop

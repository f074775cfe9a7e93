#pragma once
// One top-level window holding one web view on an application page.

#include "desktop/gobject_ptr.h"
#include "hub/platform/windows.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace desktop {

class GtkDesktop;

class DesktopWindow {
public:
    // Builds the window and starts loading its page. UI thread only.
    [[nodiscard]] static common::Result<std::unique_ptr<DesktopWindow>> create(GtkDesktop& desktop,
                                                                               const hub::platform::WindowOptions& options);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    [[nodiscard]] const std::string& label() const { return m_label; }
    [[nodiscard]] GtkWindow* window() const { return m_window.get(); }
    [[nodiscard]] WebKitWebView* web_view() const { return m_web_view; }
    [[nodiscard]] bool destroyed() const { return m_destroyed; }
    [[nodiscard]] bool resizable() const { return m_resizable; }

    void show();
    void destroy();
    // Loads the window's own page again (a new web process when its own has
    // ended).
    void reload_page();
    void set_inner_size(hub::platform::LogicalSize size);
    // The last mouse press on the page: the trigger for a menu the page asks for.
    [[nodiscard]] GdkEvent* last_button_press() const { return m_last_button_press; }

private:
    DesktopWindow(GtkDesktop& desktop, const hub::platform::WindowOptions& options);
    void apply_geometry_hints();

    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_active_changed(GObject*, GParamSpec*, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

    GtkDesktop& m_desktop;
    std::string m_label;
    std::string m_page;
    bool m_resizable = true;
    bool m_destroyed = false;
    std::optional<hub::platform::LogicalSize> m_min_size;
    std::optional<hub::platform::LogicalSize> m_max_size;
    GObjectPtr<GtkWindow> m_window;            // our own reference; GTK keeps its toplevel one
    WebKitWebView* m_web_view = nullptr;       // owned by the window
    GObjectPtr<WebKitUserContentManager> m_content_manager;
    SignalConnection m_delete_connection;
    SignalConnection m_destroy_connection;
    SignalConnection m_active_connection;
    SignalConnection m_policy_connection;
    SignalConnection m_message_connection;
    SignalConnection m_button_connection;
    SignalConnection m_process_connection;
    GdkEvent* m_last_button_press = nullptr;
};

} // namespace desktop

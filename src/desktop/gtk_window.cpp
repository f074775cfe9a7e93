/*
 * Builds and runs one top-level GTK window that holds one WebKit web view showing an application
 * page. `create` sets up a content manager with the page bridge and a reply-capable message
 * handler, then builds the view, either sharing a related window's web process or using the
 * desktop's web context. It then applies the size, decoration and position options, connects the
 * GTK and WebKit signals to static callbacks that receive the raw `DesktopWindow` pointer, and
 * starts loading the page. The callbacks report close requests, destruction, focus changes and
 * web-process ends to the owning `GtkDesktop` by label. `m_destroyed` is the shared flag that
 * keeps the widget from being destroyed twice and stops callbacks from reporting on a window that
 * is already gone.
 */
#include "desktop/gtk_window.h"

#include "desktop/gtk_desktop.h"
#include "desktop/script_bridge.h"
#include "desktop/web_view.h"

#include <cmath>

namespace desktop {

using hub::platform::LogicalSize;
using hub::platform::WindowOptions;

namespace {

// Rounds to the nearest whole pixel and clamps to 1..32767, so GTK never gets a zero, negative or
// overflowing size. For example, 0.4 gives 1, 800.5 gives 801, and 1e9 gives 32767. NaN and
// infinity also give 1.
int to_pixels(double logical)
{
    if (!std::isfinite(logical))
        return 1;
    return static_cast<int>(std::clamp(std::lround(logical), 1L, 32767L));
}

// Destroy notify for the per-window `BridgeContext` handed to the message signal in `create`. GLib
// calls it when that handler goes away, so the context lives exactly as long as the connection.
void free_bridge_context(gpointer data, GClosure*)
{
    delete static_cast<BridgeContext*>(data);
}

} // namespace

DesktopWindow::DesktopWindow(GtkDesktop& desktop, const WindowOptions& options)
    : m_desktop(desktop), m_label(options.label), m_page(options.page), m_resizable(options.resizable), m_min_size(options.min_inner_size),
      m_max_size(options.max_inner_size)
{
}

// The constructor is private, so this is the only way to get a window. It fails before allocating
// anything when the desktop has no web context, which is the case when the UI is not running.
common::Result<std::unique_ptr<DesktopWindow>> DesktopWindow::create(GtkDesktop& desktop, const WindowOptions& options)
{
    if (!desktop.web_context())
        return common::Error(std::string(hub::platform::text::ui_not_running));
    std::unique_ptr<DesktopWindow> self(new DesktopWindow(desktop, options));

    self->m_content_manager = adopt_object(webkit_user_content_manager_new());
    install_page_bridge(self->m_content_manager.get());
    // The detailed signal name limits this handler to messages posted to the named handler. The
    // context carries the desktop and a copy of the label rather than this object, so
    // `on_page_message` looks the window up by label and needs nothing from it.
    gulong message_id = g_signal_connect_data(
        self->m_content_manager.get(),
        (std::string("script-message-with-reply-received::") + message_handler_name).c_str(),
        G_CALLBACK(on_page_message), new BridgeContext{&desktop, options.label}, free_bridge_context,
        GConnectFlags(0));
    self->m_message_connection = SignalConnection(self->m_content_manager.get(), message_id);

    // The view takes its own reference to the settings through the construct property, so the
    // local reference is dropped right after the view exists.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, desktop.options().developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // A related view shares its web process (and its context); its own
    // content manager and settings keep its messages and options apart.
    DesktopWindow* related = options.related_window.empty() ? nullptr : desktop.find_window(options.related_window);
    WebKitWebView* related_view = related ? related->web_view() : nullptr;
    auto* web_view = WEBKIT_WEB_VIEW(
        related_view ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related_view, "user-content-manager",
                                    self->m_content_manager.get(), "settings", settings, nullptr)
                     : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", desktop.web_context(), "user-content-manager",
                                    self->m_content_manager.get(), "settings", settings, nullptr));
    g_object_unref(settings);
    self->m_web_view = web_view;
    // No user data is passed: the policy handler decides from the navigation alone and needs no
    // window state.
    self->m_policy_connection = SignalConnection(
        web_view, g_signal_connect(web_view, "decide-policy", G_CALLBACK(decide_navigation_policy), nullptr));

    GtkWidget* window_widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK keeps toplevels alive through its own list; our reference keeps the
    // pointer valid until this object goes, even after destroy.
    self->m_window = ref_object(GTK_WINDOW(window_widget));
    GtkWindow* window = self->m_window.get();
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, to_pixels(options.inner_size.width), to_pixels(options.inner_size.height));
    gtk_window_set_resizable(window, options.resizable);
    if (!options.resizable) {
        // A fixed-size GTK window shrinks to its child's request; ask for the size.
        gtk_widget_set_size_request(GTK_WIDGET(web_view), to_pixels(options.inner_size.width),
                                    to_pixels(options.inner_size.height));
    }
    gtk_window_set_decorated(window, options.decorations);
    gtk_window_set_keep_above(window, options.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
    // The pager hint follows `skip_taskbar` as well, so a window hidden from the taskbar is also
    // kept out of workspace switchers.
    gtk_window_set_skip_pager_hint(window, options.skip_taskbar);
    gtk_window_set_focus_on_map(window, options.focus);
    // Centring wins over an explicit position. A position is only rounded and is not clamped like
    // sizes are.
    if (options.center)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    else if (options.position)
        gtk_window_move(window, static_cast<int>(std::lround(options.position->x)),
                        static_cast<int>(std::lround(options.position->y)));
    // Sets the min/max limits on the window before the view is added and the window is shown, so
    // the first size GTK picks already respects them.
    self->apply_geometry_hints();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
    gtk_widget_show(GTK_WIDGET(web_view));

    // The callbacks get this raw pointer. That stays valid because the destructor calls disconnect
    // on every connection before the object is freed.
    DesktopWindow* raw = self.get();
    self->m_button_connection = SignalConnection(
        web_view, g_signal_connect(web_view, "button-press-event", G_CALLBACK(on_button_press), raw));
    self->m_delete_connection =
        SignalConnection(window, g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), raw));
    self->m_destroy_connection =
        SignalConnection(window, g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), raw));
    self->m_active_connection =
        SignalConnection(window, g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), raw));
    self->m_process_connection = SignalConnection(
        web_view, g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), raw));

    // The load starts before the window is shown. When `focus` is set, `gtk_window_present` both
    // maps and raises the window; otherwise the window is only shown and `focus_on_map` stays
    // false.
    webkit_web_view_load_uri(web_view, hub::platform::app_page_uri(options.page).c_str());
    if (options.visible) {
        if (options.focus)
            gtk_window_present(window);
        else
            gtk_widget_show(GTK_WIDGET(window));
    }
    return self;
}

// Disconnects first so that the destroy and focus callbacks cannot run against this half-destroyed
// object. The saved button press is a copy owned here, so it is freed here. The widget is
// destroyed only if GTK has not already done so, and the flag is set beforehand so that nothing
// can destroy it a second time.
DesktopWindow::~DesktopWindow()
{
    m_delete_connection.disconnect();
    m_destroy_connection.disconnect();
    m_active_connection.disconnect();
    m_policy_connection.disconnect();
    m_message_connection.disconnect();
    m_button_connection.disconnect();
    m_process_connection.disconnect();
    if (m_last_button_press)
        gdk_event_free(m_last_button_press);
    if (m_window && !m_destroyed) {
        m_destroyed = true;
        gtk_widget_destroy(GTK_WIDGET(m_window.get()));
    }
}

void DesktopWindow::show()
{
    gtk_widget_show(GTK_WIDGET(m_window.get()));
}

// Does not set `m_destroyed` itself. The flag is set by `on_destroy`, which GTK runs during
// `gtk_widget_destroy`, and that handler also tells the desktop.
void DesktopWindow::destroy()
{
    if (!m_destroyed)
        gtk_widget_destroy(GTK_WIDGET(m_window.get()));
}

// Reloading from `m_page` keeps the window on its own application page, even if it had navigated
// away.
void DesktopWindow::reload_page()
{
    // The page's own address rather than a reload of whatever the view last
    // showed: a page that died while it loaded has no address to reload.
    webkit_web_view_load_uri(m_web_view, hub::platform::app_page_uri(m_page).c_str());
}

// For a fixed-size window the view's size request must follow the new size too; otherwise the
// window would keep its old request and not take the new size.
void DesktopWindow::set_inner_size(LogicalSize size)
{
    if (!m_resizable)
        gtk_widget_set_size_request(GTK_WIDGET(m_web_view), to_pixels(size.width), to_pixels(size.height));
    gtk_window_resize(m_window.get(), to_pixels(size.width), to_pixels(size.height));
}

// Only limits that were given are filled in, and the mask tells GTK which fields to read. For
// example, with only a minimum of 300x200 the mask is `MIN_SIZE` and the zeroed maximums are
// ignored; with neither limit the mask is 0 and the window has no hints.
void DesktopWindow::apply_geometry_hints()
{
    GdkGeometry geometry{};
    int mask = 0;
    if (m_min_size) {
        geometry.min_width = to_pixels(m_min_size->width);
        geometry.min_height = to_pixels(m_min_size->height);
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (m_max_size) {
        geometry.max_width = to_pixels(m_max_size->width);
        geometry.max_height = to_pixels(m_max_size->height);
        mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(m_window.get(), nullptr, &geometry, GdkWindowHints(mask));
}

gboolean DesktopWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self)
{
    auto* window = static_cast<DesktopWindow*>(self);
    // TRUE keeps the window; FALSE lets GTK destroy it.
    return window->m_desktop.close_requested(window->m_label) == hub::platform::CloseDecision::prevent;
}

// Marks the window as destroyed before telling the desktop, so that the destructor and `destroy()`
// later skip a second `gtk_widget_destroy`.
void DesktopWindow::on_destroy(GtkWidget*, gpointer self)
{
    auto* window = static_cast<DesktopWindow*>(self);
    window->m_destroyed = true;
    window->m_desktop.window_destroyed(window);
}

// Keeps a copy of only the most recent press, freeing the previous copy first. The copy is owned
// here until the next press or the destructor.
gboolean DesktopWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self)
{
    auto* window = static_cast<DesktopWindow*>(self);
    if (window->m_last_button_press)
        gdk_event_free(window->m_last_button_press);
    window->m_last_button_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    return FALSE;  // the page still gets the press
}

// Maps WebKit's reasons onto the Hub's: a memory limit and an API request keep their meaning, and
// any other reason is reported as a crash. Nothing is reported once the window is destroyed.
void DesktopWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self)
{
    auto* window = static_cast<DesktopWindow*>(self);
    if (window->m_destroyed)
        return;
    auto why = hub::platform::PageProcessEnd::crashed;
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)
        why = hub::platform::PageProcessEnd::exceeded_memory_limit;
    else if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        why = hub::platform::PageProcessEnd::ended_on_request;
    window->m_desktop.page_process_gone(window->m_label, why);
}

void DesktopWindow::on_active_changed(GObject*, GParamSpec*, gpointer self)
{
    auto* window = static_cast<DesktopWindow*>(self);
    // Reads the window's current state rather than the notification's parameter, so the desktop
    // always gets the actual active flag.
    bool active = gtk_window_is_active(window->m_window.get());
    // An attention request has been answered once the user is at the window.
    if (active)
        gtk_window_set_urgency_hint(window->m_window.get(), FALSE);
    window->m_desktop.window_focus_changed(window->m_label, active);
}

} // namespace desktop

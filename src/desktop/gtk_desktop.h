/*
 * Implements every Hub desktop facility interface (host, UI dispatch, windows, dialogs, tray,
 * menus, clipboard, single instance) in one GTK and WebKitGTK object. The Hub-facing overrides run
 * on any thread; on_ui and with_window carry their work to the UI thread. The window, bridge and
 * menu code of this folder calls back through the public helpers (close_requested,
 * window_destroyed, dispatch_command and the rest), which forward to the handlers the Hub
 * installed. Handlers sit behind a mutex, while the web context, windows, tray and context menu
 * belong to the UI thread alone.
 */
#pragma once
// The GTK 3 / WebKitGTK 4.1 desktop. Internal to src/desktop; Hub code sees
// only the facility interfaces of hub/platform.

#include "desktop/gobject_ptr.h"
#include "desktop/single_instance.h"
#include "desktop/ui_dispatch.h"
#include "hub/platform/desktop.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace desktop {

class DesktopWindow;
// Inside GtkDesktop the bare name Tray finds the base hub::platform::Tray, so the member below
// must spell desktop::Tray to reach this class.
class Tray;

class GtkDesktop final : public hub::platform::DesktopHost,
                         public hub::platform::UiDispatch,
                         public hub::platform::Windows,
                         public hub::platform::Dialogs,
                         public hub::platform::Tray,
                         public hub::platform::Menus,
                         public hub::platform::Clipboard,
                         public hub::platform::SingleInstance {
public:
    // The options are taken by value and kept in m_options for the folder's code to read through
    // options().
    explicit GtkDesktop(hub::platform::DesktopOptions options);
    ~GtkDesktop() override;

    [[nodiscard]] hub::platform::Desktop facilities() override;

    // Decides whether this process is the primary instance; the arguments and working directory
    // travel with the claim, and m_single_instance holds the guard that results.
    common::Result<hub::platform::InstanceRole> claim_single_instance(const std::vector<std::string>& arguments,
                                                                      const std::string& working_directory) override;
    void set_second_instance_handler(std::function<void(hub::platform::SecondInstance)> handler) override;
    // Runs `setup`, then the main loop; the int result is an exit code, and a failing setup comes
    // back as the error.
    common::Result<int> run(std::function<common::Result<void>()> setup) override;
    void request_exit(int exit_code) override;
    // The handler receives the requested exit code and answers with a CloseDecision.
    void set_exit_requested_handler(std::function<hub::platform::CloseDecision(int)> handler) override;
    void post_ui(std::function<void()> task) override;
    bool on_ui_thread() const override;

    void set_asset_provider(hub::platform::AssetProvider provider) override;
    void set_command_handler(hub::platform::CommandHandler handler) override;

    // Each label-based call below names a window by the label it was created with; with_window
    // performs the lookup and runs the work on the UI thread.
    common::Result<void> create_window(const hub::platform::WindowOptions& options) override;
    std::vector<std::string> window_labels() override;
    bool window_exists(const std::string& label) override;
    common::Result<void> show_window(const std::string& label) override;
    common::Result<void> hide_window(const std::string& label) override;
    common::Result<void> focus_window(const std::string& label) override;
    common::Result<void> request_user_attention(const std::string& label) override;
    common::Result<void> destroy_window(const std::string& label) override;
    common::Result<void> request_close_window(const std::string& label) override;
    common::Result<void> set_window_title(const std::string& label, const std::string& title) override;
    common::Result<void> set_inner_size(const std::string& label, hub::platform::LogicalSize size) override;
    common::Result<void> set_position(const std::string& label, hub::platform::LogicalPosition position) override;
    // Physical positions are in device pixels, logical ones in scaled units; with a scale_factor
    // of 2, logical x 100 is physical x 200.
    common::Result<void> set_physical_position(const std::string& label,
                                               hub::platform::PhysicalPosition position) override;
    common::Result<double> scale_factor(const std::string& label) override;
    // The outer position includes the window frame, the inner one is the client area's origin,
    // both in physical pixels.
    common::Result<hub::platform::PhysicalPosition> outer_position(const std::string& label) override;
    common::Result<hub::platform::PhysicalPosition> inner_position(const std::string& label) override;
    common::Result<bool> is_visible(const std::string& label) override;
    common::Result<bool> is_focused(const std::string& label) override;
    common::Result<bool> is_decorated(const std::string& label) override;
    common::Result<void> round_corners(const std::string& label) override;
    common::Result<void> reload_page(const std::string& label) override;

    // Handler setters may be called from any thread; the handlers are stored under
    // m_handlers_mutex.
    void set_close_requested_handler(std::function<hub::platform::CloseDecision(const std::string&)> handler) override;
    void set_window_destroyed_handler(std::function<void(const std::string&)> handler) override;
    void set_focus_changed_handler(std::function<void(const std::string&, bool)> handler) override;
    void set_page_process_gone_handler(
        std::function<void(const std::string&, hub::platform::PageProcessEnd)> handler) override;

    common::Result<std::vector<hub::platform::MonitorInfo>> monitors() override;
    // Empty optional when no primary monitor is reported; current_monitor likewise for the
    // window's label.
    common::Result<std::optional<hub::platform::MonitorInfo>> primary_monitor() override;
    common::Result<std::optional<hub::platform::MonitorInfo>> current_monitor(const std::string& label) override;

    common::Result<void> emit_to(const std::string& label, const std::string& event,
                                 const nlohmann::json& payload) override;
    common::Result<void> emit_all(const std::string& event, const nlohmann::json& payload) override;
    common::Result<void> evaluate_script(const std::string& label, const std::string& script) override;
    // Asynchronous: the result arrives through `done`, so nothing is returned here, and the
    // arguments are taken by value.
    void call_page_function(const std::string& label, const std::string& function_name, nlohmann::json arguments,
                            hub::platform::PageCallOptions options, hub::platform::PageCallCallback done) override;

    void set_menu_event_handler(hub::platform::MenuEventHandler handler) override;
    // The built menu is kept in m_context_menu, which keeps it alive until the next popup replaces
    // it.
    common::Result<void> popup_menu(const std::string& label, const std::vector<hub::platform::MenuNode>& items,
                                    hub::platform::LogicalPosition position) override;
    common::Result<void> create_tray(const hub::platform::TrayOptions& options) override;
    common::Result<void> update_tray_item(const std::string& item_id, const std::string& text,
                                          std::optional<hub::platform::RgbaImage> icon) override;

    // Dialogs answer through their callbacks instead of blocking the caller.
    void show_message_dialog(hub::platform::MessageDialogOptions options,
                             std::function<void(hub::platform::DialogAnswer)> done) override;
    void show_open_file_dialog(hub::platform::FileDialogOptions options,
                               hub::platform::FileDialogCallback done) override;
    void show_save_file_dialog(hub::platform::FileDialogOptions options,
                               hub::platform::FileDialogCallback done) override;

    void show_color_dialog(std::optional<std::string> initial, std::optional<std::string> parent_label,
                           std::function<void(std::optional<std::string>)> done) override;

    // Reading is asynchronous because the clipboard content may arrive later; writing returns its
    // result at once.
    void read_clipboard_text(std::function<void(common::Result<std::string>)> done) override;
    common::Result<void> write_clipboard_text(const std::string& text) override;

    // The client area's size; the Hub never asks, this folder's tests check
    // resizing with it.
    common::Result<hub::platform::PhysicalSize> inner_size(const std::string& label);

    // ---- for the window, bridge and menu code of this folder (UI thread) ----
    [[nodiscard]] const hub::platform::DesktopOptions& options() const { return m_options; }
    [[nodiscard]] WebKitWebContext* web_context() const { return m_web_context.get(); }
    // Returns a raw pointer into m_windows, so it is valid only while that window stays in the
    // list.
    [[nodiscard]] DesktopWindow* find_window(const std::string& label) const;
    // The window manager asked to close (delete-event) or request_close_window.
    [[nodiscard]] hub::platform::CloseDecision close_requested(const std::string& label);
    // Takes the window itself, not its label, so the entry can be matched in m_windows.
    void window_destroyed(DesktopWindow* window);
    void window_focus_changed(const std::string& label, bool focused);
    void page_process_gone(const std::string& label, hub::platform::PageProcessEnd why);
    void menu_item_activated(const std::string& item_id);
    // The responder carries the command's answer back to the page.
    void dispatch_command(hub::platform::PageCommand command, hub::platform::CommandResponder responder);
    // Forwards `path` to the asset provider installed by set_asset_provider.
    [[nodiscard]] std::optional<hub::platform::AssetResponse> provide_asset(std::string_view path);

    // What the tray shows, for tests and diagnostics.
    struct TraySnapshot {
        std::string id;
        std::string tooltip;
        // Each pair is item id then label.
        std::vector<std::pair<std::string, std::string>> items;  // id -> label, in menu order
        // Whether a tray indicator object exists behind the snapshot.
        bool has_indicator = false;
    };
    [[nodiscard]] std::optional<TraySnapshot> tray_snapshot();

private:
    // Runs `work` on the UI thread and waits for its result (see the interface's rule).
    template <class Work>
    auto on_ui(Work work) -> decltype(work());
    // Resolves `label` to a window on the UI thread and runs `work` with it.
    template <class Work>
    common::Result<void> with_window(const std::string& label, Work work);

    // Stores the exit code and stops m_loop.
    void end_loop(int exit_code);
    // Source ids of the installed handlers are kept in m_signal_sources.
    void install_signal_handlers();

    hub::platform::DesktopOptions m_options;
    // Recorded so on_ui_thread can compare against the caller's thread.
    std::thread::id m_ui_thread;
    // Atomic because other threads read it while the loop runs.
    std::atomic<bool> m_running{false};
    // Cleared when this object dies: work still queued in the main context
    // must not touch a desktop that is gone.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    // Set once GTK has been initialised.
    bool m_gtk_ready = false;
    // The loop run() spins; end_loop stops it.
    GMainLoop* m_loop = nullptr;
    // The value run() reports when the loop ends.
    int m_exit_code = 0;
    // Main-context source ids, kept so they can be removed.
    std::vector<guint> m_signal_sources;

    // Mutable so const members could also take the lock; it guards the handler fields up to
    // m_process_gone_handler.
    mutable std::mutex m_handlers_mutex;  // handlers may be set from any thread
    hub::platform::AssetProvider m_asset_provider;
    hub::platform::CommandHandler m_command_handler;
    hub::platform::MenuEventHandler m_menu_handler;
    std::function<void(hub::platform::SecondInstance)> m_second_instance_handler;
    std::function<hub::platform::CloseDecision(int)> m_exit_requested_handler;
    std::function<hub::platform::CloseDecision(const std::string&)> m_close_requested_handler;
    std::function<void(const std::string&)> m_destroyed_handler;
    std::function<void(const std::string&, bool)> m_focus_handler;
    std::function<void(const std::string&, hub::platform::PageProcessEnd)> m_process_gone_handler;

    std::unique_ptr<SingleInstanceGuard> m_single_instance;

    // UI thread only.
    GObjectPtr<WebKitWebContext> m_web_context;
    // Owns the windows, and raw DesktopWindow pointers handed out elsewhere depend on these
    // entries.
    std::vector<std::unique_ptr<DesktopWindow>> m_windows;  // creation order
    std::unique_ptr<desktop::Tray> m_tray;
    // Holding a reference keeps the popped-up widget alive after popup_menu returns.
    GObjectPtr<GtkWidget> m_context_menu;  // the last popped-up menu, alive until the next
};

} // namespace desktop

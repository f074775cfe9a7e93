#pragma once
// The desktop the Hub runs on: the event loop, windows with one web view each,
// the page <-> native bridge, native menus, the tray icon, dialogs, the
// clipboard, monitors and the single-instance guard.
//
// Plain C++ on purpose: Hub code and its tests see only this interface. The
// GTK 3 / WebKitGTK 4.1 / Ayatana implementation lives in src/desktop/
// (create_gtk_desktop), the test double in tests/hub/fake_desktop.h.
//
// Threads. Every method may be called from any thread. Calls made on the UI
// thread run at once; calls from other threads are posted to the UI thread and
// wait for it (never longer than ui_call_timeout). A call that gives up is
// abandoned: it never runs afterwards. Waiting is for background tasks only:
// Hub code on an I/O thread posts its work instead (post_ui, or the
// post-and-complete helpers of hub/runtime/ui_call.h) and is resumed with the result.
// Handlers and callbacks registered here always run on the UI thread. The UI
// thread itself never waits for a worker.
//
// Page side contract (injected into every page before its own scripts run):
//   window.__quillframeIpc.invoke(command, args) -> Promise
//       args: a JSON-able value (an object as a rule; none arrives as null)
//       or a Uint8Array / ArrayBuffer (a raw byte body; it crosses as base64
//       and arrives as bytes). Resolves with the native answer; rejects
//       with the native error value (the exact JSON value the handler gave,
//       usually a string).
//   window.__quillframeIpc.listen(event, handler) -> unlisten function
//       handler({event, payload}) for every event of that name sent to this
//       page; the same event is also dispatched on window as a CustomEvent
//       named `event` with `detail` = payload.
//   window.__quillframeEmit(event, payload) is what the native side calls.

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace hub::platform {

// ---------------------------------------------------------------- geometry --
// Logical pixels are device-independent; physical = logical * scale factor.
struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};
struct LogicalPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};
struct PhysicalRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

struct MonitorInfo {
    std::string name;
    PhysicalRect bounds;     // the whole monitor
    PhysicalRect work_area;  // without panels and docks
    double scale_factor = 1.0;
    friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

// RGBA pixels, four bytes per pixel, rows from the top.
struct RgbaImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// ----------------------------------------------------------------- windows --
// Every member has an initializer, so callers name only what they set:
// WindowOptions{.label = "chart-1", .page = "index.html"}.
struct WindowOptions {
    std::string label{};  // unique; creating a second window with a live label fails
    std::string page{};   // application page, e.g. "index.html" (served by the asset provider)
    std::string title{};
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size{};
    std::optional<LogicalSize> max_inner_size{};
    std::optional<LogicalPosition> position{};  // outer position; none: the platform places it
    bool center = false;
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool visible = true;
    bool focus = true;  // take the input focus when first shown
    // A live window whose web process this window's page joins instead of
    // starting one of its own (a popover beside its chart window); empty, or
    // no longer open: a process of its own.
    std::string related_window{};
};

enum class CloseDecision { allow, prevent };

// --------------------------------------------------------- web page assets --
struct AssetResponse {
    std::string body;  // bytes
    std::string mime_type;
    // Extra response headers, e.g. {"Content-Security-Policy", ...}.
    std::vector<std::pair<std::string, std::string>> headers;
    int status = 200;
};
// Called on the UI thread with the request path ("/index.html", query and
// fragment removed). No value: the page gets a 404.
using AssetProvider = std::function<std::optional<AssetResponse>(std::string_view path)>;

// The scheme and host every application page is served from:
// quillframe://app/index.html, origin "quillframe://app".
inline constexpr std::string_view app_scheme = "quillframe";
inline constexpr std::string_view app_host = "app";
inline constexpr std::string_view app_origin = "quillframe://app";
[[nodiscard]] std::string app_page_uri(std::string_view page);  // "index.html" -> "quillframe://app/index.html"

// ------------------------------------------------------------ page commands --
struct PageCommand {
    std::string name;          // the command name the page invoked
    std::string window_label;  // the calling window
    std::string page_uri;      // URI of the calling page at the time of the call
    std::string origin;        // scheme://host of page_uri ("" when not parseable)
    // The page's argument: a JSON value (null when the page passed nothing),
    // or a raw byte body when the page passed a Uint8Array / ArrayBuffer.
    std::variant<nlohmann::json, std::vector<std::uint8_t>> arguments;

    [[nodiscard]] bool has_byte_body() const { return arguments.index() == 1; }
};

// The one answer to a page command. Copies share one reply: the first
// resolve()/reject() answers the page; later ones are ignored and reported
// on standard error. When the last copy goes away unanswered, the page's call
// is rejected ("command {name} was dropped without an answer") and that is
// reported too. resolve()/reject() may be called from any thread.
class CommandResponder {
public:
    struct Sink {
        virtual ~Sink() = default;
        // Exactly one of these is called, exactly once.
        virtual void resolve(nlohmann::json value) = 0;
        virtual void reject(nlohmann::json error) = 0;
    };

    CommandResponder() = default;  // answers nothing; for tests only
    CommandResponder(std::string command_name, std::unique_ptr<Sink> sink);

    void resolve(nlohmann::json value) const;
    void reject(nlohmann::json error) const;
    [[nodiscard]] bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

enum class CommandHandling { handled, not_found };

// Runs on the UI thread. not_found: the layer rejects the call with
// "Command {name} not found".
using CommandHandler = std::function<CommandHandling(PageCommand command, CommandResponder responder)>;

// ------------------------------------------------------- calls into a page --
struct PageCallOptions {
    // How long to wait for the function to be defined on the page (a page that
    // is still loading); zero: call once, no wait.
    std::chrono::milliseconds wait_for_function{0};
};
// The function's value (awaited when it returns a promise) as JSON, null when
// undefined; or an error: no such window, the function is not defined (after
// waiting), or the page threw.
using PageCallCallback = std::function<void(common::Result<nlohmann::json>)>;

// ------------------------------------------------------------------- menus --
struct MenuItem {
    std::string id;
    std::string label;
    bool enabled = true;
    std::optional<std::string> accelerator{};
    std::optional<RgbaImage> icon{};
};
struct MenuCheckItem {
    std::string id;
    std::string label;
    bool enabled = true;
    bool checked = false;
};
struct MenuSeparator {};
struct MenuSubmenu;
using MenuNode = std::variant<MenuItem, MenuCheckItem, MenuSeparator, MenuSubmenu>;
struct MenuSubmenu {
    std::string label;
    bool enabled = true;
    std::vector<MenuNode> items;
};

// Runs on the UI thread with the clicked item's id (tray and context menus alike).
using MenuEventHandler = std::function<void(const std::string& item_id)>;

struct TrayOptions {
    std::string id;
    std::string tooltip;
    RgbaImage icon;
    std::vector<MenuNode> menu;
};

// ----------------------------------------------------------------- dialogs --
enum class MessageButtons { ok, yes_no_cancel };
enum class MessageLevel { info, warning, error };
enum class DialogAnswer { ok, yes, no, cancel };  // closing the dialog answers cancel

struct MessageDialogOptions {
    std::string title;
    std::string text;
    MessageLevel level = MessageLevel::info;
    MessageButtons buttons = MessageButtons::ok;
    std::optional<std::string> parent_label;
};

struct FileFilter {
    std::string name;                     // e.g. "Quillframe PNG"
    std::vector<std::string> extensions;  // without dot, e.g. {"png"}
};
struct FileDialogOptions {
    std::string title;  // empty: the platform's default
    std::optional<FileFilter> filter;
    std::optional<std::filesystem::path> start_folder;
    std::optional<std::string> suggested_name;  // save dialogs
    std::optional<std::string> parent_label;
};
// No value: the user cancelled.
using FileDialogCallback = std::function<void(std::optional<std::filesystem::path>)>;

// --------------------------------------------------------- single instance --
enum class InstanceRole {
    primary,      // this process runs the Hub
    handed_over,  // a running Hub took the arguments; exit with 0
};
struct SecondInstance {
    std::vector<std::string> arguments;  // the new process's whole command line, program path included
    std::string working_directory;
};

// ----------------------------------------------------------------- desktop --
struct DesktopOptions {
    // Where web views keep storage (local storage, IndexedDB). Empty: kept in
    // memory only.
    std::filesystem::path web_data_directory;
    // Folder of the single-instance socket. Empty: the per-user state folder
    // ~/.quillframe, which follows HOME.
    std::filesystem::path instance_socket_directory;
    // Opens the web inspector on request.
    bool developer_tools = false;
    // Deadline for a call from a worker thread waiting on the UI thread.
    std::chrono::milliseconds ui_call_timeout{10'000};
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // ---- application ----
    // Claims the single-instance socket before anything is shown. Does not
    // need a display. handed_over: another Hub owns the socket and received
    // `arguments`; the caller exits with 0.
    [[nodiscard]] virtual common::Result<InstanceRole> claim_single_instance(
        const std::vector<std::string>& arguments, const std::string& working_directory) = 0;
    virtual void set_second_instance_handler(std::function<void(SecondInstance)> handler) = 0;

    // Opens the display, runs `setup` on the UI thread once the loop runs,
    // then runs the loop until an exit goes through. Returns the exit code, or
    // the error of the display or of `setup` (the loop then stops at once).
    [[nodiscard]] virtual common::Result<int> run(std::function<common::Result<void>()> setup) = 0;
    // Asks to end the loop with `exit_code`; the exit-requested handler may
    // prevent it. SIGINT, SIGTERM and SIGHUP end the loop with 0 without asking, so
    // the steps after run() (port file clean-up) still happen.
    virtual void request_exit(int exit_code) = 0;
    // prevent: the loop keeps running.
    virtual void set_exit_requested_handler(std::function<CloseDecision(int exit_code)> handler) = 0;
    // Runs `task` on the UI thread soon; callable from any thread, also before
    // run(). Tasks posted after the loop ended are dropped.
    virtual void post_ui(std::function<void()> task) = 0;
    [[nodiscard]] virtual bool on_ui_thread() const = 0;

    // ---- pages ----
    virtual void set_asset_provider(AssetProvider provider) = 0;
    virtual void set_command_handler(CommandHandler handler) = 0;

    // ---- windows ----
    [[nodiscard]] virtual common::Result<void> create_window(const WindowOptions& options) = 0;
    // Labels of live windows in creation order.
    [[nodiscard]] virtual std::vector<std::string> window_labels() = 0;
    [[nodiscard]] virtual bool window_exists(const std::string& label) = 0;
    [[nodiscard]] virtual common::Result<void> show_window(const std::string& label) = 0;
    [[nodiscard]] virtual common::Result<void> hide_window(const std::string& label) = 0;
    [[nodiscard]] virtual common::Result<void> focus_window(const std::string& label) = 0;
    // Asks the window manager to draw the user to the window until it is
    // focused (the urgent, "critical" kind of attention request).
    [[nodiscard]] virtual common::Result<void> request_user_attention(const std::string& label) = 0;
    // Destroys at once, without a close request.
    [[nodiscard]] virtual common::Result<void> destroy_window(const std::string& label) = 0;
    // A regular close request: goes through the close-requested handler.
    [[nodiscard]] virtual common::Result<void> request_close_window(const std::string& label) = 0;
    [[nodiscard]] virtual common::Result<void> set_window_title(const std::string& label, const std::string& title) = 0;
    [[nodiscard]] virtual common::Result<void> set_inner_size(const std::string& label, LogicalSize size) = 0;
    [[nodiscard]] virtual common::Result<void> set_min_inner_size(const std::string& label, std::optional<LogicalSize> size) = 0;
    [[nodiscard]] virtual common::Result<void> set_position(const std::string& label, LogicalPosition position) = 0;
    [[nodiscard]] virtual common::Result<void> set_physical_position(const std::string& label, PhysicalPosition position) = 0;
    [[nodiscard]] virtual common::Result<double> scale_factor(const std::string& label) = 0;
    [[nodiscard]] virtual common::Result<PhysicalPosition> outer_position(const std::string& label) = 0;
    // Screen position of the client area (the web view).
    [[nodiscard]] virtual common::Result<PhysicalPosition> inner_position(const std::string& label) = 0;
    [[nodiscard]] virtual common::Result<PhysicalSize> inner_size(const std::string& label) = 0;
    [[nodiscard]] virtual common::Result<bool> is_visible(const std::string& label) = 0;
    [[nodiscard]] virtual common::Result<bool> is_focused(const std::string& label) = 0;
    [[nodiscard]] virtual common::Result<bool> is_decorated(const std::string& label) = 0;
    // Rounded corners for frameless windows exist only on Windows; a no-op here.
    [[nodiscard]] virtual common::Result<void> round_corners(const std::string& label) = 0;

    // Window events, on the UI thread. Close requested: from the window
    // manager or request_close_window; prevent keeps the window.
    virtual void set_close_requested_handler(std::function<CloseDecision(const std::string& label)> handler) = 0;
    virtual void set_window_destroyed_handler(std::function<void(const std::string& label)> handler) = 0;
    virtual void set_focus_changed_handler(std::function<void(const std::string& label, bool focused)> handler) = 0;
    // A drag that the window's page started has ended (dropped or cancelled).
    virtual void set_drag_ended_handler(std::function<void(const std::string& label)> handler) = 0;

    // ---- monitors ----
    [[nodiscard]] virtual common::Result<std::vector<MonitorInfo>> monitors() = 0;
    [[nodiscard]] virtual common::Result<std::optional<MonitorInfo>> primary_monitor() = 0;
    [[nodiscard]] virtual common::Result<std::optional<MonitorInfo>> current_monitor(const std::string& label) = 0;

    // ---- native -> page ----
    // Delivers `event` with `payload` to one window's page / to every page.
    [[nodiscard]] virtual common::Result<void> emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) = 0;
    [[nodiscard]] virtual common::Result<void> emit_all(const std::string& event, const nlohmann::json& payload) = 0;
    // Calls window[function_name](...arguments) in the window's page. The
    // arguments travel as data, never as script text. `done` (optional) runs
    // on the UI thread.
    virtual void call_page_function(const std::string& label, const std::string& function_name,
                                    nlohmann::json arguments /* array */, PageCallOptions options,
                                    PageCallCallback done) = 0;
    // Hands script text to the window's page to run on its event loop; the
    // developer routes' only way in. Succeeds once the page has it, without
    // waiting for it to run.
    [[nodiscard]] virtual common::Result<void> evaluate_script(const std::string& label, const std::string& script) = 0;

    // ---- menus and tray ----
    virtual void set_menu_event_handler(MenuEventHandler handler) = 0;
    // Pops a menu up at a logical position of the window's content area.
    [[nodiscard]] virtual common::Result<void> popup_menu(const std::string& label, const std::vector<MenuNode>& items,
                                                          LogicalPosition position) = 0;
    // Fails only when the tray object itself cannot be made; with no tray host
    // (CI, Xvfb) it still succeeds and keeps its state.
    [[nodiscard]] virtual common::Result<void> create_tray(const TrayOptions& options) = 0;
    // Changes the text and, when given, the icon of a tray menu item.
    [[nodiscard]] virtual common::Result<void> update_tray_item(const std::string& item_id, const std::string& text,
                                                                std::optional<RgbaImage> icon) = 0;

    // ---- dialogs (never block the UI thread; callbacks on the UI thread) ----
    virtual void show_message_dialog(MessageDialogOptions options, std::function<void(DialogAnswer)> done) = 0;
    virtual void show_open_file_dialog(FileDialogOptions options, FileDialogCallback done) = 0;
    virtual void show_save_file_dialog(FileDialogOptions options, FileDialogCallback done) = 0;
    // The system's colour chooser, starting at `initial` ("#RRGGBB") when it
    // is a colour. `done` gets "#RRGGBB" (upper case), or nothing when the
    // user cancelled.
    virtual void show_color_dialog(std::optional<std::string> initial, std::optional<std::string> parent_label,
                                   std::function<void(std::optional<std::string>)> done) = 0;

    // ---- clipboard ----
    virtual void read_clipboard_text(std::function<void(common::Result<std::string>)> done) = 0;
    [[nodiscard]] virtual common::Result<void> write_clipboard_text(const std::string& text) = 0;
};

// The GTK 3 / WebKitGTK / Ayatana desktop (src/desktop/).
[[nodiscard]] std::unique_ptr<Desktop> create_gtk_desktop(DesktopOptions options);

// Exact texts of this layer.
namespace text {
inline constexpr std::string_view command_not_found_prefix = "Command ";        // "Command {} not found"
inline constexpr std::string_view command_not_found_suffix = " not found";
inline constexpr std::string_view window_not_found = "window not found: ";     // + label
inline constexpr std::string_view window_label_taken = "a window with this label already exists: ";  // + label
inline constexpr std::string_view ui_not_running = "the desktop event loop is not running";
inline constexpr std::string_view ui_call_timed_out = "timed out waiting for the desktop event loop";
inline constexpr std::string_view command_dropped_prefix = "command ";          // "command {} was dropped without an answer"
inline constexpr std::string_view command_dropped_suffix = " was dropped without an answer";
} // namespace text

[[nodiscard]] std::string command_not_found_text(std::string_view command);
[[nodiscard]] std::string command_dropped_text(std::string_view command);

} // namespace hub::platform

#pragma once
// Windows with one web view each: creating and placing them, the monitors
// they sit on, the pages they serve, the page <-> native bridge and the
// window events.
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
#include "hub/platform/types.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace hub::platform {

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
// A page's argument as the JSON text it crossed as: the Hub reads it once it
// knows the command, and can refuse one too large for it unread.
struct JsonText {
    std::string text;
};
using PageArguments = std::variant<nlohmann::json, std::vector<std::uint8_t>, JsonText>;

struct PageCommand {
    std::string name;          // the command name the page invoked
    std::string window_label;  // the calling window
    std::string page_uri;      // URI of the calling page at the time of the call
    std::string origin;        // scheme://host of page_uri ("" when not parseable)
    // The page's argument: a JSON value (null when the page passed nothing)
    // or its JSON text not yet read, or a raw byte body when the page passed
    // a Uint8Array / ArrayBuffer.
    PageArguments arguments;

    [[nodiscard]] bool has_byte_body() const { return arguments.index() == 1; }
};

// The argument as a JSON value: JSON text is read (null when it is not
// JSON), a byte body is null.
[[nodiscard]] inline nlohmann::json arguments_json(const PageArguments& arguments)
{
    if (const auto* value = std::get_if<nlohmann::json>(&arguments))
        return *value;
    if (const auto* text = std::get_if<JsonText>(&arguments)) {
        auto value = nlohmann::json::parse(text->text, nullptr, false);
        return value.is_discarded() ? nlohmann::json() : value;
    }
    return nullptr;
}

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
        // A value already written as JSON text, for an answer whose members
        // keep an order of their own (a json value would sort them).
        virtual void resolve_text(std::string json_text)
        {
            resolve(nlohmann::json::parse(json_text, nullptr, false));
        }
    };

    CommandResponder() = default;  // answers nothing; for tests only
    CommandResponder(std::string command_name, std::unique_ptr<Sink> sink);

    void resolve(nlohmann::json value) const;
    // Answers with this JSON text as it is written, its members in its order.
    void resolve_text(std::string json_text) const;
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

// Why the process of a window's page ended.
enum class PageProcessEnd { crashed, exceeded_memory_limit, ended_on_request };
[[nodiscard]] std::string_view page_process_end_text(PageProcessEnd why);

class Windows {
public:
    virtual ~Windows() = default;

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
    [[nodiscard]] virtual common::Result<void> set_position(const std::string& label, LogicalPosition position) = 0;
    [[nodiscard]] virtual common::Result<void> set_physical_position(const std::string& label, PhysicalPosition position) = 0;
    [[nodiscard]] virtual common::Result<double> scale_factor(const std::string& label) = 0;
    [[nodiscard]] virtual common::Result<PhysicalPosition> outer_position(const std::string& label) = 0;
    // Screen position of the client area (the web view).
    [[nodiscard]] virtual common::Result<PhysicalPosition> inner_position(const std::string& label) = 0;
    [[nodiscard]] virtual common::Result<bool> is_visible(const std::string& label) = 0;
    [[nodiscard]] virtual common::Result<bool> is_focused(const std::string& label) = 0;
    [[nodiscard]] virtual common::Result<bool> is_decorated(const std::string& label) = 0;
    // Rounded corners for frameless windows exist only on Windows; a no-op here.
    [[nodiscard]] virtual common::Result<void> round_corners(const std::string& label) = 0;
    // Loads the window's page again from its start; a page whose process has
    // ended gets a new one.
    [[nodiscard]] virtual common::Result<void> reload_page(const std::string& label) = 0;

    // Window events, on the UI thread. Close requested: from the window
    // manager or request_close_window; prevent keeps the window.
    virtual void set_close_requested_handler(std::function<CloseDecision(const std::string& label)> handler) = 0;
    virtual void set_window_destroyed_handler(std::function<void(const std::string& label)> handler) = 0;
    virtual void set_focus_changed_handler(std::function<void(const std::string& label, bool focused)> handler) = 0;
    // The process that ran the window's page has ended (it crashed, was
    // killed, or went past the engine's memory limit): the page and
    // everything it held are gone, and the window shows nothing until its
    // page is loaded again. The window itself stays.
    virtual void set_page_process_gone_handler(std::function<void(const std::string& label, PageProcessEnd why)> handler) = 0;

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
};

// Exact texts of windows and pages.
namespace text {
inline constexpr std::string_view command_not_found_prefix = "Command ";        // "Command {} not found"
inline constexpr std::string_view command_not_found_suffix = " not found";
inline constexpr std::string_view window_not_found = "window not found: ";     // + label
inline constexpr std::string_view window_label_taken = "a window with this label already exists: ";  // + label
inline constexpr std::string_view command_dropped_prefix = "command ";          // "command {} was dropped without an answer"
inline constexpr std::string_view command_dropped_suffix = " was dropped without an answer";
} // namespace text

[[nodiscard]] std::string command_not_found_text(std::string_view command);
[[nodiscard]] std::string command_dropped_text(std::string_view command);

} // namespace hub::platform

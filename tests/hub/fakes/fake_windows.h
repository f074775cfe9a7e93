#pragma once
// Windows and their pages without a display: windows are records; page
// commands go through the real command handler the Hub registered, with a
// recording responder in place of a web view; events and page calls are
// recorded.
//
//   FakeUi ui;
//   FakeWindows windows(ui);
//   windows.set_command_handler(...);       // or the Hub's own wiring
//   ASSERT_TRUE(windows.create_window({.label = "chart-1", .page = "index.html"}));
//   auto reply = windows.invoke("chart-1", "hub_unsaved_chart_count", nlohmann::json::object());
//   ASSERT_TRUE(windows.wait_for_reply(*reply));

#include "hub/fakes/fake_failures.h"
#include "hub/fakes/fake_ui.h"
#include "hub/platform/windows.h"

#include <condition_variable>
#include <map>
#include <set>
#include <mutex>
#include <utility>

namespace test_support {

class FakeWindows final : public hub::platform::Windows {
public:
    explicit FakeWindows(FakeUi& ui);

    // ---- records ----
    struct Window {
        hub::platform::WindowOptions options;
        std::string title;
        std::string page_uri;
        bool visible = false;
        bool focused = false;
        int attention_requests = 0;
        hub::platform::LogicalSize inner_size;
        std::optional<hub::platform::LogicalSize> min_inner_size;
        hub::platform::LogicalPosition position;  // outer, logical
        double scale_factor = 1.0;
        std::size_t monitor_index = 0;  // into monitors(); out of range: no current monitor
        int page_reloads = 0;           // reload_page calls
    };
    struct EmittedEvent {
        std::optional<std::string> label;  // none: emit_all
        std::string event;
        nlohmann::json payload;
    };
    struct PageFunctionCall {
        std::string label;
        std::string function_name;
        nlohmann::json arguments;
        hub::platform::PageCallOptions options;
    };

    // The reply a page would receive for one command.
    class Reply {
    public:
        [[nodiscard]] bool answered() const;
        [[nodiscard]] bool ok() const;               // resolved (only meaningful once answered)
        [[nodiscard]] nlohmann::json value() const;  // the resolve value or the reject value
        [[nodiscard]] int answer_count() const;      // how many answers reached the page (must be 1)
        // The JSON text of an answer given as text (its members in their order), else empty.
        [[nodiscard]] std::string text() const;
        // Whether the (last) answer was given on the UI thread: work that
        // answers from a task shows here that it did not run there.
        [[nodiscard]] bool answered_on_ui_thread() const;
        hub::platform::CommandHandling handling = hub::platform::CommandHandling::handled;

    private:
        friend struct ReplySink;
        mutable std::mutex m_mutex;
        std::condition_variable m_changed;
        int m_answers = 0;
        bool m_ok = false;
        bool m_answered_on_ui_thread = false;
        nlohmann::json m_value;
        std::string m_text;
    };

    // ---- driving ----
    // Invokes a page command from the window `label` as its page would. The
    // window need not exist (a page of a window that went away meanwhile).
    std::shared_ptr<Reply> invoke(const std::string& label, const std::string& command, nlohmann::json arguments,
                                  std::string page_uri = {});
    std::shared_ptr<Reply> invoke_with_bytes(const std::string& label, const std::string& command,
                                             std::vector<std::uint8_t> bytes);
    // The argument as the real desktop hands it over: JSON text not yet read.
    std::shared_ptr<Reply> invoke_with_text(const std::string& label, const std::string& command,
                                            std::string json_text);
    std::shared_ptr<Reply> invoke_with_arguments(const std::string& label, const std::string& command,
                                                 hub::platform::PageArguments arguments);
    // Runs UI tasks until the reply is answered or the deadline passes.
    [[nodiscard]] bool wait_for_reply(const Reply& reply, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    void user_requests_close(const std::string& label);  // the window manager's close button
    void user_focuses(const std::string& label);         // focus moves to this window
    void user_blurs(const std::string& label);           // this window loses focus
    // The process of the window's page ends (killed, crashed): the handler
    // hears it from the UI loop, as the real desktop tells it.
    void page_process_ends(const std::string& label,
                           hub::platform::PageProcessEnd why = hub::platform::PageProcessEnd::crashed);

    // Makes an operation fail with `message` until cleared; names are the
    // method names ("create_window", "show_window", "emit_to", ...).
    void set_failure(const std::string& operation, std::string message);
    void clear_failure(const std::string& operation);
    void set_monitors(std::vector<hub::platform::MonitorInfo> monitors, std::optional<std::size_t> primary = 0);
    // Lets a test change a window record directly (position, scale, monitor ...).
    void edit_window(const std::string& label, const std::function<void(Window&)>& edit);
    // Called on the UI thread after each event sent to one window or to all
    // (a fake page reacting to the Hub's events; it answers by posting).
    void set_event_hook(std::function<void(const EmittedEvent&)> hook);
    // Answer for call_page_function: the callback gets this value (default null).
    void set_page_function_result(const std::string& function_name, common::Result<nlohmann::json> result);
    // A page whose process is stopped: calls of its functions are recorded
    // and answered only once it runs again, with the results set by then.
    void stop_page(const std::string& label);
    void continue_page(const std::string& label);

    // ---- reading the records (copies, safe from any thread) ----
    [[nodiscard]] std::optional<Window> window(const std::string& label) const;
    [[nodiscard]] std::vector<std::string> destroyed_windows() const;
    [[nodiscard]] std::vector<EmittedEvent> emitted_events() const;
    [[nodiscard]] std::vector<PageFunctionCall> page_function_calls() const;
    // The asset the provider serves for `path` (tests of the page table).
    [[nodiscard]] std::optional<hub::platform::AssetResponse> fetch_asset(std::string_view path) const;

    // ---- Windows ----
    void set_asset_provider(hub::platform::AssetProvider provider) override;
    void set_command_handler(hub::platform::CommandHandler handler) override;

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
    common::Result<void> set_physical_position(const std::string& label,
                                               hub::platform::PhysicalPosition position) override;
    common::Result<double> scale_factor(const std::string& label) override;
    common::Result<hub::platform::PhysicalPosition> outer_position(const std::string& label) override;
    common::Result<hub::platform::PhysicalPosition> inner_position(const std::string& label) override;
    common::Result<bool> is_visible(const std::string& label) override;
    common::Result<bool> is_focused(const std::string& label) override;
    common::Result<bool> is_decorated(const std::string& label) override;
    common::Result<void> round_corners(const std::string& label) override;
    common::Result<void> reload_page(const std::string& label) override;

    void set_close_requested_handler(std::function<hub::platform::CloseDecision(const std::string&)> handler) override;
    void set_window_destroyed_handler(std::function<void(const std::string&)> handler) override;
    void set_focus_changed_handler(std::function<void(const std::string&, bool)> handler) override;
    void set_page_process_gone_handler(
        std::function<void(const std::string&, hub::platform::PageProcessEnd)> handler) override;

    common::Result<std::vector<hub::platform::MonitorInfo>> monitors() override;
    common::Result<std::optional<hub::platform::MonitorInfo>> primary_monitor() override;
    common::Result<std::optional<hub::platform::MonitorInfo>> current_monitor(const std::string& label) override;

    common::Result<void> emit_to(const std::string& label, const std::string& event,
                                 const nlohmann::json& payload) override;
    common::Result<void> emit_all(const std::string& event, const nlohmann::json& payload) override;
    common::Result<void> evaluate_script(const std::string& label, const std::string& script) override;
    void call_page_function(const std::string& label, const std::string& function_name, nlohmann::json arguments,
                            hub::platform::PageCallOptions options, hub::platform::PageCallCallback done) override;

private:
    std::shared_ptr<Reply> dispatch(hub::platform::PageCommand command);
    void destroy_now(const std::string& label);
    common::Result<void> emit(const EmittedEvent& emitted, const char* operation);
    // On the UI thread: the operation's scripted failure, else "window not
    // found", else `edit` run on the live record of `label` under the lock.
    template <class Edit>
    auto with_window(const char* operation, const std::string& label, Edit edit)
        -> decltype(edit(std::declval<Window&>()));
    common::Result<void> check_window(const char* operation, const std::string& label);

    FakeUi& m_ui;
    FakeFailures m_failures;

    mutable std::mutex m_mutex;
    std::vector<std::string> m_order;  // live labels in creation order
    std::map<std::string, Window> m_windows;
    std::vector<std::string> m_destroyed;
    std::vector<EmittedEvent> m_events;
    std::vector<PageFunctionCall> m_page_calls;
    std::map<std::string, common::Result<nlohmann::json>> m_page_results;
    struct HeldPageCall {
        std::string label;
        std::string function_name;
        hub::platform::PageCallCallback done;
    };
    std::set<std::string> m_stopped_pages;
    std::vector<HeldPageCall> m_held_page_calls;
    std::vector<hub::platform::MonitorInfo> m_monitors;
    std::optional<std::size_t> m_primary_monitor;

    std::function<void(const EmittedEvent&)> m_event_hook;
    hub::platform::AssetProvider m_asset_provider;
    hub::platform::CommandHandler m_command_handler;
    std::function<hub::platform::CloseDecision(const std::string&)> m_close_requested_handler;
    std::function<void(const std::string&)> m_destroyed_handler;
    std::function<void(const std::string&, bool)> m_focus_handler;
    std::function<void(const std::string&, hub::platform::PageProcessEnd)> m_process_gone_handler;
};

} // namespace test_support

#pragma once
// A desktop without a display for Hub tests: windows, menus, the tray and
// dialogs are records; page commands go through the real command handler the
// Hub registered, with a recording responder in place of a web view.
//
// Two ways to run the "UI thread":
//   UiThread::caller  the thread that built the fake is the UI thread.
//                     post_ui() queues; tests drain the queue with
//                     run_ui_tasks() (wait_for_reply() does it while it
//                     waits). Calls from other threads run at once under the
//                     fake's lock.
//   UiThread::own     the fake runs its own UI thread, like the real desktop:
//                     posted tasks, page commands, window events and handlers
//                     run there, and a call from any other thread (the test's
//                     included) is posted and waited for, at most
//                     ui_call_timeout; a call that gives up is abandoned and
//                     never runs later. Ordering and deadlock faults of the
//                     Hub show up here. Call stop_ui_thread() before the Hub
//                     that uses the fake goes away.
//
// Typical use:
//   FakeDesktop desktop;
//   install_hub_handlers(desktop);          // the Hub's own wiring
//   ASSERT_TRUE(desktop.create_window({.label = "chart-1", .page = "index.html"}));
//   auto reply = desktop.invoke("chart-1", "hub_unsaved_chart_count", nlohmann::json::object());
//   ASSERT_TRUE(desktop.wait_for_reply(*reply));
//   EXPECT_EQ(reply->value(), 0);

#include "hub/platform/desktop.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace test_support {

class FakeDesktop : public hub::platform::UiDispatch,
                    public hub::platform::Windows,
                    public hub::platform::Dialogs,
                    public hub::platform::Tray,
                    public hub::platform::Menus,
                    public hub::platform::Clipboard,
                    public hub::platform::SingleInstance {
public:
    // The facilities as the Hub takes them: all of them this fake.
    operator hub::platform::Desktop() { return {*this, *this, *this, *this, *this, *this, *this}; }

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
        int round_corner_requests = 0;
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
    struct MenuPopup {
        std::string label;
        std::vector<hub::platform::MenuNode> items;
        hub::platform::LogicalPosition position;
    };
    struct MessageDialog {
        hub::platform::MessageDialogOptions options;
        std::function<void(hub::platform::DialogAnswer)> done;  // reset once answered
    };
    struct FileDialog {
        bool save = false;
        hub::platform::FileDialogOptions options;
        hub::platform::FileDialogCallback done;  // reset once answered
    };

    // The reply a page would receive for one command.
    class Reply {
    public:
        [[nodiscard]] bool answered() const;
        [[nodiscard]] bool ok() const;           // resolved (only meaningful once answered)
        [[nodiscard]] nlohmann::json value() const;  // the resolve value or the reject value
        [[nodiscard]] int answer_count() const;  // how many answers reached the page (must be 1)
        hub::platform::CommandHandling handling = hub::platform::CommandHandling::handled;

    private:
        friend class FakeDesktop;
        friend struct ReplySink;
        mutable std::mutex m_mutex;
        std::condition_variable m_changed;
        int m_answers = 0;
        bool m_ok = false;
        nlohmann::json m_value;
    };

    enum class UiThread { caller, own };

    explicit FakeDesktop(UiThread mode = UiThread::caller,
                         std::chrono::milliseconds ui_call_timeout = std::chrono::seconds(5));
    ~FakeDesktop() override;

    // Own UI thread: ends it; queued tasks are dropped, later posts too, and
    // calls from other threads fail at once with "the desktop event loop is
    // not running". Idempotent; a no-op in caller mode.
    void stop_ui_thread();
    // Own UI thread: a task that holds the UI thread until release_ui_thread()
    // (to make calls from other threads time out). Returns once it holds it.
    void block_ui_thread();
    void release_ui_thread();
    // How many cross-thread calls gave up waiting, and how many of those
    // would have run late (must stay 0).
    [[nodiscard]] int abandoned_calls() const;

    // ---- driving the fake ----
    // Invokes a page command from the window `label` as its page would. The
    // window need not exist (a page of a window that went away meanwhile).
    std::shared_ptr<Reply> invoke(const std::string& label, const std::string& command, nlohmann::json arguments,
                                  std::string page_uri = {});
    std::shared_ptr<Reply> invoke_with_bytes(const std::string& label, const std::string& command,
                                             std::vector<std::uint8_t> bytes);
    // Runs queued UI tasks until the reply is answered or the deadline passes.
    [[nodiscard]] bool wait_for_reply(const Reply& reply, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Runs UI tasks until `condition` holds or the deadline passes.
    [[nodiscard]] bool run_ui_until(const std::function<bool()>& condition,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Runs the UI tasks queued so far (and those they queue); returns how many ran.
    std::size_t run_ui_tasks();

    void user_requests_close(const std::string& label);  // the window manager's close button
    void user_focuses(const std::string& label);         // focus moves to this window
    void user_blurs(const std::string& label);           // this window loses focus
    void click_menu_item(const std::string& item_id);
    void launch_second_instance(std::vector<std::string> arguments, std::string working_directory = "/");

    // Answers the oldest unanswered message / file dialog; false when none.
    bool answer_message_dialog(hub::platform::DialogAnswer answer);
    bool answer_file_dialog(std::optional<std::filesystem::path> path);
    // Scripted answers used at once, in order, by later dialogs.
    void queue_message_answer(hub::platform::DialogAnswer answer);
    void queue_file_answer(std::optional<std::filesystem::path> path);

    // Makes an operation fail with `message` until cleared. Names: the
    // method names of Desktop ("create_window", "show_window", "emit_to", ...).
    void set_failure(const std::string& operation, std::string message);
    void clear_failure(const std::string& operation);

    void set_monitors(std::vector<hub::platform::MonitorInfo> monitors, std::optional<std::size_t> primary = 0);
    void set_instance_role(hub::platform::InstanceRole role);
    void set_clipboard(std::string text);
    // Lets a test change a window record directly (position, scale, monitor ...).
    void edit_window(const std::string& label, const std::function<void(Window&)>& edit);

    // ---- reading the records (copies, safe from any thread) ----
    [[nodiscard]] std::optional<Window> window(const std::string& label) const;
    [[nodiscard]] std::vector<std::string> destroyed_windows() const;
    [[nodiscard]] std::vector<EmittedEvent> emitted_events() const;
    // Script text handed to pages, by window label, in order.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> evaluated_scripts() const;
    [[nodiscard]] std::vector<PageFunctionCall> page_function_calls() const;
    [[nodiscard]] std::vector<MenuPopup> menu_popups() const;
    [[nodiscard]] std::optional<hub::platform::TrayOptions> tray() const;  // with updates applied
    [[nodiscard]] std::vector<MessageDialog> message_dialogs() const;
    [[nodiscard]] std::vector<FileDialog> file_dialogs() const;
    [[nodiscard]] std::string clipboard() const;
    [[nodiscard]] std::optional<int> exit_code() const;  // set once an exit went through
    // Called on the UI thread after each event sent to one window or to all
    // (a fake page reacting to the Hub's events; it answers by posting).
    void set_event_hook(std::function<void(const EmittedEvent&)> hook);
    // Answer for call_page_function: the callback gets this value (default null).
    void set_page_function_result(const std::string& function_name, common::Result<nlohmann::json> result);

    // ---- Desktop ----
    common::Result<hub::platform::InstanceRole> claim_single_instance(const std::vector<std::string>& arguments,
                                                                      const std::string& working_directory) override;
    void set_second_instance_handler(std::function<void(hub::platform::SecondInstance)> handler) override;
    common::Result<int> run(std::function<common::Result<void>()> setup) override;
    void request_exit(int exit_code) override;
    void set_exit_requested_handler(std::function<hub::platform::CloseDecision(int)> handler) override;
    void post_ui(std::function<void()> task) override;
    bool on_ui_thread() const override;

    void set_asset_provider(hub::platform::AssetProvider provider) override;
    void set_command_handler(hub::platform::CommandHandler handler) override;
    // The asset the provider serves for `path` (tests of the page table).
    [[nodiscard]] std::optional<hub::platform::AssetResponse> fetch_asset(std::string_view path) const;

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

    void set_close_requested_handler(std::function<hub::platform::CloseDecision(const std::string&)> handler) override;
    void set_window_destroyed_handler(std::function<void(const std::string&)> handler) override;
    void set_focus_changed_handler(std::function<void(const std::string&, bool)> handler) override;

    common::Result<std::vector<hub::platform::MonitorInfo>> monitors() override;
    common::Result<std::optional<hub::platform::MonitorInfo>> primary_monitor() override;
    common::Result<std::optional<hub::platform::MonitorInfo>> current_monitor(const std::string& label) override;

    common::Result<void> emit_to(const std::string& label, const std::string& event,
                                 const nlohmann::json& payload) override;
    common::Result<void> emit_all(const std::string& event, const nlohmann::json& payload) override;
    common::Result<void> evaluate_script(const std::string& label, const std::string& script) override;
    void call_page_function(const std::string& label, const std::string& function_name, nlohmann::json arguments,
                            hub::platform::PageCallOptions options, hub::platform::PageCallCallback done) override;

    void set_menu_event_handler(hub::platform::MenuEventHandler handler) override;
    common::Result<void> popup_menu(const std::string& label, const std::vector<hub::platform::MenuNode>& items,
                                    hub::platform::LogicalPosition position) override;
    common::Result<void> create_tray(const hub::platform::TrayOptions& options) override;
    common::Result<void> update_tray_item(const std::string& item_id, const std::string& text,
                                          std::optional<hub::platform::RgbaImage> icon) override;

    void show_message_dialog(hub::platform::MessageDialogOptions options,
                             std::function<void(hub::platform::DialogAnswer)> done) override;
    void show_open_file_dialog(hub::platform::FileDialogOptions options,
                               hub::platform::FileDialogCallback done) override;
    void show_save_file_dialog(hub::platform::FileDialogOptions options,
                               hub::platform::FileDialogCallback done) override;

    void show_color_dialog(std::optional<std::string> initial, std::optional<std::string> parent_label,
                           std::function<void(std::optional<std::string>)> done) override;
    // What the next colour dialogs answer, in order (none queued: cancelled);
    // the initial colours they were opened with.
    void queue_color_answer(std::optional<std::string> colour);
    [[nodiscard]] std::vector<std::optional<std::string>> color_dialog_initials() const;

    void read_clipboard_text(std::function<void(common::Result<std::string>)> done) override;
    common::Result<void> write_clipboard_text(const std::string& text) override;

    using SecondInstance = hub::platform::SecondInstance;

private:
    template <class Work>
    auto on_ui(Work work) -> decltype(work());
    void ui_loop();

    std::optional<common::Error> failure(const std::string& operation) const;
    std::shared_ptr<Reply> dispatch(hub::platform::PageCommand command);
    void destroy_now(const std::string& label);
    void show_file_dialog(bool save, hub::platform::FileDialogOptions options, hub::platform::FileDialogCallback done);

    mutable std::mutex m_mutex;
    std::condition_variable m_tasks_changed;
    std::condition_variable m_progress;  // own UI thread: a task ran
    std::thread::id m_ui_thread;
    std::deque<std::function<void()>> m_tasks;
    bool m_own_ui_thread = false;
    bool m_ui_stopped = false;
    std::chrono::milliseconds m_ui_call_timeout;
    std::thread m_ui_worker;
    std::uint64_t m_tasks_run = 0;
    std::atomic<int> m_abandoned_calls{0};
    std::mutex m_block_mutex;
    std::condition_variable m_block_changed;
    bool m_blocked = false;
    bool m_block_requested = false;

    std::vector<std::string> m_order;  // live labels in creation order
    std::map<std::string, Window> m_windows;
    std::vector<std::string> m_destroyed;
    std::vector<EmittedEvent> m_events;
    std::vector<std::pair<std::string, std::string>> m_evaluated_scripts;
    std::vector<PageFunctionCall> m_page_calls;
    std::map<std::string, common::Result<nlohmann::json>> m_page_results;
    std::function<void(const EmittedEvent&)> m_event_hook;
    std::vector<MenuPopup> m_popups;
    std::optional<hub::platform::TrayOptions> m_tray;
    std::vector<MessageDialog> m_message_dialogs;
    std::vector<FileDialog> m_file_dialogs;
    std::deque<hub::platform::DialogAnswer> m_queued_message_answers;
    std::deque<std::optional<std::filesystem::path>> m_queued_file_answers;
    std::map<std::string, std::string> m_failures;
    std::vector<hub::platform::MonitorInfo> m_monitors;
    std::optional<std::size_t> m_primary_monitor;
    hub::platform::InstanceRole m_instance_role = hub::platform::InstanceRole::primary;
    std::string m_clipboard;
    std::deque<std::optional<std::string>> m_queued_colors;
    std::vector<std::optional<std::string>> m_color_initials;
    std::optional<int> m_exit_code;

    hub::platform::AssetProvider m_asset_provider;
    hub::platform::CommandHandler m_command_handler;
    hub::platform::MenuEventHandler m_menu_handler;
    std::function<void(hub::platform::SecondInstance)> m_second_instance_handler;
    std::function<hub::platform::CloseDecision(int)> m_exit_requested_handler;
    std::function<hub::platform::CloseDecision(const std::string&)> m_close_requested_handler;
    std::function<void(const std::string&)> m_destroyed_handler;
    std::function<void(const std::string&, bool)> m_focus_handler;
};

} // namespace test_support

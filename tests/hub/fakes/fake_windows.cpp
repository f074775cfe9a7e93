/*
 * Fakes a desktop window system for tests, keeping each window's state as a record in a map keyed
 * by label, plus a list of labels in creation order, all guarded by m_mutex. Most platform calls
 * go through FakeUi::on_ui, so they run on the fake UI thread, and they check for a failure
 * injected under the operation's name before looking up the window. Tests drive it from the page
 * side with invoke and dispatch, which hand a PageCommand to the registered command handler and
 * collect its answers in a shared Reply, and with user_* methods that simulate focus and close.
 * Handlers and hooks are copied under the lock and called after it is released, so they can call
 * back into the fake. Page function calls are recorded and answered later through post_ui, or held
 * while their page is stopped until continue_page.
 */
#include "hub/fakes/fake_windows.h"

#include <algorithm>
#include <cmath>

namespace test_support {

using namespace hub::platform;

namespace {

// Appends the label to text::window_not_found, so the error names the missing window.
common::Error not_found(const std::string& label)
{
    return common::Error(std::string(text::window_not_found) + label);
}

std::string origin_of(const std::string& uri)
{
    auto scheme_end = uri.find("://");
    if (scheme_end == std::string::npos)
        return {};
    // The + 3 skips the "://" itself, so the search starts inside the host.
    auto host_end = uri.find('/', scheme_end + 3);
    return uri.substr(0, host_end);
}

// Scales, then rounds to the nearest integer with lround, which rounds halves away from zero: x =
// 101 at scale 1.5 is 151.5, which becomes 152.
PhysicalPosition to_physical(LogicalPosition position, double scale_factor)
{
    return PhysicalPosition{static_cast<std::int32_t>(std::lround(position.x * scale_factor)),
                            static_cast<std::int32_t>(std::lround(position.y * scale_factor))};
}

} // namespace

// Sink handed to the CommandResponder. It writes every answer into a Reply that it shares with the
// test, so the Reply outlives the responder and the sink.
struct ReplySink final : CommandResponder::Sink {
    std::shared_ptr<FakeWindows::Reply> reply;
    // When ui is null, answers are recorded as not made on the UI thread.
    const FakeUi* ui = nullptr;

    // Every resolve and reject goes through here. A later answer overwrites ok and value, while
    // m_answers keeps counting, so a test can detect a command answered twice through
    // answer_count.
    void record(bool ok, nlohmann::json value)
    {
        // Asked before the Reply lock is taken, so FakeUi's state is never queried while m_mutex
        // is held.
        bool on_ui_thread = ui && ui->on_ui_thread();
        {
            std::scoped_lock lock(reply->m_mutex);
            ++reply->m_answers;
            reply->m_ok = ok;
            reply->m_value = std::move(value);
            reply->m_answered_on_ui_thread = on_ui_thread;
        }
        // Notifies after the lock is released, so a woken waiter can take m_mutex at once.
        reply->m_changed.notify_all();
    }
    void resolve(nlohmann::json value) override { record(true, std::move(value)); }
    void resolve_text(std::string json_text) override
    {
        {
            std::scoped_lock lock(reply->m_mutex);
            reply->m_text = json_text;
        }
        // Keeps the raw text for text(), then parses with exceptions turned off. Malformed text is
        // still recorded as a successful answer, holding nlohmann's discarded value instead of
        // throwing.
        record(true, nlohmann::json::parse(json_text, nullptr, false));
    }
    void reject(nlohmann::json error) override { record(false, std::move(error)); }
};

// True after any answer, a rejection included.
bool FakeWindows::Reply::answered() const
{
    std::scoped_lock lock(m_mutex);
    return m_answers > 0;
}
std::string FakeWindows::Reply::text() const
{
    std::scoped_lock lock(m_mutex);
    return m_text;
}
bool FakeWindows::Reply::ok() const
{
    std::scoped_lock lock(m_mutex);
    return m_ok;
}
nlohmann::json FakeWindows::Reply::value() const
{
    std::scoped_lock lock(m_mutex);
    return m_value;
}
int FakeWindows::Reply::answer_count() const
{
    std::scoped_lock lock(m_mutex);
    return m_answers;
}
bool FakeWindows::Reply::answered_on_ui_thread() const
{
    std::scoped_lock lock(m_mutex);
    return m_answered_on_ui_thread;
}

// Starts with a single 1920x1080 monitor at scale 1.0, whose work area is 40 pixels shorter,
// marked as primary. Monitor queries therefore work before any call to set_monitors.
FakeWindows::FakeWindows(FakeUi& ui) : m_ui(ui)
{
    m_monitors.push_back(MonitorInfo{"fake-0", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0});
    m_primary_monitor = 0;
}

// Shared path for per-window operations, run on the UI thread. The outcome type is whatever `edit`
// returns, normally a Result, so an injected or not-found error converts into it. `edit` runs with
// m_mutex held, so it must not call methods that lock it.
template <class Edit>
auto FakeWindows::with_window(const char* operation, const std::string& label, Edit edit)
    -> decltype(edit(std::declval<Window&>()))
{
    using Outcome = decltype(edit(std::declval<Window&>()));
    return m_ui.on_ui([&]() -> Outcome {
        // Checked before the lock and before the lookup, so an injected failure wins even for an
        // unknown label.
        if (auto error = m_failures.find(operation))
            return *error;
        std::scoped_lock lock(m_mutex);
        auto found = m_windows.find(label);
        if (found == m_windows.end())
            return not_found(label);
        return edit(found->second);
    });
}

// A no-op edit, which leaves only the failure check and the existence check.
common::Result<void> FakeWindows::check_window(const char* operation, const std::string& label)
{
    return with_window(operation, label, [](Window&) -> common::Result<void> { return {}; });
}

// ------------------------------------------------------------- driving ----

std::shared_ptr<FakeWindows::Reply> FakeWindows::dispatch(PageCommand command)
{
    // Runs on the UI thread like a real page command. The sink gets the Reply that is returned, so
    // the caller can poll it even when the handler answers later.
    return m_ui.on_ui([&]() -> std::shared_ptr<Reply> {
        auto reply = std::make_shared<Reply>();
        auto sink = std::make_unique<ReplySink>();
        sink->reply = reply;
        sink->ui = &m_ui;
        CommandResponder responder(command.name, std::move(sink));
        CommandHandler handler;
        {
            std::scoped_lock lock(m_mutex);
            // The handler is copied under the lock and called without it, so it may call back into
            // this fake.
            handler = m_command_handler;
        }
        // With no handler registered, the command is rejected with command_not_found_text and the
        // Reply is marked not_found.
        if (!handler) {
            reply->handling = CommandHandling::not_found;
            responder.reject(command_not_found_text(command.name));
            return reply;
        }
        // The name is saved because the command is moved into the handler on the next line.
        std::string name = command.name;
        reply->handling = handler(std::move(command), responder);
        // A handler that reports not_found has its command rejected here, on its behalf.
        if (reply->handling == CommandHandling::not_found)
            responder.reject(command_not_found_text(name));
        return reply;
    });
}

std::shared_ptr<FakeWindows::Reply> FakeWindows::invoke(const std::string& label, const std::string& command,
                                                        nlohmann::json arguments, std::string page_uri)
{
    if (page_uri.empty()) {
        auto record = window(label);
        // An empty page_uri means the window's own page. An unknown label falls back to the app's
        // index page, so commands can still be sent for a window that does not exist.
        page_uri = record ? record->page_uri : app_page_uri("index.html");
    }
    PageCommand call;
    call.name = command;
    call.window_label = label;
    // The origin is taken before page_uri is moved into the call on the next line.
    call.origin = origin_of(page_uri);
    call.page_uri = std::move(page_uri);
    call.arguments = std::move(arguments);
    return dispatch(std::move(call));
}

std::shared_ptr<FakeWindows::Reply> FakeWindows::invoke_with_bytes(const std::string& label,
                                                                   const std::string& command,
                                                                   std::vector<std::uint8_t> bytes)
{
    return invoke_with_arguments(label, command, std::move(bytes));
}

std::shared_ptr<FakeWindows::Reply> FakeWindows::invoke_with_text(const std::string& label, const std::string& command,
                                                                  std::string json_text)
{
    return invoke_with_arguments(label, command, hub::platform::JsonText{std::move(json_text)});
}

// Unlike invoke, this always takes the page URI from the window record or the index page, with no
// override.
std::shared_ptr<FakeWindows::Reply> FakeWindows::invoke_with_arguments(const std::string& label,
                                                                       const std::string& command,
                                                                       hub::platform::PageArguments arguments)
{
    auto record = window(label);
    PageCommand call;
    call.name = command;
    call.window_label = label;
    call.page_uri = record ? record->page_uri : app_page_uri("index.html");
    call.origin = origin_of(call.page_uri);
    call.arguments = std::move(arguments);
    return dispatch(std::move(call));
}


bool FakeWindows::wait_for_reply(const Reply& reply, std::chrono::milliseconds timeout)
{
    // Drains UI tasks while it polls. In caller mode, a handler that answers through post_ui only
    // gets to run when the queue is drained. Returns false at the timeout.
    return m_ui.run_ui_until([&] { return reply.answered(); }, timeout);
}

// Takes the same path as a platform close request, so the close handler can still prevent it. The
// error for an unknown label is dropped.
void FakeWindows::user_requests_close(const std::string& label)
{
    (void)request_close_window(label);
}

void FakeWindows::user_focuses(const std::string& label)
{
    // For an unknown label nothing changes and no event fires. Otherwise every other focused
    // window is blurred first, and the handler then sees the blurs before the focus: with A
    // focused, focusing B gives (A,false) then (B,true). Refocusing a focused window repeats
    // (label,true).
    m_ui.on_ui([&]() -> void {
        std::vector<std::string> blurred;
        std::function<void(const std::string&, bool)> handler;
        {
            std::scoped_lock lock(m_mutex);
            handler = m_focus_handler;
            auto found = m_windows.find(label);
            if (found == m_windows.end())
                return;
            for (auto& [other, record] : m_windows) {
                if (other != label && record.focused) {
                    record.focused = false;
                    blurred.push_back(other);
                }
            }
            found->second.focused = true;
        }
        if (!handler)
            return;
        for (const auto& other : blurred)
            handler(other, false);
        handler(label, true);
    });
}

void FakeWindows::user_blurs(const std::string& label)
{
    // Clears only this window's flag. It reports (label,false) even when the window was not
    // focused.
    m_ui.on_ui([&]() -> void {
        std::function<void(const std::string&, bool)> handler;
        {
            std::scoped_lock lock(m_mutex);
            handler = m_focus_handler;
            auto found = m_windows.find(label);
            if (found == m_windows.end())
                return;
            found->second.focused = false;
        }
        if (handler)
            handler(label, false);
    });
}

void FakeWindows::page_process_ends(const std::string& label, PageProcessEnd why)
{
    // Posted rather than run, so the handler fires only when the UI queue runs. The label and
    // reason are captured by value for that later run. Existence is checked when the task runs, so
    // a window destroyed in between produces no event.
    m_ui.post_ui([this, label, why] {
        std::function<void(const std::string&, PageProcessEnd)> handler;
        {
            std::scoped_lock lock(m_mutex);
            if (!m_windows.contains(label))
                return;
            handler = m_process_gone_handler;
        }
        if (handler)
            handler(label, why);
    });
}

void FakeWindows::set_failure(const std::string& operation, std::string message)
{
    // Until clear_failure, calls that check the given operation name return this message as their
    // error.
    m_failures.set(operation, std::move(message));
}

void FakeWindows::clear_failure(const std::string& operation) { m_failures.clear(operation); }

// Set directly, without going through the UI thread. An empty or out-of-range primary makes
// primary_monitor report no monitor.
void FakeWindows::set_monitors(std::vector<MonitorInfo> monitors, std::optional<std::size_t> primary)
{
    std::scoped_lock lock(m_mutex);
    m_monitors = std::move(monitors);
    m_primary_monitor = primary;
}

// Edits a record directly under m_mutex, bypassing the UI thread and injected failures. Unknown
// labels are ignored, and `edit` must not call methods that lock m_mutex.
void FakeWindows::edit_window(const std::string& label, const std::function<void(Window&)>& edit)
{
    std::scoped_lock lock(m_mutex);
    auto found = m_windows.find(label);
    if (found != m_windows.end())
        edit(found->second);
}

void FakeWindows::set_event_hook(std::function<void(const EmittedEvent&)> hook)
{
    std::scoped_lock lock(m_mutex);
    m_event_hook = std::move(hook);
}

void FakeWindows::set_page_function_result(const std::string& function_name, common::Result<nlohmann::json> result)
{
    std::scoped_lock lock(m_mutex);
    // Replaces any earlier result for the same function. Functions with no stored result are
    // answered with a null json.
    m_page_results.insert_or_assign(function_name, std::move(result));
}

// ------------------------------------------------------------- records ----

std::optional<FakeWindows::Window> FakeWindows::window(const std::string& label) const
{
    // Returns a copy, so the caller can inspect it without holding the lock.
    std::scoped_lock lock(m_mutex);
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::string> FakeWindows::destroyed_windows() const
{
    std::scoped_lock lock(m_mutex);
    return m_destroyed;
}

std::vector<FakeWindows::EmittedEvent> FakeWindows::emitted_events() const
{
    std::scoped_lock lock(m_mutex);
    return m_events;
}

std::vector<FakeWindows::PageFunctionCall> FakeWindows::page_function_calls() const
{
    std::scoped_lock lock(m_mutex);
    return m_page_calls;
}

std::optional<AssetResponse> FakeWindows::fetch_asset(std::string_view path) const
{
    // The provider is copied under the lock and called outside it. With no provider the result is
    // nullopt.
    AssetProvider provider;
    {
        std::scoped_lock lock(m_mutex);
        provider = m_asset_provider;
    }
    if (!provider)
        return std::nullopt;
    return provider(path);
}

// ------------------------------------------------------------- Windows ----

void FakeWindows::set_asset_provider(AssetProvider provider)
{
    std::scoped_lock lock(m_mutex);
    m_asset_provider = std::move(provider);
}

void FakeWindows::set_command_handler(CommandHandler handler)
{
    std::scoped_lock lock(m_mutex);
    m_command_handler = std::move(handler);
}

common::Result<void> FakeWindows::create_window(const WindowOptions& options)
{
    return m_ui.on_ui([&]() -> common::Result<void> {
        // Failures for create_window are checked before the duplicate-label check.
        if (auto error = m_failures.find("create_window"))
            return *error;
        std::scoped_lock lock(m_mutex);
        if (m_windows.contains(options.label))
            return common::Error(std::string(text::window_label_taken) + options.label);
        Window record;
        record.options = options;
        record.title = options.title;
        record.page_uri = app_page_uri(options.page);
        record.visible = options.visible;
        // A window counts as focused only if it is both visible and asked to focus. This neither
        // blurs other windows nor calls the focus handler.
        record.focused = options.visible && options.focus;
        record.inner_size = options.inner_size;
        record.min_inner_size = options.min_inner_size;
        // With no position given, the window is placed at logical (100, 100).
        record.position = options.position.value_or(LogicalPosition{100, 100});
        m_windows.emplace(options.label, std::move(record));
        // m_order keeps the creation order that window_labels returns.
        m_order.push_back(options.label);
        return {};
    });
}

std::vector<std::string> FakeWindows::window_labels()
{
    return m_ui.on_ui([&]() -> std::vector<std::string> {
        std::scoped_lock lock(m_mutex);
        return m_order;
    });
}

bool FakeWindows::window_exists(const std::string& label)
{
    return m_ui.on_ui([&]() -> bool {
        std::scoped_lock lock(m_mutex);
        return m_windows.contains(label);
    });
}

common::Result<void> FakeWindows::show_window(const std::string& label)
{
    // Showing a window does not focus it.
    return with_window("show_window", label, [](Window& record) -> common::Result<void> {
        record.visible = true;
        return {};
    });
}

common::Result<void> FakeWindows::hide_window(const std::string& label)
{
    // Hiding a window clears its focus without calling the focus handler.
    return with_window("hide_window", label, [](Window& record) -> common::Result<void> {
        record.visible = false;
        record.focused = false;
        return {};
    });
}

common::Result<void> FakeWindows::focus_window(const std::string& label)
{
    // The nested check_window and user_focuses calls already run on the UI thread, so their on_ui
    // calls run inline. The Hub's focus handler then sees the same blur and focus events as a user
    // click.
    return m_ui.on_ui([&]() -> common::Result<void> {
        if (auto live = check_window("focus_window", label); !live)
            return live;
        user_focuses(label);
        return {};
    });
}

common::Result<void> FakeWindows::request_user_attention(const std::string& label)
{
    return with_window("request_user_attention", label, [](Window& record) -> common::Result<void> {
        ++record.attention_requests;
        return {};
    });
}

// Only called from inside on_ui work here. An unknown label, where erase returns 0, does nothing
// and fires no event.
void FakeWindows::destroy_now(const std::string& label)
{
    std::function<void(const std::string&)> handler;
    {
        std::scoped_lock lock(m_mutex);
        if (m_windows.erase(label) == 0)
            return;
        // The erase-remove step drops the label from the creation order too.
        m_order.erase(std::remove(m_order.begin(), m_order.end(), label), m_order.end());
        m_destroyed.push_back(label);
        handler = m_destroyed_handler;
    }
    // The destroyed handler runs after the lock is released, so it may query the fake.
    if (handler)
        handler(label);
}

common::Result<void> FakeWindows::destroy_window(const std::string& label)
{
    return m_ui.on_ui([&]() -> common::Result<void> {
        if (auto live = check_window("destroy_window", label); !live)
            return live;
        destroy_now(label);
        return {};
    });
}

common::Result<void> FakeWindows::request_close_window(const std::string& label)
{
    return m_ui.on_ui([&]() -> common::Result<void> {
        if (auto live = check_window("request_close_window", label); !live)
            return live;
        std::function<CloseDecision(const std::string&)> handler;
        {
            std::scoped_lock lock(m_mutex);
            handler = m_close_requested_handler;
        }
        // If the handler answers prevent, the window stays and the call still succeeds. With no
        // handler, or any other answer, the window is destroyed.
        if (handler && handler(label) == CloseDecision::prevent)
            return {};
        destroy_now(label);
        return {};
    });
}

common::Result<void> FakeWindows::set_window_title(const std::string& label, const std::string& title)
{
    return with_window("set_window_title", label, [&](Window& record) -> common::Result<void> {
        record.title = title;
        return {};
    });
}

common::Result<void> FakeWindows::set_inner_size(const std::string& label, LogicalSize size)
{
    return with_window("set_inner_size", label, [&](Window& record) -> common::Result<void> {
        // Each dimension is raised to the minimum on its own: with a minimum of 400x300, a request
        // of 200x500 becomes 400x500. There is no maximum.
        if (record.min_inner_size) {
            size.width = std::max(size.width, record.min_inner_size->width);
            size.height = std::max(size.height, record.min_inner_size->height);
        }
        record.inner_size = size;
        return {};
    });
}

common::Result<void> FakeWindows::set_position(const std::string& label, LogicalPosition position)
{
    return with_window("set_position", label, [&](Window& record) -> common::Result<void> {
        record.position = position;
        return {};
    });
}

common::Result<void> FakeWindows::set_physical_position(const std::string& label, PhysicalPosition position)
{
    return with_window("set_physical_position", label, [&](Window& record) -> common::Result<void> {
        // Stored as logical coordinates: (300, 150) at scale 1.5 becomes (200, 100).
        // outer_position multiplies and rounds them back.
        record.position = {position.x / record.scale_factor, position.y / record.scale_factor};
        return {};
    });
}

common::Result<double> FakeWindows::scale_factor(const std::string& label)
{
    return with_window("scale_factor", label,
                       [](Window& record) -> common::Result<double> { return record.scale_factor; });
}

common::Result<PhysicalPosition> FakeWindows::outer_position(const std::string& label)
{
    return with_window("outer_position", label, [](Window& record) -> common::Result<PhysicalPosition> {
        return to_physical(record.position, record.scale_factor);
    });
}

common::Result<PhysicalPosition> FakeWindows::inner_position(const std::string& label)
{
    return with_window("inner_position", label, [](Window& record) -> common::Result<PhysicalPosition> {
        // A fake title bar of 28 logical pixels when decorated.
        double top = record.options.decorations ? 28.0 : 0.0;
        // For a decorated window at logical (100, 100) with scale 2, this gives (200, 256).
        return to_physical({record.position.x, record.position.y + top}, record.scale_factor);
    });
}

common::Result<bool> FakeWindows::is_visible(const std::string& label)
{
    return with_window("is_visible", label, [](Window& record) -> common::Result<bool> { return record.visible; });
}

common::Result<bool> FakeWindows::is_focused(const std::string& label)
{
    return with_window("is_focused", label, [](Window& record) -> common::Result<bool> { return record.focused; });
}

common::Result<bool> FakeWindows::is_decorated(const std::string& label)
{
    return with_window("is_decorated", label,
                       [](Window& record) -> common::Result<bool> { return record.options.decorations; });
}

common::Result<void> FakeWindows::round_corners(const std::string& label)
{
    // No state changes. Only the injected failure and the window's existence are checked.
    return check_window("round_corners", label);
}

common::Result<void> FakeWindows::reload_page(const std::string& label)
{
    return with_window("reload_page", label, [](Window& record) -> common::Result<void> {
        // Only counts reloads. The page itself is not touched.
        ++record.page_reloads;
        return {};
    });
}

void FakeWindows::set_close_requested_handler(std::function<CloseDecision(const std::string&)> handler)
{
    std::scoped_lock lock(m_mutex);
    m_close_requested_handler = std::move(handler);
}

void FakeWindows::set_window_destroyed_handler(std::function<void(const std::string&)> handler)
{
    std::scoped_lock lock(m_mutex);
    m_destroyed_handler = std::move(handler);
}

void FakeWindows::set_focus_changed_handler(std::function<void(const std::string&, bool)> handler)
{
    std::scoped_lock lock(m_mutex);
    m_focus_handler = std::move(handler);
}

void FakeWindows::set_page_process_gone_handler(std::function<void(const std::string&, PageProcessEnd)> handler)
{
    std::scoped_lock lock(m_mutex);
    m_process_gone_handler = std::move(handler);
}

common::Result<std::vector<MonitorInfo>> FakeWindows::monitors()
{
    return m_ui.on_ui([&]() -> common::Result<std::vector<MonitorInfo>> {
        if (auto error = m_failures.find("monitors"))
            return *error;
        std::scoped_lock lock(m_mutex);
        // Returns a copy of the list. Failures can be injected under "monitors".
        return m_monitors;
    });
}

common::Result<std::optional<MonitorInfo>> FakeWindows::primary_monitor()
{
    return m_ui.on_ui([&]() -> common::Result<std::optional<MonitorInfo>> {
        if (auto error = m_failures.find("primary_monitor"))
            return *error;
        std::scoped_lock lock(m_mutex);
        // A primary index past the end, for example after set_monitors with fewer entries, reports
        // no primary monitor instead of failing.
        if (!m_primary_monitor || *m_primary_monitor >= m_monitors.size())
            return std::optional<MonitorInfo>();
        return std::optional<MonitorInfo>(m_monitors[*m_primary_monitor]);
    });
}

common::Result<std::optional<MonitorInfo>> FakeWindows::current_monitor(const std::string& label)
{
    return with_window("current_monitor", label,
                       [&](Window& record) -> common::Result<std::optional<MonitorInfo>> {
                           // Runs under m_mutex inside with_window. A monitor_index past the list
                           // gives an empty optional, not an error.
                           if (record.monitor_index >= m_monitors.size())
                               return std::optional<MonitorInfo>();
                           return std::optional<MonitorInfo>(m_monitors[record.monitor_index]);
                       });
}

common::Result<void> FakeWindows::emit(const EmittedEvent& emitted, const char* operation)
{
    // Shared by emit_to and emit_all. `operation` selects which injected failure applies.
    return m_ui.on_ui([&]() -> common::Result<void> {
        if (auto error = m_failures.find(operation))
            return *error;
        std::function<void(const EmittedEvent&)> hook;
        {
            std::scoped_lock lock(m_mutex);
            // A targeted event for an unknown label fails and is not recorded. A broadcast, which
            // has no label, is always recorded.
            if (emitted.label && !m_windows.contains(*emitted.label))
                return not_found(*emitted.label);
            m_events.push_back(emitted);
            hook = m_event_hook;
        }
        // The hook runs after the event is recorded and outside the lock.
        if (hook)
            hook(emitted);
        return {};
    });
}

common::Result<void> FakeWindows::emit_to(const std::string& label, const std::string& event,
                                          const nlohmann::json& payload)
{
    return emit(EmittedEvent{label, event, payload}, "emit_to");
}

common::Result<void> FakeWindows::emit_all(const std::string& event, const nlohmann::json& payload)
{
    return emit(EmittedEvent{std::nullopt, event, payload}, "emit_all");
}

common::Result<void> FakeWindows::evaluate_script(const std::string& label, const std::string&)
{
    // The script is ignored. Only the injected failure and the window's existence matter.
    return check_window("evaluate_script", label);
}

void FakeWindows::call_page_function(const std::string& label, const std::string& function_name,
                                     nlohmann::json arguments, PageCallOptions options, PageCallCallback done)
{
    // Called without on_ui. The default answer is a null json.
    common::Result<nlohmann::json> result = nlohmann::json();
    {
        std::scoped_lock lock(m_mutex);
        // Every call is recorded, even one aimed at an unknown window.
        m_page_calls.push_back(PageFunctionCall{label, function_name, arguments, options});
        // Only a call to an existing window is held. A stopped label with no window still fails
        // with not found.
        if (m_windows.contains(label) && m_stopped_pages.contains(label)) {
            m_held_page_calls.push_back(HeldPageCall{label, function_name, std::move(done)});
            return;
        }
        if (!m_windows.contains(label))
            result = not_found(label);
        else if (auto found = m_page_results.find(function_name); found != m_page_results.end())
            result = found->second;
    }
    // The callback is posted, never run inside this call. Its result was fixed above, so a later
    // set_page_function_result does not change it.
    if (done)
        m_ui.post_ui([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

void FakeWindows::stop_page(const std::string& label)
{
    std::scoped_lock lock(m_mutex);
    // Can be called before the window exists. Calls are held only if the window exists when they
    // arrive.
    m_stopped_pages.insert(label);
}

void FakeWindows::continue_page(const std::string& label)
{
    // Answers are collected under the lock and posted after it is released.
    std::vector<std::pair<PageCallCallback, common::Result<nlohmann::json>>> answers;
    {
        std::scoped_lock lock(m_mutex);
        m_stopped_pages.erase(label);
        // Takes the callbacks out of this label's held calls, in arrival order, and removes those
        // entries. Held calls for other labels stay. The result is looked up now, so the latest
        // stored value applies, and the window is not checked again.
        std::erase_if(m_held_page_calls, [&](HeldPageCall& call) {
            if (call.label != label)
                return false;
            common::Result<nlohmann::json> result = nlohmann::json();
            if (auto found = m_page_results.find(call.function_name); found != m_page_results.end())
                result = found->second;
            answers.emplace_back(std::move(call.done), std::move(result));
            return true;
        });
    }
    for (auto& [done, result] : answers) {
        if (done)
            m_ui.post_ui([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    }
}

} // namespace test_support

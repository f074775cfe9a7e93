/*
 * Stands in for the desktop platform in tests by keeping windows, events, dialogs, menus, tray,
 * clipboard and monitors as plain records guarded by one mutex. Every desktop operation goes
 * through on_ui, which runs it on the UI thread: either a worker the fake owns (ui_loop) or
 * whichever thread drives the queue through run_ui_tasks, run_ui_until or run. Page commands come
 * in through invoke or invoke_with_bytes, are dispatched on the UI thread to the registered
 * command handler, and are answered into a shared Reply that tests read. Registered handlers are
 * copied under the lock and called after it is released, so they may call back in. Failures can be
 * scripted per operation name, and dialog answers can be queued ahead or given later.
 */
#include "hub/fake_desktop.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace test_support {

using namespace hub::platform;

namespace {

// The error text is the window_not_found prefix followed directly by the label.
common::Error not_found(const std::string& label)
{
    return common::Error(std::string(text::window_not_found) + label);
}

std::string origin_of(const std::string& uri)
{
    auto scheme_end = uri.find("://");
    if (scheme_end == std::string::npos)
        return {};
    auto host_end = uri.find('/', scheme_end + 3);
    return uri.substr(0, host_end);
}

} // namespace

// The responder's sink, writing each answer into the shared Reply that the test holds.
struct ReplySink final : CommandResponder::Sink {
    std::shared_ptr<FakeDesktop::Reply> reply;

    // Every answer adds one to m_answers, so a second resolve or reject overwrites ok and value
    // but shows up as a count of 2. Waiters are notified after the lock is released.
    void record(bool ok, nlohmann::json value)
    {
        {
            std::scoped_lock lock(reply->m_mutex);
            ++reply->m_answers;
            reply->m_ok = ok;
            reply->m_value = std::move(value);
        }
        reply->m_changed.notify_all();
    }
    void resolve(nlohmann::json value) override { record(true, std::move(value)); }
    void reject(nlohmann::json error) override { record(false, std::move(error)); }
};

// Each accessor takes the reply's own mutex, because the sink may write from the UI thread while
// the test thread reads.
bool FakeDesktop::Reply::answered() const
{
    std::scoped_lock lock(m_mutex);
    return m_answers > 0;
}
bool FakeDesktop::Reply::ok() const
{
    std::scoped_lock lock(m_mutex);
    return m_ok;
}
nlohmann::json FakeDesktop::Reply::value() const
{
    std::scoped_lock lock(m_mutex);
    return m_value;
}
int FakeDesktop::Reply::answer_count() const
{
    std::scoped_lock lock(m_mutex);
    return m_answers;
}

// The default screen is one 1920x1080 monitor at scale 1.0 whose work area is 1040 high, set as
// primary. The constructing thread counts as the UI thread unless the fake owns one; in that case
// the worker starts and its id replaces it.
FakeDesktop::FakeDesktop(UiThread mode, std::chrono::milliseconds ui_call_timeout)
    : m_ui_thread(std::this_thread::get_id()), m_ui_call_timeout(ui_call_timeout)
{
    m_monitors.push_back(MonitorInfo{"fake-0", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0});
    m_primary_monitor = 0;
    if (mode == UiThread::own) {
        std::scoped_lock lock(m_mutex);
        m_own_ui_thread = true;
        m_ui_worker = std::thread([this] { ui_loop(); });
        m_ui_thread = m_ui_worker.get_id();
    }
}

// The owned UI thread is stopped and joined before any member it uses is destroyed.
FakeDesktop::~FakeDesktop() { stop_ui_thread(); }

// Tasks run in queue order with the lock released, so a task may call any other member. Each
// finished task bumps m_tasks_run and wakes m_progress, which run_ui_until and run wait on. A stop
// ends the loop even with tasks still queued.
void FakeDesktop::ui_loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_tasks_changed.wait(lock, [&] { return m_ui_stopped || !m_tasks.empty(); });
        if (m_ui_stopped)
            return;
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // its captures go on the UI thread too
        lock.lock();
        ++m_tasks_run;
        m_progress.notify_all();
    }
}

// Does nothing unless the fake owns a UI thread that is still running, so a second call or the
// destructor after an explicit stop is harmless.
void FakeDesktop::stop_ui_thread()
{
    std::deque<std::function<void()>> dropped;
    {
        std::scoped_lock lock(m_mutex);
        if (!m_own_ui_thread || m_ui_stopped)
            return;
        m_ui_stopped = true;
    }
    // A task parked by block_ui_thread is released first, or the worker could never reach the stop
    // check and join would not return.
    release_ui_thread();
    m_tasks_changed.notify_all();
    if (m_ui_worker.joinable())
        m_ui_worker.join();
    {
        std::scoped_lock lock(m_mutex);
        // Tasks still queued never run; they are moved out here and destroyed only when dropped
        // goes out of scope.
        std::swap(dropped, m_tasks);
    }
    m_progress.notify_all();
    // Dropped outside the lock: a task's captures may call back in.
}

// Parks the UI thread inside a posted task until release_ui_thread clears m_block_requested. The
// caller waits up to 5 seconds for the task to report that it is parked; while parked, on_ui calls
// from other threads can only time out or be abandoned.
void FakeDesktop::block_ui_thread()
{
    {
        std::scoped_lock lock(m_block_mutex);
        m_block_requested = true;
        m_blocked = false;
    }
    // m_blocked is set and announced before the task waits, so the caller below can tell the UI
    // thread is actually held.
    post_ui([this] {
        std::unique_lock lock(m_block_mutex);
        m_blocked = true;
        m_block_changed.notify_all();
        m_block_changed.wait(lock, [&] { return !m_block_requested; });
    });
    std::unique_lock lock(m_block_mutex);
    m_block_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_blocked; });
}

// The flag is cleared under the lock before notifying, so the parked task cannot miss the change.
void FakeDesktop::release_ui_thread()
{
    {
        std::scoped_lock lock(m_block_mutex);
        m_block_requested = false;
    }
    m_block_changed.notify_all();
}

// Counts on_ui calls that gave up before their work started, through timeout or a stopped UI
// thread.
int FakeDesktop::abandoned_calls() const { return m_abandoned_calls.load(); }

namespace {

// Detects common::Result so failed_call can return the error text; any other outcome type gets its
// default value, such as false, an empty vector or a null pointer.
template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<common::Result<T>> : std::true_type {};

template <class Outcome>
Outcome failed_call(std::string_view text)
{
    if constexpr (IsResult<Outcome>::value)
        return Outcome(common::Error(std::string(text)));
    else
        return Outcome{};
}

} // namespace

// A void operation is wrapped into one returning true, so a single path handles both kinds. Work
// runs directly when the fake owns no UI thread or the caller already is the UI thread, since
// waiting on itself would never end. After a stop, the call fails at once with ui_not_running and
// nothing is queued.
template <class Work>
auto FakeDesktop::on_ui(Work work) -> decltype(work())
{
    using Outcome = decltype(work());
    if constexpr (std::is_void_v<Outcome>) {
        (void)on_ui([&] {
            work();
            return true;
        });
        return;
    } else {
        bool own;
        bool stopped;
        {
            std::scoped_lock lock(m_mutex);
            own = m_own_ui_thread;
            stopped = m_ui_stopped;
        }
        if (!own || on_ui_thread())
            return work();
        if (stopped)
            return failed_call<Outcome>(text::ui_not_running);
        // The phase decides who wins: the task runs work only if it moves pending to running, and
        // the waiter gives up only if it moves pending to abandoned. So work runs once or not at
        // all, and once it has started the waiter keeps waiting past the deadline until the
        // outcome lands.
        enum Phase : int { pending, running, abandoned };
        struct Shared {
            std::mutex mutex;
            std::condition_variable done;
            std::optional<Outcome> outcome;
            std::atomic<int> phase{pending};
        };
        // Shared is held by the waiter and the queued task alike, so it lives until the later of
        // the two finishes.
        auto shared = std::make_shared<Shared>();
        // work is captured by reference; an abandoned call is safe to return from because the task
        // then returns without touching work.
        post_ui([shared, &work] {
            int expected = pending;
            if (!shared->phase.compare_exchange_strong(expected, running))
                return;
            Outcome outcome = work();
            {
                std::scoped_lock lock(shared->mutex);
                shared->outcome.emplace(std::move(outcome));
            }
            shared->done.notify_all();
        });
        // The deadline is checked in 20 ms steps: with a 100 ms timeout the waiter looks about
        // five times before trying to abandon the call.
        auto deadline = std::chrono::steady_clock::now() + m_ui_call_timeout;
        std::unique_lock lock(shared->mutex);
        while (!shared->outcome) {
            shared->done.wait_for(lock, std::chrono::milliseconds(20));
            if (shared->outcome)
                break;
            bool ended;
            {
                std::scoped_lock state(m_mutex);
                ended = m_ui_stopped;
            }
            // A stopped loop will not run the task, so waiting on is pointless; if the compare
            // fails, the task is already running and its outcome is still awaited.
            if (ended || std::chrono::steady_clock::now() >= deadline) {
                int expected = pending;
                if (shared->phase.compare_exchange_strong(expected, abandoned)) {
                    ++m_abandoned_calls;
                    return failed_call<Outcome>(ended ? text::ui_not_running : text::ui_call_timed_out);
                }
            }
        }
        return std::move(*shared->outcome);
    }
}

// ------------------------------------------------------------- driving ----

std::shared_ptr<FakeDesktop::Reply> FakeDesktop::dispatch(PageCommand command)
{
    // Runs on the UI thread. The handler is copied under the lock and called without it. With no
    // handler registered, the command is treated as unknown and rejected with the not-found text;
    // the reply records how the handler treated the command, and a caller that needs the answer
    // waits with wait_for_reply.
    return on_ui([&]() -> std::shared_ptr<FakeDesktop::Reply> {
        auto reply = std::make_shared<Reply>();
        auto sink = std::make_unique<ReplySink>();
        sink->reply = reply;
        CommandResponder responder(command.name, std::move(sink));
        CommandHandler handler;
        {
            std::scoped_lock lock(m_mutex);
            handler = m_command_handler;
        }
        if (!handler) {
            reply->handling = CommandHandling::not_found;
            responder.reject(command_not_found_text(command.name));
            return reply;
        }
        // The name is copied first because command is moved into the handler and is needed
        // afterwards for the not-found text.
        std::string name = command.name;
        reply->handling = handler(std::move(command), responder);
        if (reply->handling == CommandHandling::not_found)
            responder.reject(command_not_found_text(name));
        return reply;
    });
}

// An empty page_uri means the window's own page, or the app's index page for an unknown label; a
// given page_uri replaces it, which is how a remote page is simulated. The origin is taken before
// page_uri is moved into the call.
std::shared_ptr<FakeDesktop::Reply> FakeDesktop::invoke(const std::string& label, const std::string& command,
                                                        nlohmann::json arguments, std::string page_uri)
{
    if (page_uri.empty()) {
        auto record = window(label);
        page_uri = record ? record->page_uri : app_page_uri("index.html");
    }
    PageCommand call;
    call.name = command;
    call.window_label = label;
    call.origin = origin_of(page_uri);
    call.page_uri = std::move(page_uri);
    call.arguments = std::move(arguments);
    return dispatch(std::move(call));
}

// Same path as invoke, but the arguments are raw bytes instead of JSON and the page always comes
// from the window record.
std::shared_ptr<FakeDesktop::Reply> FakeDesktop::invoke_with_bytes(const std::string& label,
                                                                   const std::string& command,
                                                                   std::vector<std::uint8_t> bytes)
{
    auto record = window(label);
    PageCommand call;
    call.name = command;
    call.window_label = label;
    call.page_uri = record ? record->page_uri : app_page_uri("index.html");
    call.origin = origin_of(call.page_uri);
    call.arguments = std::move(bytes);
    return dispatch(std::move(call));
}

// With an owned UI thread, an empty on_ui call from another thread returns only after every task
// queued ahead of it has run, and 0 is reported because that thread does the counting. When driven
// by the caller, tasks are popped one at a time and run without the lock, including tasks that
// running ones queue, until the queue is empty; the count run is returned.
std::size_t FakeDesktop::run_ui_tasks()
{
    bool own;
    {
        std::scoped_lock lock(m_mutex);
        own = m_own_ui_thread;
    }
    if (own) {
        // Waits until everything queued so far has run on the UI thread.
        if (on_ui_thread())
            return 0;
        on_ui([] {});
        return 0;
    }
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::scoped_lock lock(m_mutex);
            if (m_tasks.empty())
                return ran;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        ++ran;
    }
}

// The condition is checked at least once and always without the lock held, so it may call
// accessors such as Reply::answered. It returns false only after the deadline passes with the
// condition still false.
bool FakeDesktop::run_ui_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool own;
    {
        std::scoped_lock lock(m_mutex);
        own = m_own_ui_thread;
    }
    // The worker runs the tasks, so this side only waits on m_progress in 5 ms slices between
    // checks.
    if (own) {
        for (;;) {
            if (condition())
                return true;
            std::unique_lock lock(m_mutex);
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            m_progress.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
    // Caller-driven: the queue is emptied before each check, then the wait lasts at most 5 ms or
    // until a task arrives.
    for (;;) {
        run_ui_tasks();
        if (condition())
            return true;
        std::unique_lock lock(m_mutex);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        m_tasks_changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return !m_tasks.empty(); });
    }
}

// Drives the UI until the reply has at least one answer.
bool FakeDesktop::wait_for_reply(const Reply& reply, std::chrono::milliseconds timeout)
{
    return run_ui_until([&] { return reply.answered(); }, timeout);
}

// The result is dropped, so an unknown label or a scripted failure passes silently.
void FakeDesktop::user_requests_close(const std::string& label)
{
    (void)request_close_window(label);
}

// The named window gains focus and every other focused window loses it. Handlers are called after
// the lock is released, blur events first and the focus event last. An unknown label changes
// nothing and calls no handler.
void FakeDesktop::user_focuses(const std::string& label)
{
    on_ui([&]() -> void {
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
        // Focus state is updated even with no handler registered.
        if (!handler)
            return;
        for (const auto& other : blurred)
            handler(other, false);
        handler(label, true);
    });
}

// Clears focus on one window and reports it; an unknown label changes nothing.
void FakeDesktop::user_blurs(const std::string& label)
{
    on_ui([&]() -> void {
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

// Delivers the click on the UI thread; with no handler registered it is dropped.
void FakeDesktop::click_menu_item(const std::string& item_id)
{
    on_ui([&]() -> void {
        MenuEventHandler handler;
        {
            std::scoped_lock lock(m_mutex);
            handler = m_menu_handler;
        }
        if (handler)
            handler(item_id);
    });
}

// The arguments are moved into the handler's call; with no handler registered the launch is
// dropped.
void FakeDesktop::launch_second_instance(std::vector<std::string> arguments, std::string working_directory)
{
    on_ui([&]() -> void {
        std::function<void(SecondInstance)> handler;
        {
            std::scoped_lock lock(m_mutex);
            handler = m_second_instance_handler;
        }
        if (handler)
            handler(SecondInstance{std::move(arguments), std::move(working_directory)});
    });
}

namespace {

// Takes the callback of the first dialog still waiting for its answer, so
// each dialog is answered once; an empty callback when none is waiting.
template <typename Dialogs>
auto take_first_waiting(Dialogs& dialogs) -> std::remove_cvref_t<decltype(dialogs.begin()->done)>
{
    for (auto& dialog : dialogs) {
        if (dialog.done) {
            // A moved-from std::function is left in an unspecified state, so done is cleared
            // explicitly and the next search skips this dialog.
            auto done = std::move(dialog.done);
            dialog.done = nullptr;
            return done;
        }
    }
    return {};
}

} // namespace

// Answers the oldest dialog still waiting and returns false when none waits; dialogs answered from
// the queue were recorded without a callback, so they are never picked here. The callback runs on
// the UI thread after the lock is released.
bool FakeDesktop::answer_message_dialog(DialogAnswer answer)
{
    return on_ui([&]() -> bool {
        std::function<void(DialogAnswer)> done;
        {
            std::scoped_lock lock(m_mutex);
            done = take_first_waiting(m_message_dialogs);
        }
        if (!done)
            return false;
        done(answer);
        return true;
    });
}

// Same rule as for message dialogs; a nullopt path stands for a cancelled dialog.
bool FakeDesktop::answer_file_dialog(std::optional<std::filesystem::path> path)
{
    return on_ui([&]() -> bool {
        FileDialogCallback done;
        {
            std::scoped_lock lock(m_mutex);
            done = take_first_waiting(m_file_dialogs);
        }
        if (!done)
            return false;
        done(std::move(path));
        return true;
    });
}

// Queued answers are used in order by the next dialogs shown, before any test answers them by
// hand.
void FakeDesktop::queue_message_answer(DialogAnswer answer)
{
    std::scoped_lock lock(m_mutex);
    m_queued_message_answers.push_back(answer);
}

void FakeDesktop::queue_file_answer(std::optional<std::filesystem::path> path)
{
    std::scoped_lock lock(m_mutex);
    m_queued_file_answers.push_back(std::move(path));
}

// Any operation that checks failure under this name returns the message as its error until
// clear_failure; setting the same name again replaces the message.
void FakeDesktop::set_failure(const std::string& operation, std::string message)
{
    std::scoped_lock lock(m_mutex);
    m_failures[operation] = std::move(message);
}

void FakeDesktop::clear_failure(const std::string& operation)
{
    std::scoped_lock lock(m_mutex);
    m_failures.erase(operation);
}

// A copy is returned, so the caller gets the message as set at this moment.
std::optional<common::Error> FakeDesktop::failure(const std::string& operation) const
{
    std::scoped_lock lock(m_mutex);
    auto found = m_failures.find(operation);
    if (found == m_failures.end())
        return std::nullopt;
    return common::Error(found->second);
}

// primary may be empty or name an index; an index past the end reads as no primary monitor.
void FakeDesktop::set_monitors(std::vector<MonitorInfo> monitors, std::optional<std::size_t> primary)
{
    std::scoped_lock lock(m_mutex);
    m_monitors = std::move(monitors);
    m_primary_monitor = primary;
}

void FakeDesktop::set_instance_role(InstanceRole role)
{
    std::scoped_lock lock(m_mutex);
    m_instance_role = role;
}

void FakeDesktop::set_clipboard(std::string text)
{
    std::scoped_lock lock(m_mutex);
    m_clipboard = std::move(text);
}

// edit runs with m_mutex held; for an unknown label it is not called at all.
void FakeDesktop::edit_window(const std::string& label, const std::function<void(Window&)>& edit)
{
    std::scoped_lock lock(m_mutex);
    auto found = m_windows.find(label);
    if (found != m_windows.end())
        edit(found->second);
}

// The hook receives each emitted event on the UI thread, after the event is recorded.
void FakeDesktop::set_event_hook(std::function<void(const EmittedEvent&)> hook)
{
    std::scoped_lock lock(m_mutex);
    m_event_hook = std::move(hook);
}

// Replaces any earlier result for the name; calls to functions with no result set get JSON null.
void FakeDesktop::set_page_function_result(const std::string& function_name, common::Result<nlohmann::json> result)
{
    std::scoped_lock lock(m_mutex);
    m_page_results.insert_or_assign(function_name, std::move(result));
}

// ------------------------------------------------------------- records ----

std::optional<FakeDesktop::Window> FakeDesktop::window(const std::string& label) const
{
    // This accessor and those that follow return copies taken under the lock, not through on_ui,
    // so tests can read them from any thread while the UI thread keeps changing the records.
    std::scoped_lock lock(m_mutex);
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::string> FakeDesktop::destroyed_windows() const
{
    std::scoped_lock lock(m_mutex);
    return m_destroyed;
}

std::vector<FakeDesktop::EmittedEvent> FakeDesktop::emitted_events() const
{
    std::scoped_lock lock(m_mutex);
    return m_events;
}

std::vector<FakeDesktop::PageFunctionCall> FakeDesktop::page_function_calls() const
{
    std::scoped_lock lock(m_mutex);
    return m_page_calls;
}

std::vector<FakeDesktop::MenuPopup> FakeDesktop::menu_popups() const
{
    std::scoped_lock lock(m_mutex);
    return m_popups;
}

std::optional<TrayOptions> FakeDesktop::tray() const
{
    std::scoped_lock lock(m_mutex);
    return m_tray;
}

std::vector<FakeDesktop::MessageDialog> FakeDesktop::message_dialogs() const
{
    std::scoped_lock lock(m_mutex);
    return m_message_dialogs;
}

std::vector<FakeDesktop::FileDialog> FakeDesktop::file_dialogs() const
{
    std::scoped_lock lock(m_mutex);
    return m_file_dialogs;
}

std::string FakeDesktop::clipboard() const
{
    std::scoped_lock lock(m_mutex);
    return m_clipboard;
}

std::optional<int> FakeDesktop::exit_code() const
{
    std::scoped_lock lock(m_mutex);
    return m_exit_code;
}

// ------------------------------------------------------------- Desktop ----

common::Result<InstanceRole> FakeDesktop::claim_single_instance(const std::vector<std::string>&, const std::string&)
{
    // A scripted failure wins; otherwise the role from set_instance_role is returned and the
    // arguments are ignored.
    if (auto error = failure("claim_single_instance"))
        return *error;
    std::scoped_lock lock(m_mutex);
    return m_instance_role;
}

void FakeDesktop::set_second_instance_handler(std::function<void(SecondInstance)> handler)
{
    std::scoped_lock lock(m_mutex);
    m_second_instance_handler = std::move(handler);
}

// A scripted failure ends the run before setup. A failing setup returns its error before any
// waiting starts.
common::Result<int> FakeDesktop::run(std::function<common::Result<void>()> setup)
{
    if (auto error = failure("run"))
        return *error;
    bool own;
    {
        std::scoped_lock lock(m_mutex);
        own = m_own_ui_thread;
    }
    // With an owned UI thread, setup runs on it, then this thread sleeps until an exit code is set
    // or the UI stops; a stop without an exit code is reported as ui_not_running.
    if (own) {
        if (setup) {
            auto outcome = on_ui([&] { return setup(); });
            if (!outcome)
                return outcome.error();
        }
        std::unique_lock lock(m_mutex);
        m_progress.wait(lock, [&] { return m_exit_code.has_value() || m_ui_stopped; });
        if (!m_exit_code)
            return common::Error(std::string(text::ui_not_running));
        return *m_exit_code;
    }
    if (setup) {
        auto outcome = setup();
        if (!outcome)
            return outcome.error();
    }
    // Caller-driven: setup ran on this thread, and queued tasks are now run in a loop that wakes
    // on new tasks, on an exit code or every 5 ms, until request_exit sets the code.
    for (;;) {
        run_ui_tasks();
        std::unique_lock lock(m_mutex);
        if (m_exit_code)
            return *m_exit_code;
        m_tasks_changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return !m_tasks.empty() || m_exit_code; });
    }
}

// The exit handler may prevent the exit; otherwise the code is stored and both kinds of run loop
// are woken.
void FakeDesktop::request_exit(int exit_code)
{
    on_ui([&]() -> void {
        std::function<CloseDecision(int)> handler;
        {
            std::scoped_lock lock(m_mutex);
            handler = m_exit_requested_handler;
        }
        if (handler && handler(exit_code) == CloseDecision::prevent)
            return;
        {
            std::scoped_lock lock(m_mutex);
            m_exit_code = exit_code;
        }
        m_tasks_changed.notify_all();
        m_progress.notify_all();
    });
}

void FakeDesktop::set_exit_requested_handler(std::function<CloseDecision(int)> handler)
{
    std::scoped_lock lock(m_mutex);
    m_exit_requested_handler = std::move(handler);
}

// After a stop, tasks are dropped without running, so dialog, clipboard and page-call answers
// posted later never arrive.
void FakeDesktop::post_ui(std::function<void()> task)
{
    {
        std::unique_lock lock(m_mutex);
        if (m_ui_stopped) {
            lock.unlock();
            return;  // dropped, as by a loop that ended
        }
        m_tasks.push_back(std::move(task));
    }
    m_tasks_changed.notify_all();
}

// When the fake owns no UI thread, this is the thread that constructed it.
bool FakeDesktop::on_ui_thread() const
{
    return std::this_thread::get_id() == m_ui_thread;
}

void FakeDesktop::set_asset_provider(AssetProvider provider)
{
    std::scoped_lock lock(m_mutex);
    m_asset_provider = std::move(provider);
}

void FakeDesktop::set_command_handler(CommandHandler handler)
{
    std::scoped_lock lock(m_mutex);
    m_command_handler = std::move(handler);
}

// The provider is copied under the lock and called without it; with none set, no asset is found.
std::optional<AssetResponse> FakeDesktop::fetch_asset(std::string_view path) const
{
    AssetProvider provider;
    {
        std::scoped_lock lock(m_mutex);
        provider = m_asset_provider;
    }
    if (!provider)
        return std::nullopt;
    return provider(path);
}

// A scripted failure is checked first, then a taken label fails with window_label_taken followed
// by the label. The label goes into the map and also to the end of m_order, which keeps creation
// order.
common::Result<void> FakeDesktop::create_window(const WindowOptions& options)
{
    return on_ui([&]() -> common::Result<void> {
        if (auto error = failure("create_window"))
            return *error;
        std::scoped_lock lock(m_mutex);
        if (m_windows.contains(options.label))
            return common::Error(std::string(text::window_label_taken) + options.label);
        Window record;
        record.options = options;
        record.title = options.title;
        record.page_uri = app_page_uri(options.page);
        record.visible = options.visible;
        // A window starts focused only when it is both visible and asked to take focus.
        record.focused = options.visible && options.focus;
        record.inner_size = options.inner_size;
        record.min_inner_size = options.min_inner_size;
        // Windows without a position start at logical (100, 100).
        record.position = options.position.value_or(LogicalPosition{100, 100});
        m_windows.emplace(options.label, std::move(record));
        m_order.push_back(options.label);
        return {};
    });
}

// Labels come in creation order; destroyed windows have been removed from it.
std::vector<std::string> FakeDesktop::window_labels()
{
    return on_ui([&]() -> std::vector<std::string> {
        std::scoped_lock lock(m_mutex);
        return m_order;
    });
}

bool FakeDesktop::window_exists(const std::string& label)
{
    return on_ui([&]() -> bool {
        std::scoped_lock lock(m_mutex);
        return m_windows.contains(label);
    });
}

// Shared start of the per-window operations: scripted failure, then the lock, then an unknown
// label fails with not_found, leaving record bound. failure() locks m_mutex itself, so it is
// checked before the lock is taken. The body runs with the lock held and must return.
#define FAKE_WINDOW_OP(operation, ...)                          \
    if (auto error = failure(operation))                        \
        return *error;                                          \
    std::scoped_lock lock(m_mutex);                             \
    auto found = m_windows.find(label);                         \
    if (found == m_windows.end())                               \
        return not_found(label);                                \
    Window& record = found->second;                             \
    __VA_ARGS__

common::Result<void> FakeDesktop::show_window(const std::string& label)
{
    return on_ui([&]() -> common::Result<void> {
        FAKE_WINDOW_OP("show_window", { record.visible = true; return {}; })
    });
}

common::Result<void> FakeDesktop::hide_window(const std::string& label)
{
    return on_ui([&]() -> common::Result<void> {
        FAKE_WINDOW_OP("hide_window", {
            record.visible = false;
            record.focused = false;
            return {};
        })
    });
}

// The lock scope closes before user_focuses, which takes m_mutex itself and calls the focus
// handler; destroy_window and request_close_window scope their checks the same way.
common::Result<void> FakeDesktop::focus_window(const std::string& label)
{
    return on_ui([&]() -> common::Result<void> {
        {
            if (auto error = failure("focus_window"))
                return *error;
            std::scoped_lock lock(m_mutex);
            if (!m_windows.contains(label))
                return not_found(label);
        }
        user_focuses(label);
        return {};
    });
}

// Only counts the requests, so tests can check how many were made.
common::Result<void> FakeDesktop::request_user_attention(const std::string& label)
{
    return on_ui([&]() -> common::Result<void> {
        if (auto error = failure("request_user_attention"))
            return *error;
        std::scoped_lock lock(m_mutex);
        auto window = m_windows.find(label);
        if (window == m_windows.end())
            return not_found(label);
        ++window->second.attention_requests;
        return {};
    });
}

// An unknown label returns silently. The window leaves the map and the order list and is appended
// to m_destroyed, then the destroyed handler runs without the lock.
void FakeDesktop::destroy_now(const std::string& label)
{
    std::function<void(const std::string&)> handler;
    {
        std::scoped_lock lock(m_mutex);
        if (m_windows.erase(label) == 0)
            return;
        m_order.erase(std::remove(m_order.begin(), m_order.end(), label), m_order.end());
        m_destroyed.push_back(label);
        handler = m_destroyed_handler;
    }
    if (handler)
        handler(label);
}

common::Result<void> FakeDesktop::destroy_window(const std::string& label)
{
    return on_ui([&]() -> common::Result<void> {
        {
            if (auto error = failure("destroy_window"))
                return *error;
            std::scoped_lock lock(m_mutex);
            if (!m_windows.contains(label))
                return not_found(label);
        }
        destroy_now(label);
        return {};
    });
}

// The close handler may prevent the close, and the call still succeeds; otherwise the window is
// destroyed at once.
common::Result<void> FakeDesktop::request_close_window(const std::string& label)
{
    return on_ui([&]() -> common::Result<void> {
        std::function<CloseDecision(const std::string&)> handler;
        {
            if (auto error = failure("request_close_window"))
                return *error;
            std::scoped_lock lock(m_mutex);
            if (!m_windows.contains(label))
                return not_found(label);
            handler = m_close_requested_handler;
        }
        if (handler && handler(label) == CloseDecision::prevent)
            return {};
        destroy_now(label);
        return {};
    });
}

common::Result<void> FakeDesktop::set_window_title(const std::string& label, const std::string& title)
{
    return on_ui([&]() -> common::Result<void> {
        FAKE_WINDOW_OP("set_window_title", { record.title = title; return {}; })
    });
}

// The minimum size clamps each side on its own: with a minimum of 400x300, a request for 200x500
// is stored as 400x500.
common::Result<void> FakeDesktop::set_inner_size(const std::string& label, LogicalSize size)
{
    return on_ui([&]() -> common::Result<void> {
        FAKE_WINDOW_OP("set_inner_size", {
            if (record.min_inner_size) {
                size.width = std::max(size.width, record.min_inner_size->width);
                size.height = std::max(size.height, record.min_inner_size->height);
            }
            record.inner_size = size;
            return {};
        })
    });
}

common::Result<void> FakeDesktop::set_position(const std::string& label, LogicalPosition position)
{
    return on_ui([&]() -> common::Result<void> {
        FAKE_WINDOW_OP("set_position", { record.position = position; return {}; })
    });
}

// Physical coordinates are divided by the window's scale: at 2.0, physical (300, 200) is stored as
// logical (150, 100).
common::Result<void> FakeDesktop::set_physical_position(const std::string& label, PhysicalPosition position)
{
    return on_ui([&]() -> common::Result<void> {
        FAKE_WINDOW_OP("set_physical_position", {
            record.position = {position.x / record.scale_factor, position.y / record.scale_factor};
            return {};
        })
    });
}

common::Result<double> FakeDesktop::scale_factor(const std::string& label)
{
    return on_ui([&]() -> common::Result<double> {
        FAKE_WINDOW_OP("scale_factor", { return record.scale_factor; })
    });
}

// Logical position times scale, rounded: (100.3, 50) at scale 1.5 gives (150, 75).
common::Result<PhysicalPosition> FakeDesktop::outer_position(const std::string& label)
{
    return on_ui([&]() -> common::Result<PhysicalPosition> {
        FAKE_WINDOW_OP("outer_position", {
            return PhysicalPosition{static_cast<std::int32_t>(std::lround(record.position.x * record.scale_factor)),
                                    static_cast<std::int32_t>(std::lround(record.position.y * record.scale_factor))};
        })
    });
}

// For a decorated window at logical (100, 100) and scale 2.0, the inner position is (200, 256),
// since the top becomes (100 + 28) * 2.
common::Result<PhysicalPosition> FakeDesktop::inner_position(const std::string& label)
{
    return on_ui([&]() -> common::Result<PhysicalPosition> {
        // A fake title bar of 28 logical pixels when decorated.
        FAKE_WINDOW_OP("inner_position", {
            double top = record.options.decorations ? 28.0 : 0.0;
            return PhysicalPosition{
                static_cast<std::int32_t>(std::lround(record.position.x * record.scale_factor)),
                static_cast<std::int32_t>(std::lround((record.position.y + top) * record.scale_factor))};
        })
    });
}

common::Result<bool> FakeDesktop::is_visible(const std::string& label)
{
    return on_ui([&]() -> common::Result<bool> {
        FAKE_WINDOW_OP("is_visible", { return record.visible; })
    });
}

common::Result<bool> FakeDesktop::is_focused(const std::string& label)
{
    return on_ui([&]() -> common::Result<bool> {
        FAKE_WINDOW_OP("is_focused", { return record.focused; })
    });
}

common::Result<bool> FakeDesktop::is_decorated(const std::string& label)
{
    return on_ui([&]() -> common::Result<bool> {
        FAKE_WINDOW_OP("is_decorated", { return record.options.decorations; })
    });
}

common::Result<void> FakeDesktop::round_corners(const std::string& label)
{
    return on_ui([&]() -> common::Result<void> {
        FAKE_WINDOW_OP("round_corners", {
            ++record.round_corner_requests;
            return {};
        })
    });
}

#undef FAKE_WINDOW_OP

void FakeDesktop::set_close_requested_handler(std::function<CloseDecision(const std::string&)> handler)
{
    std::scoped_lock lock(m_mutex);
    m_close_requested_handler = std::move(handler);
}

void FakeDesktop::set_window_destroyed_handler(std::function<void(const std::string&)> handler)
{
    std::scoped_lock lock(m_mutex);
    m_destroyed_handler = std::move(handler);
}

void FakeDesktop::set_focus_changed_handler(std::function<void(const std::string&, bool)> handler)
{
    std::scoped_lock lock(m_mutex);
    m_focus_handler = std::move(handler);
}

// Returns a copy of the whole monitor list set by the constructor or set_monitors.
common::Result<std::vector<MonitorInfo>> FakeDesktop::monitors()
{
    return on_ui([&]() -> common::Result<std::vector<MonitorInfo>> {
        if (auto error = failure("monitors"))
            return *error;
        std::scoped_lock lock(m_mutex);
        return m_monitors;
    });
}

common::Result<std::optional<MonitorInfo>> FakeDesktop::primary_monitor()
{
    return on_ui([&]() -> common::Result<std::optional<MonitorInfo>> {
        if (auto error = failure("primary_monitor"))
            return *error;
        std::scoped_lock lock(m_mutex);
        // No primary, or an index past the list, gives an empty optional, and that still counts as
        // success.
        if (!m_primary_monitor || *m_primary_monitor >= m_monitors.size())
            return std::optional<MonitorInfo>();
        return std::optional<MonitorInfo>(m_monitors[*m_primary_monitor]);
    });
}

// Uses the window's monitor_index; an index past the list gives an empty optional, while an
// unknown label is an error.
common::Result<std::optional<MonitorInfo>> FakeDesktop::current_monitor(const std::string& label)
{
    return on_ui([&]() -> common::Result<std::optional<MonitorInfo>> {
        if (auto error = failure("current_monitor"))
            return *error;
        std::scoped_lock lock(m_mutex);
        auto found = m_windows.find(label);
        if (found == m_windows.end())
            return not_found(label);
        if (found->second.monitor_index >= m_monitors.size())
            return std::optional<MonitorInfo>();
        return std::optional<MonitorInfo>(m_monitors[found->second.monitor_index]);
    });
}

// A scripted failure or an unknown label means nothing is recorded. Otherwise the event is
// recorded under the lock, and the hook is called after the lock is released.
common::Result<void> FakeDesktop::emit_to(const std::string& label, const std::string& event,
                                          const nlohmann::json& payload)
{
    return on_ui([&]() -> common::Result<void> {
        if (auto error = failure("emit_to"))
            return *error;
        std::function<void(const EmittedEvent&)> hook;
        EmittedEvent emitted{label, event, payload};
        {
            std::scoped_lock lock(m_mutex);
            if (!m_windows.contains(label))
                return not_found(label);
            m_events.push_back(emitted);
            hook = m_event_hook;
        }
        if (hook)
            hook(emitted);
        return {};
    });
}

// The script is only recorded with its window label, for tests to read through evaluated_scripts.
common::Result<void> FakeDesktop::evaluate_script(const std::string& label, const std::string& script)
{
    return on_ui([&]() -> common::Result<void> {
        if (auto error = failure("evaluate_script"))
            return *error;
        std::scoped_lock lock(m_mutex);
        if (!m_windows.contains(label))
            return not_found(label);
        m_evaluated_scripts.emplace_back(label, script);
        return {};
    });
}

std::vector<std::pair<std::string, std::string>> FakeDesktop::evaluated_scripts() const
{
    std::scoped_lock lock(m_mutex);
    return m_evaluated_scripts;
}

// The label stays empty to mark a broadcast, and no window needs to exist.
common::Result<void> FakeDesktop::emit_all(const std::string& event, const nlohmann::json& payload)
{
    return on_ui([&]() -> common::Result<void> {
        if (auto error = failure("emit_all"))
            return *error;
        std::function<void(const EmittedEvent&)> hook;
        EmittedEvent emitted{std::nullopt, event, payload};
        {
            std::scoped_lock lock(m_mutex);
            m_events.push_back(emitted);
            hook = m_event_hook;
        }
        if (hook)
            hook(emitted);
        return {};
    });
}

// The call is recorded even when the window is unknown. The answer is not_found for an unknown
// window, the result set for the function if there is one, and JSON null otherwise. It is posted
// to the UI thread and never given inside the call; no scripted failure is checked here.
void FakeDesktop::call_page_function(const std::string& label, const std::string& function_name,
                                     nlohmann::json arguments, PageCallOptions options, PageCallCallback done)
{
    common::Result<nlohmann::json> result = nlohmann::json();
    {
        std::scoped_lock lock(m_mutex);
        m_page_calls.push_back(PageFunctionCall{label, function_name, arguments, options});
        if (!m_windows.contains(label))
            result = not_found(label);
        else if (auto found = m_page_results.find(function_name); found != m_page_results.end())
            result = found->second;
    }
    if (done)
        post_ui([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

void FakeDesktop::set_menu_event_handler(MenuEventHandler handler)
{
    std::scoped_lock lock(m_mutex);
    m_menu_handler = std::move(handler);
}

common::Result<void> FakeDesktop::popup_menu(const std::string& label, const std::vector<MenuNode>& items,
                                             LogicalPosition position)
{
    return on_ui([&]() -> common::Result<void> {
        if (auto error = failure("popup_menu"))
            return *error;
        std::scoped_lock lock(m_mutex);
        if (!m_windows.contains(label))
            return not_found(label);
        m_popups.push_back(MenuPopup{label, items, position});
        return {};
    });
}

namespace {

// Depth-first search in which the first item with the id wins. A plain item takes the text, and
// the icon only when one is given; a check item takes only the text; submenus are searched
// recursively. Returns false when no item matched.
bool update_item(std::vector<MenuNode>& nodes, const std::string& id, const std::string& text,
                 const std::optional<RgbaImage>& icon)
{
    for (auto& node : nodes) {
        if (auto* item = std::get_if<MenuItem>(&node); item && item->id == id) {
            item->label = text;
            if (icon)
                item->icon = icon;
            return true;
        }
        if (auto* check = std::get_if<MenuCheckItem>(&node); check && check->id == id) {
            check->label = text;
            return true;
        }
        if (auto* submenu = std::get_if<MenuSubmenu>(&node); submenu && update_item(submenu->items, id, text, icon))
            return true;
    }
    return false;
}

} // namespace

// Any earlier tray is replaced wholesale.
common::Result<void> FakeDesktop::create_tray(const TrayOptions& options)
{
    return on_ui([&]() -> common::Result<void> {
        if (auto error = failure("create_tray"))
            return *error;
        std::scoped_lock lock(m_mutex);
        m_tray = options;
        return {};
    });
}

// Fails when no tray exists yet or when no item in its menu, submenus included, has the id.
common::Result<void> FakeDesktop::update_tray_item(const std::string& item_id, const std::string& text,
                                                   std::optional<RgbaImage> icon)
{
    return on_ui([&]() -> common::Result<void> {
        if (auto error = failure("update_tray_item"))
            return *error;
        std::scoped_lock lock(m_mutex);
        if (!m_tray)
            return common::Error("no tray icon");
        if (!update_item(m_tray->menu, item_id, text, icon))
            return common::Error("no tray menu item " + item_id);
        return {};
    });
}

// When an answer is queued, the dialog is recorded with no callback, so answer_message_dialog
// skips it, and the queued answer is posted. Otherwise the callback is kept in the record until a
// test answers it.
void FakeDesktop::show_message_dialog(MessageDialogOptions options, std::function<void(DialogAnswer)> done)
{
    std::optional<DialogAnswer> scripted;
    {
        std::scoped_lock lock(m_mutex);
        if (!m_queued_message_answers.empty()) {
            scripted = m_queued_message_answers.front();
            m_queued_message_answers.pop_front();
            m_message_dialogs.push_back(MessageDialog{std::move(options), nullptr});
        } else {
            m_message_dialogs.push_back(MessageDialog{std::move(options), std::move(done)});
        }
    }
    // Dialogs answer later, on the UI thread, never inside the call.
    if (scripted && done)
        post_ui([done = std::move(done), answer = *scripted] { done(answer); });
}

void FakeDesktop::show_file_dialog(bool save, FileDialogOptions options, FileDialogCallback done)
{
    // The outer optional says whether an answer was queued; an inner nullopt means that queued
    // answer is a cancel.
    std::optional<std::optional<std::filesystem::path>> scripted;
    {
        std::scoped_lock lock(m_mutex);
        if (!m_queued_file_answers.empty()) {
            scripted = m_queued_file_answers.front();
            m_queued_file_answers.pop_front();
            m_file_dialogs.push_back(FileDialog{save, std::move(options), nullptr});
        } else {
            m_file_dialogs.push_back(FileDialog{save, std::move(options), std::move(done)});
        }
    }
    if (scripted && done)
        post_ui([done = std::move(done), path = std::move(*scripted)]() mutable { done(std::move(path)); });
}

void FakeDesktop::show_open_file_dialog(FileDialogOptions options, FileDialogCallback done)
{
    show_file_dialog(false, std::move(options), std::move(done));
}

void FakeDesktop::show_save_file_dialog(FileDialogOptions options, FileDialogCallback done)
{
    show_file_dialog(true, std::move(options), std::move(done));
}

// The initial colour is recorded for each dialog, and the second parameter is ignored. The answer
// is the next queued colour, or nullopt when none is queued, and it is always posted rather than
// given inside the call.
void FakeDesktop::show_color_dialog(std::optional<std::string> initial, std::optional<std::string>,
                                    std::function<void(std::optional<std::string>)> done)
{
    std::optional<std::string> answer;
    {
        std::scoped_lock lock(m_mutex);
        m_color_initials.push_back(std::move(initial));
        if (!m_queued_colors.empty()) {
            answer = std::move(m_queued_colors.front());
            m_queued_colors.pop_front();
        }
    }
    if (done)
        post_ui([done = std::move(done), answer = std::move(answer)] { done(answer); });
}

// Queued colours are used in order by later colour dialogs; a nullopt entry answers as a cancel.
void FakeDesktop::queue_color_answer(std::optional<std::string> colour)
{
    std::scoped_lock lock(m_mutex);
    m_queued_colors.push_back(std::move(colour));
}

std::vector<std::optional<std::string>> FakeDesktop::color_dialog_initials() const
{
    std::scoped_lock lock(m_mutex);
    return m_color_initials;
}

// The text is read when the call is made, not when the answer runs: a later set_clipboard does not
// change a read already made. A scripted failure is delivered as the error.
void FakeDesktop::read_clipboard_text(std::function<void(common::Result<std::string>)> done)
{
    common::Result<std::string> result = std::string();
    if (auto error = failure("read_clipboard_text"))
        result = *error;
    else
        result = clipboard();
    if (done)
        post_ui([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

// set_clipboard takes the lock itself, so no lock is held here.
common::Result<void> FakeDesktop::write_clipboard_text(const std::string& text)
{
    return on_ui([&]() -> common::Result<void> {
        if (auto error = failure("write_clipboard_text"))
            return *error;
        set_clipboard(text);
        return {};
    });
}

} // namespace test_support

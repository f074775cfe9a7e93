/*
 * Implements the desktop host on GTK and WebKit. One object serves every platform facility, owns
 * the windows, the tray, the context menu and the main loop, and keeps the Hub's handlers behind
 * one mutex. Calls from other threads reach the UI thread through on_ui, which posts the work and
 * waits with a time-out, or through post_ui, which queues it without waiting; both give up on work
 * once the object is dead or the loop has stopped. run must start the loop before any of this
 * works. Window events are relayed to the Hub's handlers from the loop rather than inside GTK's
 * own emissions.
 */
#include "desktop/gtk_desktop.h"

#include "common/completion.h"

#include "common/debug_log.h"
#include "common/paths.h"
#include "desktop/clipboard.h"
#include "desktop/dialogs.h"
#include "desktop/gtk_window.h"
#include "desktop/menus.h"
#include "desktop/script_bridge.h"
#include "desktop/tray.h"
#include "desktop/web_view.h"

#include <glib-unix.h>

#include <cmath>
#include <csignal>

namespace desktop {

using namespace hub::platform;

namespace {

common::Error window_missing(const std::string& label)
{
    return common::Error(std::string(text::window_not_found) + label);
}

// Rounds the scaled value and clamps it into the int32 range before the cast, which would be
// undefined outside it: 100.4 at scale 2 is 200.8, giving 201.
std::int32_t to_physical(double logical, double scale)
{
    double value = std::round(logical * scale);
    return static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// Lengths clamp at zero as well as at the uint32 top, so a negative width becomes 0, while 640 at
// scale 2 becomes 1280.
std::uint32_t to_physical_length(double logical, double scale)
{
    double value = std::round(logical * scale);
    return static_cast<std::uint32_t>(std::clamp(value, 0.0, 4294967295.0));
}

PhysicalRect physical_rect(const GdkRectangle& logical, double scale)
{
    return PhysicalRect{to_physical(logical.x, scale), to_physical(logical.y, scale),
                        to_physical_length(logical.width, scale), to_physical_length(logical.height, scale)};
}

// GDK gives logical rectangles. Both are scaled by the monitor's own integer factor, and a monitor
// with no model name gets an empty name.
MonitorInfo describe_monitor(GdkMonitor* monitor)
{
    MonitorInfo info;
    const char* model = gdk_monitor_get_model(monitor);
    info.name = model ? model : "";
    info.scale_factor = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    GdkRectangle work_area{};
    gdk_monitor_get_workarea(monitor, &work_area);
    info.bounds = physical_rect(geometry, info.scale_factor);
    info.work_area = physical_rect(work_area, info.scale_factor);
    return info;
}

} // namespace

// ------------------------------------------------------------ plumbing ----

GtkDesktop::GtkDesktop(DesktopOptions options)
    : m_options(std::move(options)), m_ui_thread(std::this_thread::get_id())
{
}

GtkDesktop::~GtkDesktop()
{
    // Cleared first: tasks still queued on the main context hold the flag, not this object, and
    // find it false.
    m_alive->store(false);
    // The single-instance guard goes before the windows, because its callback posts tasks that use
    // this object.
    m_single_instance.reset();
    // Windows and the tray only exist after GTK was set up; they die here,
    // on the thread that ran the loop.
    m_tray.reset();
    m_context_menu.reset();
    m_windows.clear();
    m_web_context.reset();
    // The SIGINT, SIGTERM and SIGHUP sources pass this object's address to their callback, so they
    // must not outlive it.
    for (guint source : m_signal_sources)
        g_source_remove(source);
    if (m_loop)
        g_main_loop_unref(m_loop);
}

hub::platform::Desktop GtkDesktop::facilities()
{
    // This one object serves as each of the seven facilities.
    return {*this, *this, *this, *this, *this, *this, *this};
}

template <class Work>
auto GtkDesktop::on_ui(Work work) -> decltype(work())
{
    using Outcome = decltype(work());
    // On the UI thread the work runs directly, since waiting for the loop from inside it would
    // never end; before GTK is set up it reports that the UI is not running.
    if (on_ui_thread()) {
        if (!m_gtk_ready)
            return Outcome(common::Error(std::string(text::ui_not_running)));
        return work();
    }
    // From another thread, a stopped loop is reported at once instead of waiting out the time-out.
    if (!m_running.load())
        return Outcome(common::Error(std::string(text::ui_not_running)));
    // The UI thread claims the call's completion before it runs the work; a
    // caller that gives up answers it first, so a call that reported a
    // time-out never runs afterwards. Dropped unrun (the loop ended), the
    // completion answers that the loop is not running.
    struct Slot {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Outcome> outcome;
    };
    // Kept on the heap rather than the stack, because the completion that fills it lives in the
    // posted task, which can be destroyed after this call returns.
    auto slot = std::make_shared<Slot>();
    auto completion = common::share(common::Completion<Outcome>(
        [slot](Outcome outcome) {
            {
                std::scoped_lock lock(slot->mutex);
                slot->outcome.emplace(std::move(outcome));
            }
            slot->done.notify_all();
        },
        Outcome(common::Error(std::string(text::ui_not_running)))));
    // The caller keeps only a weak handle, so the posted task is the completion's sole owner; once
    // that task has run or been dropped, the handle no longer locks.
    std::weak_ptr<common::Completion<Outcome>> waiting = completion;
    post_to_main_context([alive = m_alive, completion = std::move(completion), work = std::move(work)]() mutable {
        // The work is skipped when the host is dead, or when a caller who gave up has already
        // answered the completion.
        if (!alive->load() || !completion->claim())
            return;
        completion->complete_claimed(work());
    });
    // Answers the time-out or the loop's end unless the UI thread claimed the
    // job first, and the caller stops waiting with nothing done. A claimed
    // job runs on the UI thread now: it is waited for, and its caller gets
    // what it did.
    auto give_up = [&](std::unique_lock<std::mutex>& lock, std::string_view why) -> Outcome {
        lock.unlock();
        // Outside the lock: the answer takes it to store itself.
        if (auto answer = waiting.lock())
            (void)(*answer)(Outcome(common::Error(std::string(why))));
        lock.lock();
        slot->done.wait(lock, [&] { return slot->outcome.has_value(); });
        return std::move(*slot->outcome);
    };
    // The deadline counts from just after the post and uses the host's configured ui_call_timeout.
    const auto deadline = std::chrono::steady_clock::now() + m_options.ui_call_timeout;
    std::unique_lock lock(slot->mutex);
    while (!slot->outcome) {
        // Short slices, so a loop that ends meanwhile is noticed.
        slot->done.wait_for(lock, std::chrono::milliseconds(50));
        if (slot->outcome)
            break;
        // Checked after each 50 ms slice. The end of the loop is reported as not running, and this
        // check comes before the time-out check.
        if (!m_running.load())
            return give_up(lock, text::ui_not_running);
        if (std::chrono::steady_clock::now() >= deadline)
            return give_up(lock, text::ui_call_timed_out);
    }
    return std::move(*slot->outcome);
}

// The label is looked up when the work runs on the UI thread, so a window destroyed in between is
// reported missing rather than used.
template <class Work>
common::Result<void> GtkDesktop::with_window(const std::string& label, Work work)
{
    return on_ui([this, label, work = std::move(work)]() mutable -> common::Result<void> {
        DesktopWindow* window = find_window(label);
        if (!window)
            return window_missing(label);
        return work(*window);
    });
}

void GtkDesktop::post_ui(std::function<void()> task)
{
    // The alive flag is shared by value, so a task that outlives this object can still read it and
    // skip its body.
    post_to_main_context([alive = m_alive, this, task = std::move(task)] {
        // Work queued for a loop that already ended is dropped.
        if (alive->load() && m_running.load() && task)
            task();
    });
}

bool GtkDesktop::on_ui_thread() const
{
    // Compares against the thread recorded at construction, which run records again when the loop
    // starts.
    return std::this_thread::get_id() == m_ui_thread;
}

// Windows marked destroyed but not yet removed are skipped, so a new window can already take their
// label.
DesktopWindow* GtkDesktop::find_window(const std::string& label) const
{
    for (const auto& window : m_windows)
        if (window->label() == label && !window->destroyed())
            return window.get();
    return nullptr;
}

// --------------------------------------------------------- application ----

common::Result<InstanceRole> GtkDesktop::claim_single_instance(const std::vector<std::string>& arguments,
                                                               const std::string& working_directory)
{
    // A host that is already primary answers primary again without claiming a second time.
    if (m_single_instance)
        return InstanceRole::primary;
    std::filesystem::path folder = m_options.instance_socket_directory;
    if (folder.empty()) {
        // The per-user state folder (0700); it follows HOME, so a test's Hub
        // never meets the user's.
        auto ensured = common::ensure_state_dir();
        if (!ensured) {
            // No state folder (no home folder, or HOME is not a folder): this
            // Hub cannot publish its port either, so its set-up fails at that
            // step with the text the user must see. No other Hub can run
            // without the folder, so there is nothing to guard against.
            return InstanceRole::primary;
        }
        folder = ensured.value();
    }
    auto guard = std::make_unique<SingleInstanceGuard>(folder);
    auto role = guard->claim(arguments, working_directory, [this](SecondInstance instance) {
        // From the listener thread to the UI thread, where the handler lives.
        post_to_main_context([alive = m_alive, this, instance = std::move(instance)]() mutable {
            if (!alive->load())
                return;
            std::function<void(SecondInstance)> handler;
            {
                std::scoped_lock lock(m_handlers_mutex);
                // The handler is copied under the lock and called outside it, so it may set
                // handlers itself without deadlocking; the other relays below follow the same
                // pattern.
                handler = m_second_instance_handler;
            }
            if (handler)
                handler(std::move(instance));
        });
    });
    // Only a primary keeps its guard, which then lasts until this host is destroyed; after a
    // secondary role or a failed claim, the guard is released on return.
    if (role && role.value() == InstanceRole::primary)
        m_single_instance = std::move(guard);
    return role;
}

void GtkDesktop::set_second_instance_handler(std::function<void(SecondInstance)> handler)
{
    std::scoped_lock lock(m_handlers_mutex);
    m_second_instance_handler = std::move(handler);
}

void GtkDesktop::install_signal_handlers()
{
    // A signal ends the loop like a quit; the Hub's own exit steps still run
    // after run() returns. SIGHUP (the terminal that started us was closed)
    // is a request to end like any other, not a crash that leaves the port
    // file and the single-instance socket behind.
    auto on_signal = [](gpointer data) -> gboolean {
        static_cast<GtkDesktop*>(data)->end_loop(0);
        // The source stays installed, so a repeated signal ends the loop again.
        return G_SOURCE_CONTINUE;
    };
    m_signal_sources.push_back(g_unix_signal_add(SIGINT, on_signal, this));
    m_signal_sources.push_back(g_unix_signal_add(SIGTERM, on_signal, this));
    m_signal_sources.push_back(g_unix_signal_add(SIGHUP, on_signal, this));
}

common::Result<int> GtkDesktop::run(std::function<common::Result<void>()> setup)
{
    // Whichever thread calls run becomes the UI thread, and on_ui_thread compares against it.
    m_ui_thread = std::this_thread::get_id();
    // GTK, the web context and the signal sources are set up only once; a later run goes straight
    // to restarting the loop.
    if (!m_gtk_ready) {
        if (!gtk_init_check(nullptr, nullptr))
            return common::Error("failed to open the display");
        m_gtk_ready = true;
        // Unhinted text, set before the first web view: the chart page lays
        // text out with widths that match the exporter's (harfbuzz, resvg)
        // only without hinting, which narrows small text by a few percent.
        if (auto* settings = gtk_settings_get_default())
            g_object_set(settings, "gtk-xft-hinting", 0, "gtk-xft-hintstyle", "hintnone", nullptr);
        m_web_context = create_web_context(*this);
        install_signal_handlers();
    }
    if (!m_loop)
        m_loop = g_main_loop_new(nullptr, FALSE);
    // Reset on each run, so a code from an earlier loop is not returned again.
    m_exit_code = 0;
    std::optional<common::Error> setup_error;
    // Set before the loop starts, so tasks that setup posts through post_ui are not dropped.
    m_running.store(true);
    // Setup runs as the loop's first task. If it fails, the loop ends with code 1 and run returns
    // that error instead of the code; setup_error is read only after g_main_loop_run returns.
    post_to_main_context([this, &setup_error, setup = std::move(setup)] {
        if (!setup)
            return;
        auto outcome = setup();
        if (!outcome) {
            setup_error = outcome.error();
            end_loop(1);
        }
    });
    g_main_loop_run(m_loop);
    // Cleared as soon as the loop returns, so callers waiting on other threads stop waiting and
    // later posts are dropped.
    m_running.store(false);
    // GTK is still up here, so the clipboard's text can be handed to the clipboard manager and
    // stay pasteable after exit.
    store_clipboard();
    if (setup_error)
        return *setup_error;
    return m_exit_code;
}

void GtkDesktop::end_loop(int exit_code)
{
    // Only records the code that run will return and quits the loop; before a loop exists, it just
    // records the code.
    m_exit_code = exit_code;
    if (m_loop)
        g_main_loop_quit(m_loop);
}

void GtkDesktop::request_exit(int exit_code)
{
    // The Hub's exit handler may return prevent, and the loop then keeps running; with no handler,
    // the exit goes ahead.
    auto ask = [this, exit_code] {
        std::function<CloseDecision(int)> handler;
        {
            std::scoped_lock lock(m_handlers_mutex);
            handler = m_exit_requested_handler;
        }
        if (handler && handler(exit_code) == CloseDecision::prevent)
            return;
        end_loop(exit_code);
    };
    // On the UI thread the question is asked at once; from another thread it is asked later, from
    // the loop.
    if (on_ui_thread())
        ask();
    else
        post_ui(std::move(ask));
}

void GtkDesktop::set_exit_requested_handler(std::function<CloseDecision(int)> handler)
{
    std::scoped_lock lock(m_handlers_mutex);
    m_exit_requested_handler = std::move(handler);
}

// --------------------------------------------------------------- pages ----

void GtkDesktop::set_asset_provider(AssetProvider provider)
{
    std::scoped_lock lock(m_handlers_mutex);
    m_asset_provider = std::move(provider);
}

void GtkDesktop::set_command_handler(CommandHandler handler)
{
    std::scoped_lock lock(m_handlers_mutex);
    m_command_handler = std::move(handler);
}

std::optional<AssetResponse> GtkDesktop::provide_asset(std::string_view path)
{
    AssetProvider provider;
    {
        std::scoped_lock lock(m_handlers_mutex);
        provider = m_asset_provider;
    }
    // With no provider set, every path answers with no asset.
    if (!provider)
        return std::nullopt;
    return provider(path);
}

void GtkDesktop::dispatch_command(PageCommand command, CommandResponder responder)
{
    CommandHandler handler;
    {
        std::scoped_lock lock(m_handlers_mutex);
        handler = m_command_handler;
    }
    // Copied before command is moved into the handler, because the error texts below still need
    // the name.
    std::string name = command.name;
    CommandHandling handling = CommandHandling::not_found;
    // This runs inside a WebKit signal: nothing may unwind through C frames.
    try {
        if (handler)
            handling = handler(std::move(command), responder);
    } catch (const std::exception& error) {
        common::write_stderr_line("[desktop] command " + name + " threw: " + error.what());
        // A throwing handler rejects the call with the exception's text, so the call still gets an
        // answer.
        responder.reject(nlohmann::json(std::string("command ") + name + " failed: " + error.what()));
        return;
    } catch (...) {
        common::write_stderr_line("[desktop] command " + name + " threw");
        responder.reject(nlohmann::json(std::string("command ") + name + " failed"));
        return;
    }
    // With no handler, or a handler that does not know the name, the call is rejected with the
    // not-found text; otherwise the handler answers through responder.
    if (handling == CommandHandling::not_found)
        responder.reject(nlohmann::json(command_not_found_text(name)));
}

// ------------------------------------------------------------- windows ----

common::Result<void> GtkDesktop::create_window(const WindowOptions& options)
{
    return on_ui([this, options]() -> common::Result<void> {
        // Labels are unique among live windows; a taken label is an error, and the existing window
        // is kept.
        if (find_window(options.label))
            return common::Error(std::string(text::window_label_taken) + options.label);
        auto window = DesktopWindow::create(*this, options);
        if (!window)
            return window.error();
        m_windows.push_back(std::move(window.value()));
        return {};
    });
}

std::vector<std::string> GtkDesktop::window_labels()
{
    auto labels = on_ui([this]() -> common::Result<std::vector<std::string>> {
        std::vector<std::string> result;
        for (const auto& window : m_windows)
            if (!window->destroyed())
                result.push_back(window->label());
        return result;
    });
    // A failed call, such as a stopped loop or a time-out, reads as no windows.
    return labels ? std::move(labels.value()) : std::vector<std::string>();
}

bool GtkDesktop::window_exists(const std::string& label)
{
    auto exists = on_ui([this, label]() -> common::Result<bool> { return find_window(label) != nullptr; });
    // A failed call reads as false.
    return exists && exists.value();
}

common::Result<void> GtkDesktop::show_window(const std::string& label)
{
    return with_window(label, [](DesktopWindow& window) -> common::Result<void> {
        window.show();
        return {};
    });
}

common::Result<void> GtkDesktop::hide_window(const std::string& label)
{
    return with_window(label, [](DesktopWindow& window) -> common::Result<void> {
        gtk_widget_hide(GTK_WIDGET(window.window()));
        return {};
    });
}

common::Result<void> GtkDesktop::focus_window(const std::string& label)
{
    return with_window(label, [](DesktopWindow& window) -> common::Result<void> {
        // Presenting alone leaves focus where it was, so the web view is given keyboard focus and
        // key input reaches the page.
        gtk_window_present(window.window());
        gtk_widget_grab_focus(GTK_WIDGET(window.web_view()));
        return {};
    });
}

common::Result<void> GtkDesktop::request_user_attention(const std::string& label)
{
    return with_window(label, [](DesktopWindow& window) -> common::Result<void> {
        // The urgency hint is what window managers show as demands-attention;
        // it is cleared when the window becomes active.
        if (!gtk_window_is_active(window.window()))
            gtk_window_set_urgency_hint(window.window(), TRUE);
        return {};
    });
}

common::Result<void> GtkDesktop::destroy_window(const std::string& label)
{
    return with_window(label, [](DesktopWindow& window) -> common::Result<void> {
        window.destroy();
        return {};
    });
}

common::Result<void> GtkDesktop::request_close_window(const std::string& label)
{
    return with_window(label, [this, label](DesktopWindow&) -> common::Result<void> {
        // Like the window manager's close button: the request arrives later,
        // from the loop, never inside the caller.
        post_ui([this, label] {
            // Looked up again when the task runs, since the window may be gone by then; the Hub's
            // close handler can still keep it open.
            DesktopWindow* window = find_window(label);
            if (window && close_requested(label) == CloseDecision::allow)
                window->destroy();
        });
        return {};
    });
}

common::Result<void> GtkDesktop::set_window_title(const std::string& label, const std::string& title)
{
    return with_window(label, [title](DesktopWindow& window) -> common::Result<void> {
        gtk_window_set_title(window.window(), title.c_str());
        return {};
    });
}

common::Result<void> GtkDesktop::set_inner_size(const std::string& label, LogicalSize size)
{
    return with_window(label, [size](DesktopWindow& window) -> common::Result<void> {
        window.set_inner_size(size);
        return {};
    });
}

common::Result<void> GtkDesktop::set_position(const std::string& label, LogicalPosition position)
{
    return with_window(label, [position](DesktopWindow& window) -> common::Result<void> {
        // GTK moves by whole logical units: 10.5 rounds to 11 and -10.5 to -11, because lround
        // rounds halves away from zero.
        gtk_window_move(window.window(), static_cast<int>(std::lround(position.x)),
                        static_cast<int>(std::lround(position.y)));
        return {};
    });
}

common::Result<void> GtkDesktop::set_physical_position(const std::string& label, PhysicalPosition position)
{
    return with_window(label, [position](DesktopWindow& window) -> common::Result<void> {
        // A scale below 1 counts as 1, so the division never divides by zero; physical 301 at
        // scale 2 is 150.5, which moves the window to 151.
        int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window.window())));
        gtk_window_move(window.window(), static_cast<int>(std::lround(static_cast<double>(position.x) / scale)),
                        static_cast<int>(std::lround(static_cast<double>(position.y) / scale)));
        return {};
    });
}

common::Result<double> GtkDesktop::scale_factor(const std::string& label)
{
    return on_ui([this, label]() -> common::Result<double> {
        DesktopWindow* window = find_window(label);
        if (!window)
            return window_missing(label);
        return static_cast<double>(std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window->window()))));
    });
}

common::Result<PhysicalPosition> GtkDesktop::outer_position(const std::string& label)
{
    return on_ui([this, label]() -> common::Result<PhysicalPosition> {
        DesktopWindow* window = find_window(label);
        if (!window)
            return window_missing(label);
        double scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window->window())));
        int x = 0;
        int y = 0;
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->window()));
        // A mapped window reports its frame, decorations included; before mapping, GTK's own idea
        // of the position is used.
        if (native && gtk_widget_get_mapped(GTK_WIDGET(window->window()))) {
            GdkRectangle frame{};
            gdk_window_get_frame_extents(native, &frame);
            x = frame.x;
            y = frame.y;
        } else {
            gtk_window_get_position(window->window(), &x, &y);
        }
        return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
    });
}

common::Result<PhysicalPosition> GtkDesktop::inner_position(const std::string& label)
{
    return on_ui([this, label]() -> common::Result<PhysicalPosition> {
        DesktopWindow* window = find_window(label);
        if (!window)
            return window_missing(label);
        double scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window->window())));
        // The web view's GdkWindow origin gives where the page starts, in root coordinates;
        // without one, the window's position is used instead.
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->web_view()));
        int x = 0;
        int y = 0;
        if (native) {
            gdk_window_get_origin(native, &x, &y);
        } else {
            gtk_window_get_position(window->window(), &x, &y);
        }
        return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
    });
}

common::Result<PhysicalSize> GtkDesktop::inner_size(const std::string& label)
{
    return on_ui([this, label]() -> common::Result<PhysicalSize> {
        DesktopWindow* window = find_window(label);
        if (!window)
            return window_missing(label);
        double scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window->window())));
        int width = 0;
        int height = 0;
        // GTK reports a logical size, which is scaled to physical: 800 by 600 at scale 2 gives
        // 1600 by 1200.
        gtk_window_get_size(window->window(), &width, &height);
        return PhysicalSize{to_physical_length(width, scale), to_physical_length(height, scale)};
    });
}

common::Result<bool> GtkDesktop::is_visible(const std::string& label)
{
    return on_ui([this, label]() -> common::Result<bool> {
        DesktopWindow* window = find_window(label);
        if (!window)
            return window_missing(label);
        return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window->window())));
    });
}

common::Result<bool> GtkDesktop::is_focused(const std::string& label)
{
    return on_ui([this, label]() -> common::Result<bool> {
        DesktopWindow* window = find_window(label);
        if (!window)
            return window_missing(label);
        return static_cast<bool>(gtk_window_is_active(window->window()));
    });
}

common::Result<bool> GtkDesktop::is_decorated(const std::string& label)
{
    return on_ui([this, label]() -> common::Result<bool> {
        DesktopWindow* window = find_window(label);
        if (!window)
            return window_missing(label);
        return static_cast<bool>(gtk_window_get_decorated(window->window()));
    });
}

// Does nothing to the window, but a label that names no live window is still an error, as in the
// other calls.
common::Result<void> GtkDesktop::round_corners(const std::string& label)
{
    // Rounded corners for frameless windows are a Windows compositor feature;
    // here the window manager's theme decides.
    return with_window(label, [](DesktopWindow&) -> common::Result<void> { return {}; });
}

common::Result<void> GtkDesktop::reload_page(const std::string& label)
{
    return with_window(label, [](DesktopWindow& window) -> common::Result<void> {
        window.reload_page();
        return {};
    });
}

void GtkDesktop::set_close_requested_handler(std::function<CloseDecision(const std::string&)> handler)
{
    std::scoped_lock lock(m_handlers_mutex);
    m_close_requested_handler = std::move(handler);
}

void GtkDesktop::set_window_destroyed_handler(std::function<void(const std::string&)> handler)
{
    std::scoped_lock lock(m_handlers_mutex);
    m_destroyed_handler = std::move(handler);
}

void GtkDesktop::set_focus_changed_handler(std::function<void(const std::string&, bool)> handler)
{
    std::scoped_lock lock(m_handlers_mutex);
    m_focus_handler = std::move(handler);
}

void GtkDesktop::set_page_process_gone_handler(std::function<void(const std::string&, PageProcessEnd)> handler)
{
    std::scoped_lock lock(m_handlers_mutex);
    m_process_gone_handler = std::move(handler);
}

CloseDecision GtkDesktop::close_requested(const std::string& label)
{
    std::function<CloseDecision(const std::string&)> handler;
    {
        std::scoped_lock lock(m_handlers_mutex);
        handler = m_close_requested_handler;
    }
    // With no handler set, a close is allowed.
    return handler ? handler(label) : CloseDecision::allow;
}

void GtkDesktop::window_destroyed(DesktopWindow* window)
{
    std::string label = window->label();
    // Drop the window from the registry now, free it once GTK's destroy
    // emission is over, and tell the Hub from the loop, so the Hub's handler
    // never runs inside one of its own calls.
    auto found = std::find_if(m_windows.begin(), m_windows.end(),
                              [window](const auto& entry) { return entry.get() == window; });
    // A window not in the list has already been handled, so a second report is ignored.
    if (found == m_windows.end())
        return;
    // The window leaves the list as a shared pointer that, once this returns, only an empty posted
    // task holds. It is freed when the loop drops that task, after GTK's destroy emission has
    // returned.
    std::shared_ptr<DesktopWindow> dying(found->release());
    m_windows.erase(found);
    post_to_main_context([dying] {});
    post_ui([this, label] {
        std::function<void(const std::string&)> handler;
        {
            std::scoped_lock lock(m_handlers_mutex);
            handler = m_destroyed_handler;
        }
        if (handler)
            handler(label);
    });
}

void GtkDesktop::page_process_gone(const std::string& label, PageProcessEnd why)
{
    // From the loop, as the destruction: the Hub reloads the page, which
    // must not happen inside WebKit's own emission of the signal.
    post_ui([this, label, why] {
        std::function<void(const std::string&, PageProcessEnd)> handler;
        {
            std::scoped_lock lock(m_handlers_mutex);
            handler = m_process_gone_handler;
        }
        if (handler)
            handler(label, why);
    });
}

void GtkDesktop::window_focus_changed(const std::string& label, bool focused)
{
    post_ui([this, label, focused] {
        std::function<void(const std::string&, bool)> handler;
        {
            std::scoped_lock lock(m_handlers_mutex);
            handler = m_focus_handler;
        }
        if (handler)
            handler(label, focused);
    });
}

// ------------------------------------------------------------ monitors ----

common::Result<std::vector<MonitorInfo>> GtkDesktop::monitors()
{
    return on_ui([]() -> common::Result<std::vector<MonitorInfo>> {
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return common::Error("no display");
        std::vector<MonitorInfo> result;
        int count = gdk_display_get_n_monitors(display);
        // An index for which GDK returns no monitor is skipped rather than described.
        for (int index = 0; index < count; ++index)
            if (GdkMonitor* monitor = gdk_display_get_monitor(display, index))
                result.push_back(describe_monitor(monitor));
        return result;
    });
}

common::Result<std::optional<MonitorInfo>> GtkDesktop::primary_monitor()
{
    return on_ui([]() -> common::Result<std::optional<MonitorInfo>> {
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return common::Error("no display");
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        // No primary monitor is an empty answer, not an error.
        if (!monitor)
            return std::optional<MonitorInfo>();
        return std::optional<MonitorInfo>(describe_monitor(monitor));
    });
}

common::Result<std::optional<MonitorInfo>> GtkDesktop::current_monitor(const std::string& label)
{
    return on_ui([this, label]() -> common::Result<std::optional<MonitorInfo>> {
        DesktopWindow* window = find_window(label);
        if (!window)
            return window_missing(label);
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return common::Error("no display");
        GdkMonitor* monitor = nullptr;
        if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->window())))
            monitor = gdk_display_get_monitor_at_window(display, native);
        // If there is no GdkWindow, or GDK finds no monitor for it, the monitor under the window's
        // position is used; if there is none there either, the answer is empty.
        if (!monitor) {
            int x = 0;
            int y = 0;
            gtk_window_get_position(window->window(), &x, &y);
            monitor = gdk_display_get_monitor_at_point(display, x, y);
        }
        if (!monitor)
            return std::optional<MonitorInfo>();
        return std::optional<MonitorInfo>(describe_monitor(monitor));
    });
}

// ------------------------------------------------------- native -> page ----

namespace {

std::string event_payload_text(const nlohmann::json& payload)
{
    // Compact output that keeps non-ASCII as UTF-8; invalid UTF-8 is replaced instead of making
    // dump throw.
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

common::Result<void> GtkDesktop::emit_to(const std::string& label, const std::string& event,
                                         const nlohmann::json& payload)
{
    // Written once, here: the text is what waits for the UI thread, not a
    // copy of the payload's tree.
    return with_window(label, [event, text = event_payload_text(payload)](DesktopWindow& window) -> common::Result<void> {
        emit_page_event(window.web_view(), event, text);
        return {};
    });
}

common::Result<void> GtkDesktop::emit_all(const std::string& event, const nlohmann::json& payload)
{
    return on_ui([this, event, text = event_payload_text(payload)]() -> common::Result<void> {
        // Every live window gets the event; with none, the call still succeeds.
        for (const auto& window : m_windows)
            if (!window->destroyed())
                emit_page_event(window->web_view(), event, text);
        return {};
    });
}

common::Result<void> GtkDesktop::evaluate_script(const std::string& label, const std::string& script)
{
    return with_window(label, [script](DesktopWindow& window) -> common::Result<void> {
        evaluate_page_script(window.web_view(), script);
        return {};
    });
}

void GtkDesktop::call_page_function(const std::string& label, const std::string& function_name,
                                    nlohmann::json arguments, PageCallOptions options, PageCallCallback done)
{
    auto start = [this, label, function_name, arguments = std::move(arguments), options,
                  done = std::move(done)]() mutable {
        DesktopWindow* window = find_window(label);
        if (!window) {
            // A missing window answers the callback with the not-found error.
            if (done)
                done(window_missing(label));
            return;
        }
        // The page call itself answers done; this lambda only finds the window.
        desktop::call_page_function(*this, window->web_view(), function_name, arguments, options, std::move(done));
    };
    // Started directly on the UI thread once GTK is ready; otherwise it is queued to the loop
    // through post_ui.
    if (on_ui_thread() && m_gtk_ready)
        start();
    else
        post_ui(std::move(start));
}

// -------------------------------------------------------- menus, tray ----

void GtkDesktop::set_menu_event_handler(MenuEventHandler handler)
{
    std::scoped_lock lock(m_handlers_mutex);
    m_menu_handler = std::move(handler);
}

void GtkDesktop::menu_item_activated(const std::string& item_id)
{
    MenuEventHandler handler;
    {
        std::scoped_lock lock(m_handlers_mutex);
        handler = m_menu_handler;
    }
    if (handler)
        handler(item_id);
}

common::Result<void> GtkDesktop::popup_menu(const std::string& label, const std::vector<MenuNode>& items,
                                            LogicalPosition position)
{
    return with_window(label, [this, items, position](DesktopWindow& window) -> common::Result<void> {
        auto menu = build_menu(*this, items);
        if (!menu)
            return menu.error();
        GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window.web_view()));
        // A window that is not realized has no GdkWindow to anchor the menu to.
        if (!target)
            return common::Error("the window is not shown");
        // A one-pixel anchor at the rounded logical point, relative to the web view's GdkWindow.
        GdkRectangle anchor{static_cast<int>(std::lround(position.x)), static_cast<int>(std::lround(position.y)), 1, 1};
        // The previous menu goes only now; its items may still be reporting.
        if (m_context_menu)
            gtk_widget_destroy(m_context_menu.get());
        m_context_menu = std::move(menu.value());
        // The last button press is passed as the trigger event, which ties the popup to the click
        // that opened it.
        gtk_menu_popup_at_rect(GTK_MENU(m_context_menu.get()), target, &anchor, GDK_GRAVITY_NORTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, window.last_button_press());
        return {};
    });
}

common::Result<void> GtkDesktop::create_tray(const TrayOptions& options)
{
    return on_ui([this, options]() -> common::Result<void> {
        auto tray = desktop::Tray::create(*this, options);
        if (!tray)
            return tray.error();
        // A new tray replaces any earlier one.
        m_tray = std::move(tray.value());
        return {};
    });
}

common::Result<void> GtkDesktop::update_tray_item(const std::string& item_id, const std::string& text,
                                                  std::optional<RgbaImage> icon)
{
    return on_ui([this, item_id, text, icon = std::move(icon)]() -> common::Result<void> {
        // Updating before create_tray is an error.
        if (!m_tray)
            return common::Error("no tray icon");
        return m_tray->update_item(item_id, text, icon);
    });
}

std::optional<GtkDesktop::TraySnapshot> GtkDesktop::tray_snapshot()
{
    auto snapshot = on_ui([this]() -> common::Result<std::optional<TraySnapshot>> {
        if (!m_tray)
            return std::optional<TraySnapshot>();
        return std::optional<TraySnapshot>(
            TraySnapshot{m_tray->id(), m_tray->tooltip(), m_tray->items(), m_tray->has_indicator()});
    });
    // A failed call reads the same as having no tray.
    return snapshot ? std::move(snapshot.value()) : std::nullopt;
}

// ------------------------------------------------------------- dialogs ----

void GtkDesktop::show_message_dialog(MessageDialogOptions options, std::function<void(DialogAnswer)> done)
{
    auto show = [this, options = std::move(options), done = std::move(done)]() mutable {
        // A parent label that names no live window leaves the dialog without a parent, and so not
        // modal.
        GtkWindow* parent = nullptr;
        if (options.parent_label)
            if (DesktopWindow* window = find_window(*options.parent_label))
                parent = window->window();
        desktop::show_message_dialog(parent, options, std::move(done));
    };
    // Always from the loop: the caller gets control back before the dialog exists.
    post_ui(std::move(show));
}

void GtkDesktop::show_open_file_dialog(FileDialogOptions options, FileDialogCallback done)
{
    post_ui([this, options = std::move(options), done = std::move(done)]() mutable {
        GtkWindow* parent = nullptr;
        if (options.parent_label)
            if (DesktopWindow* window = find_window(*options.parent_label))
                parent = window->window();
        show_file_dialog(parent, false, options, std::move(done));
    });
}

void GtkDesktop::show_save_file_dialog(FileDialogOptions options, FileDialogCallback done)
{
    post_ui([this, options = std::move(options), done = std::move(done)]() mutable {
        GtkWindow* parent = nullptr;
        if (options.parent_label)
            if (DesktopWindow* window = find_window(*options.parent_label))
                parent = window->window();
        show_file_dialog(parent, true, options, std::move(done));
    });
}

void GtkDesktop::show_color_dialog(std::optional<std::string> initial, std::optional<std::string> parent_label,
                                   std::function<void(std::optional<std::string>)> done)
{
    post_ui([this, initial = std::move(initial), parent_label = std::move(parent_label),
             done = std::move(done)]() mutable {
        GtkWindow* parent = nullptr;
        if (parent_label)
            if (DesktopWindow* window = find_window(*parent_label))
                parent = window->window();
        desktop::show_color_dialog(parent, initial, std::move(done));
    });
}

// ----------------------------------------------------------- clipboard ----

void GtkDesktop::read_clipboard_text(std::function<void(common::Result<std::string>)> done)
{
    // Requested from the loop; GTK then answers done later still, through its own callback.
    post_ui([done = std::move(done)]() mutable { desktop::read_clipboard_text(std::move(done)); });
}

common::Result<void> GtkDesktop::write_clipboard_text(const std::string& text)
{
    return on_ui([text]() -> common::Result<void> {
        // Waits for the UI thread, so on return the text is on the clipboard, or an error says why
        // not.
        desktop::write_clipboard_text(text);
        return {};
    });
}

} // namespace desktop

namespace hub::platform {

std::unique_ptr<DesktopHost> create_gtk_desktop(DesktopOptions options)
{
    // Before GTK and WebKit start threads that read the environment.
    desktop::prepare_web_process_environment();
    return std::make_unique<desktop::GtkDesktop>(std::move(options));
}

} // namespace hub::platform

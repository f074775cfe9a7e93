// The GTK desktop for real, under a display (the test script runs these
// under Xvfb): pages from an in-memory asset table, page commands answered
// once, events into the page, window operations, a page whose process is
// killed, the tray and dialogs.

#include "desktop/gtk_desktop.h"
#include "desktop/ui_dispatch.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

namespace {

using namespace hub::platform;
using nlohmann::json;

// The GTK desktop itself, so a test reaches every facility it implements.
std::unique_ptr<desktop::GtkDesktop> make_desktop(DesktopOptions options)
{
    return std::make_unique<desktop::GtkDesktop>(std::move(options));
}

bool have_display()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

#define REQUIRE_DISPLAY()                                         \
    if (!have_display())                                          \
        GTEST_SKIP() << "no DISPLAY; the test script runs this under Xvfb"

constexpr const char* page_html = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>test</title>
<script>window.inlineScriptRan = true;</script>
<script src="/app.js"></script>
</head><body>test page</body></html>)";

// Everything the page does is in an external script: the policy below
// refuses inline scripts, and the test checks that it did.
constexpr const char* page_script = R"JS(
const ipc = window.__quillframeIpc;
ipc.listen('test:ping', async ({ event, payload }) => {
  const report = { event, payload, inlineScriptRan: !!window.inlineScriptRan };
  report.echoed = await ipc.invoke('echo', { value: payload.value, nested: [1, null, true] });
  try { await ipc.invoke('no_such_command', {}); } catch (error) { report.unknown = error; }
  try { await ipc.invoke('fails', {}); } catch (error) { report.failed = error; }
  report.bytes = await ipc.invoke('bytes', new Uint8Array([1, 2, 255]));
  report.nothing = await ipc.invoke('echo');
  window.addEventListener('test:dom', (event) => ipc.invoke('dom_event', event.detail));
  await ipc.invoke('report', report);
  location.href = 'https://example.invalid/elsewhere';
});
// Defined only when asked, once a call is already waiting for it.
ipc.listen('test:define', () => { window.__testAdd = (a, b) => a + b; });
window.__whereAmI = () => location.href;
ipc.invoke('ready', { href: location.href });
)JS";

const std::string policy = "default-src 'self'; script-src 'self'; object-src 'none'";

AssetProvider test_assets()
{
    return [](std::string_view path) -> std::optional<AssetResponse> {
        if (path == "/index.html")
            return AssetResponse{page_html, "text/html", {{"Content-Security-Policy", policy}}};
        if (path == "/app.js")
            return AssetResponse{page_script, "text/javascript", {}};
        return std::nullopt;
    };
}

DesktopOptions test_options(const test_support::TempDir& folder)
{
    DesktopOptions options;
    options.instance_socket_directory = folder.path();
    return options;
}

// Ends a run that hangs, so a broken bridge fails instead of blocking the
// suite; removed with the test so it never fires into a later one.
class Deadline {
public:
    explicit Deadline(UiDispatch& desktop, unsigned milliseconds = 30'000)
        : m_fired(std::make_shared<bool>(false)),
          m_source(desktop::post_to_main_context_after(milliseconds, [&desktop, fired = m_fired] {
              *fired = true;
              desktop.request_exit(99);
          }))
    {
    }
    ~Deadline()
    {
        if (!*m_fired)
            g_source_remove(m_source);
    }

private:
    std::shared_ptr<bool> m_fired;
    unsigned m_source;
};

constexpr std::string_view kOutsideAddress = "https://example.invalid/elsewhere";

// Runs `then` on the UI thread right after every web view has been asked
// whether to navigate to `address`: an emission hook sees the question
// before any handler answers it, and the idle callback runs once the
// emission, answer included, is over.
class NavigationWatch {
public:
    NavigationWatch(std::string_view address, std::function<void()> then)
        : m_address(address),
          m_then(std::move(then)),
          // The signal exists once the class does, which no web view may have made yet.
          m_class(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW)),
          m_signal(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW)),
          m_hook(g_signal_add_emission_hook(m_signal, 0, &NavigationWatch::seen, this, nullptr))
    {
    }
    ~NavigationWatch()
    {
        g_signal_remove_emission_hook(m_signal, m_hook);
        if (m_idle)
            g_source_remove(m_idle);
        g_type_class_unref(m_class);
    }
    NavigationWatch(const NavigationWatch&) = delete;
    NavigationWatch& operator=(const NavigationWatch&) = delete;

private:
    static gboolean seen(GSignalInvocationHint*, guint count, const GValue* values, gpointer data)
    {
        auto* self = static_cast<NavigationWatch*>(data);
        if (count < 3 || g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return TRUE;
        auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
        WebKitURIRequest* request
            = webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(decision));
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (uri && uri == self->m_address && !self->m_seen) {
            self->m_seen = true;
            self->m_idle = g_idle_add(&NavigationWatch::answered, self);
        }
        return TRUE;
    }
    static gboolean answered(gpointer data)
    {
        auto* self = static_cast<NavigationWatch*>(data);
        self->m_idle = 0;
        self->m_then();
        return G_SOURCE_REMOVE;
    }

    std::string m_address;
    std::function<void()> m_then;
    gpointer m_class;
    guint m_signal;
    gulong m_hook;
    guint m_idle = 0;
    bool m_seen = false;
};

TEST(DesktopGui, PageCommandsAreAnsweredOnceAndEventsReachThePage)
{
    REQUIRE_DISPLAY();
    test_support::TempDir folder;
    auto desktop = make_desktop(test_options(folder));
    Deadline deadline(*desktop);
    desktop->set_asset_provider(test_assets());

    std::vector<PageCommand> calls;
    json report;
    json dom_event;
    json still_here;
    common::Result<json> page_call = json();
    common::Result<json> missing_function = json();
    int finished_steps = 0;
    auto finish_step = [&] {
        if (++finished_steps == 4)
            desktop->request_exit(0);
    };

    desktop->set_command_handler([&](PageCommand command, CommandResponder responder) {
        calls.push_back(command);
        const auto& name = command.name;
        if (name == "ready") {
            responder.resolve(nullptr);
            (void)desktop->emit_to("main", "test:ping", {{"value", "h\u00e9llo \"quoted\" </script> ${x}"}});
        } else if (name == "echo") {
            responder.resolve(hub::platform::arguments_json(command.arguments));
        } else if (name == "fails") {
            responder.reject("could not do it: \"reason\"");
        } else if (name == "bytes") {
            EXPECT_TRUE(command.has_byte_body());
            if (command.has_byte_body())
                responder.resolve(std::get<std::vector<std::uint8_t>>(command.arguments));
            else
                responder.resolve(hub::platform::arguments_json(command.arguments));
        } else if (name == "report") {
            report = hub::platform::arguments_json(command.arguments);
            responder.resolve(nullptr);
            (void)desktop->emit_all("test:dom", {{"via", "dom"}});
            desktop->call_page_function("main", "__testAdd", json::array({2, 3}),
                                        PageCallOptions{std::chrono::milliseconds(20'000)},
                                        [&](common::Result<json> result) {
                                            page_call = std::move(result);
                                            finish_step();
                                        });
            // The page hears this after the call above has started waiting.
            (void)desktop->emit_to("main", "test:define", json::object());
            desktop->call_page_function("main", "__notDefined", json::array(), PageCallOptions{},
                                        [&](common::Result<json> result) {
                                            missing_function = std::move(result);
                                            finish_step();
                                        });
        } else if (name == "dom_event") {
            dom_event = hub::platform::arguments_json(command.arguments);
            responder.resolve(nullptr);
            finish_step();
        } else {
            return CommandHandling::not_found;
        }
        return CommandHandling::handled;
    });

    // Once the web view has been asked about the page's move to an outside
    // address (and has answered, since the idle callback runs after the
    // signal), the page says where it is.
    NavigationWatch watch(kOutsideAddress, [&] {
        desktop->call_page_function("main", "__whereAmI", json::array(), PageCallOptions{},
                                    [&](common::Result<json> result) {
                                        if (result)
                                            still_here = std::move(result.value());
                                        finish_step();
                                    });
    });

    auto exit_code = desktop->run([&]() -> common::Result<void> {
        WindowOptions options;
        options.label = "main";
        options.page = "index.html";
        options.title = "Bridge test";
        options.inner_size = {640, 480};
        return desktop->create_window(options);
    });
    ASSERT_TRUE(exit_code) << exit_code.error().message;
    ASSERT_EQ(exit_code.value(), 0) << "timed out; report so far: " << report.dump();

    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().window_label, "main");
    EXPECT_EQ(calls.front().page_uri, "quillframe://app/index.html");
    EXPECT_EQ(calls.front().origin, "quillframe://app");

    EXPECT_EQ(report["event"], "test:ping");
    EXPECT_EQ(report["payload"]["value"], "h\u00e9llo \"quoted\" </script> ${x}");
    EXPECT_EQ(report["inlineScriptRan"], false) << "the page's content security policy was not applied";
    EXPECT_EQ(report["echoed"], (json{{"value", "h\u00e9llo \"quoted\" </script> ${x}"}, {"nested", {1, nullptr, true}}}));
    EXPECT_EQ(report["unknown"], "Command no_such_command not found");
    EXPECT_EQ(report["failed"], "could not do it: \"reason\"");
    EXPECT_EQ(report["bytes"], json::array({1, 2, 255}));
    EXPECT_TRUE(report["nothing"].is_null());
    EXPECT_EQ(dom_event, (json{{"via", "dom"}}));
    ASSERT_TRUE(page_call) << page_call.error().message;
    EXPECT_EQ(page_call.value(), 5);
    EXPECT_FALSE(missing_function);
    EXPECT_EQ(still_here, "quillframe://app/index.html") << "navigation to an outside address went through";
}

TEST(DesktopGui, UnknownAssetsAreNotFoundAndDroppedRepliesReject)
{
    REQUIRE_DISPLAY();
    test_support::TempDir folder;
    auto desktop = make_desktop(test_options(folder));
    Deadline deadline(*desktop);
    desktop->set_asset_provider([](std::string_view path) -> std::optional<AssetResponse> {
        if (path == "/index.html")
            return AssetResponse{R"(<!doctype html><script src="/probe.js"></script>)", "text/html", {}};
        if (path == "/probe.js")
            return AssetResponse{R"JS(
              (async () => {
                const missing = await fetch('/missing.js').then((r) => r.status);
                let dropped = null;
                try { await window.__quillframeIpc.invoke('dropped', {}); } catch (error) { dropped = error; }
                await window.__quillframeIpc.invoke('done', { missing, dropped });
              })();)JS", "text/javascript", {}};
        return std::nullopt;
    });
    json outcome;
    desktop->set_command_handler([&](PageCommand command, CommandResponder responder) {
        if (command.name == "dropped")
            return CommandHandling::handled;  // the responder goes away unanswered
        outcome = hub::platform::arguments_json(command.arguments);
        responder.resolve(nullptr);
        desktop->request_exit(0);
        return CommandHandling::handled;
    });
    auto exit_code = desktop->run([&]() -> common::Result<void> {
        return desktop->create_window(WindowOptions{.label = "probe", .page = "index.html", .visible = false});
    });
    ASSERT_TRUE(exit_code) << exit_code.error().message;
    ASSERT_EQ(exit_code.value(), 0);
    EXPECT_EQ(outcome["missing"], 404);
    EXPECT_EQ(outcome["dropped"], "command dropped was dropped without an answer");
}

TEST(DesktopGui, WindowsAreDrivenFromWorkerThreadsAndCloseRequestsCanBeRefused)
{
    REQUIRE_DISPLAY();
    test_support::TempDir folder;
    auto desktop = make_desktop(test_options(folder));
    Deadline deadline(*desktop);
    desktop->set_asset_provider(test_assets());
    std::vector<std::string> destroyed;
    // Both handlers run on the UI thread; the worker reads under the mutex.
    std::mutex handler_mutex;
    std::condition_variable close_requested;
    int close_requests = 0;
    int close_requests_at_destruction = -1;
    desktop->set_close_requested_handler([&](const std::string&) {
        std::scoped_lock lock(handler_mutex);
        close_requested.notify_all();
        return ++close_requests == 1 ? CloseDecision::prevent : CloseDecision::allow;
    });
    desktop->set_window_destroyed_handler([&](const std::string& label) {
        {
            std::scoped_lock lock(handler_mutex);
            close_requests_at_destruction = close_requests;
        }
        destroyed.push_back(label);
        desktop->request_exit(0);
    });

    std::thread worker;
    std::vector<std::string> failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok)
            failures.push_back(what);
    };
    auto exit_code = desktop->run([&]() -> common::Result<void> {
        // The Hub's background tasks drive windows from worker threads.
        worker = std::thread([&] {
            WindowOptions options{.label = "worker", .page = "index.html", .title = "From a worker"};
            options.inner_size = {500, 300};
            options.min_inner_size = LogicalSize{320, 240};
            options.visible = false;
            check(static_cast<bool>(desktop->create_window(options)), "create");
            auto again = desktop->create_window(options);
            check(!again && again.error().message == std::string(text::window_label_taken) + "worker",
                  "duplicate label refused");
            auto visible = desktop->is_visible("worker");
            check(visible && !visible.value(), "hidden at creation");
            check(static_cast<bool>(desktop->show_window("worker")), "show");
            visible = desktop->is_visible("worker");
            check(visible && visible.value(), "visible after show");
            check(static_cast<bool>(desktop->set_inner_size("worker", {700, 400})), "resize");
            // The X server confirms a resize asynchronously.
            bool resized = false;
            for (int attempt = 0; attempt < 100 && !resized; ++attempt) {
                auto size = desktop->inner_size("worker");
                resized = size && size.value() == PhysicalSize{700, 400};
                if (!resized)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            check(resized, "inner size");
            auto scale = desktop->scale_factor("worker");
            check(scale && scale.value() == 1.0, "scale factor");
            auto monitors = desktop->monitors();
            check(monitors && monitors.value().size() == 1 && monitors.value()[0].bounds.width == 1280,
                  "one 1280 wide monitor");
            auto current = desktop->current_monitor("worker");
            check(current && current.value().has_value(), "current monitor");
            auto missing = desktop->show_window("nobody");
            check(!missing && missing.error().message == "window not found: nobody", "missing window");
            check(desktop->window_labels() == std::vector<std::string>{"worker"}, "labels");
            // The first request is refused by the handler, the second goes through.
            check(static_cast<bool>(desktop->request_close_window("worker")), "close request 1");
            {
                std::unique_lock lock(handler_mutex);
                check(close_requested.wait_for(lock, std::chrono::seconds(10), [&] { return close_requests == 1; }),
                      "close request 1 reaches the handler");
            }
            // One more turn of the UI loop after the refusal: a window torn
            // down in spite of it would be gone by then.
            auto turn = std::make_shared<std::promise<void>>();
            desktop->post_ui([turn] { turn->set_value(); });
            check(turn->get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready,
                  "the UI loop turns after the refusal");
            check(desktop->window_exists("worker"), "refused close keeps the window");
            check(static_cast<bool>(desktop->request_close_window("worker")), "close request 2");
        });
        return {};
    });
    worker.join();
    ASSERT_TRUE(exit_code) << exit_code.error().message;
    EXPECT_EQ(exit_code.value(), 0);
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(close_requests, 2);
    EXPECT_EQ(close_requests_at_destruction, 2) << "the refused close request destroyed the window";
    EXPECT_EQ(destroyed, std::vector<std::string>{"worker"});
    EXPECT_FALSE(desktop->window_exists("worker"));
}

TEST(DesktopGui, TrayIsBuiltWithoutATrayHostAndItsItemsUpdate)
{
    REQUIRE_DISPLAY();
    test_support::TempDir folder;
    desktop::GtkDesktop desktop(test_options(folder));
    RgbaImage dot{std::vector<std::uint8_t>(32 * 32 * 4, 200), 32, 32};
    TrayOptions tray{"hub-background", "Quillframe \u2013 ready for AI chart edits", dot,
                     {MenuItem{"new_chart", "New Chart"}, MenuSeparator{},
                      MenuItem{"tray_mcp_status", "MCP offline", true, std::nullopt, dot},
                      MenuSubmenu{"More", true, {MenuCheckItem{"check", "Checked", true, true}}}}};
    std::optional<desktop::GtkDesktop::TraySnapshot> snapshot;
    common::Result<void> bad_icon;
    common::Result<void> unknown_item;
    auto exit_code = desktop.run([&]() -> common::Result<void> {
        auto created = desktop.create_tray(tray);
        if (!created)
            return created.error();
        auto updated = desktop.update_tray_item("tray_mcp_status", "MCP live", dot);
        if (!updated)
            return updated.error();
        unknown_item = desktop.update_tray_item("nope", "x", std::nullopt);
        TrayOptions broken = tray;
        broken.icon.pixels.resize(10);
        bad_icon = desktop.create_tray(broken);
        snapshot = desktop.tray_snapshot();
        desktop.request_exit(0);
        return {};
    });
    ASSERT_TRUE(exit_code) << exit_code.error().message;
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->id, "hub-background");
    EXPECT_TRUE(snapshot->has_indicator);
    using Items = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(snapshot->items, (Items{{"new_chart", "New Chart"}, {"", "-"}, {"tray_mcp_status", "MCP live"},
                                      {"", "More"}}));
    EXPECT_FALSE(unknown_item);
    EXPECT_FALSE(bad_icon);
}

TEST(DesktopGui, MessageDialogAnswersThroughItsCallback)
{
    REQUIRE_DISPLAY();
    test_support::TempDir folder;
    auto desktop = make_desktop(test_options(folder));
    Deadline deadline(*desktop);
    std::optional<DialogAnswer> answer;
    bool returned_before_answer = false;
    auto exit_code = desktop->run([&]() -> common::Result<void> {
        desktop->show_message_dialog(MessageDialogOptions{"Save changes before closing?",
                                                          "Your chart has unsaved changes.", MessageLevel::info,
                                                          MessageButtons::yes_no_cancel, std::nullopt},
                                     [&](DialogAnswer given) {
                                         answer = given;
                                         desktop->request_exit(0);
                                     });
        returned_before_answer = !answer;
        // Press "Yes" the way a user would, once the dialog is up.
        desktop::post_to_main_context_after(300, [] {
            GList* windows = gtk_window_list_toplevels();
            for (GList* entry = windows; entry; entry = entry->next)
                if (GTK_IS_MESSAGE_DIALOG(entry->data))
                    gtk_dialog_response(GTK_DIALOG(entry->data), GTK_RESPONSE_YES);
            g_list_free(windows);
        });
        return {};
    });
    ASSERT_TRUE(exit_code) << exit_code.error().message;
    EXPECT_EQ(exit_code.value(), 0);
    EXPECT_TRUE(returned_before_answer);
    EXPECT_EQ(answer, DialogAnswer::yes);
}

// The clipboard through GTK (the X selection, no program started for it) and
// the colour chooser answering the colour it was opened with.
TEST(DesktopGui, ClipboardTextRoundTripsAndTheColourChooserAnswersHex)
{
    REQUIRE_DISPLAY();
    test_support::TempDir folder;
    auto desktop = make_desktop(test_options(folder));
    Deadline deadline(*desktop);
    std::optional<common::Result<std::string>> read_back;
    std::optional<std::optional<std::string>> picked;
    auto exit_code = desktop->run([&]() -> common::Result<void> {
        if (auto written = desktop->write_clipboard_text("Region\tSales\nNord é\t10\n"); !written)
            return written;
        desktop->read_clipboard_text([&](common::Result<std::string> text) {
            read_back = std::move(text);
            desktop->show_color_dialog("#336699", std::nullopt, [&](std::optional<std::string> colour) {
                picked = std::move(colour);
                desktop->request_exit(0);
            });
            desktop::post_to_main_context_after(300, [] {
                GList* windows = gtk_window_list_toplevels();
                for (GList* entry = windows; entry; entry = entry->next)
                    if (GTK_IS_COLOR_CHOOSER_DIALOG(entry->data))
                        gtk_dialog_response(GTK_DIALOG(entry->data), GTK_RESPONSE_OK);
                g_list_free(windows);
            });
        });
        return {};
    });
    ASSERT_TRUE(exit_code) << exit_code.error().message;
    EXPECT_EQ(exit_code.value(), 0);
    ASSERT_TRUE(read_back && *read_back);
    EXPECT_EQ(read_back->value(), "Region\tSales\nNord é\t10\n");
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, "#336699");
}

// The Hub answers "No" on a dirty window's close dialog by destroying that
// window, which takes the dialog down with it inside the answer callback.
TEST(DesktopGui, DialogAnswerThatDestroysItsParentWindowIsSafe)
{
    REQUIRE_DISPLAY();
    test_support::TempDir folder;
    auto desktop = make_desktop(test_options(folder));
    Deadline deadline(*desktop);
    desktop->set_asset_provider(test_assets());
    static int criticals = 0;
    criticals = 0;
    auto count_critical = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++criticals; };
    guint gtk_handler = g_log_set_handler("Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                                          count_critical, nullptr);
    guint gobject_handler = g_log_set_handler("GLib-GObject",
                                              GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                                              count_critical, nullptr);
    static bool dialog_finalized = false;
    dialog_finalized = false;
    std::optional<DialogAnswer> answer;
    bool destroyed_parent = false;
    auto exit_code = desktop->run([&]() -> common::Result<void> {
        WindowOptions options{.label = "chart-parent", .page = "index.html", .title = "Parent"};
        if (auto created = desktop->create_window(options); !created)
            return created.error();
        desktop->show_message_dialog(
            MessageDialogOptions{"Save changes before closing?", "Your chart has unsaved changes.",
                                 MessageLevel::info, MessageButtons::yes_no_cancel, std::string("chart-parent")},
            [&](DialogAnswer given) {
                answer = given;
                destroyed_parent = static_cast<bool>(desktop->destroy_window("chart-parent"));
                desktop::post_to_main_context_after(200, [&] { desktop->request_exit(0); });
            });
        desktop::post_to_main_context_after(300, [] {
            GList* windows = gtk_window_list_toplevels();
            for (GList* entry = windows; entry; entry = entry->next) {
                if (GTK_IS_MESSAGE_DIALOG(entry->data)) {
                    g_object_weak_ref(G_OBJECT(entry->data), [](gpointer, GObject*) { dialog_finalized = true; },
                                      nullptr);
                    gtk_dialog_response(GTK_DIALOG(entry->data), GTK_RESPONSE_NO);
                }
            }
            g_list_free(windows);
        });
        return {};
    });
    g_log_remove_handler("Gtk", gtk_handler);
    g_log_remove_handler("GLib-GObject", gobject_handler);
    ASSERT_TRUE(exit_code) << exit_code.error().message;
    EXPECT_EQ(exit_code.value(), 0);
    EXPECT_EQ(answer, DialogAnswer::no);
    EXPECT_TRUE(destroyed_parent);
    EXPECT_TRUE(dialog_finalized);
    EXPECT_EQ(criticals, 0);
    EXPECT_FALSE(desktop->window_exists("chart-parent"));
}

// Finds a menu item by id in every menu GTK has up, submenus included.
GtkWidget* find_menu_item(GtkWidget* widget, const std::string& id)
{
    if (GTK_IS_MENU_ITEM(widget)) {
        const auto* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "quillframe-menu-id"));
        if (item_id && id == item_id)
            return widget;
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
            return find_menu_item(submenu, id);
        return nullptr;
    }
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* entry = children; entry && !found; entry = entry->next)
        found = find_menu_item(GTK_WIDGET(entry->data), id);
    g_list_free(children);
    return found;
}

TEST(DesktopGui, ContextMenuClicksArriveAsMenuEvents)
{
    REQUIRE_DISPLAY();
    test_support::TempDir folder;
    auto desktop = make_desktop(test_options(folder));
    Deadline deadline(*desktop);
    desktop->set_asset_provider(test_assets());
    std::vector<std::string> clicks;
    desktop->set_menu_event_handler([&](const std::string& id) {
        clicks.push_back(id);
        desktop->request_exit(0);
    });
    common::Result<void> popped;
    common::Result<void> unknown_window;
    common::Result<void> bad_icon;
    auto exit_code = desktop->run([&]() -> common::Result<void> {
        auto created = desktop->create_window(WindowOptions{.label = "chart-1", .page = "index.html"});
        if (!created)
            return created.error();
        desktop::post_to_main_context_after(300, [&] {
            std::vector<MenuNode> items{
                MenuItem{"qfctx-1-1", "Copy", true, std::string("CmdOrCtrl+C"),
                         RgbaImage{std::vector<std::uint8_t>(16 * 16 * 4, 255), 16, 16}},
                MenuCheckItem{"qfctx-1-2", "Show legend", true, true},
                MenuSeparator{},
                MenuSubmenu{"More", true, {MenuItem{"qfctx-1-3", "Deep item"}}},
            };
            popped = desktop->popup_menu("chart-1", items, {40.5, 60});
            unknown_window = desktop->popup_menu("chart-gone", items, {0, 0});
            bad_icon = desktop->popup_menu(
                "chart-1", {MenuItem{"qfctx-2-1", "Bad", true, std::nullopt, RgbaImage{{1, 2, 3}, 16, 16}}}, {0, 0});
            GList* windows = gtk_window_list_toplevels();
            GtkWidget* deep = nullptr;
            for (GList* entry = windows; entry && !deep; entry = entry->next)
                deep = find_menu_item(GTK_WIDGET(entry->data), "qfctx-1-3");
            g_list_free(windows);
            if (deep)
                gtk_menu_item_activate(GTK_MENU_ITEM(deep));
        });
        return {};
    });
    ASSERT_TRUE(exit_code) << exit_code.error().message;
    EXPECT_EQ(exit_code.value(), 0);
    EXPECT_TRUE(popped) << (popped ? "" : popped.error().message);
    ASSERT_FALSE(unknown_window);
    EXPECT_EQ(unknown_window.error().message, "window not found: chart-gone");
    EXPECT_FALSE(bad_icon);
    EXPECT_EQ(clicks, std::vector<std::string>{"qfctx-1-3"});
}

// The web processes this process started, by their parent link.
std::vector<pid_t> own_web_processes()
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto open = text.find('(');
        auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && text.substr(open + 1, close - open - 1).starts_with("WebKitWebProc"))
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

TEST(DesktopGui, APageWhoseProcessIsKilledIsReportedAndLoadsAgain)
{
    REQUIRE_DISPLAY();
    test_support::TempDir folder;
    auto desktop = make_desktop(test_options(folder));
    Deadline deadline(*desktop);
    desktop->set_asset_provider([](std::string_view path) -> std::optional<AssetResponse> {
        if (path == "/index.html")
            return AssetResponse{R"(<!doctype html><script src="/loaded.js"></script>)", "text/html", {}};
        if (path == "/loaded.js")
            return AssetResponse{"window.__quillframeIpc.invoke('loaded', {});", "text/javascript", {}};
        return std::nullopt;
    });
    int loads = 0;
    // Those of the earlier tests' windows may still be ending.
    const std::vector<pid_t> earlier = own_web_processes();
    std::vector<pid_t> killed;
    std::vector<std::pair<std::string, PageProcessEnd>> gone;
    desktop->set_command_handler([&](PageCommand command, CommandResponder responder) {
        responder.resolve(nullptr);
        if (command.name != "loaded")
            return CommandHandling::handled;
        if (++loads == 1) {
            // The page's process is the one that came with its window.
            for (pid_t pid : own_web_processes()) {
                if (std::find(earlier.begin(), earlier.end(), pid) == earlier.end())
                    killed.push_back(pid);
            }
            for (pid_t pid : killed)
                ::kill(pid, SIGKILL);
        } else {
            desktop->request_exit(0);
        }
        return CommandHandling::handled;
    });
    desktop->set_page_process_gone_handler([&](const std::string& label, PageProcessEnd why) {
        gone.emplace_back(label, why);
        EXPECT_TRUE(desktop->window_exists(label)) << "the window went with its page";
        EXPECT_TRUE(desktop->reload_page(label));
    });
    auto exit_code = desktop->run([&]() -> common::Result<void> {
        return desktop->create_window(WindowOptions{.label = "chart-1", .page = "index.html", .visible = false});
    });
    ASSERT_TRUE(exit_code) << exit_code.error().message;
    ASSERT_EQ(exit_code.value(), 0) << "the page never loaded again";
    ASSERT_EQ(killed.size(), 1u);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].first, "chart-1");
    EXPECT_EQ(gone[0].second, PageProcessEnd::crashed);
    EXPECT_EQ(loads, 2);
    EXPECT_FALSE(desktop->reload_page("chart-gone"));
}

TEST(DesktopGui, SetupFailureStopsTheLoopWithItsText)
{
    REQUIRE_DISPLAY();
    test_support::TempDir folder;
    auto desktop = make_desktop(test_options(folder));
    Deadline deadline(*desktop);
    auto exit_code = desktop->run([]() -> common::Result<void> { return common::Error("no tray today"); });
    ASSERT_FALSE(exit_code);
    EXPECT_EQ(exit_code.error().message, "no tray today");
}

} // namespace

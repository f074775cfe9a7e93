#include "hub/hub_main.h"

#include "common/debug_log.h"
#include "common/env.h"
#include "config/app_context.h"
#include "hub/hub_application.h"
#include "hub/platform/desktop.h"
#include "hub/shell/test_hooks.h"
#include "hub/shell/texts.h"

#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <pthread.h>

namespace hub {

namespace {

constexpr size_t context_thread_stack = 8 * 1024 * 1024;

struct ContextThread {
    std::optional<config::AppContext> context;
    bool panicked = false;
};

void* build_context_entry(void* argument)
{
    auto* job = static_cast<ContextThread*>(argument);
    try {
        job->context.emplace(config::build_app_context(config::AssetStore()));
    } catch (...) {
        job->panicked = true;
    }
    return nullptr;
}

// The configuration is built on a thread of its own with an 8 MiB stack, as
// the web view's configuration builders expect; the caller waits for it.
config::AppContext build_context_on_large_stack()
{
    ContextThread job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_thread_stack);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, build_context_entry, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        common::write_stderr_line(std::string(text::context_thread_failed) + ": " + std::strerror(error));
        std::exit(101);
    }
    pthread_setname_np(thread, "app-context");
    pthread_join(thread, nullptr);
    if (job.panicked || !job.context) {
        common::write_stderr_line(text::context_panicked);
        std::exit(101);
    }
    return std::move(*job.context);
}

} // namespace

int hub_main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    std::error_code ignored;
    std::string working_directory = std::filesystem::current_path(ignored).string();

    bool test_hooks = test_hooks::enabled();

    platform::DesktopOptions desktop_options;
    desktop_options.developer_tools = common::dev_tools_env_on();
    auto host = platform::create_gtk_desktop(desktop_options);
    platform::Desktop desktop = host->facilities();

    // A second launch hands its arguments to the running Hub and ends.
    auto role = desktop.instance.claim_single_instance(arguments, working_directory);
    if (!role) {
        common::write_stderr_line("quillframe: " + role.error().message);
        return 1;
    }
    if (*role == platform::InstanceRole::handed_over)
        return 0;

    HubOptions options;
    options.window_record = test_hooks;
    if (test_hooks) {
        // The end-to-end sign-in test watches a cached validation expire.
        if (auto lifetime = common::read_env("QUILLFRAME_TEST_VALIDATION_LIFETIME_S")) {
            int seconds = 0;
            auto [end, error] = std::from_chars(lifetime->data(), lifetime->data() + lifetime->size(), seconds);
            if (error == std::errc() && end == lifetime->data() + lifetime->size() && seconds > 0)
                options.session_validation_lifetime = std::chrono::seconds(seconds);
        }
        // The end-to-end tests of a busy page watch requests time out
        // without waiting 45 s for each.
        if (auto limit = common::read_env("QUILLFRAME_TEST_PAGE_ANSWER_MS")) {
            int milliseconds = 0;
            auto [end, error] = std::from_chars(limit->data(), limit->data() + limit->size(), milliseconds);
            if (error == std::errc() && end == limit->data() + limit->size() && milliseconds > 0)
                options.limits.page_answer = std::chrono::milliseconds(milliseconds);
        }
        // And a route whose job on the UI thread starts or ends past its
        // limit (the test-ui FIFO holds the UI thread) without 10 s each.
        if (auto limit = common::read_env("QUILLFRAME_TEST_UI_CALL_MS")) {
            int milliseconds = 0;
            auto [end, error] = std::from_chars(limit->data(), limit->data() + limit->size(), milliseconds);
            if (error == std::errc() && end == limit->data() + limit->size() && milliseconds > 0)
                options.limits.ui_call = std::chrono::milliseconds(milliseconds);
        }
        // And a page that takes a request the Hub has given up on.
        if (auto deadline = common::read_env("QUILLFRAME_TEST_PAGE_DEADLINE_MS")) {
            int milliseconds = 0;
            auto [end, error] = std::from_chars(deadline->data(), deadline->data() + deadline->size(), milliseconds);
            if (error == std::errc() && end == deadline->data() + deadline->size() && milliseconds > 0)
                options.limits.page_deadline = std::chrono::milliseconds(milliseconds);
        }
        test_hooks::close_chart_windows_on_signal(desktop);
        test_hooks::undo_in_chart_windows_on_signal(desktop);
    }
    HubApplication application(desktop, build_context_on_large_stack(), std::move(arguments), options);
    if (test_hooks)
        test_hooks::menu_clicks_from_fifo(desktop, [&application](const std::string& id) { application.on_menu_event(id); });
    return application.run();
}

} // namespace hub

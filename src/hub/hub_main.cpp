#include "hub/hub_main.h"

#include "common/debug_log.h"
#include "common/env.h"
#include "config/app_context.h"
#include "hub/hub_application.h"
#include "hub/platform/desktop.h"
#include "hub/texts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <csignal>
#include <thread>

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

// Test-only (QUILLFRAME_TEST_HOOKS=1): SIGUSR2 asks every chart window to
// close, as the window manager's close button would, so end-to-end tests can
// close windows on a display without a window manager. The handler only
// writes to a pipe (any thread may take the signal); a thread of ours reads
// it and hands the work to the UI thread.
int close_signal_pipe[2] = {-1, -1};

void on_close_signal(int)
{
    char byte = 1;
    [[maybe_unused]] auto written = ::write(close_signal_pipe[1], &byte, 1);
}

void start_close_signal_thread(platform::Desktop& desktop)
{
    if (::pipe2(close_signal_pipe, O_CLOEXEC) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = on_close_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, nullptr);
    std::thread([&desktop] {
        char byte = 0;
        while (::read(close_signal_pipe[0], &byte, 1) == 1) {
            desktop.post_ui([&desktop] {
                for (const auto& label : desktop.window_labels()) {
                    if (label.starts_with(text::chart_label_prefix))
                        (void)desktop.request_close_window(label);
                }
            });
        }
    }).detach();
}

bool env_switch_on(const char* name)
{
    auto value = common::read_env(name);
    return value && (*value == "1" || *value == "true");
}

} // namespace

int hub_main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    std::error_code ignored;
    std::string working_directory = std::filesystem::current_path(ignored).string();

    bool test_hooks = env_switch_on("QUILLFRAME_TEST_HOOKS");

    platform::DesktopOptions desktop_options;
    desktop_options.developer_tools = common::dev_tools_env_on();
    auto desktop = platform::create_gtk_desktop(desktop_options);

    // A second launch hands its arguments to the running Hub and ends.
    auto role = desktop->claim_single_instance(arguments, working_directory);
    if (!role) {
        common::write_stderr_line("quillframe: " + role.error().message);
        return 1;
    }
    if (*role == platform::InstanceRole::handed_over)
        return 0;

    HubOptions options;
    options.window_record = test_hooks;
    if (test_hooks)
        start_close_signal_thread(*desktop);
    HubApplication application(*desktop, build_context_on_large_stack(), std::move(arguments), options);
    return application.run();
}

} // namespace hub

#include "hub/auth/browser_opener.h"

#include "common/child_environment.h"
#include "common/debug_log.h"
#include "hub/auth/auth_text.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <thread>
#include <vector>

namespace hub::auth {

namespace {

// Starts `arguments` (found on PATH) with the user's environment (the Hub's
// without its own tuning), its standard input on /dev/null, and every signal
// at its default and none blocked; the child is
// reaped by a thread of its own so it never lingers as a zombie, and nobody
// waits for it otherwise.
bool start_detached(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto environment = common::environment_for_started_programs();
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The Hub ignores SIGPIPE, and whatever started it may have left SIGINT
    // and SIGQUIT ignored or signals blocked: ignored and blocked signals
    // are inherited through exec, and a browser that cannot be interrupted
    // or that dies silently on a closed pipe is not the user's browser.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return false;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t every;
    sigfillset(&every);
    posix_spawnattr_setsigdefault(&attributes, &every);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attributes);
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The browser runs for the user's whole session: it must not hold any
    // descriptor libraries or the launcher left open without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    // glibc reports a program that cannot be executed as an error here.
    int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return false;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
    return true;
}

} // namespace

common::Result<void> open_in_browser(std::string_view address)
{
    std::string target(address);
    if (start_detached({"xdg-open", target}))
        return {};
    if (start_detached({"gio", "open", target}))
        return {};
    return common::Error(std::string(text::open_browser_failed));
}

void open_browser_thread(const std::string& address, const std::function<void(std::string_view)>& log)
{
    auto opened = open_in_browser(address);
    if (opened)
        return;
    std::string line = std::string(text::log_open_browser_failed) + opened.error().message;
    if (log)
        log(line);
    else
        common::write_stderr_line(line);
}

common::Result<void> open_external_url(std::string_view address)
{
    if (address.starts_with("https://") || address.starts_with("http://"))
        return open_in_browser(address);
    return common::Error(std::string(text::refusing_non_http_url));
}

} // namespace hub::auth

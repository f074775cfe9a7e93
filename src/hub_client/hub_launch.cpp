/*
 * Finds the Hub executable, starts it as a detached child, and uses a lock file so that adapters
 * do not start it at the same time. acquire_launch_lock creates the lock exclusively, holding the
 * pid and creation time, and replaces it once if it is stale. release_launch_lock removes the lock
 * only while it still holds what this adapter wrote. spawn_hub_app tries the candidates in order
 * and returns a HubProcess, which poll_hub_exit checks without blocking and release_hub_process
 * hands to a background reaper.
 */
#include "hub_client/hub_launch.h"

#include "common/atomic_file.h"
#include "common/debug_log.h"
#include "common/env.h"
#include "common/paths.h"
#include "common/running_executable.h"
#include "common/unicode_trim.h"
#include "hub_client/hub_errors.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace mcp {

namespace {

// A clock before 1970 gives 0, so the times written into locks are never negative.
long long now_ms_since_epoch()
{
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms < 0 ? 0 : ms;
}

// Walks PATH split on ':' and returns the first regular, executable file with this name. For
// example, "/a::/b" checks /a and then /b. There is no result when PATH is unset.
std::optional<std::filesystem::path> find_on_search_path(std::string_view name)
{
    auto search_path = common::read_env("PATH");
    if (!search_path)
        return std::nullopt;
    std::string_view rest = *search_path;
    while (true) {
        auto separator = rest.find(':');
        std::string_view folder = rest.substr(0, separator);
        // An empty entry would mean the working folder; the adapter's working
        // folder is whatever the AI client chose, so it is never searched.
        if (!folder.empty()) {
            auto candidate = std::filesystem::path(std::string(folder)) / std::string(name);
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        // The last entry has no separator, so it is checked before the loop ends.
        if (separator == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(separator + 1);
    }
}

// The lock's second line, the creation time in ms since 1970, decides its age.
std::optional<long long> lock_timestamp(const std::filesystem::path& path)
{
    // An unreadable or non-UTF-8 lock has no timestamp, and lock_is_stale then treats it as stale.
    auto content = common::read_whole_file(path);
    if (!content || !common::is_valid_utf8(*content))
        return std::nullopt;
    std::vector<std::string_view> lines;
    std::string_view rest = *content;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (end == std::string_view::npos) {
            lines.push_back(line); // text after the last LF counts only when not empty
            break;
        }
        // CRLF line endings are accepted as well as LF.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        rest.remove_prefix(end + 1);
    }
    // A lock like "1234\n" has only one line and therefore no timestamp.
    if (lines.size() < 2)
        return std::nullopt;
    std::string_view stamp = common::trim_unicode_whitespace(lines[1]);
    // A leading '+' is allowed, but '-' fails the digit check, so a negative stamp never parses.
    // For example, "77\n+42\n" gives 42.
    if (stamp.starts_with('+'))
        stamp.remove_prefix(1);
    if (stamp.empty() || stamp.front() < '0' || stamp.front() > '9')
        return std::nullopt;
    unsigned long long value = 0;
    auto [end, error] = std::from_chars(stamp.data(), stamp.data() + stamp.size(), value);
    // Values above LLONG_MAX are rejected, so the cast below cannot wrap.
    if (error != std::errc() || end != stamp.data() + stamp.size() || value > static_cast<unsigned long long>(LLONG_MAX))
        return std::nullopt;
    return static_cast<long long>(value);
}

// A damaged or unparsable lock counts as stale, so a broken file cannot block launches forever.
bool lock_is_stale(const std::filesystem::path& path)
{
    auto stamp = lock_timestamp(path);
    if (!stamp)
        return true;
    long long now = now_ms_since_epoch();
    // A lock dated in the future cannot be trusted to ever age: a clock set
    // back would otherwise block every launch for as long as it is wrong.
    if (*stamp > now)
        return true;
    // Stale only when strictly older than launch_lock_stale_after_ms.
    return now - *stamp > launch_lock_stale_after_ms;
}

// Copies the adapter's environment but drops the mode and silent-boot variables, then appends
// silent-boot set to 1. The Hub therefore sees exactly one silent-boot entry and no mode entry. An
// entry without '=' is compared as a whole.
std::vector<std::string> hub_environment()
{
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view variable(*entry);
        auto name = variable.substr(0, variable.find('='));
        if (name == "QUILLFRAME_MCP_MODE" || name == "QUILLFRAME_SILENT_BOOT")
            continue;
        variables.emplace_back(variable);
    }
    variables.emplace_back("QUILLFRAME_SILENT_BOOT=1");
    return variables;
}

class SpawnSetup {
public:
    // Owns the spawn attributes and file actions for every launch attempt, and releases them in
    // its destructor.
    SpawnSetup()
    {
        ::posix_spawn_file_actions_init(&m_actions);
        ::posix_spawnattr_init(&m_attributes);
        // Its own session: no controlling terminal, and a signal to the AI
        // client's process group (Ctrl-C in a terminal client) leaves the Hub be.
        short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        ::posix_spawnattr_setflags(&m_attributes, flags);
        // An empty mask means the Hub does not inherit signals the adapter may have blocked.
        sigset_t empty;
        sigemptyset(&empty);
        ::posix_spawnattr_setsigmask(&m_attributes, &empty);
        // These signals go back to their default action in the Hub, even if the adapter ignores or
        // handles them.
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal_number : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD})
            sigaddset(&defaults, signal_number);
        ::posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        ::posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&m_actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // The adapter's stdio pipes to the AI client must not stay open in the
        // Hub, or the client would never see the adapter's output end.
        ::posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
    }
    ~SpawnSetup()
    {
        ::posix_spawn_file_actions_destroy(&m_actions);
        ::posix_spawnattr_destroy(&m_attributes);
    }
    // Not copyable, since a copy would destroy the same attribute objects twice.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &m_actions; }
    const posix_spawnattr_t* attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

} // namespace

// Fixed install locations. The diagnostics block and the not-installed error list these too.
std::vector<std::filesystem::path> installed_app_executable_candidates()
{
    return {"/usr/local/bin/quillframe", "/opt/quillframe/quillframe"};
}

// The order decides which candidate spawn_hub_app tries first: the running executable, then PATH,
// then the fixed installs, then ~/.local/bin. The same path can appear twice.
std::vector<std::filesystem::path> default_executable_candidates()
{
    std::vector<std::filesystem::path> candidates;
    if (auto self = common::running_executable_path())
        candidates.push_back(std::move(*self));
    if (auto found = find_on_search_path("quillframe"))
        candidates.push_back(*found);
    for (auto& installed : installed_app_executable_candidates())
        candidates.push_back(std::move(installed));
    if (auto home = common::home_dir())
        candidates.push_back(*home / ".local" / "bin" / "quillframe");
    return candidates;
}

std::optional<std::filesystem::path> launch_lock_path()
{
    auto path = common::state_file("mcp-launch.lock");
    if (!path)
        return std::nullopt;
    return *path;
}

// The first value is false only when another live lock is found. When the path cannot be resolved
// or creation fails for another reason, the launch goes ahead without content, so releasing it
// later does nothing.
LaunchLock acquire_launch_lock()
{
    auto path = launch_lock_path();
    if (!path)
        return {true, std::nullopt};
    // The lock only coordinates adapters when its folder exists; the Hub would
    // create the same folder (0700) on its first start anyway.
    (void)common::ensure_state_dir();
    // "pid\nms\n", the layout whose second line lock_timestamp parses.
    std::string content = std::to_string(::getpid()) + "\n" + std::to_string(now_ms_since_epoch()) + "\n";
    // At most two tries. If the first finds a stale lock, it is removed and creation is retried. A
    // second collision means another adapter created a lock in between, so this one backs off.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        auto created = common::create_file_exclusively(*path, content, 0600);
        if (!created)
            return {true, std::nullopt};
        if (*created == common::CreateOutcome::created)
            return {true, content};
        if (attempt == 2 || !lock_is_stale(*path))
            return {false, std::nullopt};
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
    }
    return {false, std::nullopt};
}

// The lock is removed only if its content matches exactly. A lock that another adapter recreated
// after judging ours stale is left in place.
void release_launch_lock(const LaunchLock& lock)
{
    if (!lock.content)
        return;
    auto path = launch_lock_path();
    if (!path)
        return;
    auto current = common::read_whole_file(*path);
    if (!current || *current != *lock.content)
        return;
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
}

common::Result<HubProcess> spawn_hub_app(const std::vector<std::filesystem::path>& candidates)
{
    // The char pointers point into variables, which stays alive until spawn_hub_app returns.
    std::vector<std::string> variables = hub_environment();
    std::vector<char*> environment;
    for (auto& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);

    SpawnSetup setup;
    // Missing candidates are skipped, and a failed posix_spawn moves on to the next one.
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (!std::filesystem::exists(candidate, error))
            continue;
        common::mcp_debug_log("launching hub: " + candidate.string());
        std::string program = candidate.string();
        std::string silent_boot = "--silent-boot";
        // argv[0] is the full candidate path, followed by --silent-boot.
        char* arguments[] = {program.data(), silent_boot.data(), nullptr};
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), arguments,
                environment.data())
            == 0)
            return HubProcess {pid};
    }

    // The error names only the fixed install locations, not every candidate that was tried.
    std::string searched;
    auto installed = installed_app_executable_candidates();
    for (size_t i = 0; i < installed.size(); ++i)
        searched += (i ? ", " : "") + installed[i].string();
    return common::Error(std::string(text::not_installed_before_list) + searched
        + std::string(text::not_installed_after_list));
}

// Non-blocking. Returns the raw wait status once, when the Hub has exited, and nothing on every
// later call because the process is then marked reaped.
std::optional<int> poll_hub_exit(HubProcess& process)
{
    if (process.reaped || process.pid <= 0)
        return std::nullopt;
    int status = 0;
    pid_t result = ::waitpid(process.pid, &status, WNOHANG);
    if (result != process.pid)
        return std::nullopt; // still running, or the query failed: counts as running
    process.reaped = true;
    return status;
}

// Marked reaped before the thread starts, so poll_hub_exit never waits on a pid this thread owns.
// The thread blocks until the Hub exits and retries on EINTR, which keeps it from becoming a
// zombie.
void release_hub_process(HubProcess& process)
{
    if (process.reaped || process.pid <= 0)
        return;
    pid_t pid = process.pid;
    process.reaped = true;
    std::thread([pid] {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// A signal death reads as, for example, "terminated by signal 9". Any other status is reported as
// an exit code.
std::string describe_exit_status(int wait_status)
{
    if (WIFSIGNALED(wait_status))
        return "terminated by signal " + std::to_string(WTERMSIG(wait_status));
    return "exit code: " + std::to_string(WEXITSTATUS(wait_status));
}

} // namespace mcp

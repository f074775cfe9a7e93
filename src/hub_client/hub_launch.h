#pragma once
// Starting the Hub from the adapter: where the executable may be, the launch
// lock that lets several adapters (one per AI client) agree on who starts it,
// and the detached start itself.

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace mcp {

// Where an installation puts the executable, in order, whether or not
// anything is there. These are the places an error names to the user.
[[nodiscard]] std::vector<std::filesystem::path> installed_app_executable_candidates();

// Everything a start tries, in order: this very executable, "quillframe" on
// PATH, the installed places, then ~/.local/bin/quillframe.
[[nodiscard]] std::vector<std::filesystem::path> default_executable_candidates();

// ~/.quillframe/mcp-launch.lock, or nothing when the home folder is unknown.
[[nodiscard]] std::optional<std::filesystem::path> launch_lock_path();

struct LaunchLock {
    bool owner = false;                  // this caller is to start the Hub
    std::optional<std::string> content;  // what this caller wrote, when it wrote the file
};

// A lock younger than this belongs to an adapter that is still waiting for
// its Hub; it matches that adapter's own wait.
inline constexpr long long launch_lock_stale_after_ms = 30'000;

// Decides who starts the Hub. A lock file that is older than 30 s, unreadable,
// malformed or dated in the future is stale and replaced once.
[[nodiscard]] LaunchLock acquire_launch_lock();
// Deletes the lock file only when it still holds what this caller wrote, so a
// lock that another adapter took over after ours went stale is left alone.
void release_launch_lock(const LaunchLock& lock);

struct HubProcess {
    pid_t pid = -1;
    bool reaped = false; // its exit status has been collected
};

// Starts the first candidate that exists, detached in its own session with
// "--silent-boot", QUILLFRAME_SILENT_BOOT=1, no QUILLFRAME_MCP_MODE and null
// standard streams; the error text names the installed places searched.
[[nodiscard]] common::Result<HubProcess> spawn_hub_app(const std::vector<std::filesystem::path>& candidates);

// Without blocking: the child's wait status once it has ended.
[[nodiscard]] std::optional<int> poll_hub_exit(HubProcess& process);
// Leaves a still-running child to a background reaper so it never lingers as
// a zombie; the Hub itself keeps running after the adapter exits.
void release_hub_process(HubProcess& process);

// "exit code: 3", or the signal that ended the process.
[[nodiscard]] std::string describe_exit_status(int wait_status);

} // namespace mcp

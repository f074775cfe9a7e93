#pragma once
// One Hub per user: the first process holds an exclusive lock and listens on a
// Unix socket (0600, in a 0700 folder); a later start connects, hands over its
// command line and is told it was taken over.

#include "common/result.h"
#include "hub/platform/single_instance.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace desktop {

namespace instance_text {
inline constexpr std::string_view lock_failed = "failed to lock the single-instance file: ";
inline constexpr std::string_view socket_failed = "failed to open the single-instance socket: ";
inline constexpr std::string_view path_too_long = "the single-instance socket path is too long: ";
inline constexpr std::string_view hand_over_failed = "failed to hand the arguments to the running Hub: ";
} // namespace instance_text

class SingleInstanceGuard {
public:
    using Receiver = std::function<void(hub::platform::SecondInstance)>;

    explicit SingleInstanceGuard(std::filesystem::path folder);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // primary: this process owns the lock and listens; `receiver` runs on the
    // listener thread for every later start. handed_over: a running Hub took
    // `arguments`.
    [[nodiscard]] common::Result<hub::platform::InstanceRole> claim(const std::vector<std::string>& arguments,
                                                                    const std::string& working_directory,
                                                                    Receiver receiver);

    [[nodiscard]] std::filesystem::path socket_path() const { return m_folder / "hub.sock"; }
    [[nodiscard]] std::filesystem::path lock_path() const { return m_folder / "hub.lock"; }

    // The wire form of a hand-over, exposed for tests.
    [[nodiscard]] static std::string encode(const hub::platform::SecondInstance& instance);
    [[nodiscard]] static common::Result<hub::platform::SecondInstance> decode(std::string_view line);

private:
    common::Result<hub::platform::InstanceRole> hand_over(const std::vector<std::string>& arguments,
                                                          const std::string& working_directory);
    void listen_loop();
    void serve_client(int client);

    std::filesystem::path m_folder;
    int m_lock_fd = -1;
    int m_listen_fd = -1;
    int m_wake_pipe[2] = {-1, -1};
    std::thread m_listener;
    Receiver m_receiver;
};

} // namespace desktop

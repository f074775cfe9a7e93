/*
 * Makes this process the single running Hub for a folder or hands its command line to the one
 * already running. `claim` tries an exclusive `flock` on the lock file: the winner binds a Unix
 * socket and starts a listener thread, while a loser connects through `hand_over`. Both sides
 * speak one line of JSON, made by `encode` and checked by `decode`, and the primary answers with a
 * fixed acknowledgement line. The listener thread serves one client at a time. It passes each
 * decoded message to the receiver and stops when the destructor writes to the wake pipe.
 */
#include "desktop/single_instance.h"

#include "common/debug_log.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace desktop {

using hub::platform::InstanceRole;
using hub::platform::SecondInstance;

namespace {

// A hand-over is one line; anything longer is not ours.
constexpr std::size_t max_message_bytes = 1 << 20;
// One budget shared by the connect retries, the write and the read of a hand-over, and by each
// client the listener serves.
constexpr auto hand_over_deadline = std::chrono::seconds(5);
// Compared in full, newline included, so a truncated or different answer counts as a failure.
constexpr std::string_view acknowledgement = "handed over\n";

std::string system_error_text(int error_number)
{
    return std::strerror(error_number);
}

// Linux copies the path into the fixed `sun_path` array, so its length is checked first.
common::Result<sockaddr_un> socket_address(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The `>=` keeps one byte free for the terminating NUL, which the `size() + 1` copy below
    // includes.
    if (text.size() >= sizeof(address.sun_path))
        return common::Error(std::string(instance_text::path_too_long) + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Waits for `fd` to be ready for `events` until `deadline`.
bool wait_ready(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // The remaining time is recomputed on each pass, so a poll interrupted by EINTR never
        // stretches past the deadline. Less than a millisecond left truncates to 0 and counts as
        // timed out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool write_all(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline)
{
    while (!bytes.empty()) {
        if (!wait_ready(fd, POLLOUT, deadline))
            return false;
        // MSG_NOSIGNAL turns a peer that has gone away into an EPIPE error instead of a SIGPIPE
        // that would end the process.
        ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        // A short send just drops the bytes already written, and the loop waits to write the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Reads up to the first line feed (excluded).
std::optional<std::string> read_line(int fd, std::chrono::steady_clock::time_point deadline)
{
    std::string line;
    char buffer[4096];
    for (;;) {
        if (!wait_ready(fd, POLLIN, deadline))
            return std::nullopt;
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return std::nullopt;
        }
        // End of stream before any line feed means no complete message arrived.
        if (got == 0)
            return std::nullopt;
        line.append(buffer, static_cast<std::size_t>(got));
        if (auto end = line.find('\n'); end != std::string::npos) {
            // Any bytes after the first line feed are discarded, because each connection carries
            // exactly one line.
            line.resize(end);
            return line;
        }
        // Checked after appending, so a sender without a line feed is cut off within one 4096-byte
        // read past the 1,048,576-byte limit.
        if (line.size() > max_message_bytes)
            return std::nullopt;
    }
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(std::filesystem::path folder) : m_folder(std::move(folder)) {}

SingleInstanceGuard::~SingleInstanceGuard()
{
    // The listener blocks in poll with no timeout, so a byte on the wake pipe is what lets `join`
    // return. The thread must end before the descriptors it polls are closed.
    if (m_listener.joinable()) {
        char wake = 'q';
        (void)!::write(m_wake_pipe[1], &wake, 1);
        m_listener.join();
    }
    // Only a primary owns `m_listen_fd`, so a process that handed over never deletes the running
    // Hub's socket file.
    if (m_listen_fd >= 0) {
        ::close(m_listen_fd);
        std::error_code ignored;
        std::filesystem::remove(socket_path(), ignored);
    }
    for (int fd : m_wake_pipe)
        if (fd >= 0)
            ::close(fd);
    // The lock goes last, so a new start can become primary only once this socket is gone.
    if (m_lock_fd >= 0)
        ::close(m_lock_fd);  // releases the lock
}

std::string SingleInstanceGuard::encode(const SecondInstance& instance)
{
    // For example, arguments {"a"} and cwd "/x" give {"arguments":["a"],"cwd":"/x"} followed by a
    // newline.
    nlohmann::json message = {{"arguments", instance.arguments}, {"cwd", instance.working_directory}};
    // Compact output escapes any newline inside a string, so the only line feed is the final one.
    // `replace` substitutes invalid UTF-8 instead of throwing.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

common::Result<SecondInstance> SingleInstanceGuard::decode(std::string_view line)
{
    // `false` disables exceptions, so malformed text comes back as a discarded value.
    auto message = nlohmann::json::parse(line, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return common::Error("not a hand-over message");
    auto arguments = message.find("arguments");
    auto cwd = message.find("cwd");
    if (arguments == message.end() || !arguments->is_array() || cwd == message.end() || !cwd->is_string())
        return common::Error("not a hand-over message");
    SecondInstance instance;
    // A single non-string argument rejects the whole message rather than dropping that entry.
    for (const auto& argument : *arguments) {
        if (!argument.is_string())
            return common::Error("not a hand-over message");
        instance.arguments.push_back(argument.get<std::string>());
    }
    instance.working_directory = cwd->get<std::string>();
    return instance;
}

common::Result<InstanceRole> SingleInstanceGuard::claim(const std::vector<std::string>& arguments,
                                                        const std::string& working_directory, Receiver receiver)
{
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    if (error)
        return common::Error(std::string(instance_text::lock_failed) + error.message());

    int lock_fd = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0)
        return common::Error(std::string(instance_text::lock_failed) + system_error_text(errno));
    // LOCK_NB makes a lock held elsewhere fail with EWOULDBLOCK at once. Only that case means
    // another Hub is running; any other errno is a real failure.
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        int cause = errno;
        ::close(lock_fd);
        if (cause != EWOULDBLOCK)
            return common::Error(std::string(instance_text::lock_failed) + system_error_text(cause));
        return hand_over(arguments, working_directory);
    }
    m_lock_fd = lock_fd;

    // We hold the lock, so any socket file left behind is a crashed Hub's.
    auto address = socket_address(socket_path());
    if (!address)
        return address.error();
    // Binding fails on an existing path, so a stale socket file would otherwise block every later
    // primary.
    std::filesystem::remove(socket_path(), error);
    int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0)
        return common::Error(std::string(instance_text::socket_failed) + system_error_text(errno));
    // Created 0600 from the start: no window in which another user could connect.
    mode_t old_mask = ::umask(0177);
    int bound = ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&address.value()), sizeof(sockaddr_un));
    // Saved at once so the cause survives the calls that follow.
    int bind_error = errno;
    ::umask(old_mask);
    if (bound != 0 || ::listen(listen_fd, 8) != 0) {
        int cause = bound != 0 ? bind_error : errno;
        ::close(listen_fd);
        return common::Error(std::string(instance_text::socket_failed) + system_error_text(cause));
    }
    ::chmod(socket_path().c_str(), 0600);
    // The wake pipe exists before the thread starts, so the destructor can always signal it.
    if (::pipe2(m_wake_pipe, O_CLOEXEC) != 0) {
        ::close(listen_fd);
        return common::Error(std::string(instance_text::socket_failed) + system_error_text(errno));
    }
    m_listen_fd = listen_fd;
    m_receiver = std::move(receiver);
    // The thread captures `this`; the destructor joins it before any member it uses is torn down.
    m_listener = std::thread([this] { listen_loop(); });
    return InstanceRole::primary;
}

common::Result<InstanceRole> SingleInstanceGuard::hand_over(const std::vector<std::string>& arguments,
                                                            const std::string& working_directory)
{
    auto address = socket_address(socket_path());
    if (!address)
        return address.error();
    const auto deadline = std::chrono::steady_clock::now() + hand_over_deadline;
    // The running Hub may hold the lock a moment before its socket listens.
    int last_error = 0;
    // Connection refusal is retried every 50 ms until the deadline. Once connected, a missing or
    // wrong answer fails at once without a retry.
    for (;;) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return common::Error(std::string(instance_text::hand_over_failed) + system_error_text(errno));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.value()), sizeof(sockaddr_un)) == 0) {
            bool sent = write_all(fd, encode(SecondInstance{arguments, working_directory}), deadline);
            auto answer = sent ? read_line(fd, deadline) : std::nullopt;
            ::close(fd);
            if (answer && *answer + "\n" == acknowledgement)
                return InstanceRole::handed_over;
            return common::Error(std::string(instance_text::hand_over_failed) + "no answer from the running Hub");
        }
        last_error = errno;
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline)
            return common::Error(std::string(instance_text::hand_over_failed) + system_error_text(last_error));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void SingleInstanceGuard::listen_loop()
{
    for (;;) {
        pollfd entries[2] = {{m_listen_fd, POLLIN, 0}, {m_wake_pipe[0], POLLIN, 0}};
        int ready = ::poll(entries, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the wake pipe ends the loop, including POLLHUP once the write end is
        // closed.
        if (entries[1].revents)
            return;
        if (!(entries[0].revents & POLLIN))
            continue;
        int client = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;  // an accept error never ends the loop
        // Served on this thread, so one slow client delays the next by at most the 5-second
        // deadline.
        serve_client(client);
        ::close(client);
    }
}

void SingleInstanceGuard::serve_client(int client)
{
    // Only this user's processes may hand arguments to the Hub.
    ucred peer{};
    socklen_t peer_size = sizeof peer;
    // SO_PEERCRED gives the credentials of the connecting process, so a mismatched uid is refused
    // before anything is read.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0 || peer.uid != ::getuid()) {
        common::write_stderr_line("[desktop] refused a single-instance connection from another user");
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + hand_over_deadline;
    auto line = read_line(client, deadline);
    if (!line)
        return;
    auto instance = decode(*line);
    if (!instance) {
        common::write_stderr_line("[desktop] ignored a malformed single-instance message");
        return;
    }
    (void)write_all(client, acknowledgement, deadline);
    if (m_receiver)
        m_receiver(std::move(instance.value()));
}

} // namespace desktop

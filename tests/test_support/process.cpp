#include "test_support/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& argv, const ProcessOptions& options, int& in, int& out, int* err)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        for (const auto& [name, value] : options.env) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    in = in_pipe[1];
    out = out_pipe[0];
    if (err)
        *err = err_pipe[0];
    else
        ::close(err_pipe[0]);
    return pid;
}

int wait_for(pid_t pid, Clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(2000);
    }
}

} // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input, const ProcessOptions& options)
{
    ::signal(SIGPIPE, SIG_IGN);
    int in = -1, out = -1, err = -1;
    pid_t pid = spawn(argv, options, in, out, &err);
    auto deadline = Clock::now() + options.timeout;
    ProcessResult result;
    size_t written = 0;
    if (input.empty()) {
        ::close(in);
        in = -1;
    }
    while (out >= 0 || err >= 0) {
        std::vector<pollfd> fds;
        if (in >= 0)
            fds.push_back({in, POLLOUT, 0});
        if (out >= 0)
            fds.push_back({out, POLLIN, 0});
        if (err >= 0)
            fds.push_back({err, POLLIN, 0});
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        if (::poll(fds.data(), fds.size(), static_cast<int>(left)) <= 0)
            continue;
        for (auto& p : fds) {
            if (!p.revents)
                continue;
            if (p.fd == in) {
                ssize_t n = ::write(in, input.data() + written, input.size() - written);
                if (n > 0)
                    written += static_cast<size_t>(n);
                if (n < 0 || written == input.size()) {
                    ::close(in);
                    in = -1;
                }
                continue;
            }
            char buffer[65536];
            ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            std::string& sink = p.fd == out ? result.out : result.err;
            if (n > 0) {
                sink.append(buffer, static_cast<size_t>(n));
            } else {
                ::close(p.fd);
                (p.fd == out ? out : err) = -1;
            }
        }
    }
    for (int fd : {in, out, err})
        if (fd >= 0)
            ::close(fd);
    result.exit_code = wait_for(pid, deadline + std::chrono::seconds(2));
    return result;
}

RunningProcess::RunningProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    ::signal(SIGPIPE, SIG_IGN);
    m_pid = spawn(argv, options, m_stdin, m_stdout, nullptr);
}

RunningProcess::~RunningProcess()
{
    close_stdin();
    if (m_pid > 0)
        wait(std::chrono::milliseconds(3000));
    if (m_stdout >= 0)
        ::close(m_stdout);
}

void RunningProcess::write_stdin(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(m_stdin, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string RunningProcess::read_stdout_line(std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (m_pending.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p {m_stdout, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = ::read(m_stdout, buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_pending.append(buffer, static_cast<size_t>(n));
    }
    auto end = m_pending.find('\n');
    std::string line = m_pending.substr(0, end == std::string::npos ? m_pending.size() : end + 1);
    m_pending.erase(0, line.size());
    return line;
}

void RunningProcess::close_stdin()
{
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
}

int RunningProcess::wait(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0)
        return -1;
    int code = wait_for(m_pid, Clock::now() + timeout);
    m_pid = -1;
    return code;
}

} // namespace test_support

#pragma once
// Runs a child process with piped stdin/stdout/stderr, for tests that drive
// the real executable.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace test_support {

struct ProcessResult {
    std::string out;
    std::string err;
    int exit_code = -1; // -1 when killed by a signal or timed out
};

struct ProcessOptions {
    // Variables to set (value) or remove (nullopt) on top of this environment.
    std::map<std::string, std::optional<std::string>> env;
    std::chrono::milliseconds timeout {10000};
};

// Writes input to the child's stdin, closes it, and collects everything.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
    const ProcessOptions& options = {});

// A child whose stdin stays open until close_stdin() or destruction.
class RunningProcess {
public:
    RunningProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    pid_t pid() const { return m_pid; }
    void write_stdin(const std::string& bytes);
    // Reads stdout until it holds at least one LF, or the deadline passes.
    std::string read_stdout_line(std::chrono::milliseconds timeout);
    void close_stdin();
    // Waits for exit; returns the exit code or -1.
    int wait(std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    std::string m_pending;
};

} // namespace test_support

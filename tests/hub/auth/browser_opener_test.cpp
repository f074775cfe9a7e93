// Opening addresses: the launchers found on PATH get the address as one
// argument, and only http(s) addresses are opened for the pages.

#include "hub/auth/browser_opener.h"

#include "common/child_environment.h"

#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

class BrowserOpenerTest : public testing::Test {
protected:
    // A launcher that writes its arguments, one per line, to `name`.log.
    void install(const std::string& name)
    {
        auto script = bin.path() / name;
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.log.tmp\"\n"
                                 "/bin/mv \"$0.log.tmp\" \"$0.log\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    // The launcher's arguments once it ran, or nothing within the deadline.
    std::optional<std::string> arguments_of(const std::string& name)
    {
        auto log = bin.path() / (name + ".log");
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            if (std::ifstream in {log}) {
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    test_support::TempDir bin;
    test_support::ScopedEnv path {"PATH", bin.path().c_str()};
};

TEST_F(BrowserOpenerTest, HandsTheAddressToXdgOpenAsOneArgument)
{
    install("xdg-open");
    install("gio");
    const std::string address = "https://example.com/a b?q='x\";$(touch /tmp/never)";
    ASSERT_TRUE(hub::auth::open_external_url(address));
    EXPECT_EQ(arguments_of("xdg-open"), address + "\n");
    EXPECT_FALSE(std::filesystem::exists(bin.path() / "gio.log"));
}

TEST_F(BrowserOpenerTest, FallsBackToGioThenFails)
{
    install("gio");
    ASSERT_TRUE(hub::auth::open_in_browser("http://"));
    EXPECT_EQ(arguments_of("gio"), "open\nhttp://\n");

    std::filesystem::remove(bin.path() / "gio");
    auto failed = hub::auth::open_in_browser("https://example.com");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "failed to open browser with ShellExecuteW / cmd / powershell");

    std::string logged;
    hub::auth::open_browser_thread("https://example.com", [&](std::string_view line) { logged = line; });
    EXPECT_EQ(logged, "[auth] hub_login: failed to open browser: failed to open browser with ShellExecuteW / cmd / "
                      "powershell");
}

// What a started program holds once it runs: its environment entries and its
// open descriptors, read from outside while it sleeps.
struct StartedProgram {
    std::set<std::string> environment;
    std::set<int> descriptors;
    // The masks of /proc/<pid>/status: ignored and blocked signals.
    std::string ignored;
    std::string blocked;
};

std::optional<StartedProgram> inspect_sleeping_launcher(const std::filesystem::path& pid_file)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in {pid_file};
        pid_t pid = 0;
        if (in >> pid && pid > 0) {
            auto proc = std::filesystem::path("/proc") / std::to_string(pid);
            std::string comm;
            std::getline(std::ifstream {proc / "comm"}, comm);
            if (comm == "sleep") {
                // The kernel names the process before it lays out the new
                // program's environment: an empty one means the exec is not
                // done yet (its descriptors are closed by then).
                StartedProgram seen;
                std::ifstream environ_file {proc / "environ"};
                for (std::string entry; std::getline(environ_file, entry, '\0');)
                    seen.environment.insert(entry);
                if (!seen.environment.empty()) {
                    // `sleep` opens its locale files for a moment as it
                    // starts; a descriptor the spawn handed on stays open.
                    for (int reading = 0; reading < 50; ++reading) {
                        seen.descriptors.clear();
                        for (const auto& fd : std::filesystem::directory_iterator(proc / "fd"))
                            seen.descriptors.insert(std::stoi(fd.path().filename().string()));
                        if (seen.descriptors.empty() || *seen.descriptors.rbegin() <= 2)
                            break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    std::ifstream status {proc / "status"};
                    for (std::string line; std::getline(status, line);) {
                        if (line.starts_with("SigIgn:"))
                            seen.ignored = line.substr(line.find_first_not_of(" \t", 7));
                        if (line.starts_with("SigBlk:"))
                            seen.blocked = line.substr(line.find_first_not_of(" \t", 7));
                    }
                    ::kill(pid, SIGTERM);
                    return seen;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// The launcher writes its process id, then becomes `sleep`, which holds
// exactly what the spawn handed it.
void install_sleeping_launcher(const std::filesystem::path& bin)
{
    auto script = bin / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\necho $$ > \"$0.pid.tmp\"\n/bin/mv \"$0.pid.tmp\" \"$0.pid\"\nexec /bin/sleep 5\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

TEST_F(BrowserOpenerTest, TheBrowserGetsNeitherTheHubsTuningNorItsDescriptors)
{
    install_sleeping_launcher(bin.path());

    test_support::ScopedEnv hub_tuning {"JSC_useGenerationalGC", nullptr};
    test_support::ScopedEnv user_tuning {"QUILLFRAME_TEST_USER_TUNING", "mine"};
    common::set_own_tuning_variable("JSC_useGenerationalGC", "false");
    common::set_own_tuning_variable("QUILLFRAME_TEST_USER_TUNING", "hub");
    ASSERT_STREQ(std::getenv("JSC_useGenerationalGC"), "false");
    ASSERT_STREQ(std::getenv("QUILLFRAME_TEST_USER_TUNING"), "mine");

    // A descriptor some library left open without close-on-exec.
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    auto opened = hub::auth::open_in_browser("https://example.com");
    ::close(leaked);
    ASSERT_TRUE(opened);

    auto seen = inspect_sleeping_launcher(bin.path() / "xdg-open.pid");
    ASSERT_TRUE(seen);
    for (const auto& entry : seen->environment)
        EXPECT_FALSE(entry.starts_with("JSC_useGenerationalGC=")) << entry;
    EXPECT_TRUE(seen->environment.contains("QUILLFRAME_TEST_USER_TUNING=mine"));
    EXPECT_TRUE(seen->environment.contains(std::string("PATH=") + bin.path().string()));
    EXPECT_EQ(seen->descriptors, (std::set<int> {0, 1, 2}));
}

TEST_F(BrowserOpenerTest, TheBrowserStartsWithEverySignalAtItsDefaultAndNoneBlocked)
{
    install_sleeping_launcher(bin.path());
    // The Hub ignores SIGPIPE; a script that starts it in the background
    // leaves SIGINT and SIGQUIT ignored; a thread may block signals. Exec
    // keeps ignored and blocked signals unless the spawn resets them.
    struct sigaction ignore {}, saved[3] {};
    ignore.sa_handler = SIG_IGN;
    const int ignored[] = {SIGPIPE, SIGINT, SIGQUIT};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(::sigaction(ignored[i], &ignore, &saved[i]), 0);
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);
    auto opened = hub::auth::open_in_browser("https://example.com");
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    for (int i = 0; i < 3; ++i)
        ::sigaction(ignored[i], &saved[i], nullptr);
    ASSERT_TRUE(opened);

    auto seen = inspect_sleeping_launcher(bin.path() / "xdg-open.pid");
    ASSERT_TRUE(seen);
    // The C library's spawn leaves its own two signals (32 and 33, below
    // SIGRTMIN, which no program may use) ignored in every child; the
    // child's C library takes them back as it needs them.
    uint64_t library_own = 0;
    for (int signal_number = 32; signal_number < SIGRTMIN; ++signal_number)
        library_own |= uint64_t(1) << (signal_number - 1);
    EXPECT_EQ(std::stoull(seen->ignored, nullptr, 16) & ~library_own, 0u) << "SigIgn " << seen->ignored;
    EXPECT_EQ(std::stoull(seen->blocked, nullptr, 16), 0u) << "SigBlk " << seen->blocked;
}

TEST_F(BrowserOpenerTest, PagesMayOpenOnlyHttpAddresses)
{
    install("xdg-open");
    for (const char* address : {"ftp://example.com", " https://example.com", "HTTPS://example.com", "file:///etc/passwd",
             "mailto:a@example.com", "javascript:alert(1)"}) {
        SCOPED_TRACE(address);
        auto refused = hub::auth::open_external_url(address);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "refusing to open non-http(s) URL");
    }
    EXPECT_FALSE(std::filesystem::exists(bin.path() / "xdg-open.log"));
}

} // namespace

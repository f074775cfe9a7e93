// Opening addresses: the launchers found on PATH get the address as one
// argument, and only http(s) addresses are opened for the pages.

#include "hub/auth/browser_opener.h"

#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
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

/*
 * Tests how the adapter finds or starts the Hub. It covers probing a port's /mcp/port health
 * route, using a healthy published port as it is, and the no-autolaunch switch. It also covers
 * reporting a Hub that accepts but never answers, launching a candidate detached, adopting a Hub
 * the launch handed off to, and naming the stage reached when a launch fails. Candidates are shell
 * scripts in the temporary HOME; they report back by writing files there and may publish the port
 * themselves. A lock file in the state directory keeps adapters from launching together, and its
 * staleness and release rules are tested directly.
 */
#include "hub_client/hub_discovery.h"
#include "hub_client/hub_errors.h"
#include "hub_client/hub_launch.h"

#include "fake_hub.h"
#include "hub_test_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#include <thread>

using test_support::FakeAnswer;
using test_support::FakeHub;
using test_support::FakeRequest;
using test_support::ScopedEnv;
using namespace std::chrono_literals;

namespace {

// Short launch wait, exit grace and poll interval make failing launches end within about a second.
// Each test also gets a healthy fake and a fake that answers 503.
class HubDiscovery : public test_support::HubClientTest {
protected:
    HubDiscovery()
    {
        m_hub.launch_wait_limit = 1s;
        m_hub.exit_grace = 300ms;
        m_hub.poll_interval = 20ms;
    }

    // Starting the Hub must never fall back to the test binary itself.
    void use_candidates(std::vector<std::filesystem::path> candidates)
    {
        // Replaces the executable search with a fixed list; a missing entry is passed over, as the
        // first candidate in the launch test shows.
        m_hub.executable_candidates = [candidates] { return candidates; };
    }

    std::string diagnostics_of(const std::string& text)
    {
        // Returns everything from the diagnostics header onward, or an empty string when there is
        // none, so tests can compare the fixed text before it exactly.
        auto start = text.find("\ndiagnostics:\n");
        return start == std::string::npos ? std::string() : text.substr(start);
    }

    // Wall-clock milliseconds since the epoch, the unit of the time on the lock file's second
    // line.
    long long epoch_ms()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch()).count();
    }

    FakeHub m_unhealthy {[](const FakeRequest&) { return FakeAnswer {503, "starting", "text/plain"}; }};
    FakeHub m_healthy {[](const FakeRequest&) { return FakeAnswer {200, R"({"port":1})"}; }};
};

} // namespace

TEST_F(HubDiscovery, ProbeClassifiesWhatAnswered)
{
    // The healthy fake must see exactly one request, to /mcp/port and with no token header, as the
    // checks at the end confirm.
    EXPECT_EQ(mcp::probe_hub_port(m_hub, m_healthy.port()).kind, mcp::HubProbeOutcome::Kind::healthy);
    auto unhealthy = mcp::probe_hub_port(m_hub, m_unhealthy.port());
    EXPECT_EQ(unhealthy.kind, mcp::HubProbeOutcome::Kind::http_status);
    EXPECT_EQ(unhealthy.status, 503u);

    uint16_t closed_port;
    {
        FakeHub gone([](const FakeRequest&) { return FakeAnswer {}; });
        closed_port = gone.port();
    }
    EXPECT_EQ(mcp::probe_hub_port(m_hub, closed_port).kind, mcp::HubProbeOutcome::Kind::unreachable);
    // With the sandbox variable present, even empty, a refused connection is classed as blocked
    // instead of unreachable.
    ScopedEnv sandbox("SANDBOX", "");
    EXPECT_EQ(mcp::probe_hub_port(m_hub, closed_port).kind, mcp::HubProbeOutcome::Kind::blocked);
    // The text check ignores case and does not match a plain refusal.
    EXPECT_TRUE(mcp::looks_like_sandbox_block("connect: Operation NOT permitted"));
    EXPECT_FALSE(mcp::looks_like_sandbox_block("Connection refused"));

    auto requests = m_healthy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/mcp/port");
    EXPECT_EQ(requests[0].headers.count("x-quillframe-token"), 0u);
}

TEST_F(HubDiscovery, HealthyPublishedHubIsUsedWithoutLaunching)
{
    // The script would leave a marker file; its absence and the missing lock show ensure_hub
    // neither launched nor locked.
    publish_port(m_healthy.port());
    use_candidates({write_script("hub.sh", "touch \"$HOME/launched\"")});
    auto port = mcp::ensure_hub(m_hub);
    ASSERT_TRUE(port) << port.error().message;
    EXPECT_EQ(*port, m_healthy.port());
    EXPECT_FALSE(std::filesystem::exists(home() / "launched"));
    EXPECT_FALSE(std::filesystem::exists(state_dir() / "mcp-launch.lock"));
}

TEST_F(HubDiscovery, AutoLaunchSwitchedOffExplainsWithDiagnostics)
{
    struct Case { const char* value; bool disabled; };
    // Only the exact values 1 and true disable auto-launch; TRUE, yes and 0 leave it on.
    const Case cases[] = {{"1", true}, {"true", true}, {"TRUE", false}, {"yes", false}, {"0", false}};
    publish_port(m_unhealthy.port());
    use_candidates({home() / "missing-quillframe"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ScopedEnv switch_value("QUILLFRAME_MCP_NO_AUTOLAUNCH", c.value);
        auto port = mcp::ensure_hub(m_hub);
        ASSERT_FALSE(port);
        std::string installed_list = "/usr/local/bin/quillframe, /opt/quillframe/quillframe";
        // A launcher empties the port file before it starts anything.
        std::string port_line = c.disabled ? std::to_string(m_unhealthy.port())
                                           : "absent/empty (Hub has not published a port)";
        // With auto-launch on, the failed attempt has emptied the port file, so the block reports
        // it absent; with it off, the published port is shown.
        std::string block = "\ndiagnostics:\n  port_file: " + (state_dir() / "mcp-port").string() + "\n  port: "
            + port_line + "\n  mcp_token: absent\n  install: not found — searched "
            + installed_list + "\n  autolaunch: "
            + (c.disabled ? "disabled (QUILLFRAME_MCP_NO_AUTOLAUNCH=1)"
                          : "enabled — the adapter starts Hub itself on the first call that needs it")
            + "\n  note: no manual launch or file hunting needed — report this block instead.";
        if (c.disabled) {
            EXPECT_EQ(port.error().message,
                "Hub is not running and auto-launch is disabled (QUILLFRAME_MCP_NO_AUTOLAUNCH=1). Ask the user to "
                "open Quillframe, then retry."
                    + block);
        } else {
            // Auto-launch stays on, finds nothing to start and says where it looked.
            EXPECT_EQ(port.error().message,
                "Quillframe is not installed where this adapter can find it, so Hub could not be started. Searched: "
                    + installed_list + ". Ask the user to install Quillframe and open it once. " + block);
            // The failed search leaves no lock behind.
            EXPECT_FALSE(std::filesystem::exists(state_dir() / "mcp-launch.lock"));
            publish_port(m_unhealthy.port()); // the launcher emptied it
        }
    }
}

TEST_F(HubDiscovery, AHubThatTakesTheConnectionButNeverAnswersIsReportedAsStuck)
{
    FakeHub stuck([](const FakeRequest&) {
        FakeAnswer never;
        never.never_answer = true;
        return never;
    });
    // A 100ms health-check limit keeps the test short and shows up in the expected text.
    m_hub.probe_limit = 100ms;
    publish_port(stuck.port());
    use_candidates({write_script("hub.sh", "touch \"$HOME/launched\"")});
    // Runs with the switch set to 1 and then with it unset, because nullptr removes the variable;
    // both must give the same stuck report.
    for (const char* autolaunch_off : {"1", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(autolaunch_off ? "auto-launch off" : "auto-launch on");
        ScopedEnv switch_value("QUILLFRAME_MCP_NO_AUTOLAUNCH", autolaunch_off);
        auto port = mcp::ensure_hub(m_hub);
        ASSERT_FALSE(port);
        EXPECT_EQ(port.error().message,
            "Hub on port " + std::to_string(stuck.port())
                + " accepts connections but did not answer its health check within 100ms (stage: Hub running but "
                  "not answering). It may be busy or stuck: ask the user to bring Quillframe to the front, or to quit "
                  "and reopen it, then retry. Do not launch it yourself."
                + mcp::hub_diagnostics_block());
    }
    // Starting a second Hub would only hand over to the stuck one.
    EXPECT_FALSE(std::filesystem::exists(home() / "launched"));
    // The port file is left as it was, unlike a launch attempt, which empties it.
    EXPECT_EQ(mcp::read_mcp_port(), stuck.port());
}

TEST_F(HubDiscovery, LaunchesTheHubDetachedAndWaitsForItsPort)
{
    // The script copies this port into the port file, pointing the adapter at the healthy fake.
    ScopedEnv hub_port("FAKE_HUB_PORT", std::to_string(m_healthy.port()).c_str());
    // Set in the adapter's environment so the test can check that the launched child does not
    // inherit it.
    ScopedEnv mcp_mode("QUILLFRAME_MCP_MODE", "1");
    write_state_file("mcp-port", "1\n"); // a stale port from an earlier Hub
    // The script records what it saw at start: the port file, its arguments, two environment
    // values, its open descriptors and whether the lock existed. It then publishes the port and
    // keeps running.
    auto script = write_script("hub.sh",
        "cat \"$HOME/.quillframe/mcp-port\" > \"$HOME/port-at-start\"\n"
        "echo \"$@\" > \"$HOME/arguments\"\n"
        "echo \"silent=${QUILLFRAME_SILENT_BOOT-unset} mode=${QUILLFRAME_MCP_MODE-unset}\" > \"$HOME/environment\"\n"
        "ls -l /proc/self/fd > \"$HOME/descriptors\"\n"
        "test -f \"$HOME/.quillframe/mcp-launch.lock\" && echo locked > \"$HOME/lock-seen\"\n"
        "echo $FAKE_HUB_PORT > \"$HOME/.quillframe/mcp-port\"\n"
        "sleep 2");
    use_candidates({home() / "missing", script});
    // A descriptor the adapter holds without close-on-exec (as an AI
    // client's pipes are) must not reach the Hub.
    write_state_file("inherited-marker", "");
    // Opened without close-on-exec, so only the launcher's own handling keeps it away from the
    // child.
    int inherited = ::open((state_dir() / "inherited-marker").c_str(), O_RDONLY);
    auto port = mcp::ensure_hub(m_hub);
    ::close(inherited);
    ASSERT_TRUE(port) << port.error().message;
    EXPECT_EQ(*port, m_healthy.port());

    auto read = [&](const char* name) { return common_read(home() / name); };
    // Empty, because the stale port was cleared before the script started.
    EXPECT_EQ(read("port-at-start"), "");
    EXPECT_EQ(read("arguments"), "--silent-boot\n");
    // The child sees the silent-boot variable set to 1 and the MCP mode variable removed.
    EXPECT_EQ(read("environment"), "silent=1 mode=unset\n");
    EXPECT_EQ(read("lock-seen"), "locked\n");
    std::string descriptors = read("descriptors");
    EXPECT_EQ(descriptors.find("inherited-marker"), std::string::npos) << descriptors;
    // Descriptors 0 and 2 point at /dev/null, detaching the child from the adapter's pipes.
    EXPECT_NE(descriptors.find("0 -> /dev/null"), std::string::npos) << descriptors;
    EXPECT_NE(descriptors.find("2 -> /dev/null"), std::string::npos) << descriptors;
    // The lock was held while the script ran, as lock-seen shows, and is gone afterwards.
    EXPECT_FALSE(std::filesystem::exists(state_dir() / "mcp-launch.lock"));
}

TEST_F(HubDiscovery, AdoptsTheHubALaunchHandedOffTo)
{
    ScopedEnv hub_port("FAKE_HUB_PORT", std::to_string(m_healthy.port()).c_str());
    // The new process ends at once; the running instance republishes its port a moment later.
    auto script = write_script("hub.sh", "(sleep 0.2; echo $FAKE_HUB_PORT > \"$HOME/.quillframe/mcp-port\") &\nexit 0");
    use_candidates({script});
    // A 3s exit grace keeps the adapter waiting after the launched process exits 0, long enough
    // for the port written 0.2s later.
    m_hub.exit_grace = 3s;
    // Debug output is on so the launch line and the adopt line reach stderr.
    ScopedEnv debug("QUILLFRAME_MCP_DEBUG", "1");
    testing::internal::CaptureStderr();
    auto port = mcp::ensure_hub(m_hub);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(port) << port.error().message;
    EXPECT_EQ(*port, m_healthy.port());
    EXPECT_NE(log.find("[mcp-adapter] adopted the Hub this launch handed off to\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[mcp-adapter] launching hub: " + script.string() + "\n"), std::string::npos) << log;
}

TEST_F(HubDiscovery, ReportsAHubThatExitedWithoutServing)
{
    // The script exits at once with code 3 and never writes a port.
    use_candidates({write_script("hub.sh", "exit 3")});
    auto started = std::chrono::steady_clock::now();
    auto port = mcp::ensure_hub(m_hub);
    ASSERT_FALSE(port);
    const std::string& text = port.error().message;
    const std::string prefix = "Quillframe exited ";
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    // stoll reads the leading millisecond figure. It must be at least 300, the exit grace set in
    // the fixture, and no more than the time the call actually took.
    auto ms = std::stoll(text.substr(prefix.size()));
    EXPECT_GE(ms, 300);
    EXPECT_LE(ms, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    EXPECT_EQ(text.substr(text.find("ms after launch")),
        "ms after launch (exit code: 3) without serving the MCP bridge. Ask the user to open Quillframe from the "
        "Start menu once, then retry. "
            + diagnostics_of(text));
    EXPECT_FALSE(diagnostics_of(text).empty());
    EXPECT_FALSE(std::filesystem::exists(state_dir() / "mcp-launch.lock"));
}

TEST_F(HubDiscovery, TimesOutNamingTheStageItReached)
{
    // First stage: the script never writes a port, so the 1s launch wait ends with no port file.
    use_candidates({write_script("hub.sh", "sleep 3")});
    auto no_port = mcp::ensure_hub(m_hub);
    ASSERT_FALSE(no_port);
    EXPECT_EQ(no_port.error().message,
        "Hub was launched but never published a port within 1s (stage: no port file — the app is still starting, "
        "or it opened a window that is waiting for input). Ask the user to open Quillframe from the Start menu "
        "once, then retry. Do not launch it yourself."
            + diagnostics_of(no_port.error().message));

    // Second stage: the script publishes the 503 fake's port, so a port exists but its health
    // check keeps failing.
    ScopedEnv hub_port("FAKE_HUB_PORT", std::to_string(m_unhealthy.port()).c_str());
    use_candidates({write_script("hub2.sh", "echo $FAKE_HUB_PORT > \"$HOME/.quillframe/mcp-port\"\nsleep 3")});
    auto unhealthy = mcp::ensure_hub(m_hub);
    ASSERT_FALSE(unhealthy);
    EXPECT_EQ(unhealthy.error().message,
        "Hub published port " + std::to_string(m_unhealthy.port())
            + " but never answered its health check (stage: port published, bridge not serving). Ask the user to "
              "open Quillframe from the Start menu once, then retry. Do not launch it yourself."
            + diagnostics_of(unhealthy.error().message));
}

TEST_F(HubDiscovery, WaitsWithoutLaunchingWhileAnotherAdapterHoldsTheLock)
{
    // A lock from pid 4242 written a second ago is fresh, so ensure_hub waits for a port without
    // launching and leaves the lock untouched.
    std::string foreign = "4242\n" + std::to_string(epoch_ms() - 1000) + "\n";
    write_state_file("mcp-launch.lock", foreign);
    use_candidates({write_script("hub.sh", "touch \"$HOME/launched\"")});
    auto port = mcp::ensure_hub(m_hub);
    ASSERT_FALSE(port);
    EXPECT_TRUE(port.error().message.starts_with("Hub was launched but never published a port within 1s"));
    EXPECT_FALSE(std::filesystem::exists(home() / "launched"));
    EXPECT_EQ(common_read(state_dir() / "mcp-launch.lock"), foreign);
}

TEST_F(HubDiscovery, LaunchLockStalenessByAge)
{
    struct Case { std::string_view name; std::string content; bool stale; };
    long long now = epoch_ms();
    // The second line holds the lock's time: 29s old is fresh and 31s old is stale, and a CR,
    // leading space or plus is tolerated. A missing, non-numeric, negative or future time also
    // counts as stale, so acquiring takes the lock over.
    const Case cases[] = {
        {"fresh", "1\n" + std::to_string(now - 29'000) + "\n", false},
        {"fresh with CR and plus", "1\r\n +" + std::to_string(now - 1'000) + "\r\n", false},
        {"older than the wait", "1\n" + std::to_string(now - 31'000) + "\n", true},
        {"single line", "1\n", true},
        {"not a number", "1\nsoon\n", true},
        {"negative", "1\n-5\n", true},
        {"dated in the future", "1\n" + std::to_string(now + 60'000) + "\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_state_file("mcp-launch.lock", c.content);
        auto lock = mcp::acquire_launch_lock();
        // owner is true only when this call took the lock.
        EXPECT_EQ(lock.owner, c.stale);
        std::string now_content = common_read(state_dir() / "mcp-launch.lock");
        if (c.stale) {
            ASSERT_TRUE(lock.content);
            EXPECT_EQ(now_content, *lock.content);
            // A lock this process takes holds its pid on the first line.
            EXPECT_TRUE(now_content.starts_with(std::to_string(::getpid()) + "\n"));
            // Release removes the file because it still holds what this process wrote.
            mcp::release_launch_lock(lock);
            EXPECT_FALSE(std::filesystem::exists(state_dir() / "mcp-launch.lock"));
        } else {
            EXPECT_EQ(now_content, c.content);
        }
    }
}

TEST_F(HubDiscovery, ReleaseLeavesALockThatAnotherAdapterTookOver)
{
    // No lock file exists yet, so acquiring succeeds.
    auto lock = mcp::acquire_launch_lock();
    ASSERT_TRUE(lock.owner);
    // Another adapter's content replaces ours, so release must leave the file in place.
    write_state_file("mcp-launch.lock", "4242\n" + std::to_string(epoch_ms()) + "\n");
    mcp::release_launch_lock(lock);
    EXPECT_TRUE(std::filesystem::exists(state_dir() / "mcp-launch.lock"));
}

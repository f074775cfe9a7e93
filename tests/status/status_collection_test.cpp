#include "status/status_collection.h"
#include "status/status_texts.h"

#include "mcp/fake_hub.h"
#include "mcp/hub_test_fixture.h"

#include <gtest/gtest.h>

using test_support::FakeAnswer;
using test_support::FakeHub;
using test_support::FakeRequest;
using test_support::ScopedEnv;
using namespace std::chrono_literals;

namespace {

const std::string start_hint(connections::text::start_hint);
const std::string not_running = "Hub is not running (no ~/.quillframe/mcp-port). " + start_hint;

class StatusCollection : public test_support::HubClientTest {
protected:
    connections::McpStatusReport collect()
    {
        connections::StatusSources sources;
        sources.applications_binary = home() / "no-such-app";
        sources.request_limit = 800ms;
        return connections::collect_status_report(sources);
    }
    std::string port_file() const { return (state_dir() / "mcp-port").string(); }

    ScopedEnv m_no_user_profile {"USERPROFILE", nullptr};
    ScopedEnv m_no_codex_sandbox {"CODEX_SANDBOX", nullptr};
    ScopedEnv m_no_codex_thread {"CODEX_THREAD_ID", nullptr};
    ScopedEnv m_no_chatgpt {"CHATGPT_LOCAL_WORKSPACE", nullptr};
    ScopedEnv m_no_cursor {"CURSOR_SANDBOX", nullptr};
    ScopedEnv m_no_app_sandbox {"APP_SANDBOX_CONTAINER_ID", nullptr};
};

} // namespace

TEST_F(StatusCollection, AHealthyHubListsItsWindowsWithoutPopoversAndSendsTheToken)
{
    FakeHub hub([](const FakeRequest& request) {
        if (request.target == "/mcp/windows")
            return FakeAnswer {200, R"({"windows":[{"window_label":"chart-a"},{"window_label":"popover-x-1"},)"
                                    R"({"window_label":7},{"title":"no label"},{"window_label":"main"}]})"};
        return FakeAnswer {200, R"({"port":1})"};
    });
    publish_port(hub.port());
    write_state_file("mcp-token", "  secret-token\n");

    auto report = collect();
    EXPECT_TRUE(report.hub_ok);
    EXPECT_EQ(report.port, hub.port());
    EXPECT_FALSE(report.bridge_error);
    EXPECT_FALSE(report.windows_error);
    EXPECT_EQ(report.chart_labels, (std::vector<std::string> {"chart-a", "main"}));
    EXPECT_EQ(report.mcp_port_file, port_file() + " (" + std::to_string(hub.port()) + ")");

    auto requests = hub.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/mcp/port");
    EXPECT_EQ(requests[0].headers.count("x-quillframe-token"), 0u) << "the probe goes without the token";
    EXPECT_EQ(requests[1].target, "/mcp/windows");
    EXPECT_EQ(requests[1].headers["x-quillframe-token"], "secret-token");
}

TEST_F(StatusCollection, AFailedWindowListStillCountsAsAHubThatAnswered)
{
    struct Case { const char* name; FakeAnswer windows; std::string want_error_start; };
    const Case cases[] = {
        {"refused by the sign-in gate", {401, "not_authenticated", "text/plain"},
            "HTTP 401 Unauthorized from /mcp/windows: not_authenticated Hub login gate rejected this"},
        {"not JSON", {200, "<html>", "text/html"}, "invalid JSON from /mcp/windows: "},
        {"no windows member", {200, R"({"other":[]})"}, ""},
        {"windows not an array", {200, R"({"windows":{"window_label":"chart-a"}})"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHub hub([&](const FakeRequest& request) {
            return request.target == "/mcp/windows" ? c.windows : FakeAnswer {200, "{}"};
        });
        publish_port(hub.port());
        auto report = collect();
        EXPECT_TRUE(report.hub_ok);
        EXPECT_TRUE(report.chart_labels.empty());
        if (c.want_error_start.empty()) {
            EXPECT_FALSE(report.windows_error);
        } else {
            ASSERT_TRUE(report.windows_error);
            EXPECT_TRUE(report.windows_error->starts_with(c.want_error_start)) << *report.windows_error;
        }
    }
}

TEST_F(StatusCollection, AWindowListThatNeverAnswersIsNamedAndBounded)
{
    FakeHub hub([](const FakeRequest& request) {
        FakeAnswer answer {200, "{}"};
        answer.never_answer = request.target == "/mcp/windows";
        return answer;
    });
    publish_port(hub.port());
    auto report = collect();
    EXPECT_TRUE(report.hub_ok);
    ASSERT_TRUE(report.windows_error);
    EXPECT_TRUE(report.windows_error->starts_with("request to /mcp/windows failed: ")) << *report.windows_error;
}

TEST_F(StatusCollection, EachWayTheBridgeFailsHasItsOwnMessage)
{
    FakeHub missing_route([](const FakeRequest&) { return FakeAnswer {404, "nope", "text/plain"}; });
    publish_port(missing_route.port());
    auto answered = collect();
    EXPECT_FALSE(answered.hub_ok);
    EXPECT_FALSE(answered.port);
    EXPECT_EQ(answered.bridge_error, "Hub answered on " + std::to_string(missing_route.port()) + " with HTTP 404. " + start_hint);
    EXPECT_EQ(missing_route.requests().size(), 1u) << "no window list after a failed probe";

    // A port nothing listens on: take one from a server that is gone again.
    uint16_t closed_port = [] { FakeHub gone([](const FakeRequest&) { return FakeAnswer {}; }); return gone.port(); }();
    publish_port(closed_port);
    auto stale = collect();
    ASSERT_TRUE(stale.bridge_error);
    const std::string stale_start = "Stale or unreachable ~/.quillframe/mcp-port (" + std::to_string(closed_port) + ") — ";
    EXPECT_TRUE(stale.bridge_error->starts_with(stale_start)) << *stale.bridge_error;
    EXPECT_TRUE(stale.bridge_error->ends_with(
        ". A running Hub repairs this file itself within a few seconds, so retry before doing anything else; do not "
        "delete the file, because a live Hub that is merely slow to answer would then be replaced by a second one. If "
        "it persists, " + start_hint
        + "Tip: sandboxed agents often block 127.0.0.1 even when Hub is up — if Hub windows are visible, approve "
          "loopback for the adapter and re-check."))
        << *stale.bridge_error;
    EXPECT_TRUE(stale.chart_labels.empty());
    EXPECT_FALSE(stale.windows_error);

    ScopedEnv sandbox("SANDBOX", "1");
    auto blocked = collect();
    ASSERT_TRUE(blocked.bridge_error);
    EXPECT_TRUE(blocked.bridge_error->starts_with("Port file says " + std::to_string(closed_port)
        + ", but loopback HTTP was denied ("))
        << *blocked.bridge_error;
    EXPECT_TRUE(blocked.bridge_error->ends_with(
        "). If this process is inside a sandboxed agent (Codex / ChatGPT / similar), approve network/loopback access "
        "for quillframe — Hub may still be healthy outside the sandbox. Re-run status after approval, or run "
        "--mcp-status in a normal Terminal."));
}

TEST_F(StatusCollection, ThePortFileIsShownAsItIsWhileOnlyAValidPortIsProbed)
{
    struct Case { const char* name; std::optional<std::string> content; std::string want_display; };
    const Case cases[] = {
        {"missing", std::nullopt, " (missing)"},
        {"zero", "0", " (0)"},
        {"not a number", "  soon\n", " (soon)"},
        {"not UTF-8", "\xff\xfe", " ()"},
        {"empty", "", " ()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(state_dir() / "mcp-port");
        if (c.content)
            write_state_file("mcp-port", *c.content);
        auto report = collect();
        EXPECT_EQ(report.mcp_port_file, port_file() + c.want_display);
        EXPECT_EQ(report.bridge_error, not_running);
        EXPECT_FALSE(report.hub_ok);
    }
}

TEST_F(StatusCollection, WithoutAHomeFolderEveryHomeBasedLineSaysSo)
{
    ScopedEnv no_home("HOME", nullptr);
    auto report = collect();
    EXPECT_EQ(report.local_bin_link, "home dir unset");
    EXPECT_EQ(report.mcp_port_file, "home dir unset");
    EXPECT_EQ(report.bridge_error, not_running);
    EXPECT_EQ(report.providers, (std::vector<std::string> {"home dir unset (neither HOME nor USERPROFILE is set)"}));
}

TEST_F(StatusCollection, InstallPlacesAreLookedUpNotAssumed)
{
    auto missing = collect();
    EXPECT_EQ(missing.applications_binary, "missing");
    EXPECT_EQ(missing.local_bin_link, "not installed");
    ASSERT_TRUE(missing.this_process);
    EXPECT_EQ(*missing.this_process, std::filesystem::read_symlink("/proc/self/exe").string());

    std::filesystem::create_directories(home() / ".local" / "bin");
    std::filesystem::create_symlink("/bin/sh", home() / ".local" / "bin" / "quillframe");
    connections::StatusSources sources;
    sources.applications_binary = "/bin/sh";
    auto found = connections::collect_status_report(sources);
    EXPECT_EQ(found.applications_binary, "found");
    EXPECT_EQ(found.local_bin_link, "found → " + (home() / ".local/bin/quillframe").string());
}

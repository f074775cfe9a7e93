// The routes whose work is a job on the UI thread, when that thread is late:
// a job it started before the route's limit and that ends after it is waited
// for and answered with what it did; a job it had not reached by the limit
// is withdrawn, changes nothing and never runs later, and the answer says
// so. Either way the answer and the chart agree.

#include "hub/http/chart_route_fixture.h"

#include <atomic>

namespace hub::http::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test_support::FakeDesktop;

class LateUiRoutes;

// What each route changes, and how to read it back.
struct RouteCase {
    const char* name;
    std::function<Reply(LateUiRoutes&, const std::string& label)> send;
    std::function<bool(LateUiRoutes&, const std::string& label)> changed;
    std::string done_body;
};

const json applied_document = { { "type", "bar" }, { "title", "Applied" } };

class LateUiRoutes : public ChartRouteTest {
protected:
    LateUiRoutes() : ChartRouteTest(FakeDesktop::UiThread::own, short_limits()) {}

    // Each route's limit passes once its job has started, however late the
    // UI thread reached it, and the job goes on past it.
    void make_started_jobs_late()
    {
        hub().ui_job_limit = [this]() -> HubContext::UiJobLimit {
            return [this](const std::function<void()>& pass_limit) {
                pass_limit();
                ++m_late_jobs;
            };
        };
    }

    json hub_copy(const std::string& label)
    {
        auto data = state().mcp_chart_data.lock();
        auto found = data->find(label);
        return found == data->end() ? json(nullptr) : found->second.document();
    }

    std::atomic<int> m_late_jobs {0};

    // Lambdas made here have the fixture's access to the routes and the fakes.
    static std::vector<RouteCase> route_cases()
    {
        return {
            { "apply",
                [](LateUiRoutes& t, const std::string& label) {
                    return t.post("/mcp/apply", json { { "window_label", label }, { "chart_data", applied_document } });
                },
                [](LateUiRoutes& t, const std::string& label) { return t.hub_copy(label) == applied_document; },
                R"({"applied":true,"ok":true,"status":"unsaved"})" },
            { "close",
                [](LateUiRoutes& t, const std::string& label) {
                    (*t.state().mcp_created_windows.lock()).insert(label);
                    return t.post("/mcp/close", json { { "window_label", label } });
                },
                [](LateUiRoutes& t, const std::string& label) { return !t.desktop.windows.window_exists(label); },
                R"({"ok":true,"surface":"desktop"})" },
            { "save as",
                [](LateUiRoutes& t, const std::string& label) {
                    return t.post("/mcp/save_as", json { { "window_label", label } });
                },
                [](LateUiRoutes& t, const std::string& label) {
                    for (const auto& call : t.desktop.windows.page_function_calls())
                        if (call.label == label && call.function_name == "__quillframeMenuAction")
                            return true;
                    return false;
                },
                R"({"ok":true})" },
        };
    }
};

TEST_F(LateUiRoutes, AJobStartedBeforeTheLimitIsAnsweredWithWhatItDid)
{
    make_started_jobs_late();
    for (const auto& c : route_cases()) {
        SCOPED_TRACE(c.name);
        auto label = open_window();
        const int late_before = m_late_jobs.load();
        auto reply = c.send(*this, label);
        EXPECT_GT(m_late_jobs.load(), late_before) << "the route's job was not held past its limit";
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.body, c.done_body);
        EXPECT_TRUE(c.changed(*this, label));
    }

    // A window opened for a request, as create and edit open theirs.
    auto created = post("/mcp/create_async", json { { "type", "pie" } });
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_TRUE(desktop.windows.window_exists(json::parse(created.body)["window_label"].get<std::string>()));
}

TEST_F(LateUiRoutes, AJobNotReachedByTheLimitChangesNothingAndSaysSo)
{
    for (const auto& c : route_cases()) {
        SCOPED_TRACE(c.name);
        auto label = open_window();
        const json before = hub_copy(label);
        desktop.ui.block_ui_thread();
        auto reply = c.send(*this, label);
        desktop.ui.release_ui_thread();
        desktop.ui.run_ui_tasks();
        EXPECT_EQ(reply.status, 500);
        EXPECT_EQ(reply.body, "timed out waiting for the desktop event loop");
        EXPECT_FALSE(c.changed(*this, label)) << "a job answered as timed out ran";
        EXPECT_EQ(hub_copy(label), before);
        EXPECT_TRUE(desktop.windows.window_exists(label));
    }

    const auto windows = desktop.windows.window_labels().size();
    desktop.ui.block_ui_thread();
    auto created = post("/mcp/create_async", json { { "type", "pie" } });
    desktop.ui.release_ui_thread();
    desktop.ui.run_ui_tasks();
    EXPECT_EQ(created.status, 500);
    EXPECT_EQ(desktop.windows.window_labels().size(), windows) << "a window was opened for a request answered 500";
}

} // namespace
} // namespace hub::http::test

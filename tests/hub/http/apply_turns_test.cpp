// Applies sent to a chart window whose page was lost, through the real Hub on
// the fake desktop: what waits for the page loaded again is bounded in bytes
// and refused past the bound (never an earlier apply dropped), the Hub's copy
// never goes back past an apply not yet answered, the page is ready once it
// has answered every apply it took, and a request received between two
// applies reaches the page between them, or, past its readiness limit, is
// answered as not ready rather than overtake them.

#include "hub/charts/unanswered_applies.h"
#include "hub/http/chart_route_fixture.h"

#include <gmock/gmock.h>

namespace hub::http::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class AppliesToALostPage : public ChartRouteTest {
protected:
    void SetUp() override
    {
        ChartRouteTest::SetUp();
        hub().after_pause = [this](std::chrono::milliseconds, std::function<void()> task) { m_paused = std::move(task); };
        desktop.windows.set_page_function_result("__quillframeApplyMcpPayload", json(true));
    }

    void invoke(const std::string& label, const char* command, json arguments)
    {
        auto reply = desktop.windows.invoke(label, command, std::move(arguments));
        ASSERT_TRUE(desktop.windows.wait_for_reply(*reply)) << command;
        EXPECT_TRUE(reply->ok()) << command << ": " << reply->value();
    }

    // The applies the page was offered, in order: {payload, request id}.
    std::vector<json> offers(const std::string& label)
    {
        std::vector<json> calls;
        for (const auto& call : desktop.windows.page_function_calls())
            if (call.label == label && call.function_name == "__quillframeApplyMcpPayload")
                calls.push_back(call.arguments);
        return calls;
    }

    // A ready window showing `before`, whose page is then lost: it waits in
    // the pause before its page is loaded again.
    std::string lost_window(const json& before)
    {
        auto label = ready_window();
        invoke(label, "report_mcp_chart_data", {{"chartData", before}});
        m_paused = nullptr;
        desktop.windows.page_process_ends(label);
        EXPECT_TRUE(desktop.ui.run_ui_until([&] { return m_paused != nullptr; }));
        return label;
    }

    // Ends the pause; the page loaded again boots, reports `shown` and ready.
    void page_back(const std::string& label, const json& shown)
    {
        const auto reloads = desktop.windows.window(label)->page_reloads;
        desktop.ui.post_ui(std::move(m_paused));
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return desktop.windows.window(label)->page_reloads == reloads + 1; }));
        invoke(label, "report_mcp_chart_data", {{"chartData", shown}});
        invoke(label, "report_mcp_chart_ready", {{"ready", true}});
    }

    json hub_copy(const std::string& label) { return (*state().mcp_chart_data.lock())[label]; }
    bool ready(const std::string& label) { return (*state().mcp_ready_map.lock())[label]; }

    std::string token()
    {
        std::string text;
        std::ifstream(home() / ".quillframe" / "mcp-token") >> text;
        return text;
    }

    std::function<void()> m_paused;
};

// A valid document and then patches and malformed documents up to the
// bound: every one answered applied is offered to the page loaded again, in
// order; the one past the bound is refused, naming why, and changes nothing.
// Whatever the page says of the document (taken or refused), the Hub's copy
// is never older than the last apply it has not answered, and the window is
// ready only once the page has answered every apply it took.
TEST_F(AppliesToALostPage, AreBoundInBytesOfferedInOrderAndNeverDropped)
{
    struct Case {
        const char* name;
        bool document_taken;
    };
    const Case cases[] = {{"document taken", true}, {"document refused", false}};
    const json before = {{"title", "before"}};
    const json document = {{"title", "document"}};
    const json malformed = {{"data", nullptr}};
    const std::vector<json> after = {
        {{"chart_patch", {{"subtitle", "one"}}}}, {{"chart_data", malformed}}, {{"chart_patch", {{"subtitle", "two"}}}}};
    std::size_t bound = apply_bytes(document, nullptr);
    for (const auto& body : after)
        bound += apply_bytes(body.value("chart_data", json()), body.value("chart_patch", json()));
    hub().limits.unanswered_apply_bytes = bound;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = lost_window(before);
        ASSERT_EQ(post("/mcp/apply", json {{"window_label", label}, {"chart_data", document}}).body,
            R"({"applied":true,"ok":true,"status":"unsaved"})");
        for (auto body : after) {
            body["window_label"] = label;
            ASSERT_EQ(post("/mcp/apply", body).body, R"({"applied":true,"ok":true,"status":"unsaved"})");
        }
        const json past = {{"subtitle", "past the bound"}};
        auto refused = post("/mcp/apply", json {{"window_label", label}, {"chart_patch", past}});
        EXPECT_EQ(refused.status, 503);
        EXPECT_EQ(refused.body,
            "applies waiting for this window's page already hold " + std::to_string(bound) + " bytes, and this one's "
                + std::to_string(apply_bytes(nullptr, past)) + " bytes would pass the limit of " + std::to_string(bound)
                + " bytes: it was not applied; send it again once the window is ready (GET /mcp/wait_ready)");
        EXPECT_EQ(hub_copy(label), malformed) << "the last document answered applied";

        // Back: its first report is of the chart it booted with, which
        // undoes no apply.
        page_back(label, before);
        EXPECT_EQ(hub_copy(label), malformed);
        // Each is offered once the page has taken the one before into its turn.
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return offers(label).size() == 1 + after.size(); }));
        std::vector<json> payloads;
        for (const auto& offered : offers(label))
            payloads.push_back(offered[0]);
        EXPECT_EQ(payloads,
            (std::vector<json> {{{"chartData", document}, {"chartPatch", nullptr}},
                {{"chartData", nullptr}, {"chartPatch", {{"subtitle", "one"}}}},
                {{"chartData", malformed}, {"chartPatch", nullptr}},
                {{"chartData", nullptr}, {"chartPatch", {{"subtitle", "two"}}}}}));
        for (std::size_t answered = 0; answered < payloads.size(); ++answered) {
            const auto offered = offers(label)[answered];
            EXPECT_FALSE(ready(label)) << "ready before answering the apply offered " << answered;
            const bool taken = answered == 0 ? c.document_taken : offered[0]["chartData"] != malformed;
            json shown = c.document_taken ? document : before;
            if (answered >= 1)
                shown["subtitle"] = "one";
            if (answered >= 3)
                shown["subtitle"] = "two";
            invoke(label, "report_mcp_chart_data",
                {{"chartData", shown}, {"applyRequestId", offered[1]}, {"applyRefused", !taken}});
            // The document is the Hub's copy until the malformed one after it
            // is answered; that refusal brings the page's chart back.
            if (answered < 2)
                EXPECT_EQ(hub_copy(label), malformed);
            else
                EXPECT_EQ(hub_copy(label), shown);
        }
        EXPECT_TRUE(ready(label)) << "the page answered every apply it took";
        desktop.ui.run_ui_tasks();
        EXPECT_EQ(offers(label).size(), 1 + after.size()) << "the refused apply reached the page";

        // Answered, they leave room: the next apply is taken.
        EXPECT_EQ(post("/mcp/apply", json {{"window_label", label}, {"chart_patch", past}}).status, 200);
    }
}

// An operation received between two applies while the page is lost reaches
// the page loaded again between them: after the first is taken, and before
// the second is offered.
TEST_F(AppliesToALostPage, AnOperationReachesThePageLoadedAgainInTheOrderTheHubReceivedIt)
{
    hub().limits.page_answer = 30s;
    const json before = {{"title", "before"}};
    const json first = {{"title", "first"}};
    const json second = {{"title", "second"}};
    auto label = lost_window(before);
    ASSERT_EQ(post("/mcp/apply", json {{"window_label", label}, {"chart_data", first}}).status, 200);
    Call op_call {"POST", "/mcp/op", {{"content-type", "application/json"}, {"x-quillframe-token", token()}},
        json {{"window_label", label}, {"op", "edit"}, {"args", {{"title", "edited"}}}}.dump()};
    auto op = std::async(std::launch::async, [port = m_app->server()->port(), op_call] { return send(port, op_call); });
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return !(*state().chart_pages.lock())[label].waiting_requests.empty(); }));
    ASSERT_EQ(post("/mcp/apply", json {{"window_label", label}, {"chart_data", second}}).status, 200);

    auto op_events = [&] {
        std::vector<json> sent;
        for (const auto& event : desktop.windows.emitted_events())
            if (event.label == label && event.event == "quillframe:mcp-op")
                sent.push_back(event.payload);
        return sent;
    };
    // The first apply is taken into the page's turn, then the operation
    // goes; the apply after it waits for it to end.
    page_back(label, before);
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return op_events().size() == 1; }));
    ASSERT_EQ(offers(label).size(), 1u) << "the apply received after the operation was offered before it";
    EXPECT_EQ(offers(label)[0][0]["chartData"], first);
    invoke(label, "report_mcp_chart_data", {{"chartData", first}, {"applyRequestId", offers(label)[0][1]}});
    desktop.ui.run_ui_tasks();
    EXPECT_EQ(offers(label).size(), 1u) << "the apply received after the operation was offered before it ended";
    const auto request_id = op_events()[0]["requestId"];
    invoke(label, "report_mcp_chart_data", {{"chartData", {{"title", "edited"}}}, {"requestId", request_id}});
    invoke(label, "report_mcp_op_result", {{"requestId", request_id}, {"ok", true}});
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return op.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(op.get().status, 200);

    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return offers(label).size() == 2; }));
    EXPECT_EQ(offers(label)[1][0]["chartData"], second);
    EXPECT_FALSE(ready(label));
    invoke(label, "report_mcp_chart_data", {{"chartData", second}, {"applyRequestId", offers(label)[1][1]}});
    EXPECT_TRUE(ready(label));
    EXPECT_EQ(hub_copy(label), second);
}

// An operation whose readiness limit ends while an apply received before it
// is still offered to the page loaded again (a long document the page is
// still taking) is answered as not ready, and never reaches the page: sent
// at its limit, it would overtake that apply. The apply, answered later,
// is the chart.
TEST_F(AppliesToALostPage, AnOperationAtItsReadinessLimitNeverOvertakesAnApplyReceivedBeforeIt)
{
    hub().limits.page_answer = 30s;
    hub().limits.round_trip_ready = 1s;
    const json before = {{"title", "before"}};
    const json first = {{"title", "first"}};
    auto label = lost_window(before);
    ASSERT_EQ(post("/mcp/apply", json {{"window_label", label}, {"chart_data", first}}).status, 200);
    page_back(label, before);
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return offers(label).size() == 1; }));

    Call op_call {"POST", "/mcp/op", {{"content-type", "application/json"}, {"x-quillframe-token", token()}},
        json {{"window_label", label}, {"op", "edit"}, {"args", {{"title", "edited"}}}}.dump()};
    auto op = std::async(std::launch::async, [port = m_app->server()->port(), op_call] { return send(port, op_call); });
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return op.wait_for(0s) == std::future_status::ready; }));
    const auto answer = op.get();
    EXPECT_EQ(answer.status, 408) << answer.body;
    for (const auto& event : desktop.windows.emitted_events())
        EXPECT_FALSE(event.label == label && event.event == "quillframe:mcp-op") << "the operation overtook the apply";

    invoke(label, "report_mcp_chart_data", {{"chartData", first}, {"applyRequestId", offers(label)[0][1]}});
    EXPECT_TRUE(ready(label));
    EXPECT_EQ(hub_copy(label), first);
}

} // namespace
} // namespace hub::http::test

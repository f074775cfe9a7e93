// Applies sent to a chart window whose page was lost, through the real Hub on
// the fake desktop: what waits for the page loaded again is bounded in bytes
// and refused past the bound (never an earlier apply dropped), the Hub's copy
// never goes back past an apply not yet answered, the page is ready once it
// has answered every apply it took, and a request received between two
// applies reaches the page between them, or, past its readiness limit, is
// answered as not ready rather than overtake them. A running page gets its
// applies and requests in the same order, and an apply ends only by its
// page's answer, however long the page takes.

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
        desktop.windows.set_page_function_result("__quillframeApplyMcpOffer", json(true));
    }

    void invoke(const std::string& label, const char* command, json arguments)
    {
        auto reply = desktop.windows.invoke(label, command, std::move(arguments));
        ASSERT_TRUE(desktop.windows.wait_for_reply(*reply)) << command;
        EXPECT_TRUE(reply->ok()) << command << ": " << reply->value();
    }

    // The applies the page was offered, in order, whether handed one by one
    // or several in one offer: {payload, request id}.
    std::vector<json> offers(const std::string& label)
    {
        std::vector<json> calls;
        for (const auto& call : desktop.windows.page_function_calls()) {
            if (call.label != label)
                continue;
            if (call.function_name == "__quillframeApplyMcpPayload")
                calls.push_back(call.arguments);
            if (call.function_name == "__quillframeApplyMcpOffer")
                calls.insert(calls.end(), call.arguments[0].begin(), call.arguments[0].end());
        }
        return calls;
    }

    // How many offers of held applies the page was handed.
    std::size_t offer_calls(const std::string& label)
    {
        std::size_t count = 0;
        for (const auto& call : desktop.windows.page_function_calls())
            count += call.label == label && call.function_name == "__quillframeApplyMcpOffer";
        return count;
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

    json hub_copy(const std::string& label) { return (*state().mcp_chart_data.lock())[label].document(); }
    bool ready(const std::string& label) { return (*state().mcp_ready_map.lock())[label]; }

    std::string token()
    {
        std::string text;
        std::ifstream(home() / ".quillframe" / "mcp-token") >> text;
        return text;
    }

    // POST /mcp/op with an edit, answered on its own thread.
    std::future<Reply> start_op(const std::string& label, const json& args)
    {
        Call call {"POST", "/mcp/op", {{"content-type", "application/json"}, {"x-quillframe-token", token()}},
            json {{"window_label", label}, {"op", "edit"}, {"args", args}}.dump()};
        return std::async(std::launch::async, [port = m_app->server()->port(), call] { return send(port, call); });
    }

    std::vector<json> op_events(const std::string& label)
    {
        std::vector<json> sent;
        for (const auto& event : desktop.windows.emitted_events())
            if (event.label == label && event.event == "quillframe:mcp-op")
                sent.push_back(event.payload);
        return sent;
    }

    // The page ran the operation: it reports the chart it made, then answers.
    void answer_op(const std::string& label, const json& request_id, const json& shown)
    {
        invoke(label, "report_mcp_chart_data", {{"chartData", shown}, {"requestId", request_id}});
        invoke(label, "report_mcp_op_result", {{"requestId", request_id}, {"ok", true}});
    }

    // The operation `op`, received between the applies `first` and
    // `second`, reaches the page after the first was handed to it; the
    // second is handed only once the operation has ended. Once the page has
    // answered both, the window is ready with the second.
    void goes_between(const std::string& label, std::future<Reply>& op, const json& first, const json& second)
    {
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return op_events(label).size() == 1; }));
        ASSERT_EQ(offers(label).size(), 1u) << "the apply received after the operation was handed before it";
        EXPECT_EQ(offers(label)[0][0]["chartData"], first);
        invoke(label, "report_mcp_chart_data", {{"chartData", first}, {"applyRequestId", offers(label)[0][1]}});
        desktop.ui.run_ui_tasks();
        EXPECT_EQ(offers(label).size(), 1u) << "the apply received after the operation was handed before it ended";
        answer_op(label, op_events(label)[0]["requestId"], {{"title", "edited"}});
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return op.wait_for(0s) == std::future_status::ready; }));
        EXPECT_EQ(op.get().status, 200);

        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return offers(label).size() == 2; }));
        EXPECT_EQ(offers(label)[1][0]["chartData"], second);
        EXPECT_FALSE(ready(label));
        invoke(label, "report_mcp_chart_data", {{"chartData", second}, {"applyRequestId", offers(label)[1][1]}});
        EXPECT_TRUE(ready(label));
        EXPECT_EQ(hub_copy(label), second);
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
        // All are offered together, in the order they came, in one offer.
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return offers(label).size() == 1 + after.size(); }));
        EXPECT_EQ(offer_calls(label), 1u);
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
    auto op = start_op(label, {{"title", "edited"}});
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return !(*state().chart_pages.lock())[label].waiting_requests.empty(); }));
    ASSERT_EQ(post("/mcp/apply", json {{"window_label", label}, {"chart_data", second}}).status, 200);
    // The first apply is taken into the page's turn, then the operation
    // goes; the apply after it waits for it to end.
    page_back(label, before);
    goes_between(label, op, first, second);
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

    auto op = start_op(label, {{"title", "edited"}});
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return op.wait_for(0s) == std::future_status::ready; }));
    const auto answer = op.get();
    EXPECT_EQ(answer.status, 408) << answer.body;
    for (const auto& event : desktop.windows.emitted_events())
        EXPECT_FALSE(event.label == label && event.event == "quillframe:mcp-op") << "the operation overtook the apply";

    invoke(label, "report_mcp_chart_data", {{"chartData", first}, {"applyRequestId", offers(label)[0][1]}});
    EXPECT_TRUE(ready(label));
    EXPECT_EQ(hub_copy(label), first);
}

// What waits for pages is kept as the text the page is handed, and counted
// as such. Pages that do not take their applies (here: lost, waiting to be
// loaded again) hold at most the bound across windows, each at least one
// apply; past it an apply to such a page is refused, naming the bound, and
// nothing is written. A page that takes its applies is answered as ever,
// whatever the others hold.
TEST_F(AppliesToALostPage, AppliesHeldForPagesNotTakingThemAreBoundAcrossWindowsAsText)
{
    const json before = {{"title", "before"}};
    const json document = {{"title", "document"}, {"values", {1, 2, 3}}};
    const std::size_t bytes = apply_bytes(document, nullptr);
    hub().limits.held_apply_bytes = 3 * bytes;
    hub().limits.apply_take_grace = std::chrono::hours(1);
    const auto apply = [&](const std::string& label) {
        return post("/mcp/apply", json {{"window_label", label}, {"chart_data", document}});
    };
    const auto first = lost_window(before);
    const auto second = lost_window(before);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(apply(first).status, 200) << i;
    {
        auto pages = state().chart_pages.lock();
        const auto& kept = (*pages)[first].unanswered_applies;
        ASSERT_EQ(kept.size(), 3u);
        EXPECT_EQ(*kept[0].payload, R"({"chartData":{"title":"document","values":[1,2,3]},"chartPatch":null})");
        EXPECT_EQ(kept[0].bytes, kept[0].payload->size());
        // Held until the page answers: its block is its length, not the
        // twice as much a text grown by doubling can take.
        EXPECT_EQ(kept[0].payload->capacity(), kept[0].payload->size());
        EXPECT_EQ((*pages)[first].unanswered_apply_bytes, 3 * bytes);
    }
    const std::string past = "applies held for pages that are lost, being loaded again or not taking them already hold "
        + std::to_string(3 * bytes) + " bytes across the Hub's windows, and this one's " + std::to_string(bytes)
        + " bytes would pass the limit of " + std::to_string(3 * bytes)
        + " bytes: it was not applied; send it again once the window is ready (GET /mcp/wait_ready)";
    auto refused = apply(first);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, past);
    EXPECT_EQ((*state().chart_pages.lock())[first].unanswered_applies.size(), 3u) << "nothing was written";
    EXPECT_EQ(apply(second).status, 200) << "a window holding nothing takes one";
    refused = apply(second);
    EXPECT_EQ(refused.status, 503);
    EXPECT_THAT(refused.body, ::testing::HasSubstr(" already hold " + std::to_string(4 * bytes) + " bytes across"));

    const auto live = ready_window();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(apply(live).body, R"({"applied":true,"ok":true,"status":"unsaved"})") << i;
}

// A page that is behind its applies (its process stopped a moment) while
// other windows fill the bound across windows is waited for, not refused:
// its apply is answered applied once the page says it has one. A page lost
// is refused at once, as one that has said nothing for the grace would be.
TEST_F(AppliesToALostPage, APageOnlyBehindIsWaitedForNotRefusedForWhatOtherWindowsHold)
{
    const json document = {{"title", "document"}, {"values", {1, 2, 3}}};
    const std::size_t bytes = apply_bytes(document, nullptr);
    hub().limits.held_apply_bytes = 3 * bytes;
    hub().limits.apply_take_grace = std::chrono::hours(1);
    // Behind as soon as one apply waits for its page's word.
    hub().limits.apply_take_slack = 0;
    const auto body = [&](const std::string& label) {
        return json {{"window_label", label}, {"chart_data", document}};
    };
    const auto lost = lost_window({{"title", "before"}});
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(post("/mcp/apply", body(lost)).status, 200) << i;

    const auto live = ready_window();
    desktop.windows.stop_page(live);
    ASSERT_EQ(post("/mcp/apply", body(live)).status, 200) << "a window holding nothing takes one";
    std::atomic<int> jobs {0};
    hub().ui_job_started = [&jobs] { ++jobs; };
    auto reply = request_later({"POST", "/mcp/apply", {{"content-type", "application/json"}}, body(live).dump()});
    // Its job has run twice: the route looked, found the page behind with
    // the bound passed, and looked again.
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return jobs.load() >= 2; }, 30s));
    EXPECT_NE(reply.wait_for(0s), std::future_status::ready) << "answered before its page said anything";
    EXPECT_EQ((*state().chart_pages.lock())[live].unanswered_applies.size(), 1u) << "recorded while in doubt";
    desktop.windows.continue_page(live);
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return reply.wait_for(0s) == std::future_status::ready; }, 30s));
    EXPECT_EQ(reply.get().body, R"({"applied":true,"ok":true,"status":"unsaved"})");
    EXPECT_EQ((*state().chart_pages.lock())[live].unanswered_applies.size(), 2u);

    hub().ui_job_started = nullptr;
    const auto refused = post("/mcp/apply", body(lost));
    EXPECT_EQ(refused.status, 503) << "a lost page is not waited for";
}

// A running page that works through what it took answers its applies, in
// whatever turn they go to it: as they come, or offered in order behind an
// operation it runs. Handed more while it works (it says nothing of those
// until it is done, which a loaded machine can stretch past any grace), it
// is never refused for what other windows hold, and what waits for it is
// not counted among what they hold. A page handed an apply with nothing of
// the window's to work on, and silent since, is still told apart: it is
// refused once it has gone quiet.
TEST_F(AppliesToALostPage, APageWorkingThroughItsAppliesIsNeverRefusedForWhatOtherWindowsHold)
{
    struct Case {
        const char* name;
        bool operation_first;
    };
    const Case cases[] = {{"handed as they come", false}, {"offered in order behind an operation", true}};
    hub().limits.page_answer = 30s;
    const json document = {{"title", "document"}, {"values", {1, 2, 3}}};
    const std::size_t bytes = apply_bytes(document, nullptr);
    hub().limits.held_apply_bytes = 3 * bytes;
    // No grace at all: a page that has not said it has an apply is behind,
    // and one that is not working has gone quiet, at once.
    hub().limits.apply_take_grace = 0ms;
    const auto lost = lost_window({{"title", "before"}});
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(post("/mcp/apply", json {{"window_label", lost}, {"chart_data", document}}).status, 200) << i;
    const auto held = [&] {
        auto pages = state().chart_pages.lock();
        return held_apply_bytes(*pages, std::chrono::steady_clock::now(), hub().limits);
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        auto label = ready_window();
        invoke(label, "report_mcp_chart_data", {{"chartData", {{"title", "before"}}}});
        const auto apply = [&](int i) {
            return post("/mcp/apply", json {{"window_label", label}, {"chart_patch", {{"subtitle", std::to_string(i)}}}});
        };
        std::future<Reply> op;
        if (test_case.operation_first) {
            op = start_op(label, {{"title", "edited"}});
            ASSERT_TRUE(desktop.ui.run_ui_until([&] { return op_events(label).size() == 1; }));
        }
        // The first is taken into the page's turn (behind the operation,
        // once that has ended); the page is then held while it works.
        ASSERT_EQ(apply(0).status, 200);
        if (test_case.operation_first) {
            EXPECT_TRUE(offers(label).empty()) << "handed before the operation received first";
            answer_op(label, op_events(label)[0]["requestId"], {{"title", "edited"}});
            ASSERT_TRUE(desktop.ui.run_ui_until([&] { return op.wait_for(0s) == std::future_status::ready; }));
            EXPECT_EQ(op.get().status, 200);
        }
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return offers(label).size() == 1; }));
        desktop.ui.run_ui_tasks();
        desktop.windows.stop_page(label);
        for (int i = 1; i < 6; ++i)
            EXPECT_EQ(apply(i).body, R"({"applied":true,"ok":true,"status":"unsaved"})") << i;
        EXPECT_EQ(held(), 3 * bytes) << "what waits for a working page was counted across windows";

        desktop.windows.continue_page(label);
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return offers(label).size() == 6; }));
        std::vector<std::string> ids;
        for (const auto& offered : offers(label))
            ids.push_back(offered[1]);
        const json shown = {{"title", test_case.operation_first ? "edited" : "before"}, {"subtitle", "5"}};
        invoke(label, "report_mcp_chart_data", {{"chartData", shown}, {"appliesTaken", ids}});
        invoke(label, "report_mcp_chart_ready", {{"ready", true}});
        EXPECT_TRUE(ready(label));
        EXPECT_EQ(hub_copy(label), shown);
    }

    const auto idle = ready_window();
    desktop.windows.stop_page(idle);
    ASSERT_EQ(post("/mcp/apply", json {{"window_label", idle}, {"chart_data", document}}).status, 200)
        << "a window holding nothing takes one";
    EXPECT_EQ(held(), 4 * bytes) << "a stopped page's apply is counted across windows";
    const auto refused = post("/mcp/apply", json {{"window_label", idle}, {"chart_data", document}});
    EXPECT_EQ(refused.status, 503) << "a page silent with nothing to work on has gone quiet";
    EXPECT_THAT(refused.body, ::testing::HasSubstr("across the Hub's windows"));
    desktop.windows.continue_page(idle);
}

// An apply a running page does not take (its function keeps saying no: a
// page still loading, or busy) is offered again and again, with no limit of
// the delivery's own: the window is not ready and the Hub's copy stays the
// document meanwhile, whatever the page reports of an older chart, and a
// page loaded after a loss is offered it. Only the page's own answer ends
// it: refused, the window is as ready as the page then says and its report
// is the Hub's copy.
TEST_F(AppliesToALostPage, AnApplyEndsOnlyByThePagesAnswer)
{
    const json before = {{"title", "before"}};
    const json sent = {{"title", "sent"}};
    auto label = ready_window();
    invoke(label, "report_mcp_chart_data", {{"chartData", before}});
    desktop.windows.set_page_function_result("__quillframeApplyMcpPayload", json(false));
    ASSERT_EQ(post("/mcp/apply", json {{"window_label", label}, {"chart_data", sent}}).status, 200);
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return offers(label).size() >= 5; }));
    invoke(label, "report_mcp_chart_data", {{"chartData", before}});
    invoke(label, "report_mcp_chart_ready", {{"ready", true}});
    EXPECT_FALSE(ready(label)) << "ready with an apply the page has not answered";
    EXPECT_EQ(hub_copy(label), sent);
    EXPECT_EQ((*state().chart_pages.lock())[label].unanswered_applies.size(), 1u);

    // Lost and loaded again: the page loaded instead takes it into its turn.
    desktop.windows.set_page_function_result("__quillframeApplyMcpPayload", json(true));
    m_paused = nullptr;
    desktop.windows.page_process_ends(label);
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return m_paused != nullptr; }));
    page_back(label, before);
    const auto in_turn = [&] {
        const auto& applies = (*state().chart_pages.lock())[label].unanswered_applies;
        return applies.size() == 1 && applies[0].in_turn_of == 1u;
    };
    ASSERT_TRUE(desktop.ui.run_ui_until(in_turn));
    const auto offered = offers(label).back();
    EXPECT_EQ(offered[0]["chartData"], sent);
    EXPECT_FALSE(ready(label));
    EXPECT_EQ(hub_copy(label), sent);

    // The page refuses it: it ends, and the page's chart is the Hub's copy.
    invoke(label, "report_mcp_chart_data",
        {{"chartData", before}, {"applyRequestId", offered[1]}, {"applyRefused", true}});
    EXPECT_TRUE((*state().chart_pages.lock())[label].unanswered_applies.empty());
    EXPECT_EQ(hub_copy(label), before);
    EXPECT_TRUE(ready(label)) << "the page had said it was ready";
    const auto answered = offers(label).size();
    desktop.ui.run_ui_tasks();
    EXPECT_EQ(offers(label).size(), answered) << "the refused apply was offered again";
}

// Applies and page requests to a running page take effect in the order the
// Hub received them. An operation received after an apply waits until the
// page has taken it into its turn (a ready report from before it does not
// count); an apply received while that operation waits is handed to the page
// only once the operation has ended.
TEST_F(AppliesToALostPage, ALivePageGetsAnOperationBetweenTwoAppliesBetweenThem)
{
    hub().limits.page_answer = 30s;
    const json first = {{"title", "first"}};
    const json second = {{"title", "second"}};
    auto label = ready_window();
    invoke(label, "report_mcp_chart_data", {{"chartData", {{"title", "before"}}}});
    ASSERT_EQ(post("/mcp/apply", json {{"window_label", label}, {"chart_data", first}}).status, 200);
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return offers(label).size() == 1; }));
    invoke(label, "report_mcp_chart_ready", {{"ready", true}});
    EXPECT_FALSE(ready(label)) << "a ready report from before the page answered the apply counted";

    auto op = start_op(label, {{"title", "edited"}});
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return !(*state().chart_pages.lock())[label].waiting_requests.empty(); }));
    ASSERT_EQ(post("/mcp/apply", json {{"window_label", label}, {"chart_data", second}}).status, 200);
    // The first is in the page's turn: the operation goes after it.
    goes_between(label, op, first, second);
    ASSERT_EQ(post("/mcp/apply", json {{"window_label", label}, {"chart_patch", {{"subtitle", "s"}}}}).status, 200);
    EXPECT_EQ(offers(label).size(), 3u) << "once nothing waits, applies are handed as they come again";
}

// An operation sent to a window whose page is still coming up waits for it;
// an apply received meanwhile waits for the operation, and reaches the page
// once the operation has ended.
TEST_F(AppliesToALostPage, AnApplyAfterAnOperationWaitingForANewPageWaitsForIt)
{
    hub().limits.page_answer = 30s;
    auto label = open_window();
    auto op = start_op(label, {{"title", "edited"}});
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return !(*state().chart_pages.lock())[label].waiting_requests.empty(); }));
    ASSERT_EQ(post("/mcp/apply", json {{"window_label", label}, {"chart_patch", {{"subtitle", "after"}}}}).status, 200);
    desktop.ui.run_ui_tasks();
    EXPECT_TRUE(offers(label).empty()) << "the apply was handed before the operation received first";
    EXPECT_TRUE(op_events(label).empty()) << "the operation went to a page not yet up";

    invoke(label, "report_mcp_chart_data", {{"chartData", {{"title", "booted"}}}});
    invoke(label, "report_mcp_chart_ready", {{"ready", true}});
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return op_events(label).size() == 1; }));
    desktop.ui.run_ui_tasks();
    EXPECT_TRUE(offers(label).empty());
    answer_op(label, op_events(label)[0]["requestId"], {{"title", "edited"}});
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return op.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(op.get().status, 200);
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return offers(label).size() == 1; }));
    EXPECT_EQ(offers(label)[0][0]["chartPatch"], (json {{"subtitle", "after"}}));
    EXPECT_FALSE(ready(label));
    invoke(label, "report_mcp_chart_data",
        {{"chartData", {{"title", "edited"}, {"subtitle", "after"}}}, {"applyRequestId", offers(label)[0][1]}});
    EXPECT_TRUE(ready(label));
}

// A running page that stops taking its applies (its process stopped) is
// handed none meanwhile: every apply is answered applied and kept as its
// text alone, and once the page shows it runs again they go to it together,
// in the order they came, in one offer; those received while it takes that
// one go in the next; after it has answered them, applies are handed to it
// as they come again.
TEST_F(AppliesToALostPage, AStoppedPageIsHandedNoneUntilItRunsAndThenEveryOneInOrder)
{
    hub().limits.apply_take_grace = 0ms;
    auto label = ready_window();
    invoke(label, "report_mcp_chart_data", {{"chartData", {{"title", "before"}}}});
    const auto apply_events = [&] {
        std::size_t count = 0;
        for (const auto& event : desktop.windows.emitted_events())
            count += event.label == label && event.event == "quillframe:mcp-apply-chart";
        return count;
    };
    desktop.windows.stop_page(label);
    const std::vector<json> bodies = {{{"chart_data", {{"title", "one"}}}}, {{"chart_patch", {{"subtitle", "two"}}}},
        {{"chart_data", {{"title", "three"}}}}, {{"chart_patch", {{"subtitle", "four"}}}}};
    for (auto body : bodies) {
        body["window_label"] = label;
        ASSERT_EQ(post("/mcp/apply", body).body, R"({"applied":true,"ok":true,"status":"unsaved"})");
    }
    std::vector<std::string> ids;
    std::vector<std::string> payloads;
    for (const auto& apply : (*state().chart_pages.lock())[label].unanswered_applies) {
        ids.push_back(apply.request_id);
        payloads.push_back(*apply.payload);
    }
    ASSERT_EQ(ids.size(), bodies.size());
    EXPECT_EQ(offers(label).size(), 1u) << "only the first apply was handed to the stopped page";
    EXPECT_EQ(apply_events(), 1u);
    EXPECT_EQ(hub_copy(label), (json {{"title", "three"}}));
    EXPECT_FALSE(ready(label));

    desktop.windows.continue_page(label);
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return offers(label).size() == bodies.size(); }));
    const auto offered = offers(label);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(offered[i][0].dump(), payloads[i]);
        EXPECT_EQ(offered[i][1], ids[i]);
    }
    EXPECT_EQ(apply_events(), 1u) << "the kept applies were offered, not sent twice";
    EXPECT_EQ(offer_calls(label), 1u) << "the kept applies were offered together";
    invoke(label, "report_mcp_chart_data",
        {{"chartData", {{"title", "three"}, {"subtitle", "four"}}}, {"appliesTaken", ids}});
    invoke(label, "report_mcp_chart_ready", {{"ready", true}});
    EXPECT_TRUE(ready(label));
    EXPECT_TRUE((*state().chart_pages.lock())[label].unanswered_applies.empty());

    ASSERT_EQ(post("/mcp/apply", json {{"window_label", label}, {"chart_patch", {{"subtitle", "five"}}}}).status, 200);
    EXPECT_EQ(offers(label).size(), bodies.size() + 1) << "a page taking its applies is handed them as they come";
    EXPECT_EQ(apply_events(), 2u);
}

// A page that fell behind takes what waits for it in one offer: those held
// while it was stopped go together, and those received while it had not
// yet taken that offer go together in the next, each in the order it came.
TEST_F(AppliesToALostPage, AppliesReceivedWhileAPageTakesAnOfferGoInTheNextOne)
{
    hub().limits.apply_take_grace = 0ms;
    auto label = ready_window();
    invoke(label, "report_mcp_chart_data", {{"chartData", {{"title", "before"}}}});
    const auto patch = [&](int i) {
        return post("/mcp/apply", json {{"window_label", label}, {"chart_patch", {{"subtitle", std::to_string(i)}}}});
    };
    desktop.windows.stop_page(label);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(patch(i).status, 200) << i;
    // It runs again, and is held once more while it takes the first offer.
    desktop.windows.continue_page(label);
    desktop.windows.stop_page(label);
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return offer_calls(label) == 1; }));
    for (int i = 4; i < 7; ++i)
        ASSERT_EQ(patch(i).status, 200) << i;
    desktop.ui.run_ui_tasks();
    EXPECT_EQ(offer_calls(label), 1u) << "an offer went while the page had not taken the one before";
    desktop.windows.continue_page(label);
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return offer_calls(label) == 2; }));
    std::vector<std::string> subtitles;
    std::vector<std::string> ids;
    for (const auto& offered : offers(label)) {
        subtitles.push_back(offered[0]["chartPatch"]["subtitle"]);
        ids.push_back(offered[1]);
    }
    EXPECT_EQ(subtitles, (std::vector<std::string> {"0", "1", "2", "3", "4", "5", "6"}));
    EXPECT_FALSE(ready(label));
    invoke(label, "report_mcp_chart_data", {{"chartData", {{"title", "before"}, {"subtitle", "6"}}}, {"appliesTaken", ids}});
    invoke(label, "report_mcp_chart_ready", {{"ready", true}});
    EXPECT_TRUE(ready(label));
    EXPECT_TRUE((*state().chart_pages.lock())[label].unanswered_applies.empty());
}

// One report answers the applies a page took together, and those it
// refused among them.
TEST_F(AppliesToALostPage, OneReportAnswersEveryApplyItNames)
{
    auto label = ready_window();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(post("/mcp/apply", json {{"window_label", label}, {"chart_patch", {{"subtitle", i}}}}).status, 200);
    std::vector<std::string> ids;
    for (const auto& apply : (*state().chart_pages.lock())[label].unanswered_applies)
        ids.push_back(apply.request_id);
    ASSERT_EQ(ids.size(), 3u);
    auto bad = desktop.windows.invoke(label, "report_mcp_chart_data", {{"chartData", json::object()}, {"appliesTaken", {1}}});
    ASSERT_TRUE(desktop.windows.wait_for_reply(*bad));
    EXPECT_FALSE(bad->ok());
    EXPECT_EQ((*state().chart_pages.lock())[label].unanswered_applies.size(), 3u);
    invoke(label, "report_mcp_chart_data",
        {{"chartData", {{"subtitle", 2}}}, {"appliesTaken", {ids[0], ids[2]}}, {"appliesRefused", {ids[1]}}});
    EXPECT_TRUE((*state().chart_pages.lock())[label].unanswered_applies.empty());
    EXPECT_EQ(hub_copy(label), (json {{"subtitle", 2}}));
}

} // namespace
} // namespace hub::http::test

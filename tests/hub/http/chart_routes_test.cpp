// The chart routes against the real Hub on the fake desktop: creation and
// opening, chart state, apply, save-as and close.

#include "hub/http/chart_route_fixture.h"

#include <gmock/gmock.h>

namespace hub::http::test {
namespace {

using nlohmann::json;

// These fixtures use ChartRouteTest's defaults: the test thread is the UI thread and runs its
// tasks while each request is out, with default limits.
class CreateAsyncRoute : public ChartRouteTest {};
class ChartStateRoutes : public ChartRouteTest {};
class ApplyRoute : public ChartRouteTest {};
class WindowActionRoutes : public ChartRouteTest {};
class OpsRoute : public ChartRouteTest {};

// A create with an empty body opens a new chart- window. Its label also serves as chart_ref, the
// status is unsaved and the surface is desktop. The Hub holds a null document for the window, and
// its outcome is neither cancelled nor saved to a PNG.
TEST_F(CreateAsyncRoute, EmptyBodyOpensAWindowAndRecordsNoDocument)
{
    auto reply = post("/mcp/create_async", json::object());
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto body = json::parse(reply.body);
    std::string label = body["window_label"];
    EXPECT_THAT(label, ::testing::StartsWith("chart-"));
    EXPECT_EQ(body, (json { { "chart_ref", label }, { "status", "unsaved" }, { "surface", "desktop" }, { "window_label", label } }));
    EXPECT_TRUE(desktop.windows.window_exists(label));
    EXPECT_EQ((*state().mcp_chart_data.lock())[label], nullptr);
    auto outcome = (*state().mcp_results.lock())[label];
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_FALSE(outcome.png_path);
}

// When the whole body consists of chart members, it becomes the window's document. It is the boot
// payload's initialCd with no initialFilePath, it is the recorded chart data, and the label is
// marked as made by MCP.
TEST_F(CreateAsyncRoute, ChartMembersAsTheWholeBodyBecomeTheNewWindowsDocument)
{
    json document = { { "type", "line" }, { "series", json::array({ 1.5, 2.25 }) } };
    auto reply = post("/mcp/create_async", document);
    ASSERT_EQ(reply.status, 200) << reply.body;
    std::string label = json::parse(reply.body)["window_label"];
    EXPECT_EQ((*state().boot_payloads.lock())[label]["initialCd"], document);
    EXPECT_EQ((*state().boot_payloads.lock())[label]["initialFilePath"], nullptr);
    EXPECT_EQ((*state().mcp_chart_data.lock())[label], document);
    EXPECT_TRUE(state().mcp_created_windows.lock()->contains(label));
}

TEST_F(CreateAsyncRoute, AWindowClosedAsSoonAsItOpensIsRecordedCancelledAndForgotten)
{
    for (json body : { json { { "type", "line" } }, json::object() }) {
        SCOPED_TRACE(body.dump());
        std::string token;
        std::ifstream(home() / ".quillframe" / "mcp-token") >> token;
        // The request is sent by hand rather than through post(). The window has to be closed from
        // inside the UI loop's predicate while the request is still out.
        Call call { "POST", "/mcp/create_async", { { "content-type", "application/json" }, { "x-quillframe-token", token } },
            body.dump() };
        uint16_t port = m_app->server()->port();
        auto reply = std::async(std::launch::async, [port, call] { return send(port, call); });
        // The window goes at the first UI turn after the one that opened it.
        std::string closed;
        // The predicate runs on each UI turn. The first time a chart- window exists, it is
        // force-closed. The closed guard makes sure that happens only once per case.
        ASSERT_TRUE(desktop.ui.run_ui_until([&] {
            if (closed.empty()) {
                for (const auto& label : desktop.windows.window_labels()) {
                    if (label.starts_with("chart-")) {
                        closed = label;
                        EXPECT_TRUE(static_cast<bool>(force_close_window(hub(), label)));
                    }
                }
            }
            return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }, std::chrono::seconds(30)));
        auto answer = reply.get();
        ASSERT_EQ(answer.status, 200) << answer.body;
        // The reply still names the closed window with status 200. The Hub then drops the window's
        // data and created mark and records it as cancelled, which /mcp/get reports.
        EXPECT_EQ(json::parse(answer.body)["window_label"], closed);
        EXPECT_FALSE(state().mcp_chart_data.lock()->contains(closed));
        EXPECT_FALSE(state().mcp_created_windows.lock()->contains(closed));
        EXPECT_TRUE((*state().mcp_results.lock())[closed].cancelled);
        EXPECT_EQ(json::parse(get("/mcp/get?window_label=" + closed).body)["status"], "cancelled");
    }
}

// Windows the user has put something in, such as a chart type or a file path, are never taken
// over. Only the empty window is reused, so the window count stays at three.
TEST_F(CreateAsyncRoute, AnEmptyCreateTakesOverOnlyAPristineWindow)
{
    auto users_chart = open_window(chart_boot_payload(json { { "chartType", "pie" } }, std::nullopt));
    auto users_file = open_window(chart_boot_payload(json { { "chartType", "line" } }, "/charts/q3.png"));
    auto empty = open_window();
    auto reply = post("/mcp/create_async", json::object());
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(json::parse(reply.body)["window_label"], empty);
    EXPECT_EQ(desktop.windows.window_labels().size(), 3u);

    // None is left that the user has not put something in.
    auto next = json::parse(post("/mcp/create_async", json::object()).body)["window_label"].get<std::string>();
    EXPECT_NE(next, users_chart);
    EXPECT_NE(next, users_file);
    EXPECT_NE(next, empty);
    EXPECT_EQ(desktop.windows.window_labels().size(), 4u);
}

// The surface is compared with "ce" ignoring case but without trimming. With no extension
// connected, "CE" and "Ce" get 502. " ce", other names and "" all fall back to the desktop.
TEST_F(CreateAsyncRoute, OnlyTheWordCeInAnyCaseChoosesTheExtension)
{
    struct Case { const char* surface; int status; };
    const Case cases[] = { { "CE", 502 }, { "Ce", 502 }, { " ce", 200 }, { "pptx", 200 }, { "", 200 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.surface);
        auto reply = post("/mcp/create_async", json { { "surface", c.surface } });
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (c.status == 502)
            EXPECT_EQ(reply.body, "Chrome extension is not connected");
        else
            EXPECT_EQ(json::parse(reply.body)["surface"], "desktop");
    }
}

// The path form reads a PNG's chart chunk. A file with one gives saved with its document, a PNG
// without one gives 400, an unreadable path gives 500, and a request with neither path nor label
// gives 400.
TEST_F(ChartStateRoutes, GetReadsChartFilesAndRefusesWhatIsNotOne)
{
    json document = { { "type", "clusteredBar" }, { "title", "T" } };
    auto with_chart = write_file("chart.png", chart_png(document));
    auto without_chart = write_file("plain.png", chart_png(std::nullopt));

    // The body is compared byte for byte. The members appear in McpChartResult's order, while
    // chart_data's own keys appear sorted, title before type.
    auto saved = get("/mcp/get?path=" + with_chart.string());
    ASSERT_EQ(saved.status, 200) << saved.body;
    // McpChartResult keeps its own member order.
    EXPECT_EQ(saved.body, R"({"status":"saved","window_label":null,"json_path":null,"png_path":")" + with_chart.string()
            + R"(","chart_data":{"title":"T","type":"clusteredBar"}})");

    auto plain = get("/mcp/get?path=" + without_chart.string());
    EXPECT_EQ(plain.status, 400);
    EXPECT_EQ(plain.body, "no chart data found in png");
    auto missing = get("/mcp/get?path=" + (home() / "nope.png").string());
    EXPECT_EQ(missing.status, 500);
    EXPECT_THAT(missing.body, ::testing::StartsWith("failed to read png file: "));
    auto neither = get("/mcp/get");
    EXPECT_EQ(neither.status, 400);
    EXPECT_EQ(neither.body, "path is required");
}

// The outcome decides the reply. A saved window answers with the document in its file, a dirty
// window is unsaved, and a cancelled one answers with the last reported data and no PNG.
TEST_F(ChartStateRoutes, GetForAWindowFollowsItsOutcome)
{
    json stored = { { "type", "pie" } };
    json reported = { { "type", "line" } };
    auto file = write_file("saved.png", chart_png(stored));
    // A label the Hub has never seen is not an error: it reads as unsaved, with every other member
    // null.
    EXPECT_EQ(get("/mcp/get?window_label=chart-never").body,
        R"({"status":"unsaved","window_label":"chart-never","json_path":null,"png_path":null,"chart_data":null})");

    (*state().mcp_chart_data.lock())["chart-a"] = reported;
    (*state().mcp_results.lock())["chart-a"] = McpSaveOutcome { std::nullopt, file.string(), false };
    // With window_label given, the path parameter is ignored. The answer comes from the outcome's
    // png_path.
    auto clean = json::parse(get("/mcp/get?window_label=chart-a&path=ignored.png").body);
    EXPECT_EQ(clean["status"], "saved");
    EXPECT_EQ(clean["chart_data"], stored) << "a saved window answers with its file's document";

    (*state().window_states.lock())["chart-a"] = true;
    // Setting the window's state to true, meaning it has changes, turns the saved outcome back
    // into unsaved.
    EXPECT_EQ(json::parse(get("/mcp/get?window_label=chart-a").body)["status"], "unsaved");

    (*state().mcp_results.lock())["chart-a"] = McpSaveOutcome { std::nullopt, std::nullopt, true };
    auto cancelled = json::parse(get("/mcp/get?window_label=chart-a").body);
    EXPECT_EQ(cancelled["status"], "cancelled");
    EXPECT_EQ(cancelled["chart_data"], reported);
    EXPECT_EQ(cancelled["png_path"], nullptr);
}

// The list skips windows labelled popover-. A chart window is listed with kind chart, its title
// and the PNG path from its saved outcome. Any other window has kind window and a null file_path.
TEST_F(ChartStateRoutes, WindowListSkipsPopoversAndNamesSavedFiles)
{
    auto chart = open_window();
    ASSERT_TRUE(desktop.windows.create_window({ .label = "popover-menu-1", .page = "popover.html" }));
    ASSERT_TRUE(desktop.windows.create_window({ .label = "main", .page = "index.html" }));
    (*state().mcp_results.lock())[chart] = McpSaveOutcome { std::nullopt, "/tmp/a.png", false };

    auto reply = get("/mcp/windows");
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto rows = json::parse(reply.body)["windows"];
    // Only the chart window and main remain after the popover is skipped.
    ASSERT_EQ(rows.size(), 2u) << rows;
    std::map<std::string, json> by_label;
    for (const auto& row : rows)
        by_label[row["window_label"]] = row;
    EXPECT_EQ(by_label[chart], (json { { "file_path", "/tmp/a.png" }, { "kind", "chart" },
                                   { "title", "Untitled — Quillframe" }, { "window_label", chart } }));
    EXPECT_EQ(by_label["main"]["kind"], "window");
    EXPECT_EQ(by_label["main"]["file_path"], nullptr);
}

// A PNG without a chart chunk is refused before any window opens. One with a chunk opens a window
// booted from the file, and /mcp/get then reads that window as saved, with the file's document.
TEST_F(ChartStateRoutes, EditAsyncOpensOnlyFilesThatCarryAChart)
{
    auto plain = write_file("plain.png", chart_png(std::nullopt));
    auto refused = post("/mcp/edit_async", json { { "file_path", plain.string() } });
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, "no chart data found in png");
    EXPECT_TRUE(desktop.windows.window_labels().empty());

    json document = { { "type", "donut" } };
    auto file = write_file("chart.png", chart_png(document));
    auto opened = post("/mcp/edit_async", json { { "file_path", file.string() } });
    ASSERT_EQ(opened.status, 200) << opened.body;
    std::string label = json::parse(opened.body)["window_label"];
    EXPECT_EQ(json::parse(opened.body), (json { { "status", "unsaved" }, { "window_label", label } }));
    EXPECT_EQ((*state().boot_payloads.lock())[label]["initialFilePath"], file.string());
    auto read_back = json::parse(get("/mcp/get?window_label=" + label).body);
    EXPECT_EQ(read_back["status"], "saved");
    EXPECT_EQ(read_back["chart_data"], document);
}

TEST_F(ChartStateRoutes, OpenAsyncAsksForAFileWhenGivenNone)
{
    // The dialog's answer is queued before the request because the dialog is shown while the
    // request is out. An empty answer stands for a dismissed dialog.
    desktop.dialogs.queue_file_answer(std::nullopt);
    auto dismissed = post("/mcp/open_async", json::object());
    EXPECT_EQ(dismissed.body, R"({"cancelled":true})");
    ASSERT_EQ(desktop.dialogs.file_dialogs().size(), 1u);
    // The open dialog is filtered to the app's PNG files.
    EXPECT_EQ(desktop.dialogs.file_dialogs()[0].options.filter->name, "Quillframe PNG");

    auto file = write_file("chosen.png", chart_png(json { { "type", "pie" } }));
    desktop.dialogs.queue_file_answer(file);
    auto chosen = post("/mcp/open_async", json::object());
    ASSERT_EQ(chosen.status, 200) << chosen.body;
    auto body = json::parse(chosen.body);
    EXPECT_EQ(body["file_path"], file.string());
    EXPECT_EQ(body["status"], "saved");
}

// Explicit nulls count as absent, so both members being null is refused. The refusal comes before
// the ready map is touched.
TEST_F(ApplyRoute, NeedsADocumentOrAPatch)
{
    auto reply = post("/mcp/apply", json { { "window_label", "chart-a" }, { "chart_data", nullptr }, { "chart_patch", nullptr } });
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "chart_data or chart_patch is required");
    EXPECT_TRUE(state().mcp_ready_map.lock()->empty());
}

// A label with no window still records the document and marks the label not ready. applied is
// false because nothing was sent to a page.
TEST_F(ApplyRoute, MarksTheWindowNotReadyEvenWithoutAWindow)
{
    json document = { { "type", "line" } };
    auto reply = post("/mcp/apply", json { { "window_label", "ce:1" }, { "chart_data", document } });
    EXPECT_EQ(reply.body, R"({"applied":false,"ok":true,"status":"unsaved"})");
    EXPECT_EQ((*state().mcp_ready_map.lock())["ce:1"], false);
    EXPECT_EQ((*state().mcp_chart_data.lock())["ce:1"], document);
}

// Labels without a window are capped at the newest 64. After 100 applies, gone-0 to gone-35 are
// dropped from both maps and gone-36 is the oldest kept. The window's own entry is never counted
// or evicted.
TEST_F(ApplyRoute, LabelsWithoutAWindowKeepOnlyTheNewestEntriesByCountAndBytes)
{
    auto shown = open_window();
    const json small = { { "type", "line" } };
    for (int index = 0; index < 100; ++index)
        post("/mcp/apply", json { { "window_label", "gone-" + std::to_string(index) }, { "chart_data", small } });
    post("/mcp/apply", json { { "window_label", shown }, { "chart_data", small } });
    {
        auto data = state().mcp_chart_data.lock();
        auto ready = state().mcp_ready_map.lock();
        EXPECT_EQ(data->size(), 65u) << "64 labels without a window, and the window";
        EXPECT_FALSE(data->contains("gone-35"));
        EXPECT_FALSE(ready->contains("gone-35"));
        EXPECT_EQ((*data)["gone-36"], small);
        EXPECT_EQ((*data)["gone-99"], small);
        EXPECT_TRUE(ready->contains("gone-36"));
        EXPECT_TRUE(data->contains(shown));
    }
    // A megabyte each: 16 MiB hold fifteen of them with the small ones.
    const json large = { { "title", std::string(1024 * 1024, 'x') } };
    for (int index = 0; index < 20; ++index)
        post("/mcp/apply", json { { "window_label", "large-" + std::to_string(index) }, { "chart_data", large } });
    auto data = state().mcp_chart_data.lock();
    // The byte cap evicts oldest first. large-0 to large-4 go, and large-5 to large-19 stay within
    // 16 MiB alongside the small ones.
    EXPECT_FALSE(data->contains("large-4"));
    EXPECT_TRUE(data->contains("large-5"));
    EXPECT_TRUE(data->contains("large-19"));
    EXPECT_TRUE(data->contains(shown));
}

// A whole document applied to a page that is lost before it answers never
// replaces the chart by itself: the page loaded again starts from the chart
// its page last reported (without the change of an operation still waiting
// for its answer), and once ready it is offered the document, whether that
// came before the loss or during the pause before the reload. It takes it:
// the operation below it is done. It refuses it: the operation failed, and
// the chart is as it was. An operation lost with no document above it fails
// at once.
TEST_F(ApplyRoute, ADocumentAppliedToALostPageIsDecidedByThePageLoadedAgain)
{
    // during_pause puts the apply after the loss but before the reload. taken says whether the
    // reloaded page accepts the offer. Only the case taken with the apply made before the loss
    // completes the waiting operation.
    struct Case {
        const char* name;
        bool during_pause;
        bool taken;
        bool want_op_done;
    };
    const Case cases[] = {
        {"refused, applied before the loss", false, false, false},
        {"taken, applied before the loss", false, true, true},
        {"refused, applied during the pause", true, false, false},
        {"taken, applied during the pause", true, true, false},
    };
    const json before = {{"title", "before"}};
    const json applied = {{"title", "applied"}};
    // The page wait is raised to 30 s so that the pending operation ends only through the loss or
    // the offer, never through a timeout.
    hub().limits.page_answer = std::chrono::seconds(30);
    std::function<void()> paused;
    // The reload's delay is captured instead of timed. The reload then waits until the test posts
    // the task, which leaves room for an apply during the pause.
    hub().after_pause = [&](std::chrono::milliseconds, std::function<void()> task) { paused = std::move(task); };
    // Both page functions report success, so the only refusal comes from the page's own report
    // later on.
    desktop.windows.set_page_function_result("__quillframeApplyMcpPayload", json(true));
    desktop.windows.set_page_function_result("__quillframeApplyMcpOffer", json(true));
    auto invoke = [&](const std::string& label, const char* command, json arguments) {
        auto reply = desktop.windows.invoke(label, command, std::move(arguments));
        EXPECT_TRUE(desktop.windows.wait_for_reply(*reply)) << command;
        EXPECT_TRUE(reply->ok()) << command << ": " << reply->value();
    };
    // The applies handed to the page, one by one or in an offer of several.
    auto apply_calls = [&](const std::string& label) {
        std::vector<json> calls;
        for (const auto& call : desktop.windows.page_function_calls()) {
            if (call.label == label && call.function_name == "__quillframeApplyMcpPayload")
                calls.push_back(call.arguments);
            // An offer's first argument lists several [payload, requestId] pairs. These are spread
            // out so each one counts like a single apply call.
            if (call.label == label && call.function_name == "__quillframeApplyMcpOffer")
                calls.insert(calls.end(), call.arguments[0].begin(), call.arguments[0].end());
        }
        return calls;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = ready_window();
        // The page's own chart is "before". The reloaded page should start from this.
        invoke(label, "report_mcp_chart_data", {{"chartData", before}});
        // The page reports the operation's change and is lost before it answers.
        desktop.windows.set_event_hook([this](const test_support::FakeWindows::EmittedEvent& event) {
            if (!event.label || event.event != "quillframe:mcp-op")
                return;
            json change = {{"chartData", {{"title", "op"}}}, {"requestId", event.payload["requestId"]}};
            desktop.ui.post_ui([this, label = *event.label, change] {
                (void)desktop.windows.invoke(label, "report_mcp_chart_data", change);
            });
        });
        std::string token;
        std::ifstream(home() / ".quillframe" / "mcp-token") >> token;
        Call op_call {"POST", "/mcp/op", {{"content-type", "application/json"}, {"x-quillframe-token", token}},
            json {{"window_label", label}, {"op", "edit"}, {"args", json::object()}}.dump()};
        auto op = std::async(std::launch::async, [port = m_app->server()->port(), op_call] { return send(port, op_call); });
        // The Hub has recorded the operation's change before the page goes.
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return (*state().mcp_chart_data.lock())[label].member("title") == "op"; }));
        desktop.windows.set_event_hook(nullptr);

        if (!c.during_pause) {
            ASSERT_EQ(post("/mcp/apply", json {{"window_label", label}, {"chart_data", applied}}).status, 200);
        }
        // The count is taken before the loss. Nothing may be sent to the page while it is gone.
        const auto sent_before_loss = apply_calls(label).size();
        paused = nullptr;
        desktop.windows.page_process_ends(label);
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return paused != nullptr; }));
        if (c.during_pause) {
            ASSERT_EQ(post("/mcp/apply", json {{"window_label", label}, {"chart_data", applied}}).status, 200);
            // An operation lost with no document above it fails at once with the channel closed.
            auto failed = op.get();
            EXPECT_EQ(failed.status, 500);
            EXPECT_EQ(failed.body, "chart op channel closed");
        }
        // What was sent is what the Hub shows; the page comes back from its own chart.
        EXPECT_EQ((*state().mcp_chart_data.lock())[label], applied);
        EXPECT_EQ(apply_calls(label).size(), sent_before_loss) << "sent to a page that is not there";
        desktop.ui.post_ui(std::move(paused));
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return desktop.windows.window(label)->page_reloads == 1; }));
        auto boot = desktop.windows.invoke(label, "get_window_boot", json::object());
        ASSERT_TRUE(desktop.windows.wait_for_reply(*boot));
        // The reloaded page boots from the chart it last reported, "before". It is not booted from
        // the operation's change or from the applied document.
        EXPECT_EQ(boot->value()["initialCd"], before);

        // Back and ready: it is offered the document, once.
        invoke(label, "report_mcp_chart_data", {{"chartData", before}});
        invoke(label, "report_mcp_chart_ready", {{"ready", true}});
        // Reporting its chart and being ready is what triggers the offer, and exactly one more
        // apply call follows.
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return apply_calls(label).size() == sent_before_loss + 1; }));
        auto offered = apply_calls(label).back();
        // The offer carries the whole document and no patch. offered[1] is the request id the page
        // echoes back as applyRequestId.
        EXPECT_EQ(offered[0], (json {{"chartData", applied}, {"chartPatch", nullptr}}));
        if (c.taken)
            invoke(label, "report_mcp_chart_data", {{"chartData", applied}, {"applyRequestId", offered[1]}});
        else
            invoke(label, "report_mcp_chart_data",
                {{"chartData", before}, {"applyRequestId", offered[1]}, {"applyRefused", true}});
        // A taken offer makes the applied document the Hub's chart. A refused one restores
        // "before".
        EXPECT_EQ((*state().mcp_chart_data.lock())[label], c.taken ? applied : before);

        // An operation waiting since before the loss is settled by the offer: done if taken,
        // failed if refused.
        if (!c.during_pause) {
            ASSERT_TRUE(desktop.ui.run_ui_until(
                [&] { return op.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
            auto answer = op.get();
            if (c.want_op_done) {
                EXPECT_EQ(answer.status, 200) << answer.body;
            } else {
                EXPECT_EQ(answer.status, 500);
                EXPECT_EQ(answer.body, "chart op channel closed");
            }
        }
        // A later loss offers nothing again and starts from what the page kept.
        invoke(label, "report_mcp_chart_ready", {{"ready", true}});
        paused = nullptr;
        desktop.windows.page_process_ends(label);
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return paused != nullptr; }));
        desktop.ui.post_ui(std::move(paused));
        ASSERT_TRUE(desktop.ui.run_ui_until([&] { return desktop.windows.window(label)->page_reloads == 2; }));
        auto again = desktop.windows.invoke(label, "get_window_boot", json::object());
        ASSERT_TRUE(desktop.windows.wait_for_reply(*again));
        EXPECT_EQ(again->value()["initialCd"], c.taken ? applied : before);
        invoke(label, "report_mcp_chart_ready", {{"ready", true}});
        EXPECT_EQ(apply_calls(label).size(), sent_before_loss + 1);
        EXPECT_TRUE((*state().mcp_ready_map.lock())[label]);
    }
}

// A patch is sent both as an event and through the page function, under one requestId. The reply
// says applied, the recorded document stays as it was, and the window is not ready until the page
// reports back.
TEST_F(ApplyRoute, SendsThePageTheChangeByEventAndByItsFunctionUnderOneId)
{
    auto label = open_window();
    json before = { { "type", "pie" } };
    (*state().mcp_chart_data.lock())[label] = before;
    (*state().mcp_ready_map.lock())[label] = true;
    desktop.windows.set_page_function_result("__quillframeApplyMcpPayload", json(true));
    json patch = { { "title", "New" } };

    auto reply = post("/mcp/apply", json { { "window_label", label }, { "chart_patch", patch } });
    EXPECT_EQ(reply.body, R"({"applied":true,"ok":true,"status":"unsaved"})");
    EXPECT_EQ((*state().mcp_chart_data.lock())[label], before) << "a patch alone leaves the document";
    EXPECT_FALSE((*state().mcp_ready_map.lock())[label]);

    std::optional<test_support::FakeWindows::EmittedEvent> event;
    for (const auto& emitted : desktop.windows.emitted_events())
        if (emitted.event == "quillframe:mcp-apply-chart")
            event = emitted;
    ASSERT_TRUE(event);
    EXPECT_EQ(event->label, label);
    EXPECT_EQ(event->payload["chartData"], nullptr);
    EXPECT_EQ(event->payload["chartPatch"], patch);
    // The page function is called in a later UI task, so the UI loop has to run before the call
    // shows up.
    ASSERT_TRUE(desktop.ui.run_ui_until([&] { return !desktop.windows.page_function_calls().empty(); }));
    auto call = desktop.windows.page_function_calls().front();
    EXPECT_EQ(call.function_name, "__quillframeApplyMcpPayload");
    // The function receives the same payload as the event, followed by the event's requestId.
    EXPECT_EQ(call.arguments, json::array({ json { { "chartData", nullptr }, { "chartPatch", patch } }, event->payload["requestId"] }));
}

// A user's window with unsaved changes is refused with 409 and stays open. A window MCP created is
// closed even when it is dirty. The label is trimmed, so the 404 text names chart-gone without the
// spaces.
TEST_F(WindowActionRoutes, CloseKeepsAUsersUnsavedWorkButClosesWhatMcpMade)
{
    auto users = open_window();
    (*state().window_states.lock())[users] = true;
    auto refused = post("/mcp/close", json { { "window_label", users } });
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.body, "chart has unsaved changes");
    EXPECT_TRUE(desktop.windows.window_exists(users));

    auto created = json::parse(post("/mcp/create_async", json { { "type", "pie" } }).body)["window_label"].get<std::string>();
    (*state().window_states.lock())[created] = true;
    auto closed = post("/mcp/close", json { { "window_label", created } });
    EXPECT_EQ(closed.body, R"({"ok":true,"surface":"desktop"})");
    EXPECT_FALSE(desktop.windows.window_exists(created));

    auto missing = post("/mcp/close", json { { "window_label", " chart-gone " } });
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "window not found: chart-gone");
}

// Labels starting ce: or pptx: get 502 with that surface's not-connected text on every route. The
// leading space in " ce:s1" is trimmed first. place_chart refuses chart- labels with 400, and
// wait_ready reports the extension's bridge as offline.
TEST_F(WindowActionRoutes, BridgeRefsAnswerNotConnected)
{
    struct Case { const char* route; const char* label; const char* text; };
    const Case cases[] = {
        { "/mcp/close", "ce:s1", "Chrome extension is not connected" },
        { "/mcp/close", "pptx:s1", "PowerPoint add-in is not connected" },
        { "/mcp/export_png", " ce:s1", "Chrome extension is not connected" },
        { "/mcp/export_png", "pptx:s1", "PowerPoint add-in is not connected" },
        { "/mcp/op", "ce:s1", "Chrome extension is not connected" },
        { "/mcp/op", "pptx:s1", "PowerPoint add-in is not connected" },
        { "/mcp/place_chart", "ce:s1", "Chrome extension is not connected" },
        { "/mcp/place_chart", "pptx:s1", "PowerPoint add-in is not connected" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " " + c.label);
        auto reply = post(c.route, json { { "window_label", c.label }, { "op", "get_chart_data" } });
        EXPECT_EQ(reply.status, 502);
        EXPECT_EQ(reply.body, c.text);
    }
    auto hub_ref = post("/mcp/place_chart", json { { "window_label", "chart-1" } });
    EXPECT_EQ(hub_ref.status, 400);
    EXPECT_EQ(hub_ref.body, "place_chart only supports CE (ce:*) and PowerPoint (pptx:*) chart refs");
    auto offline = get("/mcp/wait_ready?window_label=ce:s1");
    EXPECT_EQ(offline.status, 502);
    EXPECT_EQ(offline.body, "Chrome extension bridge is offline");
}

// An unknown window gets 404. For an open one, file_path is ignored: the page is handed the
// save-as menu action through a single page function call, and the reply is just ok.
TEST_F(WindowActionRoutes, SaveAsHandsThePageItsMenuAction)
{
    EXPECT_EQ(post("/mcp/save_as", json { { "window_label", "chart-gone" } }).status, 404);
    auto label = open_window();
    auto reply = post("/mcp/save_as", json { { "window_label", label }, { "file_path", "/ignored.png" } });
    EXPECT_EQ(reply.body, R"({"ok":true})");
    auto calls = desktop.windows.page_function_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function_name, "__quillframeMenuAction");
    EXPECT_EQ(calls[0].arguments, json::array({ "menu:save-as" }));
}

// The step count is checked before the contents, so 2000 reads report their count rather than
// their kind. At most 100 steps are accepted. Any read is refused with its index, including
// set_chart_data and list actions. Batches that pass go on to the window lookup, which gives 404
// for chart-none.
TEST_F(OpsRoute, TakesAtMostAHundredEditingStepsAndRefusesAtOnce)
{
    auto steps = [](std::size_t count, const char* op) {
        json list = json::array();
        for (std::size_t index = 0; index < count; ++index)
            list.push_back({ { "op", op }, { "args", { { "title", "t" } } } });
        return list;
    };
    json mixed = steps(3, "set_chart_furniture");
    mixed[2]["op"] = "get_chart_data";
    // The refusal text is the step's index and op, followed by this fixed tail that closes the
    // quote.
    const std::string not_batchable = "' cannot be batched: several operations in one request are editing operations "
                                      "only; reads go through POST /mcp/op, one request each";
    struct Case {
        const char* name;
        json ops;
        int status;
        std::string text;
    };
    const Case cases[] = {
        { "2000 reads", steps(2000, "get_chart_data"), 400,
            "ops holds 2000 steps; one request takes at most 100 (send the rest in further requests)" },
        { "101 edits", steps(101, "set_chart_furniture"), 400,
            "ops holds 101 steps; one request takes at most 100 (send the rest in further requests)" },
        { "a read among edits", mixed, 400, "ops[2].op 'get_chart_data" + not_batchable },
        { "set_chart_data", steps(1, "set_chart_data"), 400, "ops[0].op 'set_chart_data" + not_batchable },
        // A listing reads, whatever its operation's name.
        { "a text box listing among edits",
            json::array({ { { "op", "manage_text_boxes" }, { "args", { { "action", "add" }, { "text", "a" } } } },
                { { "op", "manage_text_boxes" }, { "args", { { "action", "list" } } } } }),
            400, "ops[1].op 'manage_text_boxes' with action 'list" + not_batchable },
        { "an annotation listing", json::array({ { { "op", "manage_annotations" }, { "args", { { "action", "list" } } } } }),
            400, "ops[0].op 'manage_annotations' with action 'list" + not_batchable },
        // Accepted: the round trip then looks for the window.
        { "100 edits", steps(100, "set_chart_furniture"), 404, "window not found" },
        { "a create and edits", json::array({ { { "op", "create" } }, { { "op", "edit" } } }), 404, "window not found" },
        { "the editing actions of both managers",
            json::array({ { { "op", "manage_text_boxes" }, { "args", { { "action", "clear" } } } },
                { { "op", "manage_annotations" }, { "args", { { "action", "remove" }, { "id", "a" } } } },
                { { "op", "set_layout" }, { "args", { { "action", "list" } } } } }),
            404, "window not found" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case targets chart-none, which has no window. An accepted batch therefore shows as
        // 404 rather than 200.
        auto reply = post("/mcp/ops", json { { "window_label", "chart-none" }, { "ops", c.ops } });
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.text);
    }
}

} // namespace
} // namespace hub::http::test

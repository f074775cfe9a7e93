// The chart routes that reach a Hub window's page, on the fake desktop with
// its own UI thread and short limits: what the routes answer for the page's
// reports, a page that never answers, many operations at once, the paths of
// saves and exports, and the waiting create.

#include "hub/http/chart_route_fixture.h"

#include <gmock/gmock.h>

#include <thread>

namespace hub::http::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test_support::FakeDesktop;
using test_support::FakeWindows;

class WindowRoutes : public ChartRouteTest {
protected:
    WindowRoutes() : ChartRouteTest(FakeDesktop::UiThread::own, short_limits()) {}

    // A page that answers every request as the chart page does.
    void answer_requests(std::function<json(const FakeWindows::EmittedEvent&)> answer_for)
    {
        // Each event the page is sent passes through here. Only labelled quillframe:mcp- events
        // that ask for an answer get one; apply-chart and request-ended are notices the page does
        // not reply to.
        desktop.windows.set_event_hook([this, answer_for](const FakeWindows::EmittedEvent& event) {
            if (!event.label || !event.event.starts_with("quillframe:mcp-") || event.event == "quillframe:mcp-apply-chart"
                || event.event == "quillframe:mcp-request-ended")
                return;
            // Operations report through report_mcp_op_result; every other answered event, exports
            // and saves alike, reports through report_mcp_export_result.
            std::string command = event.event == "quillframe:mcp-op" ? "report_mcp_op_result" : "report_mcp_export_result";
            // answer_for runs on the emitting thread and may read state the test captured by
            // reference, such as page_answer below.
            json arguments = answer_for(event);
            std::string label = *event.label;
            // The answer is posted to the UI thread instead of invoked inside the hook, so it
            // arrives later, as a page's would. Label, command and arguments are captured by value
            // because the event reference does not outlive the hook.
            desktop.ui.post_ui([this, label, command, arguments] { (void)desktop.windows.invoke(label, command, arguments); });
        });
    }

    // Matches the event name exactly and keeps emission order, so front() is the earliest such
    // event and back() the latest.
    std::vector<FakeWindows::EmittedEvent> events_named(const std::string& name)
    {
        std::vector<FakeWindows::EmittedEvent> found;
        for (auto& event : desktop.windows.emitted_events())
            if (event.event == name)
                found.push_back(event);
        return found;
    }

    bool pending_maps_empty()
    {
        // True only when no operation, export or other pending request is left registered.
        return state().pending_mcp_ops.lock()->empty() && state().pending_mcp_exports.lock()->empty()
            && state().pending_mcp_requests.lock()->empty();
    }
};

json op_answer(const json& request, json fields)
{
    // The route matches a page's report to its waiting request by requestId, so every answer
    // copies the id of the request it answers.
    fields["requestId"] = request["requestId"];
    return fields;
}

TEST_F(WindowRoutes, OperationRepliesFollowThePagesReport)
{
    auto label = ready_window();
    json page_answer;
    // page_answer is captured by reference, so each case below changes what the page reports
    // without installing a new hook.
    answer_requests([&](const FakeWindows::EmittedEvent& event) { return op_answer(event.payload, page_answer); });
    struct Case { const char* name; json answer; int status; std::string body; };
    // A resize echoes the window size as doubles (500 becomes 500.0). A half-pixel width counts as
    // no resize, so resized and details come back null. A refusal without an error text falls back
    // to "chart op failed".
    const Case cases[] = {
        { "resized", { { "ok", true }, { "resizeWidth", 900.5 }, { "resizeHeight", 500 }, { "details", { { "x", 1.5 } } } }, 200,
            R"({"details":{"x":1.5},"ok":true,"resized":{"note":"window includes Hub chrome; canvas is chart content size","window_height":500.0,"window_width":900.5},"status":"unsaved","surface":"desktop"})" },
        { "half a pixel wide", { { "ok", true }, { "resizeWidth", 0.5 }, { "resizeHeight", 500 } }, 200,
            R"({"details":null,"ok":true,"resized":null,"status":"unsaved","surface":"desktop"})" },
        { "refused with a text", { { "ok", false }, { "error", "invalid chart_data: no series" } }, 500, "invalid chart_data: no series" },
        { "refused without a text", { { "ok", false } }, 500, "chart op failed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page_answer = c.answer;
        // The leading space in window_label still finds the window, so the route looks the label
        // up without that space.
        auto reply = post("/mcp/op", json { { "window_label", " " + label }, { "op", "set_chart_data" }, { "args", { { "a", 1 } } } });
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
    // The page was sent the op name and args unchanged; every case sends the same ones, so the
    // first event stands for all of them.
    auto sent = events_named("quillframe:mcp-op").front();
    EXPECT_EQ(sent.payload["op"], "set_chart_data");
    EXPECT_EQ(sent.payload["args"], (json { { "a", 1 } }));
}

TEST_F(WindowRoutes, AResizeThatFailsStillDeliversTheAppliedOperation)
{
    auto label = ready_window();
    answer_requests([](const FakeWindows::EmittedEvent& event) {
        return op_answer(event.payload, { { "ok", true }, { "resizeWidth", 800 }, { "resizeHeight", 600 }, { "details", "applied" } });
    });
    // Only the window resize fails; the applied operation is still a 200, with resized null and
    // the page's details kept.
    desktop.windows.set_failure("set_inner_size", "the window manager refused");
    auto reply = post("/mcp/op", json { { "window_label", label }, { "op", "set_chart_data" } });
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto body = json::parse(reply.body);
    EXPECT_EQ(body["resized"], nullptr);
    EXPECT_EQ(body["details"], "applied");
}

TEST_F(WindowRoutes, APageThatNeverAnswersGetsTheTimeOutTextsAndLeavesNoEntries)
{
    // No answer_requests here, so the page never replies and each route runs into its short limit.
    auto label = ready_window();
    auto folder = home().string();
    struct Case { const char* route; json body; std::string text; };
    const Case cases[] = {
        { "/mcp/op", { { "window_label", label }, { "op", "get_chart_data" } }, "chart op timed out" },
        { "/mcp/export_png", { { "window_label", label } }, "png export timed out" },
        { "/mcp/export_svg", { { "window_label", label } }, "svg export timed out" },
        { "/mcp/save", { { "window_label", label }, { "file_path", folder + "/a.png" } }, "png save timed out" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        auto reply = post(c.route, c.body);
        EXPECT_EQ(reply.status, 408);
        EXPECT_EQ(reply.body, c.text);
    }
    // Every timed-out request removed its own pending entry.
    EXPECT_TRUE(pending_maps_empty());
    auto not_ready = open_window();
    // timeout_ms=0 on a window that is not ready answers 408 at once.
    auto waiting = get("/mcp/wait_ready?window_label=" + not_ready + "&timeout_ms=0");
    EXPECT_EQ(waiting.status, 408);
    EXPECT_EQ(waiting.body, "chart did not become ready in time");
    EXPECT_EQ(get("/mcp/wait_ready?window_label=chart-gone").body, "window not found");
    // %20 decodes to a leading space, which the ready check accepts like the op route does.
    EXPECT_EQ(json::parse(get("/mcp/wait_ready?window_label=%20" + label).body),
        (json { { "ok", true }, { "status", "ready" }, { "surface", "desktop" }, { "window_label", label } }));
}

// A page may still be drawing an image, or building a file, for a request
// that ends unanswered: the Hub tells it so, by the request's id, and the
// page stops. A request the page answered, or one that writes nothing,
// leaves it alone.
TEST_F(WindowRoutes, ARequestForAFileThatEndsUnansweredTellsThePageItEnded)
{
    auto label = ready_window();
    auto folder = home().string();
    const struct {
        const char* route;
        json body;
        const char* event;
        bool told;
    } cases[] = {
        {"/mcp/export_png", {{"window_label", label}}, "quillframe:mcp-export-png", true},
        {"/mcp/export_svg", {{"window_label", label}}, "quillframe:mcp-export-svg", true},
        {"/mcp/save", {{"window_label", label}, {"file_path", folder + "/a.png"}}, "quillframe:mcp-save-png", true},
        {"/mcp/op", {{"window_label", label}, {"op", "get_chart_data"}}, "quillframe:mcp-op", false},
    };
    // Collects the requestIds of every request-ended event and checks that each one went to this
    // window only.
    auto ended_ids = [this, &label] {
        std::set<std::string> ids;
        for (const auto& event : events_named("quillframe:mcp-request-ended")) {
            EXPECT_EQ(event.label, std::optional<std::string>(label));
            ids.insert(event.payload["requestId"].get<std::string>());
        }
        return ids;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        EXPECT_EQ(post(c.route, c.body).status, 408);
        // The event just emitted for this route carries the id of the request that timed out.
        auto id = events_named(c.event).back().payload["requestId"].get<std::string>();
        if (c.told) {
            // The request-ended event can follow the 408 reply, so this polls for up to ten
            // seconds before judging.
            auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!ended_ids().contains(id) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            EXPECT_TRUE(ended_ids().contains(id)) << "the page was not told its request ended";
        }
    }
    // From here the page answers exports, so the next export gets a 200.
    answer_requests([](const FakeWindows::EmittedEvent& event) {
        return json {{"requestId", event.payload["requestId"]}, {"pngPath", "/a.png"}};
    });
    ASSERT_EQ(post("/mcp/export_png", json {{"window_label", label}}).status, 200);
    auto answered = events_named("quillframe:mcp-export-png").back().payload["requestId"].get<std::string>();
    // Sent after the answer's own event, had it been sent: an export after it
    // is answered once the UI thread has passed it.
    ASSERT_EQ(post("/mcp/export_png", json {{"window_label", label}}).status, 200);
    // Three ids: the two exports and the save that timed out. The unanswered op adds none, and
    // neither answered export does.
    EXPECT_EQ(ended_ids().size(), 3u);
    EXPECT_FALSE(ended_ids().contains(answered));
}

TEST_F(WindowRoutes, HundredOperationsOnOneWindowEachGetTheirOwnAnswer)
{
    auto label = ready_window();
    // The page echoes each request's args back as details, so a reply carrying another request's n
    // would show crossed answers.
    answer_requests([](const FakeWindows::EmittedEvent& event) {
        return op_answer(event.payload, { { "ok", true }, { "details", event.payload["args"] } });
    });
    std::vector<std::future<Reply>> replies;
    for (int n = 0; n < 100; ++n) {
        // All hundred requests are in flight at once on one window, each waiting for its own
        // requestId.
        replies.push_back(std::async(std::launch::async, [this, label, n] {
            return post("/mcp/op", json { { "window_label", label }, { "op", "get_chart_data" }, { "args", { { "n", n } } } });
        }));
    }
    for (int n = 0; n < 100; ++n) {
        auto reply = replies[n].get();
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(json::parse(reply.body)["details"]["n"], n);
    }
    // A hundred answered requests leave no pending entry behind.
    EXPECT_TRUE(pending_maps_empty());
}

// What the chart left out to draw at its size reaches the caller: the
// page's notes that are texts, at most 20 of them, none cut inside a character.
TEST_F(WindowRoutes, AnExportPassesOnTheChartsNotes)
{
    auto label = ready_window();
    // The long note is 398 'a's plus two two-byte é, 402 bytes. The 7 and the null are not texts
    // and are dropped.
    json notes = json::array({ "the footnote is left out", 7, nullptr, std::string(398, 'a') + "\u00e9\u00e9" });
    for (int i = 0; i < 30; ++i)
        notes.push_back("note " + std::to_string(i));
    answer_requests([&](const FakeWindows::EmittedEvent& event) {
        return json { { "requestId", event.payload["requestId"] }, { "pngPath", "/a.png" }, { "notes", notes } };
    });
    auto png = post("/mcp/export_png", json { { "window_label", label } });
    ASSERT_EQ(png.status, 200) << png.body;
    auto passed = json::parse(png.body)["notes"];
    // Thirty-two texts are capped at 20: the footnote, the long note, then note 0 through note 17.
    ASSERT_EQ(passed.size(), 20u) << passed;
    EXPECT_EQ(passed[0], "the footnote is left out");
    // The long note keeps 400 of its 402 bytes; the second é is dropped whole rather than split.
    EXPECT_EQ(passed[1], std::string(398, 'a') + "\u00e9") << "cut between characters";
    EXPECT_EQ(passed[19], "note 17");
}

TEST_F(WindowRoutes, ExportsAndSavesGoWhereTheyWereAsked)
{
    auto label = ready_window();
    answer_requests([](const FakeWindows::EmittedEvent& event) {
        // A save sends no filePath, so the page falls back to /default.png; the route's own
        // default name shows in its reply.
        auto path = event.payload["filePath"].is_string() ? event.payload["filePath"] : json("/default.png");
        return json { { "requestId", event.payload["requestId"] }, { "pngPath", path }, { "width", 2560 }, { "height", 1440 },
            { "canvasWidth", 1280 }, { "canvasHeight", 720 } };
    });
    auto png = post("/mcp/export_png", json { { "window_label", label }, { "file_path", home().string() + "/a.png" },
                                            { "scale_factor", 2 }, { "dimensions", { { "width", 640 } } } });
    // The page's camelCase fields reach the caller as snake_case, with png_path as the caller
    // asked.
    EXPECT_EQ(json::parse(png.body), (json { { "canvas_height", 720 }, { "canvas_width", 1280 }, { "height", 1440 }, { "ok", true },
                                        { "png_path", home().string() + "/a.png" }, { "surface", "desktop" }, { "width", 2560 } }));
    auto sent = events_named("quillframe:mcp-export-png").back().payload;
    EXPECT_EQ(sent["scaleFactor"], 2);
    // A dimensions object naming only width reaches the page with height filled in as null.
    EXPECT_EQ(sent["dimensions"], (json { { "height", nullptr }, { "width", 640 } }));
    EXPECT_EQ(sent["backgroundColor"], nullptr);

    auto svg = post("/mcp/export_svg", json { { "window_label", label }, { "file_path", " " + home().string() + "/b.svg" } });
    EXPECT_EQ(json::parse(svg.body)["svg_path"], " " + home().string() + "/b.svg") << "the page trims; the route passes it on";

    std::set<std::string> default_paths;
    for (int i = 0; i < 2; ++i) {
        // A blank file_path picks a default name under the home folder's .quillframe/exports.
        auto saved = post("/mcp/save", json { { "window_label", label }, { "file_path", "  " } });
        ASSERT_EQ(saved.status, 200) << saved.body;
        default_paths.insert(json::parse(saved.body)["png_path"]);
    }
    ASSERT_EQ(default_paths.size(), 2u) << "two saves never share a default name";
    for (const auto& path : default_paths)
        EXPECT_THAT(path, ::testing::MatchesRegex(home().string() + "/\\.quillframe/exports/chart-save-[0-9]{8}-[0-9]{6}-[0-9]{3}(-[0-9]+)?\\.png"));

    // Records how many events were sent, so the refused requests below can be shown to reach no
    // page.
    auto before = desktop.windows.emitted_events().size();
    for (const char* route : { "/mcp/save", "/mcp/export_png", "/mcp/export_svg" }) {
        SCOPED_TRACE(route);
        auto refused = post(route, json { { "window_label", label }, { "file_path", home().string() + "/missing/x.png" } });
        EXPECT_EQ(refused.status, 400);
        // All three routes check the folder before asking the page, answering 400 with the missing
        // folder's path.
        EXPECT_EQ(refused.body, "folder does not exist: " + home().string() + "/missing");
    }
    EXPECT_EQ(desktop.windows.emitted_events().size(), before) << "nothing was asked of the page";
    // Refusing the path also leaves the missing folder uncreated.
    EXPECT_FALSE(std::filesystem::exists(home() / "missing"));
    EXPECT_EQ(post("/mcp/save", json { { "window_label", "chart-gone" } }).body, "window not found");
}

TEST_F(WindowRoutes, AWaitingCreateAnswersCancelledWhenItsWindowCloses)
{
    // The create waits on its own thread, since it answers only when its window settles.
    auto waiting = std::async(std::launch::async, [this] { return post("/mcp/create", json { { "chartType", "line" } }); });
    std::string label;
    // Pumps the UI thread until the create's window exists, for up to ten seconds.
    ASSERT_TRUE(desktop.ui.run_ui_until([&] {
        auto labels = desktop.windows.window_labels();
        if (!labels.empty())
            label = labels.front();
        return !label.empty();
    }, 10s));
    // The create's body reaches the new window as initialCd in its boot payload.
    EXPECT_EQ((*state().boot_payloads.lock())[label]["initialCd"], (json { { "chartType", "line" } }));
    // The user closing the window ends the waiting create with cancelled.
    desktop.windows.user_requests_close(label);
    auto reply = waiting.get();
    EXPECT_EQ(reply.body, R"({"cancelled":true})");
    EXPECT_TRUE(pending_maps_empty());

    auto plain = write_file("plain.png", chart_png(std::nullopt));
    // A png without chart data is refused before any window opens, so the list stays empty after
    // the earlier window closed.
    auto refused = post("/mcp/edit", json { { "file_path", plain.string() } });
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, "no chart data found in png");
    EXPECT_TRUE(desktop.windows.window_labels().empty());
}

} // namespace
} // namespace hub::http::test

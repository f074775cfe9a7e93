// The canvas the export size check reads from the Hub's copy of a chart: the
// same member whether the copy is a tree or an apply's text, and read from a
// held text with the lock the UI thread takes already let go.

#include "hub/charts/reported_canvas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace hub {
namespace {

using nlohmann::json;

std::shared_ptr<const std::string> apply_text(const json& chart_data)
{
    return std::make_shared<const std::string>(json {{"chartData", chart_data}, {"chartPatch", nullptr}}.dump());
}

// Each way the Hub holds a chart, and what a whole parse of it finds as its
// canvas.
TEST(ReportedCanvas, IsTheCanvasOfTheHeldChartHoweverItIsHeld)
{
    const json canvas = {{"width", 640}, {"height", 480}};
    // The canvas after members that are walked past, and a nested
    // "canvas" that is not the document's.
    const json document = {{"notes", {{{"canvas", 1}}}}, {"texts", {{"title", "t"}}}, {"canvas", canvas}};
    struct Case {
        const char* name;
        std::optional<HeldChart> held;
    };
    const Case cases[] = {
        {"a tree", HeldChart(document)},
        {"an apply's text", HeldChart::from_apply_text(apply_text(document))},
        {"a tree without a canvas", HeldChart(json {{"notes", {{{"canvas", 1}}}}})},
        {"a text without a canvas", HeldChart::from_apply_text(apply_text(json {{"notes", {{{"canvas", 1}}}}}))},
        {"a text whose canvas is null", HeldChart::from_apply_text(apply_text(json {{"canvas", nullptr}}))},
        {"a document that is not an object", HeldChart(json::array({canvas}))},
        {"no copy", std::nullopt},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        AppState state;
        json expected = nullptr;
        if (test_case.held) {
            (*state.mcp_chart_data.lock())["w"] = *test_case.held;
            const auto whole = test_case.held->document();
            if (whole.is_object() && whole.contains("canvas") && !whole["canvas"].is_null())
                expected = {{"canvas", whole["canvas"]}};
        }
        auto reported = reported_canvas(state, "w");
        ASSERT_TRUE(reported);
        EXPECT_EQ(*reported, expected);
    }
}

// A copy held as the text of a large apply is walked for its canvas while
// another thread (the UI thread, reporting or applying) can take the lock.
TEST(ReportedCanvas, WalksAHeldTextWithTheLockLetGo)
{
    json document = {{"notes", json::array()}, {"canvas", {{"width", 800}, {"height", 600}}}};
    for (int i = 0; i < 200000; ++i)
        document["notes"].push_back({{"c", "n" + std::to_string(i)}, {"v", i}});
    const auto text = apply_text(document);
    AppState state;
    (*state.mcp_chart_data.lock())["w"] = HeldChart::from_apply_text(text);

    bool taken_while_read = false;
    // Kept out here: should the lock still be held, the thread waits for
    // it until the check has returned, and the test fails instead of hanging.
    std::future<bool> other;
    auto reported = reported_canvas(state, "w", [&](const HeldChart& source) {
        EXPECT_EQ(text.use_count(), 3) << "the text was copied under the lock, not shared";
        other = std::async(std::launch::async, [&] { return static_cast<bool>(state.mcp_chart_data.lock()); });
        taken_while_read = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready && other.get();
        return read_canvas(source);
    });
    EXPECT_TRUE(taken_while_read) << "the lock was held while the text was walked";
    ASSERT_TRUE(reported);
    EXPECT_EQ(*reported, (json {{"canvas", {{"width", 800}, {"height", 600}}}}));
}

} // namespace
} // namespace hub
